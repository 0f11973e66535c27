// Sharing as the main window's shell offers it to its screens: the slot of the running sharing service, the
// held code revokes (sent on quit, and sent again when sharing starts), and the sign-in step.
import type { PendingCommitsPort, RevokeClock } from "./revokes";
import { HeldRevokes } from "./revokes";
import type { SharingSlot } from "./slot";

export interface SharingShell {
  readonly slot: SharingSlot;
  readonly revokes: HeldRevokes;
  signIn(): void;
}

export interface SharingShellOptions {
  slot: SharingSlot;
  commits: PendingCommitsPort;
  clock: RevokeClock;
  onBeforeQuit(callback: () => void): () => void;
  signIn(): void;
  log: (line: string) => void;
}

/** Answers the shell's sharing and the function that stops its listeners. */
export function createSharingShell(o: SharingShellOptions): { shell: SharingShell; stop(): void } {
  const revokes = new HeldRevokes({
    commits: o.commits,
    clock: o.clock,
    log: o.log,
    revoke: (shareId, code, keepalive) => {
      const sharing = o.slot.get();
      return sharing ? sharing.api.revoke(shareId, code, keepalive) : Promise.reject(new Error("sharing unavailable"));
    },
  });
  const stops = [
    o.onBeforeQuit(() => void revokes.flush()),
    o.slot.subscribe((sharing) => {
      if (sharing) void revokes.resendStored().catch(() => o.log("[sharing] stored revokes could not be sent"));
    }),
  ];
  return { shell: { slot: o.slot, revokes, signIn: o.signIn }, stop: () => stops.forEach((stop) => stop()) };
}
