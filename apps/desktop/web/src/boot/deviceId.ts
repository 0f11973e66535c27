// The device identity: "dev_" + a random UUID, made once per device and never replaced.
import * as v from "valibot";
import type { DeviceStorage } from "../platform";

export const DEVICE_ID_KEY = "nimbra.device.id";

const NonEmptyText = v.pipe(v.string(), v.minLength(1));

/**
 * The stored device id, or a new one written now. A stored value that is not a non-empty text is replaced.
 *
 *     const deviceId = ensureDeviceId(platform.storage, () => platform.ids.next("task"));
 */
export function ensureDeviceId(storage: DeviceStorage, freshTaskId: () => string): string {
  const stored = storage.read(DEVICE_ID_KEY, NonEmptyText, null);
  if (stored !== null) return stored;
  const id = freshTaskId().replace(/^task_/, "dev_");
  const written = storage.write(DEVICE_ID_KEY, id);
  if (!written.ok) throw new Error(`Device identity could not be persisted: ${written.reason}`);
  return id;
}
