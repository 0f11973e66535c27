// The sync status of the open store: one record that the main window's sync service keeps and every window
// shows (badge, banners, first-sync panels, tray). It changes only through `reduceSyncStatus`, whose events
// the service sends; other windows receive whole snapshots and check every field before mirroring them.
import * as v from "valibot";
import { kNumber } from "../config/k";
import type { FailureClass } from "./errors";
import type { SyncState } from "./syncState";

export type { SyncState };
export type SyncPhase = "count" | "push" | "pull" | "apply";

export interface SyncStatus {
  readonly state: SyncState;
  /** Outbox rows of every scope plus commits waiting for their time. */
  readonly pending: number;
  /** Epoch ms: end of the last successful round. */
  readonly lastSyncedAt: number | null;
  /** Epoch ms: start of the last round. */
  readonly lastTriedAt: number | null;
  /** Epoch ms: when the next automatic round is due. */
  readonly nextTryAt: number | null;
  readonly phase: SyncPhase | null;
  readonly done: number;
  readonly total: number;
  /** The running or last round was asked for by the user. */
  readonly manual: boolean;
  /** Failed rounds in a row. */
  readonly failures: number;
  readonly cause: FailureClass | null;
  /** The first sync has run longer than `slowSyncSec`. */
  readonly slow: boolean;
  /** The user chose to keep working while the first sync runs. */
  readonly continued: boolean;
}

export type SyncEvent =
  | { readonly type: "bind" }
  | { readonly type: "start"; readonly at: number; readonly manual: boolean }
  | { readonly type: "progress"; readonly phase: SyncPhase; readonly done: number; readonly total: number }
  | { readonly type: "ok"; readonly at: number; readonly pending: number; readonly nextTryAt: number | null }
  | { readonly type: "fail"; readonly cause: FailureClass; readonly at: number; readonly nextTryAt: number | null }
  | { readonly type: "localWrite"; readonly pending: number }
  | { readonly type: "authInvalid" }
  | { readonly type: "signedIn"; readonly at: number }
  | { readonly type: "slow" }
  | { readonly type: "continueWithoutWaiting" }
  | { readonly type: "unbind" };

const UNBOUND: SyncStatus = Object.freeze({
  state: "local",
  pending: 0,
  lastSyncedAt: null,
  lastTriedAt: null,
  nextTryAt: null,
  phase: null,
  done: 0,
  total: 0,
  manual: false,
  failures: 0,
  cause: null,
  slow: false,
  continued: false,
});

/**
 * The status before any round: `local` for a store without a sync target; for a bound store `first-sync` when it
 * never synced, else `pending` or `synced` by its waiting changes.
 *
 *     initialSyncStatus({ lastSyncedAt: null, pending: 3 }).state   // "first-sync"
 */
export function initialSyncStatus(bound?: { lastSyncedAt: number | null; pending: number }): SyncStatus {
  if (!bound) return UNBOUND;
  const state: SyncState = bound.lastSyncedAt === null ? "first-sync" : bound.pending > 0 ? "pending" : "synced";
  return { ...UNBOUND, state, lastSyncedAt: bound.lastSyncedAt, pending: bound.pending };
}

const NO_PROGRESS = { phase: null, done: 0, total: 0 } as const;

function started(status: SyncStatus, at: number, manual: boolean): SyncStatus {
  return { ...status, state: status.lastSyncedAt === null ? "first-sync" : "syncing", lastTriedAt: at, manual, nextTryAt: null, ...NO_PROGRESS };
}

const FAILED_STATE: Readonly<Record<FailureClass, SyncState>> = { network: "offline", http: "error", parse: "error", auth: "signin" };

/**
 * The status after one event; an event the current state does not take leaves it unchanged (the same object).
 *
 *     reduceSyncStatus(status, { type: "fail", cause: "network", at: now, nextTryAt: now + 15_000 })
 */
export function reduceSyncStatus(status: SyncStatus, event: SyncEvent): SyncStatus {
  if (status.state === "local") return event.type === "bind" ? { ...UNBOUND, state: "first-sync" } : status;
  switch (event.type) {
    case "bind":
      return status;
    case "start":
      return status.state === "syncing" || status.state === "signin" ? status : started(status, event.at, event.manual);
    case "progress":
      return status.state === "syncing" || status.state === "first-sync" ? { ...status, phase: event.phase, done: event.done, total: event.total } : status;
    case "ok":
      return {
        ...status,
        state: event.pending > 0 ? "pending" : "synced",
        pending: event.pending,
        lastSyncedAt: event.at,
        nextTryAt: event.nextTryAt,
        failures: 0,
        cause: null,
        slow: false,
        continued: false,
        ...NO_PROGRESS,
      };
    case "fail":
      return {
        ...status,
        state: FAILED_STATE[event.cause] ?? "error",
        failures: status.failures + 1,
        cause: event.cause,
        nextTryAt: event.cause === "auth" ? null : event.nextTryAt,
        ...NO_PROGRESS,
      };
    case "localWrite":
      if (status.state === "synced") return event.pending > 0 ? { ...status, state: "pending", pending: event.pending } : status;
      return status.pending === event.pending ? status : { ...status, pending: event.pending };
    case "authInvalid":
      return status.state === "signin" ? status : { ...status, state: "signin", cause: "auth", nextTryAt: null, ...NO_PROGRESS };
    case "signedIn":
      return status.state === "signin" ? { ...started(status, event.at, false), failures: 0, cause: null } : status;
    case "slow":
      return status.state === "first-sync" && !status.slow ? { ...status, slow: true } : status;
    case "continueWithoutWaiting":
      return status.state === "first-sync" && status.slow && !status.continued ? { ...status, continued: true } : status;
    case "unbind":
      return UNBOUND;
    default:
      return status;
  }
}

