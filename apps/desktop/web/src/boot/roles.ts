// Window roles: which window a page is, read from its own address, and how each satellite role behaves.
import { kNumber, kNumberAt } from "../config/k";

export type SatelliteRole = "sticky" | "stickyTask" | "stickyNext" | "stickySmart" | "compact" | "timer" | "task" | "capture";
export type WindowRole = "main" | SatelliteRole;
export type PageRole = WindowRole | "popup-surface";

export type Placement = "centredOnInvoker" | "dockBottomInlineEnd" | "centredOnActiveScreen";
export type SnapMode = "once" | "docked" | null;

export interface WindowRoleSpec {
  readonly screen: "StickyNote" | "StickyFamily" | "CompactWindow" | "TimerWindow" | "TaskWindow" | "CaptureWindow";
  /** The query key that names the instance, or null for a singleton. */
  readonly instanceKey: "list" | "id" | null;
  readonly width: number;
  readonly height: number | "content";
  readonly minWidth: number;
  readonly minHeight?: number;
  readonly maxWidth?: number;
  readonly resize: "both" | "width" | "none";
  readonly taskbar: boolean;
  readonly keepOnTop: boolean;
  readonly keepOnTopRemembered: boolean;
  readonly placement: Placement;
  readonly snap: SnapMode;
  readonly focusByPointer: boolean;
  readonly stateKind: string | null;
}

const size = (name: "stickyWin" | "compactWin" | "taskWin") => ({
  width: kNumberAt(name, ["w"]),
  height: kNumberAt(name, ["h"]),
  minWidth: kNumberAt(name, ["minW"]),
  minHeight: kNumberAt(name, ["minH"]),
});

const sticky = (screen: WindowRoleSpec["screen"], instanceKey: WindowRoleSpec["instanceKey"], stateKind: string): WindowRoleSpec =>
  Object.freeze({
    screen,
    instanceKey,
    ...size("stickyWin"),
    resize: "both",
    taskbar: true,
    keepOnTop: false,
    keepOnTopRemembered: true,
    placement: "centredOnInvoker",
    snap: "once",
    focusByPointer: true,
    stateKind,
  });

export const ROLE_SPECS: Readonly<Record<SatelliteRole, WindowRoleSpec>> = Object.freeze({
  sticky: sticky("StickyNote", "list", "sticky"),
  stickyTask: sticky("StickyFamily", "id", "stickyTask"),
  stickyNext: sticky("StickyFamily", null, "stickyNext"),
  stickySmart: sticky("StickyFamily", "id", "stickySmart"),
  compact: Object.freeze({
    screen: "CompactWindow",
    instanceKey: null,
    ...size("compactWin"),
    resize: "both",
    taskbar: true,
    keepOnTop: true,
    keepOnTopRemembered: true,
    placement: "centredOnInvoker",
    snap: "docked",
    focusByPointer: true,
    stateKind: "compact",
  }),
  timer: Object.freeze({
    screen: "TimerWindow",
    instanceKey: null,
    width: kNumber("timerWinDefaultW"),
    height: "content",
    minWidth: kNumberAt("timerWin", ["minW"]),
    maxWidth: kNumberAt("timerWin", ["maxW"]),
    resize: "width",
    taskbar: false,
    keepOnTop: true,
    keepOnTopRemembered: true,
    placement: "dockBottomInlineEnd",
    snap: "once",
    focusByPointer: false,
    stateKind: "timer",
  }),
  task: Object.freeze({
    screen: "TaskWindow",
    instanceKey: "id",
    ...size("taskWin"),
    resize: "both",
    taskbar: true,
    keepOnTop: false,
    keepOnTopRemembered: true,
    placement: "centredOnInvoker",
    snap: null,
    focusByPointer: true,
    stateKind: "task",
  }),
  capture: Object.freeze({
    screen: "CaptureWindow",
    instanceKey: null,
    width: kNumber("captureWidthPx"),
    height: "content",
    minWidth: kNumber("captureWidthPx"),
    resize: "none",
    taskbar: false,
    keepOnTop: true,
    keepOnTopRemembered: false,
    placement: "centredOnActiveScreen",
    snap: null,
    focusByPointer: true,
    stateKind: null,
  }),
});

export interface PageIdentity {
  readonly role: PageRole;
  /** The item of a per-item role; null when the role has none or the query leaves it empty. */
  readonly instance: string | null;
}

/**
 * The page's role and instance from its query: a missing or unknown "win" is "main"; an empty instance is none.
 *
 *     readIdentity("?win=sticky&list=list_1")   // { role: "sticky", instance: "list_1" }
 */
export function readIdentity(search: string): PageIdentity {
  const query = new URLSearchParams(search);
  const win = query.get("win");
  if (win === "popup-surface") return { role: "popup-surface", instance: null };
  if (win === null || win === "main" || !Object.hasOwn(ROLE_SPECS, win)) return { role: "main", instance: null };
  const behaviour = ROLE_SPECS[win as SatelliteRole];
  const value = behaviour.instanceKey ? query.get(behaviour.instanceKey) : null;
  return { role: win as SatelliteRole, instance: value === null || value === "" ? null : value };
}

/** The window-memory record of a window: its state kind and key, or null when it keeps none. */
export function windowStateKey(identity: PageIdentity): { kind: string; key: string } | null {
  if (identity.role === "main") return { kind: "main", key: "main" };
  if (identity.role === "popup-surface") return null;
  const behaviour = ROLE_SPECS[identity.role];
  if (behaviour.stateKind === null) return null;
  if (behaviour.instanceKey === null) return { kind: behaviour.stateKind, key: "main" };
  return identity.instance === null ? null : { kind: behaviour.stateKind, key: identity.instance };
}

/** True when the page's address asks for safe mode. */
export function addressAsksSafeMode(search: string): boolean {
  return new URLSearchParams(search).get("safe") === "1";
}
