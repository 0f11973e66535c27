// The index of every native command the front end calls: its arguments (as types), the check its result must pass
// and the error group that maps its failures. `callNative` is the one way a binding reaches the host: a rejected
// call becomes a PlatformError of the command's group, and a result that fails its check is refused with the
// command's message before anything sees it. A command whose native side is not there yet stays here, typed;
// its call fails with whatever the host answers, mapped like any other failure.
import * as v from "valibot";
import type { PageBridge } from "./bridge";
import { invalidResultError, mapNativeError, mapSessionError, type ErrorGroup } from "./errors";

// ---- result checks ----

/** The launch record of this process start. */
export const LaunchArgsSchema = v.looseObject({
  identity: v.string(),
  scheme: v.string(),
  hidden: v.boolean(),
  opener: v.nullable(v.picklist(["capture", "compact", "timer"])),
  quit: v.boolean(),
  safeMode: v.boolean(),
  url: v.nullable(v.string()),
  linkRejected: v.optional(v.boolean()),
  osLayoutDir: v.optional(v.picklist(["ltr", "rtl"])),
  /** Only when a test drives the program: the update manifest's address in place of the build's. */
  updateUrl: v.optional(v.string()),
});
export type LaunchArgs = v.InferOutput<typeof LaunchArgsSchema>;

const ignored = v.pipe(
  v.unknown(),
  v.transform((): void => undefined),
);
const mustBeNull = v.null_();
const finite = v.pipe(v.number(), v.finite());
const nonNegative = v.pipe(v.number(), v.finite(), v.minValue(0));
const safeSize = v.pipe(v.number(), v.safeInteger(), v.minValue(0));
const stringList = v.array(v.string());

export const SessionSnapshotSchema = v.looseObject({
  unlocked: v.boolean(),
  unlockUntil: v.nullable(finite),
  autoLockMin: v.nullable(finite),
  lastActivity: finite,
  focusedLabels: stringList,
  notificationsPausedUntil: v.nullable(finite),
});
export type SessionSnapshot = v.InferOutput<typeof SessionSnapshotSchema>;

export const NOTIFY_SETTINGS = [
  "enabled",
  "disabledForApplication",
  "disabledForUser",
  "disabledByGroupPolicy",
  "disabledByManifest",
  "unavailable",
] as const;
export type NotifySetting = (typeof NOTIFY_SETTINGS)[number];

const statementResult = v.looseObject({ rowsAffected: v.number() });
const journalEntry = v.looseObject({ id: v.pipe(v.string(), v.minLength(1)) });

// ---- argument types ----

export type UiDir = "ltr" | "rtl";
export type WindowRole = "main" | "sticky" | "stickyTask" | "stickyNext" | "stickySmart" | "compact" | "timer" | "task" | "capture";
export interface WindowOpenRequest {
  role: WindowRole;
  id?: string;
  title: string;
  focus: boolean;
  keepOnTop?: boolean;
  uiDir: UiDir;
}
export interface PopupSurfaceRequest {
  requestId: string;
  owner: string;
  anchor: { x: number; y: number; width: number; height: number };
  width: number;
  height: number;
  dir: UiDir;
  payload: unknown;
}
export type PopupCloseReason = "select" | "escape" | "outside" | "blur" | "dispose" | "error";
export interface PopupSelection {
  index: number;
  level: "parent" | "sub";
  submenuId?: string;
}
export type TrayItem =
  | { kind: "item"; id: string; label: string; hint?: string; enabled: boolean }
  | { kind: "check"; id: string; label: string; checked: boolean; enabled: boolean }
  | { kind: "separator" };
export interface TrayModel {
  tooltip: string;
  rtl: boolean;
  dir: UiDir;
  items: TrayItem[];
}
type Json = unknown;
type None = Record<string, never>;

interface Entry<A, S extends v.GenericSchema> {
  readonly group: ErrorGroup | "session";
  readonly result: S;
  /** The message of a result that fails its check. */
  readonly invalid: string;
  /** Argument type carrier; never read. */
  readonly args?: A;
}

