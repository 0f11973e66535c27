// The bar of every satellite window: the role's mark, the title (the full title as its tip), Keep on top, the
// snapped state of the docking roles with Release, "Window options" with the role's tools, and Close.
import { createSignal, Show } from "solid-js";
import { ROLE_SPECS, windowStateKey, type SatelliteRole } from "../../boot/roles";
import { readWindowMemory, writeWindowMemory } from "../../platform";
import { Icon } from "../../theme/Icon";
import { useTranslator } from "../translatorContext";
import type { SatelliteContext } from "./satelliteContext";
import type { SatelliteMenuItem } from "./satelliteMenu";

const MARKS: Readonly<Record<SatelliteRole, string>> = {
  sticky: "obj.sticky",
  stickyTask: "obj.sticky",
  stickyNext: "obj.sticky",
  stickySmart: "obj.smartList",
  compact: "obj.compactWindow",
  timer: "obj.timerWindow",
  task: "act.openWindow",
  capture: "act.add",
};

export interface SatelliteChromeProps {
  ctx: SatelliteContext;
  role: SatelliteRole;
  title: () => string;
  tools: () => readonly SatelliteMenuItem[];
  openMenu: (anchor: HTMLElement, labelKey: string, items: readonly SatelliteMenuItem[]) => void;
}

export function SatelliteChrome(props: SatelliteChromeProps) {
  const tr = useTranslator();
  const { ctx } = props;
  const platform = ctx.container.platform;
  const stateKey = windowStateKey(ctx.identity);
  const behaviour = ROLE_SPECS[props.role];
  const stored = stateKey ? readWindowMemory(platform.storage, stateKey.kind, stateKey.key).keepOnTop : undefined;
  const [onTop, setOnTop] = createSignal(stored ?? behaviour.keepOnTop);
  const [snapped, setSnapped] = createSignal(false);
  let options!: HTMLButtonElement;

  // Applied first, then stored: when either step fails both go back and the button shows the old state.
  const toggleOnTop = async () => {
    const before = onTop();
    const next = !before;
    setOnTop(next);
    let applied = false;
    try {
      await platform.windows.setAlwaysOnTop(next);
      applied = true;
      if (stateKey && behaviour.keepOnTopRemembered && !writeWindowMemory(platform.storage, stateKey.kind, stateKey.key, { keepOnTop: next }).ok) throw new Error("not stored");
    } catch {
      if (applied) await platform.windows.setAlwaysOnTop(before).catch(() => ctx.log("[window] keep on top could not be restored"));
      setOnTop(before);
      ctx.feedback.genericError("window");
    }
  };
  const snap = async (mode: "snap" | "release") => {
    try {
      const answer = await platform.windows.snapToEdge(mode, behaviour.snap === "docked");
      setSnapped(mode === "snap" && answer.edge !== null);
    } catch {
      ctx.log(mode === "snap" ? "[window] the window could not be snapped" : "[window] the snapped mode could not be released");
      ctx.feedback.genericError("window:dock");
    }
  };
  const docking = props.role === "compact" || props.role === "timer";
  const optionItems = (): SatelliteMenuItem[] => [
    ...props.tools(),
    ...(props.role.startsWith("sticky") ? [{ kind: "item" as const, id: "snap", labelKey: "sat.snap", run: () => snap("snap") }] : []),
  ];
  const drag = (event: MouseEvent) => {
    if (event.button !== 0 || (event.target as HTMLElement).closest("button")) return;
    platform.windows.startDragging().catch(() => ctx.log("[window] the window could not be moved"));
  };

  return (
    <header class="win-chrome sat-chrome" onMouseDown={drag}>
      <Icon name={MARKS[props.role]} size="sm" />
      <span class="sat-chrome__title" title={props.title()} data-window-title>
        {props.title()}
      </span>
      <span class="titlebar__spacer" />
      <Show when={docking}>
        <Show
          when={snapped()}
          fallback={
            <button type="button" class="icon-button" data-action="snap" aria-label={tr().tt("sat.snap")} title={tr().tt("sat.snap")} onClick={() => void snap("snap")}>
              <Icon name="nav.collapse" size="sm" />
            </button>
          }
        >
          <span class="sat-chrome__snapped" data-snapped>
            {tr().tt("sat.snapped")}
          </span>
          <button type="button" class="btn btn--small" data-action="release" onClick={() => void snap("release")}>
            {tr().tt("sat.release")}
          </button>
        </Show>
      </Show>
      <Show when={props.role !== "capture"}>
        <button
          type="button"
          class="icon-button"
          data-action="keep-on-top"
          aria-pressed={onTop() ? "true" : "false"}
          aria-label={tr().tt(onTop() ? "win.unpin" : "win.pin")}
          title={tr().tt(onTop() ? "sat.onTopOn" : "sat.onTopOff")}
          onClick={() => void toggleOnTop()}
        >
          <Icon name={onTop() ? "act.unpin" : "act.pin"} size="sm" />
        </button>
      </Show>
      <Show when={optionItems().length > 0}>
        <button ref={options} type="button" class="icon-button" data-action="window-options" aria-haspopup="menu" aria-label={tr().tt("sat.options")} title={tr().tt("sat.options")} onClick={() => props.openMenu(options, "sat.options", optionItems())}>
          <Icon name="act.more" size="sm" />
        </button>
      </Show>
      <button type="button" class="window-button window-button--close" data-action="close-window" tabIndex={-1} aria-label={tr().tt("sat.close")} title={tr().tt("sat.close")} onClick={() => ctx.close()}>
        <Icon name="win.close" size="sm" />
      </button>
    </header>
  );
}
