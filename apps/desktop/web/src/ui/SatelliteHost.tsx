// The root of every satellite window: its boot controller ("splash" -> "ready" | "crashed"), the role's frame
// and the small crash panel. A crash never changes back.
import { createSignal, ErrorBoundary, Match, onMount, Switch } from "solid-js";
import type { AppContainer } from "../container/container";
import { SmallCrashPanel } from "../crash/SmallCrashPanel";
import { Icon } from "../theme/Icon";
import { useTexts } from "./language";

type Phase = "splash" | "ready" | "crashed";

export function SatelliteHost(props: { container: AppContainer; log: (line: string) => void; onFirstLayout: () => void }) {
  const { container } = props;
  const t = useTexts();
  const [phase, setPhase] = createSignal<Phase>("splash");
  const crash = (line: string, error: unknown) => {
    if (phase() === "crashed") return;
    props.log(line);
    container.diagnostics.report("window", error);
    setPhase("crashed");
  };
  onMount(() => {
    props.onFirstLayout();
    const readModel = container.readModel;
    if (!readModel || readModel.loaded()) {
      setPhase("ready");
      return;
    }
    readModel.load().then(
      () => phase() === "splash" && setPhase("ready"),
      (error) => crash("[window] the window could not load its data", error),
    );
  });
  const windows = container.platform.windows;
  const close = () => windows.close();
  const openMain = () => {
    windows.open("main", {}, { focus: true }).catch(() => props.log("[window] the main window could not be opened"));
  };
  return (
    <Switch>
      <Match when={phase() === "crashed"}>
        <SmallCrashPanel title={t()("app.name")} close={close} reload={() => location.reload()} openMain={openMain} log={props.log} />
      </Match>
      <Match when={phase() !== "crashed"}>
        <ErrorBoundary
          fallback={(error) => {
            queueMicrotask(() => crash("[window] an uncaught error stopped this window", error));
            return null;
          }}
        >
          <div class="app" data-role={container.role} data-phase={phase()}>
            <header class="win-chrome">
              <span class="titlebar__name">{t()("app.name")}</span>
              <span class="titlebar__spacer" />
              <div class="titlebar__buttons">
                <button type="button" class="window-button window-button--close" tabIndex={-1} aria-label={t()("win.close")} onClick={() => void close().catch(() => props.log("[window] the window could not be closed"))}>
                  <Icon name="win.close" size="sm" />
                </button>
              </div>
            </header>
            <main class="win-body" />
          </div>
        </ErrorBoundary>
      </Match>
    </Switch>
  );
}
