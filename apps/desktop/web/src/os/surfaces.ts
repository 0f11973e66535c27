// What the program's operating-system surfaces offer: the tray menu, the taskbar jump list and the main window's
// system menu, built from the interface language and the current state. The host draws them; these models only
// say what is there, in which order, and what can be chosen.
import { kNumber } from "../config/k";
import { localTimeOf } from "../domain/dates";
import type { TrayItem, TrayModel } from "../platform/commands";
import type { SyncState } from "../sync/syncState";
import { syncNowAvailability } from "../sync/status";
import type { Translator } from "../i18n/translator";

export type SurfaceTranslator = Pick<Translator, "tt" | "dir" | "fmt">;

/** The tray items the page answers; the host reports the chosen one by this id. */
export const TRAY_ACTIONS = ["addTask", "show", "compact", "timer", "stickyNext", "syncNow", "pauseNotifications", "about", "quit"] as const;
export type TrayAction = (typeof TRAY_ACTIONS)[number];

export type SyncAvailability = "hidden" | "disabled" | "busy" | "signin" | "ready";

/** How the sync state shows in the menus: the sync panel's one availability rule. */
export function syncAvailability(state: SyncState): SyncAvailability {
  const kind = syncNowAvailability(state).kind;
  return kind === "signIn" ? "signin" : kind;
}

/** A stored chord as people read it: the command modifier is Control here. */
export function chordLabel(chord: string): string {
  return chord
    .split("+")
    .map((part) => (part === "Mod" ? "Ctrl" : part))
    .join("+");
}

export interface TrayInput {
  tr: SurfaceTranslator;
  /** The capture chord; null while it is in conflict or unset. */
  hotkey: string | null;
  syncState: SyncState;
  /** The end of a notification pause (ms since the epoch), or null. */
  pausedUntil: number | null;
  now: number;
  safeMode: boolean;
}

/**
 * The tray menu.
 *
 *     trayModel({ tr: translatorFor("en"), hotkey: "Ctrl+Shift+Space", syncState: "local", pausedUntil: null, now, safeMode: false })
 */
export function trayModel(input: TrayInput): TrayModel {
  const { tr, hotkey, syncState, pausedUntil, now, safeMode } = input;
  const item = (id: TrayAction, key: string, enabled = true, params?: Record<string, string | number>): TrayItem => ({
    kind: "item",
    id,
    label: tr.tt(key, params),
    enabled,
  });
  const addTask = item("addTask", "os.addTask");
  if (hotkey !== null && hotkey !== "" && addTask.kind === "item") addTask.hint = chordLabel(hotkey);
  const items: TrayItem[] = [
    addTask,
    item("show", "os.show"),
    item("compact", "nav.compact", !safeMode),
    item("timer", "nav.timerWindow", !safeMode),
    item("stickyNext", "win.sticky.showNext", !safeMode),
    { kind: "separator" },
  ];
  const sync = syncAvailability(syncState);
  if (sync !== "hidden") items.push(item("syncNow", "sync.now", sync === "ready"));
  const paused = pausedUntil !== null && Number.isFinite(pausedUntil) && pausedUntil > now;
  if (paused) {
    const time = tr.fmt.time(localTimeOf(pausedUntil));
    items.push({ kind: "check", id: "pauseNotifications", label: tr.tt("os.pausedUntil", { time }), checked: true, enabled: true });
  } else {
    items.push(item("pauseNotifications", "os.pauseNotif", true, { n: kNumber("notifPauseMin") / 60 }));
  }
  items.push({ kind: "separator" }, item("about", "about.title"), item("quit", "os.quit"));
  return { tooltip: tr.tt("app.name"), dir: tr.dir, rtl: tr.dir === "rtl", items };
}

export interface JumpListModel {
  categoryTitle: string;
  items: ({ id: "capture" | "compact" | "timer" | "quit"; title: string; args: string } | { id: "separator" })[];
}

/** The taskbar's launcher actions: each one is a switch of a second start. */
export function jumpListModel(tr: SurfaceTranslator): JumpListModel {
  return {
    categoryTitle: tr.tt("os.jumpTasks"),
    items: [
      { id: "capture", title: tr.tt("os.addTask"), args: "--capture" },
      { id: "compact", title: tr.tt("nav.compact"), args: "--compact" },
      { id: "timer", title: tr.tt("nav.timerWindow"), args: "--timer" },
      { id: "separator" },
      { id: "quit", title: tr.tt("os.quit"), args: "--quit" },
    ],
  };
}

export type SystemMenuAction = "about" | "help" | "quit";

export interface SystemMenuModel {
  dir: "ltr" | "rtl";
  items: ({ kind: "item"; action: SystemMenuAction; label: string; hint?: string } | { kind: "separator" })[];
}

/** The main window's system menu (the title bar's right click). */
export function systemMenuModel(tr: SurfaceTranslator): SystemMenuModel {
  return {
    dir: tr.dir,
    items: [
      { kind: "item", action: "about", label: tr.tt("about.title") },
      { kind: "item", action: "help", label: tr.tt("nav.help"), hint: "?" },
      { kind: "separator" },
      { kind: "item", action: "quit", label: tr.tt("os.quit") },
    ],
  };
}
