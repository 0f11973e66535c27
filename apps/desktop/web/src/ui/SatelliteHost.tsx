// The root of every satellite window: its boot controller ("splash" -> "ready" | "crashed"), the chrome and the
// role's screen over the window's own data, and the small crash panel. A crash never changes back.
//
// The window's keys: Ctrl+W closes it, Ctrl+Z undoes the last change (outside text entries, which keep their own
// undo), and the role's primary control takes the focus once the screen is there. After the first painted frame
// the window asks the host to show it.
import { createMemo, createSignal, ErrorBoundary, Match, onCleanup, onMount, Show, Switch, type Accessor } from "solid-js";
import { readIdentity, ROLE_SPECS, type SatelliteRole } from "../boot/roles";
import { startTitleKeeper } from "../boot/titleKeeper";
import type { AppContainer } from "../container/container";
import { SmallCrashPanel } from "../crash/SmallCrashPanel";
import { isUndoKey } from "../runner/undoKey";
import { createFeedback } from "./feedback/feedback";
import { ToastRegion } from "./feedback/ToastRegion";
import { LayerContext } from "./layers/layerContext";
import { createLayerStack } from "./layers/layerStack";
import { useTexts } from "./language";
import { SatelliteChrome } from "./satellites/SatelliteChrome";
import { SatelliteCtx, type SatelliteContext } from "./satellites/satelliteContext";
import { createSatelliteMenus, type SatelliteMenuItem } from "./satellites/satelliteMenu";
import { SatelliteScreen } from "./satellites/SatelliteScreen";
import { createLocalTimer } from "./satellites/timerSource";
import { createWindowData, type WindowData } from "./shell/windowData";
import { useTranslator } from "./translatorContext";

type Phase = "splash" | "ready" | "crashed";

