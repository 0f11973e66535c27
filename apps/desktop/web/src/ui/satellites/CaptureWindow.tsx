// The capture window: quick add into a chosen list, opened by the global shortcut or the tray. The input takes
// the focus each time the window is shown; Escape hides the window. After an add the window hides at once and
// tells the main window ("capture:added"), which shows the notice. This file is the one place of that hand-off.
import { onCleanup, onMount } from "solid-js";
import { CaptureForm } from "../capture/CaptureForm";
import { planHandoff } from "../capture/planHandoff";
import { useTranslator } from "../translatorContext";
import { useSatellite } from "./satelliteContext";

export function CaptureWindow() {
  const ctx = useSatellite();
  const tr = useTranslator();
  const platform = ctx.container.platform;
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
  // The typed text goes to the main window's planner; the window hides once main has taken it.
  const handoff = planHandoff(platform.bus, () => platform.clock.now());
  const planWithAi = async () => {
    const goal = host.querySelector<HTMLInputElement>(".quick-add__input")?.value ?? "";
    const outcome = await handoff.send(goal);
    if (outcome === "taken") void hide();
    else if (outcome !== "busy") {
      ctx.log("[capture] the draft could not be handed to the AI planner");
      ctx.feedback.genericError("capture:plan");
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
      <CaptureForm data={ctx.data} storage={platform.storage} sourceId={ctx.container.source.id} log={ctx.log} onAdded={added} onNewList={newList} />
      <button type="button" class="btn btn--ghost sat-capture__plan" data-action="plan-with-ai" onClick={() => void planWithAi()}>
        {tr().tt("ai.plan.title")}
      </button>
      <p class="sat-capture__hint">{tr().tt("sat.hintAnywhere", { key: hotkey() })}</p>
      <p class="sat-capture__hint">{tr().tt("sat.hintOnTop", { key: "Esc" })}</p>
    </div>
  );
}
