// What this device keeps about the toasts it showed: the action token that every action link must carry, the last
// sequence number, and per sequence number the toast's task, group and the actions already run. The record keeps
// only its newest entries, so that it never crowds the page storage that the rest of the program needs.
import * as v from "valibot";
import type { DeviceStorage } from "../platform/storage";
import { ACTION_IDS, TOAST_GROUPS, type ActionId, type ToastGroup } from "./actionLinks";

export const TOKEN_KEY = "nimbra.device.notificationActionToken";
export const SEQUENCE_KEY = "nimbra.device.notificationSequence";
export const ACTIONS_KEY = "nimbra.device.notificationActions";
/** How many toasts' entries are kept; a link of an older toast is ignored like one of a replaced toast. */
export const ACTION_ENTRIES_KEPT = 1000;

export interface ActionEntry {
  taskId: string | null;
  tag: string;
  group: ToastGroup;
  signature: string | null;
  locked: boolean;
  handled: ActionId[];
}

const TokenSchema = v.pipe(v.string(), v.regex(/^[A-Za-z0-9_.~-]{1,128}$/));
const SequenceSchema = v.pipe(v.number(), v.integer(), v.minValue(0), v.maxValue(Number.MAX_SAFE_INTEGER));
const EntrySchema = v.object({
  taskId: v.nullable(v.string()),
  tag: v.string(),
  group: v.picklist(TOAST_GROUPS),
  signature: v.nullable(v.string()),
  locked: v.boolean(),
  handled: v.optional(v.array(v.picklist(ACTION_IDS)), []),
});
const EntriesSchema = v.record(v.pipe(v.string(), v.regex(/^\d{1,16}$/)), EntrySchema);

export type ActionEntries = Record<string, ActionEntry>;

export function readToken(storage: DeviceStorage): string | null {
  return storage.read(TOKEN_KEY, TokenSchema, null);
}

/** The stored token, or a new one when there is none; null when a new one could not be stored. */
export function ensureToken(storage: DeviceStorage, newToken: () => string): string | null {
  const stored = readToken(storage);
  if (stored !== null) return stored;
  const token = newToken();
  return storage.write(TOKEN_KEY, token).ok ? token : null;
}

export function readEntries(storage: DeviceStorage): ActionEntries {
  return { ...storage.read(ACTIONS_KEY, EntriesSchema, {}) };
}

/** The last sequence number used: never below the largest one the entries name. */
export function readSequence(storage: DeviceStorage, entries: ActionEntries = readEntries(storage)): number {
  let sequence = storage.read(SEQUENCE_KEY, SequenceSchema, 0);
  for (const key of Object.keys(entries)) sequence = Math.max(sequence, Number(key));
  return sequence;
}

/** Stores the entries, the newest `ACTION_ENTRIES_KEPT` only. */
export function writeEntries(storage: DeviceStorage, entries: ActionEntries): boolean {
  const keys = Object.keys(entries).sort((a, b) => Number(b) - Number(a));
  const kept: ActionEntries = {};
  for (const key of keys.slice(0, ACTION_ENTRIES_KEPT)) kept[key] = entries[key]!;
  return storage.write(ACTIONS_KEY, kept).ok;
}

/**
 * Takes the next sequence number and records the toast under it, replacing the entries of the same tag and group.
 * Returns the number, or the step that failed.
 */
export function recordToast(storage: DeviceStorage, entry: Omit<ActionEntry, "handled">): { n: number } | { failed: "serial" | "metadata" } {
  const entries = readEntries(storage);
  const n = readSequence(storage, entries) + 1;
  if (!Number.isSafeInteger(n) || !storage.write(SEQUENCE_KEY, n).ok) return { failed: "serial" };
  for (const [key, old] of Object.entries(entries)) if (old.tag === entry.tag && old.group === entry.group) delete entries[key];
  entries[String(n)] = { ...entry, handled: [] };
  return writeEntries(storage, entries) ? { n } : { failed: "metadata" };
}
