// The root of every satellite window: its boot controller ("splash" -> "ready" | "crashed"), the window over its
// own data once loaded, and the small crash panel. A crash never changes back. Once its content is painted (laid
// out, while the window is still hidden) the window asks the host to show it, and the primary control takes the focus.
// A task window loads only what its editor's first view shows, and the rest of the workspace once it is shown. The
// capture window, built hidden at start, loads its lists alone, and the rest once the user first shows it.
import { createSignal, ErrorBoundary, Match, onCleanup, onMount, Show, Switch } from "solid-js";
import { readIdentity } from "../boot/roles";
import { SATELLITE_MARKS } from "../boot/satelliteMarks";
import type { AppContainer } from "../container/container";
import { SmallCrashPanel } from "../crash/SmallCrashPanel";
import { createFeedback } from "./feedback/feedback";
import { createLayerStack } from "./layers/layerStack";
import { useTexts } from "./language";
import { SatelliteWindow } from "./satellites/SatelliteWindow";
import { rowOf } from "../domain/readModel";
import { pagePaintClock, whenPainted } from "./satellites/showWhenPainted";
import { timerStoreSource, type TimerSource } from "./satellites/timerSource";
import { createWindowData, type WindowData } from "./shell/windowData";

type Phase = "splash" | "ready" | "crashed";

export function SatelliteHost(props: { container: AppContainer; log: (line: string) => void; onFirstLayout: () => void }) {
  const { container, log } = props;
  const platform = container.platform;
  const t = useTexts();
  const clock = platform.clock;
  const feedback = createFeedback({ timers: { now: clock.now, setTimeout: clock.setTimeout, clearTimeout: clock.clearTimeout as (handle: unknown) => void }, log });
  const layers = createLayerStack();
  const [phase, setPhase] = createSignal<Phase>("splash");
  // Set once the window has asked to be shown: its screen draws what the first frame does not need from then on.
  const [asked, setAsked] = createSignal(false);
  const [built, setBuilt] = createSignal<{ window: WindowData; timer: TimerSource & { dispose(): void } } | null>(null);

  const crash = (line: string, error: unknown) => {
    if (phase() === "crashed") return;
    log(line);
    container.diagnostics.report("window", error);
    setPhase("crashed");
  };
  const identity = readIdentity(location.search);
  const capture = identity.role === "capture";
  // Set from mount: the capture window may be shown before its data is in.
  let shownOnce: Promise<void> = Promise.resolve();
  let stopShown: () => void = () => undefined;
  if (capture) {
    shownOnce = new Promise<void>((resolve) => {
      const seen = () => {
        stopShown();
        resolve();
      };
      const stopEvent = platform.windows.onShown(seen);
      window.addEventListener("focus", seen);
      stopShown = () => {
        stopEvent();
        window.removeEventListener("focus", seen);
      };
    });
  }
  onMount(() => {
    props.onFirstLayout();
    createWindowData(container, feedback, log, { firstTask: identity.role === "task" ? identity.instance : null, listsFirst: capture }).then(
      (data) => {
        performance.mark(SATELLITE_MARKS.data);
        // The timer window and the task screens show the device timer of this window's store.
        const timer = timerStoreSource(data.timer, {
          now: clock.now,
          every: (fn, ms) => {
            const handle = setInterval(fn, ms);
            return () => clearInterval(handle);
          },
          estimateOf: (taskId) => rowOf(data.readModel.get(), taskId).row?.task.estimateSeconds ?? null,
        });
        setBuilt({ window: data, timer });
        setPhase("ready");
        whenPainted(pagePaintClock(window), () => {
          performance.mark(SATELLITE_MARKS.shown);
          platform.windows
            .showReady()
            .catch(() => log("[window] the window could not be shown"))
            .then(() => shownOnce)
            .then(() => data.fill())
            .catch(() => log("[window] the rest of the workspace could not be read"));
          setAsked(true);
          document.querySelector<HTMLElement>(".win-body [data-primary], .win-body .quick-add__input")?.focus();
        });
      },
      (error) => crash("[window] the window could not load its data", error),
    );
  });
  onCleanup(() => {
    stopShown();
    built()?.timer.dispose();
    built()?.window.dispose();
    feedback.dispose();
  });

  return (
    <Switch>
      <Match when={phase() === "crashed"}>
        <SmallCrashPanel
          title={t()("app.name")}
          close={() => platform.windows.close()}
          reload={() => location.reload()}
          openMain={() => void platform.windows.open("main", {}, { focus: true }).catch(() => log("[window] the main window could not be opened"))}
          log={log}
        />
      </Match>
      <Match when={phase() !== "crashed"}>
        <ErrorBoundary
          fallback={(error) => {
            queueMicrotask(() => crash("[window] an uncaught error stopped this window", error));
            return null;
          }}
        >
          <Show
            when={built()}
            fallback={
              <div class="app" data-role={container.role} data-phase={phase()}>
                <header class="win-chrome">
                  <span class="titlebar__name">{t()("app.name")}</span>
                </header>
              </div>
            }
          >
            {(data) => <SatelliteWindow container={container} identity={identity} data={data().window.data} feedback={feedback} layers={layers} timer={data().timer} log={log} shown={asked} />}
          </Show>
        </ErrorBoundary>
      </Match>
    </Switch>
  );
}
