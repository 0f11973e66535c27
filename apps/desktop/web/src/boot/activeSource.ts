// The active data source of this window and its sync target, read from the stored data-source preferences.
import * as v from "valibot";
import type { DeviceStorage } from "../platform";

export type SourceKind = "device" | "online" | "server";

export interface DataSource {
  readonly id: string;
  readonly kind: SourceKind;
  /** A self-hosted server's label and address. */
  readonly name?: string;
  readonly url?: string;
}

export interface ActiveSource {
  readonly source: DataSource;
  /** Where this store syncs to: the remote source itself, or this device's bound target; null for none. */
  readonly target: DataSource | null;
  /** "nimbra.db" for this device, else "nimbra-src-" + the id + ".db". */
  readonly storeFile: string;
  /** Stamped into every row this store writes: the device id, or the device id + ":" + the source id. */
  readonly rowOrigin: string;
}

export const SOURCE_KEYS = {
  servers: "nimbra.pref.dataSources",
  active: "nimbra.pref.activeSourceId",
  localTarget: "nimbra.pref.localSyncTargetId",
} as const;

const SOURCE_ID = /^(?:local|online|ds_[0-9a-z]{1,13})$/;

/** A boot failure of the stored source choice; the failure panel offers to clear `key` once the user agrees. */
export class SourceChoiceError extends Error {
  override readonly name = "SourceChoiceError";
  constructor(
    message: string,
    readonly key: string,
  ) {
    super(message);
  }
}

// Servers are {id, label, url, kind "server"}; an entry without an id or an http(s) address is skipped.
const ServerEntry = v.looseObject({
  id: v.pipe(v.string(), v.minLength(1)),
  label: v.optional(v.string()),
  url: v.pipe(v.string(), v.regex(/^https?:\/\/[^/?#\s]/i)),
});
const ServerList = v.pipe(
  v.array(v.unknown()),
  v.transform((entries) => entries.flatMap((entry) => {
    const checked = v.safeParse(ServerEntry, entry);
    return checked.success ? [checked.output] : [];
  })),
);

export const THIS_DEVICE: DataSource = Object.freeze({ id: "local", kind: "device" });
const ONLINE: DataSource = Object.freeze({ id: "online", kind: "online" });

/** This device, the online service and the stored servers. */
export function knownSources(storage: DeviceStorage): DataSource[] {
  const servers = storage.read(SOURCE_KEYS.servers, ServerList, []);
  return [
    THIS_DEVICE,
    ONLINE,
    ...servers.map((s) => ({ id: s.id, kind: "server" as const, name: s.label ?? "", url: s.url })),
  ];
}

/**
 * Resolves the active source, its sync target, store file and row origin.
 *
 *     resolveActiveSource(storage, "dev_1")   // { source: {id: "local", ...}, target: null, storeFile: "nimbra.db", ... }
 */
export function resolveActiveSource(storage: DeviceStorage, deviceId: string): ActiveSource {
  const sources = knownSources(storage);
  const activeId = storage.read(SOURCE_KEYS.active, v.string(), "local");
  const source = sources.find((s) => s.id === activeId) ?? THIS_DEVICE;
  if (!SOURCE_ID.test(source.id)) throw new SourceChoiceError("invalid active source id", SOURCE_KEYS.active);
  let target: DataSource | null = source.kind === "device" ? null : source;
  if (source.kind === "device") {
    const targetId = storage.read(SOURCE_KEYS.localTarget, v.string(), null);
    if (targetId !== null) {
      const bound = sources.find((s) => s.id === targetId);
      if (!bound || bound.kind === "device") throw new SourceChoiceError("bound source unavailable", SOURCE_KEYS.localTarget);
      target = bound;
    }
  }
  if (deviceId === "") throw new Error("device identity unavailable");
  const local = source.id === "local";
  return {
    source,
    target,
    storeFile: local ? "nimbra.db" : `nimbra-src-${source.id}.db`,
    rowOrigin: local ? deviceId : `${deviceId}:${source.id}`,
  };
}