/**
 * Seconds until the next automatic round after `failures` failed rounds in a row: 15 s up to one failure, then
 * doubling up to 300 s (15, 15, 30, 60, 120, 240, 300 ...).
 */
export function pollDelaySec(failures: number): number {
  const interval = kNumber("syncIntervalSec");
  if (!(failures > 1)) return interval;
  return Math.min(kNumber("syncBackoffMaxSec"), interval * 2 ** Math.min(failures - 1, 30));
}

export type SyncNowAvailability =
  | { readonly kind: "hidden" | "busy" | "signIn" | "ready" }
  | { readonly kind: "disabled"; readonly reason: string };

/** What "Sync now" offers in a state; the sync panel and the tray share this one rule. */
export function syncNowAvailability(state: SyncState): SyncNowAvailability {
  switch (state) {
    case "local":
      return { kind: "hidden" };
    case "offline":
      return { kind: "disabled", reason: "pal.offline" };
    case "syncing":
    case "first-sync":
      return { kind: "busy" };
    case "signin":
      return { kind: "signIn" };
    default:
      return { kind: "ready" };
  }
}

// ---- snapshots from other windows ----

const count = v.pipe(v.number(), v.integer(), v.minValue(0));
const instant = v.nullable(v.pipe(v.number(), v.finite()));
const SnapshotSchema = v.strictObject({
  state: v.picklist(["local", "first-sync", "syncing", "synced", "pending", "offline", "error", "signin"]),
  pending: count,
  lastSyncedAt: instant,
  lastTriedAt: instant,
  nextTryAt: instant,
  phase: v.nullable(v.picklist(["count", "push", "pull", "apply"])),
  done: count,
  total: count,
  manual: v.boolean(),
  failures: count,
  cause: v.nullable(v.picklist(["network", "http", "parse", "auth"])),
  slow: v.boolean(),
  continued: v.boolean(),
});

/** A status snapshot from the window bus (its `v` and `from` set aside), or null when any field is off. */
export function readStatusSnapshot(payload: unknown): SyncStatus | null {
  if (payload === null || typeof payload !== "object" || Array.isArray(payload)) return null;
  const { v: _version, from: _from, ...fields } = payload as Record<string, unknown>;
  const checked = v.safeParse(SnapshotSchema, fields);
  return checked.success ? checked.output : null;
}

// ---- presentation ----

/** Whole percent of a first sync: null while the total is unknown, never 100 before the last task is in. */
export function firstSyncPercent(done: number, total: number): number | null {
  if (!(total > 0)) return null;
  const clamped = Math.min(Math.max(done, 0), total);
  if (clamped >= total) return 100;
  return Math.min(99, Math.floor((clamped / total) * 100));
}

export type FirstSyncGate =
  | { readonly kind: "none" }
  /** A full-window panel in place of the content. */
  | { readonly kind: "panel"; readonly panel: "sync" | "offline" | "failed" }
  /** The first sync streams in the background while the user works. */
  | { readonly kind: "stream"; readonly placeholders: boolean };

/**
 * What the main window shows of a first sync. `hasTasks`: the local store holds tasks; `continuedHere`: the user
 * chose to continue from an offline or failed panel (which only hides it).
 */
export function firstSyncGate(status: SyncStatus, hasTasks: boolean, continuedHere = false): FirstSyncGate {
  if (status.lastSyncedAt !== null || status.state === "local" || status.state === "signin") return { kind: "none" };
  const continued = status.continued || continuedHere;
  if (status.state === "first-sync") {
    if (continued) return { kind: "stream", placeholders: !hasTasks };
    return hasTasks ? { kind: "none" } : { kind: "panel", panel: "sync" };
  }
  if ((status.state === "offline" || status.state === "error") && !hasTasks && !continued) {
    return { kind: "panel", panel: status.state === "offline" ? "offline" : "failed" };
  }
  return { kind: "none" };
}

/** The sync banners' condition: offline; or a failure the user asked for, or `syncErrorBannerAfterFailures` in a row. */
export function syncBannerOf(status: SyncStatus): "offline" | "syncFailed" | null {
  if (status.state === "offline") return "offline";
  if (status.state === "error" && (status.manual || status.failures >= kNumber("syncErrorBannerAfterFailures"))) return "syncFailed";
  return null;
}
