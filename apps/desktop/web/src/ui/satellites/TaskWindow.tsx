// The task window: the task's editor with "Show in main window" in its bar. Closing waits for the editor's
// pending edits, as the panel does.
import { createEffect, createMemo, onCleanup } from "solid-js";
import { rowOf } from "../../domain/readModel";
import { TaskEditor } from "../editor/TaskEditor";
import { formatAddress } from "../../domain/route";
import { useTranslator } from "../translatorContext";
import { useSatellite } from "./satelliteContext";
import { panelState, satelliteRouter } from "./satelliteRouter";
import { UnlockButton } from "./UnlockButton";

export function TaskWindow() {
  const ctx = useSatellite();
  const tr = useTranslator();
  const taskId = ctx.identity.instance ?? "";
  const found = createMemo(() => rowOf(ctx.data.model(), taskId));
  const state = () => (found().row ? panelState(found().visibility) : "notfound");
  createEffect(() => ctx.setTitle(state() === undefined ? (found().row?.task.title ?? null) : tr().tt("sat.taskDetails")));
  let host!: HTMLDivElement;
  const router = satelliteRouter(ctx, taskId, () => ctx.close());
  // Close goes through the editor's own close, which waits for what is still being saved.
  ctx.setBeforeClose(() => {
    const button = host.querySelector<HTMLButtonElement>("[data-action='close-editor']");
    if (!button) return false;
    button.click();
    return true;
  });
  onCleanup(() => ctx.setBeforeClose(null));
  return (
    <div class="sat-task" ref={host}>
      <div class="sat-bar">
        <button type="button" class="btn btn--small" data-action="show-in-main" onClick={() => ctx.openInMain(formatAddress({ view: "task", taskId }))}>
          {tr().tt("sat.showInMain")}
        </button>
      </div>
      <TaskEditor taskId={taskId} state={state()} data={ctx.data} feedback={ctx.feedback} router={router} lockedAction={<UnlockButton />} cardsShown={ctx.shown} />
    </div>
  );
}
