// The capture window: quick add into a chosen list, opened by the global shortcut or the tray. The input takes
// the focus each time the window is shown; Escape hides the window. After an add the window hides at once and
// tells the main window ("capture:added"), which shows the notice. This file is the one place of that hand-off.
import * as v from "valibot";
import { createMemo, createSignal, For, onCleanup, onMount, Show } from "solid-js";
import { canWrite, type ReadModel } from "../../domain/readModel";
import { useTranslator } from "../translatorContext";
import { QuickAdd } from "../workspace/QuickAdd";
import { useSatellite } from "./satelliteContext";

export const captureLastListKey = (sourceId: string) => `nimbra.captureLastList.${sourceId}`;

/** The lists a capture may add to: visible, unlocked and writable, in list order. */
export function editableLists(model: ReadModel): string[] {
  return model.lists.filter((entry) => !entry.hidden && entry.lock === "none" && canWrite(model.access.shares.listRole.get(entry.list.id) ?? "owner")).map((entry) => entry.list.id);
}

/** The target list: the picked one, else the last used, else the default, else the first editable list. */
export function captureTarget(model: ReadModel, picked: string | null, last: string | null): string | null {
  const editable = editableLists(model);
  if (picked !== null && editable.includes(picked)) return picked;
  if (last !== null && editable.includes(last)) return last;
  const fallback = model.lists.find((entry) => entry.list.isDefault && editable.includes(entry.list.id));
  return fallback?.list.id ?? editable[0] ?? null;
}

export function CaptureWindow() {
  const ctx = useSatellite();
  const tr = useTranslator();
  const platform = ctx.container.platform;
  const lastKey = captureLastListKey(ctx.container.source.id);
  const [picked, setPicked] = createSignal<string | null>(null);
  const [last, setLast] = createSignal(platform.storage.read(lastKey, v.nullable(v.string()), null));
  const target = createMemo(() => captureTarget(ctx.data.model(), picked(), last()));
  const hotkey = () => String((ctx.container.settings.get() as { hotkey?: string }).hotkey ?? "Ctrl+Shift+Space");
  ctx.setTitle(tr().tt("sat.addTask"));
  let host!: HTMLDivElement;
  const focusInput = () => host.querySelector<HTMLInputElement>(".quick-add__input")?.focus();
  const hide = () =>
    platform.windows.hideCapture().catch(() => {
      ctx.log("[capture] the capture window could not be hidden");
      ctx.feedback.genericError("capture:hide");
    });
  const added = (taskId: string | null) => {
    const list = target();
    if (list !== null && !platform.storage.write(lastKey, list).ok) ctx.log("[capture] the last list could not be kept");
    setLast(list);
    setPicked(null);
    void hide().then(() => {
      if (taskId) platform.bus.emit("capture:added", { taskId });
    });
  };
  const newList = () => {
    try {
      platform.bus.emit("capture:newList", {});
    } catch {
      ctx.feedback.genericError("capture:create-list");
    }
  };
  onMount(() => {
    focusInput();
    const stop = platform.windows.onShown(focusInput);
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !event.defaultPrevented) {
        event.preventDefault();
        void hide();
      }
    };
    window.addEventListener("keydown", onKey);
    onCleanup(() => {
      stop();
      window.removeEventListener("keydown", onKey);
    });
  });
  return (
    <div class="sat-capture" ref={host}>
      <Show
        when={target()}
        fallback={
          <div class="sat-state" data-state="no-list">
            <p>{tr().tt("sat.createListFirst")}</p>
            <button type="button" class="btn btn--primary" data-action="create-list" onClick={newList}>
              {tr().tt("sat.createList")}
            </button>
          </div>
        }
      >
        {(listId) => (
          <>
            <QuickAdd data={ctx.data} listId={listId()} scopeListIds={null} disabled={false} onAdded={added} />
            <label class="sat-capture__list">
              <span>{tr().tt("sat.addToList")}</span>
              <select class="select" value={listId()} onChange={(event) => setPicked(event.currentTarget.value)}>
                <For each={editableLists(ctx.data.model())}>
                  {(id) => <option value={id}>{ctx.data.model().lists.find((entry) => entry.list.id === id)?.list.title ?? id}</option>}
                </For>
              </select>
            </label>
          </>
        )}
      </Show>
      <p class="sat-capture__hint">{tr().tt("sat.hintAnywhere", { key: hotkey() })}</p>
      <p class="sat-capture__hint">{tr().tt("sat.hintOnTop", { key: "Esc" })}</p>
    </div>
  );
}
