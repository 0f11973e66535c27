// The registry of self-hosted servers in device storage ("nimbra.pref.dataSources"): an array of {id, label, url,
// kind "server"}. Entries without an id or an http(s) address are skipped on read and left as they are on write,
// so a change to one server never drops another entry, readable or not.
import * as v from "valibot";
import type { DeviceStorage, WriteResult } from "../../platform/storage";

export const REGISTRY_KEY = "nimbra.pref.dataSources";
export const ACTIVE_SOURCE_KEY = "nimbra.pref.activeSourceId";
export const LOCAL_TARGET_KEY = "nimbra.pref.localSyncTargetId";
export const ADDRESS_SIGN_IN_PREFIX = "nimbra.source.addressSignIn.";

export interface ServerEntry {
  readonly id: string;
  readonly label: string;
  readonly url: string;
  readonly kind: "server";
}

/** Source ids: "local", "online", or "ds_" and 1 to 13 of [0-9a-z]. */
export const SOURCE_ID_RULE = /^(?:local|online|ds_[0-9a-z]{1,13})$/;

const Entry = v.looseObject({
  id: v.pipe(v.string(), v.minLength(1)),
  label: v.optional(v.string(), ""),
  url: v.pipe(v.string(), v.regex(/^https?:\/\/[^/?#\s]/i)),
});
const RawList = v.array(v.unknown());

function rawEntries(storage: DeviceStorage): unknown[] {
  return storage.read(REGISTRY_KEY, RawList, []);
}

function readable(entry: unknown): ServerEntry | null {
  const checked = v.safeParse(Entry, entry);
  return checked.success ? { id: checked.output.id, label: checked.output.label, url: checked.output.url, kind: "server" } : null;
}

/** The registered servers, in stored order. */
export function readServers(storage: DeviceStorage): ServerEntry[] {
  return rawEntries(storage).flatMap((entry) => readable(entry) ?? []);
}

/**
 * A new server id: "ds_" and the time in ms in base 36, counted up until no server has it.
 *
 *     newServerId(1_700_000_000_000, new Set())   // "ds_lozf8mio"
 */
export function newServerId(now: number, taken: ReadonlySet<string>): string {
  let n = Math.max(0, Math.floor(Number.isFinite(now) ? now : 0));
  while (taken.has(`ds_${n.toString(36)}`)) n += 1;
  return `ds_${n.toString(36)}`;
}

/** How a server is named: its trimmed label, else its address without the scheme and trailing slashes. */
export function serverLabel(entry: Pick<ServerEntry, "label" | "url">): string {
  const label = entry.label.trim();
  return label !== "" ? label : addressLabel(entry.url);
}

export const addressLabel = (url: string) => url.replace(/^https?:\/\//i, "").replace(/\/+$/, "");

/** Writes the entry over the one with its id, or appends it. */
export function saveServer(storage: DeviceStorage, entry: ServerEntry): WriteResult {
  const entries = rawEntries(storage);
  const at = entries.findIndex((raw) => readable(raw)?.id === entry.id);
  const record = { id: entry.id, label: entry.label, url: entry.url, kind: "server" };
  const next = at < 0 ? [...entries, record] : entries.map((raw, i) => (i === at ? { ...(raw as object), ...record } : raw));
  return storage.write(REGISTRY_KEY, next);
}

/**
 * Renames a server: the trimmed label is stored; an empty one, or an id no server has, changes nothing.
 * Answers null when nothing was to be written.
 */
export function renameServer(storage: DeviceStorage, id: string, label: string): WriteResult | null {
  const name = label.trim();
  const entry = readServers(storage).find((server) => server.id === id);
  if (name === "" || !entry) return null;
  return saveServer(storage, { ...entry, label: name });
}

/** True while a server whose address moved to another origin waits for a new sign-in. */
export function addressSignInPending(storage: DeviceStorage, id: string): boolean {
  return storage.read(ADDRESS_SIGN_IN_PREFIX + id, v.boolean(), false);
}

export function setAddressSignIn(storage: DeviceStorage, id: string, pending: boolean): WriteResult {
  if (pending) return storage.write(ADDRESS_SIGN_IN_PREFIX + id, true);
  storage.remove(ADDRESS_SIGN_IN_PREFIX + id);
  return { ok: true };
}

/**
 * The address the open store syncs with: a server's own, or for this device the server it is bound to. The
 * online service's address is a build setting and comes from the caller.
 *
 *     syncAddress(storage, "local", null)   // "http://nas.local:8787" when this device syncs with that server
 */
export function syncAddress(storage: DeviceStorage, openSource: string, onlineAddress: string | null): string | null {
  if (openSource === "online") return onlineAddress;
  const target = openSource === "local" ? storage.read(LOCAL_TARGET_KEY, v.string(), null) : openSource;
  if (target === "online") return onlineAddress;
  return target === null ? null : (readServers(storage).find((server) => server.id === target)?.url ?? null);
}
