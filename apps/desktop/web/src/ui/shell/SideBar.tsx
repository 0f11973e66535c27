// The navigation side bar: Views, Tools and Windows from the destinations table, the footer with Settings,
// Help and the collapse toggle. One item is tabbable and the arrow keys move between items (roving focus);
// Upcoming shows the overdue count of the scope, recounted at each local midnight. As a rail it shows icons
// with their names as tooltips.
import { createMemo, createSignal, For, onCleanup, Show } from "solid-js";
import { localDateOf } from "../../domain/dates";
import { Icon } from "../../theme/Icon";
import { tipProps } from "../layers/Tooltip";
import { useTranslator } from "../translatorContext";
import type { WorkspaceData } from "../workspace/workspaceData";
import { DESTINATIONS, type NavDestination } from "./destinations";
import { msToMidnight, overdueCount } from "./overdue";
import { scopeOf } from "../../domain/route";
import type { Router } from "./router";

export interface SideBarProps {
  router: Router;
  data: WorkspaceData;
  rail: boolean;
  safeMode: boolean;
  /** Sharing needs an online account; false while the data lives on this device. */
  sharingAvailable: boolean;
  onToggleRail: () => void;
  activate: (entry: NavDestination) => void;
}

const ICONS: Readonly<Record<string, string>> = { summary: "nav.summary", templates: "nav.summary", "win-compact": "obj.compactWindow", "win-timer": "obj.timerWindow", settings: "nav.settings", help: "nav.help" };
const iconOf = (entry: NavDestination) => ICONS[entry.id] ?? `nav.${entry.view ?? entry.id}`;

export function SideBar(props: SideBarProps) {
  const tr = useTranslator();
  const [today, setToday] = createSignal(localDateOf(Date.now()));
  let midnight: ReturnType<typeof setTimeout>;
  const schedule = () => {
    midnight = setTimeout(() => {
      setToday(localDateOf(Date.now()));
      schedule();
    }, msToMidnight(new Date()) + 50);
  };
  schedule();
  onCleanup(() => clearTimeout(midnight));
  // The count follows the scope, not the route: a route change within the same scope (every view opened, every
  // list switched to) does not count all tasks again.
  const scope = createMemo(() => scopeOf(props.router.route()));
  const overdue = createMemo(() => overdueCount(props.data.model(), today(), scope()));
  // The items follow the view shown, not the route: switching lists (a new route in the same view) wakes none of
  // them, where each item's attributes would otherwise all be written again.
  const view = createMemo(() => props.router.route().view);
  const current = (entry: NavDestination) => entry.view !== null && entry.view === view();
  const [focusId, setFocusId] = createSignal<string | null>(null);
  const tabbable = () => focusId() ?? DESTINATIONS.find(current)?.id ?? DESTINATIONS[0]!.id;
  let nav!: HTMLElement;
  const onKeyDown = (event: KeyboardEvent) => {
    const items = [...nav.querySelectorAll<HTMLButtonElement>(".sidebar__item:not(:disabled), .sidebar__toggle")];
    const at = items.indexOf(document.activeElement as HTMLButtonElement);
    if (at < 0) return;
    const next = event.key === "ArrowDown" ? at + 1 : event.key === "ArrowUp" ? at - 1 : event.key === "Home" ? 0 : event.key === "End" ? items.length - 1 : null;
    if (next === null) return;
    event.preventDefault();
    const target = items[(next + items.length) % items.length]!;
    setFocusId(target.dataset.nav ?? "toggle");
    target.focus();
  };
  const disabledTip = (entry: NavDestination) => {
    if (entry.host === "window" && props.safeMode) return tr().tt("crash.safeModeOff");
    if (entry.id === "sharing" && !props.sharingAvailable) return tr().tt("nav.sharingOff");
    return null;
  };
  const tipOf = (entry: NavDestination) => {
    const name = tr().tt(entry.nameKey);
    const disabled = disabledTip(entry);
    if (disabled) return `${name} · ${disabled}`;
    if (entry.goLetter) return `${name} · ${tr().tt("nav.goThen", { key: { ltr: entry.goLetter } })}`;
    if (entry.id === "settings") return `${name} · Ctrl+,`;
    if (entry.id === "help") return `${name} · ?`;
    return name;
  };
  const item = (entry: NavDestination) => {
    // The tooltip's handlers are made once per item: spread from a call, they would be made again, and the item's
    // listeners replaced, each time any of its attributes changes (its place in the tab order, on every route change).
    const tip = tipProps(() => tipOf(entry));
    return (
      <button
        type="button"
        class="sidebar__item"
        data-nav={entry.id}
        tabIndex={tabbable() === entry.id ? 0 : -1}
        aria-current={current(entry) ? "page" : undefined}
        aria-label={props.rail ? tr().tt(entry.nameKey) : undefined}
        aria-disabled={disabledTip(entry) !== null && entry.id === "sharing" ? "true" : undefined}
        disabled={entry.host === "window" && props.safeMode}
        {...tip}
        onFocus={(event) => {
          setFocusId(entry.id);
          tip.onFocus(event);
        }}
        onClick={() => disabledTip(entry) === null && props.activate(entry)}
      >
        <Icon name={iconOf(entry)} size="sm" />
        <Show when={!props.rail}>
          <span class="sidebar__name">{tr().tt(entry.nameKey)}</span>
        </Show>
        <Show when={entry.id === "upcoming" && overdue() > 0}>
          <span class="sidebar__badge" data-overdue={overdue()}>
            {props.rail ? tr().fmt.num(overdue()) : tr().tt("nav.overdue", { n: overdue() })}
          </span>
        </Show>
      </button>
    );
  };
  return (
    <nav ref={nav} class="sidebar" data-tour="nav" classList={{ "sidebar--rail": props.rail }} data-rail={props.rail ? "true" : "false"} aria-label={tr().tt("nav.label")} onKeyDown={onKeyDown}>
      <For each={["views", "tools", "windows"] as const}>
        {(group) => (
          <div class="sidebar__group" role="group" aria-label={tr().tt(`nav.${group}`)}>
            <Show when={!props.rail}>
              <div class="sidebar__heading">{tr().tt(`nav.${group}`)}</div>
            </Show>
            <For each={DESTINATIONS.filter((d) => d.group === group)}>{item}</For>
          </div>
        )}
      </For>
      <div class="sidebar__footer">
        <For each={DESTINATIONS.filter((d) => d.group === "footer")}>{item}</For>
        <button
          type="button"
          class="sidebar__item sidebar__toggle"
          data-action="toggle-rail"
          tabIndex={focusId() === "toggle" ? 0 : -1}
          aria-expanded={!props.rail}
          aria-label={tr().tt(props.rail ? "nav.expand" : "nav.collapse")}
          {...tipProps(() => tr().tt(props.rail ? "nav.expand" : "nav.collapse"))}
          onClick={props.onToggleRail}
        >
          <Icon name="nav.collapse" size="sm" />
        </button>
      </div>
    </nav>
  );
}
