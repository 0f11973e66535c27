// The Account page's sharing summary: how many shares of the shares cache this user joined and how many they
// own, read through the running sharing service. Without one (This device, or before sync starts) there is
// no summary; a service that starts later, or a read that fails and a later one that works, updates it.
import type { CachedShare } from "../../sharing/collaboration";
import type { SharingSlot } from "../../sharing/slot";

export interface SharingSummary {
  readonly joined: number;
  readonly owned: number;
}

/** Active shares only: an ended one the cache keeps counts neither way. */
export function sharingSummary(shares: readonly Pick<CachedShare, "role" | "status">[]): SharingSummary {
  let joined = 0;
  let owned = 0;
  for (const share of shares) {
    if (share.status !== "active") continue;
    if (share.role === "owner") owned++;
    else joined++;
  }
  return { joined, owned };
}

/**
 * Reads the summary now and whenever the sharing service changes; answers the function that stops following.
 *
 *     const stop = followSharingSummary(container.sharing, setSummary, log);
 */
export function followSharingSummary(slot: Pick<SharingSlot, "get" | "subscribe"> | null, set: (summary: SharingSummary | null) => void, log: (line: string) => void): () => void {
  if (!slot) {
    set(null);
    return () => undefined;
  }
  let asked = 0;
  let stopped = false;
  const read = () => {
    const mine = ++asked;
    const service = slot.get();
    if (!service) return set(null);
    service.cachedShares().then(
      (shares) => !stopped && mine === asked && set(sharingSummary(shares)),
      () => {
        log("[account] the shares could not be read");
        if (!stopped && mine === asked) set(null);
      },
    );
  };
  const unsubscribe = slot.subscribe(read);
  read();
  return () => {
    stopped = true;
    unsubscribe();
  };
}
