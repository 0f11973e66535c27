// A satellite window over its loaded data: the chrome, the role's screen, its menus and toasts, its title and
// its keys (Ctrl+W closes, Ctrl+Z undoes outside text entries). Docked roles follow their content's height.
import { createMemo, createSignal, onCleanup, onMount, Show, type Accessor } from "solid-js";
import { ROLE_SPECS, type PageIdentity, type SatelliteRole } from "../../boot/roles";
import { startTitleKeeper } from "../../boot/titleKeeper";
import type { AppContainer } from "../../container/container";
import { isUndoKey } from "../../runner/undoKey";
import type { Feedback } from "../feedback/feedback";
import { ToastRegion } from "../feedback/ToastRegion";
import { LayerContext } from "../layers/layerContext";
import type { LayerStack } from "../layers/layerStack";
import { useTranslator } from "../translatorContext";
import type { WorkspaceData } from "../workspace/workspaceData";
import { SatelliteChrome } from "./SatelliteChrome";
import { SatelliteCtx, type SatelliteContext } from "./satelliteContext";
import { createSatelliteMenus, type SatelliteMenuItem } from "./satelliteMenu";
import { SatelliteScreen } from "./SatelliteScreen";
import { TimerOverlay } from "../timer/TimerOverlay";
import { visibleTitle } from "../timer/timerCard";
import type { TimerSource } from "./timerSource";

export interface SatelliteWindowProps {
  container: Pick<AppContainer, "platform" | "repos" | "source" | "settings" | "role">;
  identity: PageIdentity;
  data: WorkspaceData;
  feedback: Feedback;
  layers: LayerStack;
  timer: TimerSource;
  log: (line: string) => void;
  /** True once the window has asked to be shown (SatelliteHost); always when not given. */
  shown?: Accessor<boolean>;
}

export function SatelliteWindow(props: SatelliteWindowProps) {
  const { container, feedback, layers, log } = props;
  const platform = container.platform;
  const tr = useTranslator();
  const role = props.identity.role as SatelliteRole;
  const behaviour = ROLE_SPECS[role];
  const [title, setTitle] = createSignal<string | null>(null);
  const [tools, setTools] = createSignal<Accessor<readonly SatelliteMenuItem[]>>(() => []);
  const menus = createSatelliteMenus(platform, tr, () => feedback.genericError("window"));
  let beforeClose: (() => boolean) | null = null;

  const closeNow = () => void platform.windows.close().catch(() => feedback.genericError("window"));
  const close = () => {
    if (role === "capture") {
      platform.windows.hideCapture().catch(() => {
        log("[capture] the capture window could not be hidden");
        feedback.genericError("capture:hide");
      });
      return;
    }
    // A screen with edits still saving closes the window itself once they are done.
    if (beforeClose?.() === true) return;
    closeNow();
  };
  const fullTitle = createMemo(() => {
    const own = title();
    return own === null ? tr().tt("app.name") : tr().tt("sat.docTitle", { title: own });
  });
  onCleanup(startTitleKeeper(fullTitle, (text) => platform.windows.setTitle(text), log));

  onMount(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (layers.handleKeyDown(event)) {
        event.preventDefault();
        return;
      }
      const plain = event.ctrlKey && !event.altKey && !event.shiftKey && !event.metaKey;
      if (plain && event.key.toLowerCase() === "w") {
        event.preventDefault();
        close();
      } else if (!event.defaultPrevented && isUndoKey(event, document.activeElement as HTMLElement | null)) {
        event.preventDefault();
        void props.data.undo();
      }
    };
    window.addEventListener("keydown", onKeyDown);
    onCleanup(() => window.removeEventListener("keydown", onKeyDown));
  });

  const fit = (root: HTMLElement) => {
    if (behaviour.height !== "content") return;
    let last = 0;
    const observer = new ResizeObserver(() => {
      const height = Math.ceil(root.scrollHeight);
      if (height === last || height <= 0) return;
      last = height;
      platform.windows.fitHeight({ height, minWidth: behaviour.minWidth, ...(behaviour.maxWidth ? { maxWidth: behaviour.maxWidth } : {}) }).catch(() => {
        last = 0;
        log(`[${role}] the ${role} window could not be fitted`);
      });
    });
    observer.observe(root);
    onCleanup(() => observer.disconnect());
  };

  const ctx: SatelliteContext = {
    container: container as AppContainer,
    identity: props.identity,
    data: props.data,
    feedback,
    layers,
    timer: props.timer,
    log,
    shown: props.shown ?? (() => true),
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
  };

  return (
    <LayerContext.Provider value={layers}>
      <SatelliteCtx.Provider value={ctx}>
        <div class="app sat" data-role={role} data-phase="ready" ref={fit}>
          <SatelliteChrome ctx={ctx} role={role} title={fullTitle} tools={() => tools()()} openMenu={(anchor, labelKey, items) => menus.open(anchor, labelKey, undefined, items)} />
          <main class="win-body sat-body">
            <SatelliteScreen role={role} openMenu={menus.open} />
          </main>
          <menus.View />
          <Show when={role === "task" && props.data.timer}>
            {(timer) => <TimerOverlay timer={timer()} now={platform.clock.now} titleOf={(taskId) => visibleTitle(props.data.model(), taskId)} />}
          </Show>
        </div>
        <ToastRegion feedback={feedback} />
      </SatelliteCtx.Provider>
    </LayerContext.Provider>
  );
}
