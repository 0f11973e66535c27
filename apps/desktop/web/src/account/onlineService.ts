// The online service's address. This build carries none: it is a setting of the device ("nimbra.pref.
// onlineServiceUrl", an http(s) address), and without it the online service cannot be reached.
import * as v from "valibot";
import type { DeviceStorage } from "../platform/storage";

export const ONLINE_SERVICE_KEY = "nimbra.pref.onlineServiceUrl";

const Address = v.pipe(v.string(), v.regex(/^https?:\/\/[^/?#\s]+(?:\/[^?#\s]*)?$/i));

/** The online service's base address without trailing slashes, or null when none is set. */
export function onlineServiceAddress(storage: DeviceStorage): string | null {
  const address = storage.read(ONLINE_SERVICE_KEY, Address, null);
  return address === null ? null : address.replace(/\/+$/, "");
}
