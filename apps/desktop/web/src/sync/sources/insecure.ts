// The insecure-connection notice: the open source (or this device's bound server) is reached over plain HTTP on
// another machine, so what it carries can be read on the network. Loopback addresses never leave the machine
// and get no notice. A dismissal is remembered per origin, for the 50 origins dismissed last.
import * as v from "valibot";
import type { DeviceStorage, WriteResult } from "../../platform/storage";

export const INSECURE_DISMISSED_KEY = "nimbra.pref.insecureHttpDismissed";
const KEEP_DISMISSED = 50;

function loopback(hostname: string): boolean {
  const host = hostname.toLowerCase();
  if (host === "localhost" || host.endsWith(".localhost") || host === "[::1]") return true;
  if (/^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(host)) return true;
  // An IPv4-mapped loopback address, as the URL parser writes it: [::ffff:7fxx:xxxx].
  return /^\[::ffff:7f[0-9a-f]{2}:[0-9a-f]{1,4}\]$/.test(host);
}

/**
 * The origin of an address that travels in clear text to another machine; null for https, loopback or no address.
 *
 *     insecureOrigin("http://192.168.1.20:8787/x")   // "http://192.168.1.20:8787"
 *     insecureOrigin("http://127.0.0.1:8787")        // null
 */
export function insecureOrigin(address: string | null | undefined): string | null {
  if (!address) return null;
  try {
    const url = new URL(address);
    return url.protocol === "http:" && !loopback(url.hostname) ? url.origin : null;
  } catch {
    return null;
  }
}

const Dismissed = v.array(v.string());

export function insecureDismissed(storage: DeviceStorage, origin: string): boolean {
  return storage.read(INSECURE_DISMISSED_KEY, Dismissed, [] as string[]).includes(origin);
}

/** Remembers the dismissal, the newest last, keeping the last 50 origins. */
export function dismissInsecure(storage: DeviceStorage, origin: string): WriteResult {
  const kept = storage.read(INSECURE_DISMISSED_KEY, Dismissed, [] as string[]).filter((entry) => entry !== origin);
  return storage.write(INSECURE_DISMISSED_KEY, [...kept, origin].slice(-KEEP_DISMISSED));
}

/** What raises and clears the window's banners. */
export interface BannerPort {
  raiseBanner(kind: "insecureHttp", input: { key: string; params?: Record<string, unknown>; dismissible?: boolean; action?: { labelKey: string; run: () => void } }): void;
  clearBanner(kind: "insecureHttp"): void;
}

/**
 * Raises the banner for the address unless its origin was dismissed; dismissing records the origin.
 *
 *     showInsecureBanner(feedback, platform.storage, active.target?.url ?? null);
 */
export function showInsecureBanner(banners: BannerPort, storage: DeviceStorage, address: string | null): boolean {
  const origin = insecureOrigin(address);
  if (origin === null || insecureDismissed(storage, origin)) return false;
  banners.raiseBanner("insecureHttp", {
    key: "banner.insecureHttp",
    action: {
      labelKey: "common.dismiss",
      run: () => {
        dismissInsecure(storage, origin);
        banners.clearBanner("insecureHttp");
      },
    },
  });
  return true;
}