function entry<A>() {
  return <S extends v.GenericSchema>(group: ErrorGroup | "session", result: S, invalid: string): Entry<A, S> => ({
    group,
    result,
    invalid,
  });
}

const db = (what: string) => `nimbra-db returned an invalid ${what}`;
const unexpected = (cmd: string) => `${cmd} returned an unexpected value`;
const notConfirmed = "file operation was not confirmed";
const sessionState = "nimbra-session returned an invalid state";

/** Every native command of the front end. */
export const NATIVE_COMMANDS = {
  launch_args: entry<None>()("host", LaunchArgsSchema, "launch_args returned an invalid result"),
  window_open: entry<{ req: WindowOpenRequest }>()(
    "window",
    v.looseObject({ label: v.string(), created: v.boolean() }),
    "window_open returned an invalid result",
  ),
  window_set_title: entry<{ title: string }>()("window", ignored, ""),
  snap_to_edge: entry<{ mode: "snap" | "release"; follow: boolean }>()(
    "window",
    v.looseObject({ edge: v.nullable(v.picklist(["left", "right", "top", "bottom"])) }),
    "snap_to_edge returned an invalid result",
  ),
  window_fit_height: entry<{ req: { height: number; minWidth?: number; maxWidth?: number } }>()("window", ignored, ""),
  window_show_ready: entry<None>()("window", ignored, ""),
  first_frame_set: entry<{ frame: { bg: string; lang: "en" | "ar" | null } }>()("window", ignored, ""),
  popup_surface_open: entry<{ req: PopupSurfaceRequest }>()(
    "window",
    v.pipe(
      v.unknown(),
      v.transform((answer) => answer === true),
    ),
    "",
  ),
  popup_surface_close: entry<{ requestId: string; reason?: PopupCloseReason; selection?: PopupSelection }>()("window", ignored, ""),
  popup_surface_payload: entry<None>()("window", v.looseObject({ requestId: v.string() }), "popup_surface_payload returned an invalid result"),
  popup_surface_ready: entry<{ requestId: string; width?: number; height?: number }>()("window", ignored, ""),
  popup_surface_error: entry<{ requestId: string }>()("window", ignored, ""),
  capture_show: entry<None>()("host", v.picklist(["main", "capture"]), "capture_show returned an invalid result"),
  capture_hide: entry<None>()("host", ignored, ""),
  tray_set_model: entry<{ model: TrayModel }>()("tray", ignored, ""),
  main_close_ack: entry<{ action: "hide" | "quit" | "refuse"; label: string }>()("host", mustBeNull, "invalid close acknowledgement"),
  app_quit: entry<None>()("host", mustBeNull, "invalid native quit acknowledgement"),
  app_relaunch: entry<{ args: [] | ["--safe-mode"] }>()("host", mustBeNull, "invalid native quit acknowledgement"),
  oauth_flow: entry<{ req: Record<string, unknown> }>()(
    "oauth",
    v.pipe(
      v.unknown(),
      v.transform((answer): Record<string, unknown> =>
        answer !== null && typeof answer === "object" && !Array.isArray(answer) ? (answer as Record<string, unknown>) : {},
      ),
    ),
    "",
  ),
  oauth_cancel: entry<None>()("host", ignored, ""),

  "plugin:nimbra-db|open": entry<{ name: string; readOnly: boolean } | { path: string; readOnly: boolean }>()(
    "store",
    v.looseObject({ db: v.string() }),
    db("db"),
  ),
  "plugin:nimbra-db|close": entry<{ db: string }>()("store", ignored, ""),
  "plugin:nimbra-db|execute": entry<{ db: string; sql: string; params: Json[] }>()("store", statementResult, db("statement result")),
  "plugin:nimbra-db|select": entry<{ db: string; sql: string; params: Json[] }>()(
    "store",
    v.array(v.record(v.string(), v.unknown())),
    db("row list"),
  ),
  "plugin:nimbra-db|batch": entry<{ db: string; mode: "atomic" | "resilient"; statements: Json[] }>()(
    "store",
    v.looseObject({ results: v.array(v.unknown()), failedGroups: v.array(v.unknown()) }),
    db("batch result"),
  ),
  "plugin:nimbra-db|batch_begin": entry<{ db: string; mode: "atomic" | "resilient" }>()(
    "store",
    v.looseObject({ batchId: v.string() }),
    db("batchId"),
  ),
  "plugin:nimbra-db|batch_part": entry<{ batchId: string; statements: Json[] }>()("store", ignored, ""),
  "plugin:nimbra-db|batch_commit": entry<{ batchId: string }>()(
    "store",
    v.looseObject({ results: v.array(v.unknown()), failedGroups: v.array(v.unknown()) }),
    db("batch result"),
  ),
  "plugin:nimbra-db|remove_replica": entry<{ sourceId: string }>()("store", mustBeNull, "invalid replica removal result"),
  "plugin:nimbra-db|store_files": entry<None>()("store", stringList, db("store file listing")),
  "plugin:nimbra-db|path_of": entry<{ name: string }>()("store", v.string(), db("path")),
  "plugin:nimbra-db|probe_v1_store": entry<None>()(
    "store",
    v.nullable(v.looseObject({ path: v.string(), sizeBytes: v.number(), modifiedAt: v.number() })),
    db("v1 store"),
  ),
  "plugin:nimbra-db|copy_file": entry<None>()(
    "store",
    v.looseObject({ tempDir: v.string(), dbPath: v.string(), walCopied: v.boolean(), attempts: v.number() }),
    db("v1 copy"),
  ),
  "plugin:nimbra-db|copy_v1_attachments": entry<{ names: string[] }>()(
    "store",
    v.looseObject({ copied: stringList, missing: stringList }),
    db("v1 attachment copy"),
  ),
  "plugin:nimbra-db|remove_temp": entry<{ tempDir: string }>()("store", ignored, ""),
  "plugin:nimbra-db|journal_append": entry<{ entry: Record<string, unknown> }>()("store", ignored, ""),
  "plugin:nimbra-db|journal_read": entry<None>()("store", v.array(v.unknown()), db("journal")),
  "plugin:nimbra-db|journal_compact": entry<{ removeIds: string[] }>()("store", v.number(), db("journal count")),
  "plugin:nimbra-db|attachment_import": entry<{ sourcePath: string; attachmentId: string; originalName: string; maxBytes: number }>()(
    "store",
    v.looseObject({ localPath: v.string(), sizeBytes: v.number() }),
    db("attachment"),
  ),
  "plugin:nimbra-db|attachment_cancel": entry<{ attachmentId: string }>()("store", mustBeNull, notConfirmed),
  "plugin:nimbra-db|attachment_write_bytes": entry<{ attachmentId: string; name: string; bytes: number[] }>()(
    "store",
    v.looseObject({ path: v.string(), sizeBytes: v.number() }),
    db("written file"),
  ),
  "plugin:nimbra-db|attachment_remove": entry<{ localPath: string }>()("store", mustBeNull, notConfirmed),
  "plugin:nimbra-db|attachment_stat": entry<{ localPath: string }>()("store", v.nullable(v.number()), db("size")),
  "plugin:nimbra-db|attachment_sweep": entry<{ liveIds: string[] }>()("store", mustBeNull, notConfirmed),

  "plugin:nimbra-session|session_state": entry<None>()("session", SessionSnapshotSchema, sessionState),
  "plugin:nimbra-session|session_unlock": entry<{ proofToken: string }>()("session", ignored, ""),
  "plugin:nimbra-session|session_lock_now": entry<None>()("session", ignored, ""),
  "plugin:nimbra-session|session_set_auto_lock": entry<{ minutes: number | null }>()("session", ignored, ""),
  "plugin:nimbra-session|session_activity": entry<{ label: string; lastInputAt: number }>()("session", ignored, ""),
  "plugin:nimbra-session|session_focus_changed": entry<{ label: string; focused: boolean }>()("session", ignored, ""),
  "plugin:nimbra-session|session_pause_notifications": entry<{ until: number | null }>()("session", ignored, ""),

  "plugin:nimbra-secrets|get": entry<{ name: string }>()("host", v.nullable(v.string()), "nimbra-secrets returned an invalid value"),
  "plugin:nimbra-secrets|set": entry<{ name: string; value: string }>()(
    "host",
    v.looseObject({ persisted: v.boolean() }),
    "nimbra-secrets returned an invalid write result",
  ),
  "plugin:nimbra-secrets|remove": entry<{ name: string }>()("host", ignored, ""),
  "plugin:nimbra-secrets|names": entry<{ prefix: string }>()("host", stringList, "nimbra-secrets returned an invalid listing"),
  "plugin:nimbra-secrets|state": entry<None>()(
    "host",
    v.picklist(["available", "locked", "unavailable"]),
    "nimbra-secrets returned an invalid state",
  ),

  "plugin:nimbra-winos|notify_with_actions": entry<{ model: Record<string, unknown> }>()("winos", ignored, ""),
  "plugin:nimbra-winos|notify_clear": entry<{ tag: string; group: string }>()("winos", ignored, ""),
  "plugin:nimbra-winos|notify_setting": entry<None>()("winos", v.fallback(v.picklist(NOTIFY_SETTINGS), "unavailable"), ""),
  "plugin:nimbra-winos|jump_list_set": entry<{ model: Record<string, unknown> }>()("winos", ignored, ""),
  "plugin:nimbra-winos|system_menu_set": entry<{ model: Record<string, unknown> }>()("winos", ignored, ""),
  "plugin:nimbra-winos|system_menu_show": entry<{ x: number; y: number }>()("winos", ignored, ""),
  "plugin:nimbra-winos|os_idle_seconds": entry<None>()("winos", nonNegative, unexpected("os_idle_seconds")),
  "plugin:nimbra-winos|register_dev_aumid": entry<{ displayName: string }>()("winos", ignored, ""),

  "plugin:window|is_visible": entry<{ label: string }>()("host", v.boolean(), unexpected("is_visible")),
  "plugin:window|is_minimized": entry<{ label: string }>()("host", v.boolean(), unexpected("is_minimized")),
  "plugin:autostart|enable": entry<None>()("host", mustBeNull, "invalid autostart acknowledgement"),
  "plugin:autostart|disable": entry<None>()("host", mustBeNull, "invalid autostart acknowledgement"),
} as const;

