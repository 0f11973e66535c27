// Revoking an invite code with undo: the revoke is stored as a pending commit first, so that it survives a quit
// or a crash, and sent once the undo time has passed; undo within the time removes it and nothing is sent. On
// quit every held revoke is sent at once; at start, stored revokes that nobody holds are sent again.
import type { PendingCommit } from "../domain/localRecords";
import type { ShareAnswer } from "./failures";
import { isSuccess } from "./failures";

export const REVOKE_KIND = "revokeInviteCode";
export const REVOKE_UNDO_MS = 8000;

export interface PendingCommitsPort {
  list(): Promise<PendingCommit[]>;
  add(row: Omit<PendingCommit, "attempts">): Promise<void>;
  remove(id: string): Promise<void>;
  markAttempt(id: string): Promise<void>;
}

export interface RevokeClock {
  now(): number;
  setTimeout(fn: () => unknown, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface HeldRevokesOptions {
  commits: PendingCommitsPort;
  revoke(shareId: string, code: string, keepalive: boolean): Promise<ShareAnswer>;
  clock: RevokeClock;
  log?: (line: string) => void;
}

type Phase = "persisting" | "held" | "undoing" | "sending";

interface Held {
  id: string;
  shareId: string;
  code: string;
  phase: Phase;
  quit: boolean;
  timer: unknown;
  persisted: Promise<void>;
}

export class HeldRevokes {
  private readonly held = new Map<string, Held>();
  private serial = 0;

  constructor(private readonly o: HeldRevokesOptions) {}

  /** Holds a revoke for the undo time; answers its id. */
  hold(shareId: string, code: string): string {
    const now = this.o.clock.now();
    const id = `revoke-${now}-${++this.serial}`;
    const entry: Held = { id, shareId, code, phase: "persisting", quit: false, timer: null, persisted: Promise.resolve() };
    this.held.set(id, entry);
    entry.persisted = this.o.commits
      .add({
        id,
        kind: REVOKE_KIND,
        payload: { shareId, inviteId: code },
        commitAt: new Date(now + REVOKE_UNDO_MS).toISOString() as PendingCommit["commitAt"],
        createdAt: new Date(now).toISOString() as PendingCommit["createdAt"],
      })
      .catch(() => this.o.log?.("[sharing] a held revoke could not be stored"))
      .then(() => {
        if (entry.phase !== "persisting") return;
        entry.phase = "held";
        if (entry.quit) return void this.send(entry, true);
        entry.timer = this.o.clock.setTimeout(() => this.send(entry, false), REVOKE_UNDO_MS);
      });
    return id;
  }

  isHeld(id: string): boolean {
    const phase = this.held.get(id)?.phase;
    return phase === "persisting" || phase === "held";
  }

  /** Takes the revoke back; false when it is already on its way. */
  async undo(id: string): Promise<boolean> {
    const entry = this.held.get(id);
    if (!entry || (entry.phase !== "persisting" && entry.phase !== "held")) return false;
    entry.phase = "undoing";
    if (entry.timer !== null) this.o.clock.clearTimeout(entry.timer);
    this.held.delete(id);
    await entry.persisted;
    await this.o.commits.remove(id).catch(() => this.o.log?.("[sharing] an undone revoke could not be removed"));
    return true;
  }

  /** The program quits: every held revoke goes now, kept alive past the page. */
  async flush(): Promise<void> {
    const sends: Promise<void>[] = [];
    for (const entry of this.held.values()) {
      if (entry.phase === "held") sends.push(this.send(entry, true));
      else if (entry.phase === "persisting") {
        entry.quit = true;
        sends.push(entry.persisted);
      }
    }
    await Promise.all(sends);
  }

  /** The share API is reachable: stored revokes nobody holds are sent again. */
  async resendStored(): Promise<void> {
    const stored = (await this.o.commits.list()).filter((c) => c.kind === REVOKE_KIND && !this.held.has(c.id));
    for (const commit of stored) {
      const { shareId, inviteId } = commit.payload;
      if (typeof shareId !== "string" || typeof inviteId !== "string") continue;
      await this.deliver(commit.id, shareId, inviteId, false);
    }
  }

  private async send(entry: Held, keepalive: boolean): Promise<void> {
    if (entry.phase !== "held") return;
    entry.phase = "sending";
    if (entry.timer !== null) this.o.clock.clearTimeout(entry.timer);
    this.held.delete(entry.id);
    await this.deliver(entry.id, entry.shareId, entry.code, keepalive);
  }

  private async deliver(id: string, shareId: string, code: string, keepalive: boolean): Promise<void> {
    let answer: ShareAnswer | null;
    try {
      answer = await this.o.revoke(shareId, code, keepalive);
    } catch {
      answer = null;
    }
    // a code already gone is revoked as well
    if (isSuccess(answer) || answer?.status === 404 || answer?.status === 410) await this.o.commits.remove(id).catch(() => undefined);
    else await this.o.commits.markAttempt(id).catch(() => undefined);
  }
}
