// The active data source of this window and its sync target, read from the stored data-source preferences.
import * as v from "valibot";
import type { DeviceStorage } from "../platform";
import { ACTIVE_SOURCE_KEY, LOCAL_TARGET_KEY, readServers, REGISTRY_KEY, SOURCE_ID_RULE } from "../sync/sources/registry";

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
  servers: REGISTRY_KEY,
  active: ACTIVE_SOURCE_KEY,
  localTarget: LOCAL_TARGET_KEY,
} as const;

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

export const THIS_DEVICE: DataSource = Object.freeze({ id: "local", kind: "device" });
const ONLINE: DataSource = Object.freeze({ id: "online", kind: "online" });

/** This device, the online service and the stored servers. */
export function knownSources(storage: DeviceStorage): DataSource[] {
  return [
    THIS_DEVICE,
    ONLINE,
    ...readServers(storage).map((s) => ({ id: s.id, kind: "server" as const, name: s.label, url: s.url })),
  ];
}

/**
 * Resolves the active source, its sync target, store file and row origin.
 *
 *     resolveActiveSource(storage, "dev_1")   // { source: {id: "local", ...}, target: null, storeFile: "nimbra.db", ... }
 */
export function resolveActiveSource(storage: DeviceStorage, deviceId: string): ActiveSource {
  const sources = knownSources(storage);
  // A stored id of the wrong form is refused rather than quietly read as this device: the failure panel then
  // offers to clear it, so the user knows the choice was lost. A well-formed id of a removed server opens this device.
  const activeId = storage.read(SOURCE_KEYS.active, v.unknown(), "local");
  if (typeof activeId !== "string" || !SOURCE_ID_RULE.test(activeId)) throw new SourceChoiceError("invalid active source id", SOURCE_KEYS.active);
  const source = sources.find((s) => s.id === activeId) ?? THIS_DEVICE;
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
