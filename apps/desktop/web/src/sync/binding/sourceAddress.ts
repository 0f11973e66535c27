// The remote address of a data source, on its own so that a reader of the address (the assistant) does not load the
// sync engine with it.
import { onlineServiceAddress } from "../../account/onlineService";
import type { DataSource } from "../../boot/activeSource";
import type { DeviceStorage } from "../../platform/storage";

/** The remote address of a source: a server's url, the online service's setting; null without one. */
export function addressOf(source: DataSource, storage: DeviceStorage): string | null {
  if (source.kind === "server") return source.url ? source.url.replace(/\/+$/, "") : null;
  if (source.kind === "online") return onlineServiceAddress(storage);
  return null;
}