export type NativeCommand = keyof typeof NATIVE_COMMANDS;
export type NativeArgs<C extends NativeCommand> = (typeof NATIVE_COMMANDS)[C] extends Entry<infer A, v.GenericSchema> ? A : never;
export type NativeResult<C extends NativeCommand> = v.InferOutput<(typeof NATIVE_COMMANDS)[C]["result"]>;

/** Checks a journal answer entry by entry (each an object with a non-empty string `id`). */
export const JournalEntrySchema = journalEntry;
export { safeSize };

/**
 * Calls a native command of the index and answers its checked result.
 *
 *     const args = await callNative(bridge, "launch_args", {});   // LaunchArgs, or a PlatformError
 */
export async function callNative<C extends NativeCommand>(bridge: Pick<PageBridge, "invoke">, cmd: C, args: NativeArgs<C>): Promise<NativeResult<C>> {
  const command: Entry<unknown, v.GenericSchema> = NATIVE_COMMANDS[cmd];
  let answer: unknown;
  try {
    answer = await bridge.invoke(cmd, args as Record<string, unknown>);
  } catch (rejected) {
    throw command.group === "session" ? mapSessionError(rejected) : mapNativeError(command.group, rejected);
  }
  const checked = v.safeParse(command.result, answer);
  if (!checked.success) throw invalidResultError(command.invalid || unexpected(cmd), answer);
  return checked.output as NativeResult<C>;
}