export function SatelliteHost(props: { container: AppContainer; log: (line: string) => void; onFirstLayout: () => void }) {
  const { container, log } = props;
  const platform = container.platform;
  const t = useTexts();
  const tr = useTranslator();
  const role = container.role as SatelliteRole;
  const identity = readIdentity(location.search);
  const clock = platform.clock;
  const feedback = createFeedback({ timers: { now: clock.now, setTimeout: clock.setTimeout, clearTimeout: clock.clearTimeout as (handle: unknown) => void }, log });
  const layers = createLayerStack();
  const timer = createLocalTimer(clock.now, (fn, ms) => {
    const handle = setInterval(fn, ms);
    return () => clearInterval(handle);
  });
  const [phase, setPhase] = createSignal<Phase>("splash");
  const [built, setBuilt] = createSignal<WindowData | null>(null);
  const [title, setTitle] = createSignal<string | null>(null);
  const [tools, setTools] = createSignal<Accessor<readonly SatelliteMenuItem[]>>(() => []);
  const menus = createSatelliteMenus(platform, tr, () => feedback.genericError("window"));
  let beforeClose: (() => boolean) | null = null;

  const crash = (line: string, error: unknown) => {
    if (phase() === "crashed") return;
    log(line);
    container.diagnostics.report("window", error);
    setPhase("crashed");
  };
  const closeNow = () => void platform.windows.close().catch(() => feedback.genericError("window"));
  const close = () => {
    if (role === "capture") {
      platform.windows.hideCapture().catch(() => {
        log("[capture] the capture window could not be hidden");
        feedback.genericError("capture:hide");
      });
      return;
    }
    // A screen with edits still saving closes itself once they are done.
    if (beforeClose?.() === true) return;
    closeNow();
  };
  const fullTitle = createMemo(() => {
    const own = title();
    return own === null ? t()("app.name") : tr().tt("sat.docTitle", { title: own });
  });

  onMount(() => {
    props.onFirstLayout();
    createWindowData(container, feedback, log).then(
      (data) => {
        setBuilt(data);
        setPhase("ready");
        requestAnimationFrame(() =>
          requestAnimationFrame(() => {
            platform.windows.showReady().catch(() => log("[window] the window could not be shown"));
            document.querySelector<HTMLElement>(".win-body [data-primary]")?.focus();
          }),
        );
      },
      (error) => crash("[window] the window could not load its data", error),
    );
    const onKeyDown = (event: KeyboardEvent) => {
      if (layers.handleKeyDown(event)) {
        event.preventDefault();
        return;
      }
      const plain = event.ctrlKey && !event.altKey && !event.shiftKey && !event.metaKey;
      if (plain && event.key.toLowerCase() === "w") {
        event.preventDefault();
        close();
      } else if (!event.defaultPrevented && isUndoKey(event, document.activeElement as HTMLElement | null) && built()) {
        event.preventDefault();
        void built()!.data.undo();
      }
    };
    window.addEventListener("keydown", onKeyDown);
    onCleanup(() => window.removeEventListener("keydown", onKeyDown));
  });
  onCleanup(startTitleKeeper(fullTitle, (text) => platform.windows.setTitle(text), log));
  onCleanup(() => {
    built()?.dispose();
    timer.dispose();
    feedback.dispose();
  });

  // Docked roles follow their content's height within the role's widths.
  const spec = ROLE_SPECS[role];
  const fit = (root: HTMLElement) => {
    if (spec.height !== "content") return;
    let last = 0;
    const observer = new ResizeObserver(() => {
      const height = Math.ceil(root.scrollHeight);
      if (height === last || height <= 0) return;
      last = height;
      platform.windows
        .fitHeight({ height, minWidth: spec.minWidth, ...(spec.maxWidth ? { maxWidth: spec.maxWidth } : {}) })
        .catch(() => {
          last = 0;
          log(`[${role}] the ${role} window could not be fitted`);
        });
    });
    observer.observe(root);
    onCleanup(() => observer.disconnect());
  };

  const context = (data: WindowData): SatelliteContext => ({
    container,
    identity,
    data: data.data,
    feedback,
    layers,
    timer,
    log,
    setTitle,
    setTools: (next) => setTools(() => next),
    setBeforeClose: (hook) => (beforeClose = hook),
    openInMain(path) {
      platform.windows
        .open("main", {}, { focus: true })
        .then(() => platform.bus.emit("nav:open", { path }))
        .catch(() => feedback.genericError("window"));
    },
    close: closeNow,
  });

  return (
    <Switch>
      <Match when={phase() === "crashed"}>
        <SmallCrashPanel title={t()("app.name")} close={() => platform.windows.close()} reload={() => location.reload()} openMain={() => void platform.windows.open("main", {}, { focus: true }).catch(() => log("[window] the main window could not be opened"))} log={log} />
      </Match>
      <Match when={phase() !== "crashed"}>
        <ErrorBoundary
          fallback={(error) => {
            queueMicrotask(() => crash("[window] an uncaught error stopped this window", error));
            return null;
          }}
        >
          <LayerContext.Provider value={layers}>
            <div class="app sat" data-role={role} data-phase={phase()} ref={fit}>
              <Show
                when={built()}
                fallback={
                  <header class="win-chrome">
                    <span class="titlebar__name">{t()("app.name")}</span>
                  </header>
                }
              >
                {(data) => {
                  const ctx = context(data());
                  return (
                    <SatelliteCtx.Provider value={ctx}>
                      <SatelliteChrome ctx={ctx} role={role} title={fullTitle} tools={() => tools()()} openMenu={(anchor, labelKey, items) => menus.open(anchor, labelKey, undefined, items)} />
                      <main class="win-body sat-body">
                        <SatelliteScreen role={role} openMenu={menus.open} />
                      </main>
                    </SatelliteCtx.Provider>
                  );
                }}
              </Show>
              <menus.View />
            </div>
            <ToastRegion feedback={feedback} />
          </LayerContext.Provider>
        </ErrorBoundary>
      </Match>
    </Switch>
  );
}
