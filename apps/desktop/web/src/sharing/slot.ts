// The main window's sharing while its source syncs: set when the sync service starts for a source with accounts,
// cleared when it stops. Screens read it and follow its changes.
import type { ShareEndedReport } from "./collaboration";
import type { SharingService } from "./service";

export interface SharingSlot {
  get(): SharingService | null;
  set(service: SharingService | null): void;
  subscribe(listener: (service: SharingService | null) => void): () => void;
  /** The last share this user lost, for the banner; listeners hear each one. */
  ended(report: ShareEndedReport): void;
  onEnded(listener: (report: ShareEndedReport) => void): () => void;
  /** A write of this user was refused by a share: they can now only view it. */
  readOnly(shareId: string): void;
  onReadOnly(listener: (shareId: string) => void): () => void;
}

export function createSharingSlot(): SharingSlot {
  let current: SharingService | null = null;
  const listeners = new Set<(service: SharingService | null) => void>();
  const endedListeners = new Set<(report: ShareEndedReport) => void>();
  const readOnlyListeners = new Set<(shareId: string) => void>();
  const add = <T,>(set: Set<T>, listener: T) => (set.add(listener), () => void set.delete(listener));
  return {
    get: () => current,
    set(service) {
      if (service === current) return;
      current = service;
      for (const listener of [...listeners]) listener(service);
    },
    subscribe: (listener) => add(listeners, listener),
    ended: (report) => [...endedListeners].forEach((listener) => listener(report)),
    onEnded: (listener) => add(endedListeners, listener),
    readOnly: (shareId) => [...readOnlyListeners].forEach((listener) => listener(shareId)),
    onReadOnly: (listener) => add(readOnlyListeners, listener),
  };
}
