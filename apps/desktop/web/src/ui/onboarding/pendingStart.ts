// "nimbra.onb.pendingStart": the start chosen in setup when the chosen place needs a data-source switch. It
// waits for the reload the switch causes and is applied by the window that opens that source; a record of
// another source is dropped.
import * as v from "valibot";
import type { DeviceStorage } from "../../platform/storage";

export const PENDING_START_KEY = "nimbra.onb.pendingStart";

const PendingStart = v.object({ source: v.pipe(v.string(), v.minLength(1), v.maxLength(200)), start: v.picklist(["empty", "sample"]) });
export type PendingStart = v.InferOutput<typeof PendingStart>;

export function writePendingStart(storage: DeviceStorage, pending: PendingStart): boolean {
  return storage.write(PENDING_START_KEY, pending).ok;
}

/** The start waiting for this source, removed from storage as it is taken; any other record is removed too. */
export function takePendingStart(storage: DeviceStorage, sourceId: string): PendingStart["start"] | null {
  if (storage.keys(PENDING_START_KEY).length === 0) return null;
  const pending = storage.read(PENDING_START_KEY, v.nullable(PendingStart), null);
  storage.remove(PENDING_START_KEY);
  return pending !== null && pending.source === sourceId ? pending.start : null;
}
