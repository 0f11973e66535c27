import { describe, expect, it } from "vitest";
import type { PendingCommit } from "../domain/localRecords";
import { HeldRevokes, REVOKE_KIND, REVOKE_UNDO_MS } from "./revokes";

function setup(answers: number[] = []) {
  const rows = new Map<string, PendingCommit>();
  const sent: { shareId: string; code: string; keepalive: boolean }[] = [];
  let now = 1_000;
  const timers: { at: number; fn: () => unknown; handle: number }[] = [];
  let handles = 0;
  const revokes = new HeldRevokes({
    commits: {
      list: async () => [...rows.values()],
      add: async (row) => void rows.set(row.id, { ...row, attempts: 0 }),
      remove: async (id) => void rows.delete(id),
      markAttempt: async (id) => void (rows.get(id)!.attempts += 1),
    },
    revoke: async (shareId, code, keepalive) => {
      sent.push({ shareId, code, keepalive });
      return { status: answers.shift() ?? 200, body: null };
    },
    clock: {
      now: () => now,
      setTimeout: (fn, ms) => (timers.push({ at: now + ms, fn, handle: ++handles }), handles),
      clearTimeout: (handle) => void timers.splice(timers.findIndex((t) => t.handle === handle) >>> 0, 1),
    },
  });
  const settle = () => new Promise((done) => setTimeout(done, 0));
  const advance = async (ms: number) => {
    now += ms;
    for (const timer of timers.filter((t) => t.at <= now)) {
      timers.splice(timers.indexOf(timer), 1);
      await timer.fn();
    }
    await settle();
  };
  return { revokes, rows, sent, advance, settle };
}

describe("held revokes", () => {
  it("stores the revoke at once and sends it after the undo time, then forgets it", async () => {
    const { revokes, rows, sent, advance, settle } = setup();
    const id = revokes.hold("shr_1", "ABCDEFGH");
    await settle();
    expect([...rows.values()]).toEqual([
      expect.objectContaining({ id, kind: REVOKE_KIND, payload: { shareId: "shr_1", inviteId: "ABCDEFGH" }, commitAt: new Date(1_000 + REVOKE_UNDO_MS).toISOString() }),
    ]);
    await advance(REVOKE_UNDO_MS - 1);
    expect(sent).toEqual([]);
    await advance(1);
    expect(sent).toEqual([{ shareId: "shr_1", code: "ABCDEFGH", keepalive: false }]);
    expect(rows.size).toBe(0);
    expect(await revokes.undo(id)).toBe(false);
  });

  it("sends nothing after an undo within the time", async () => {
    const { revokes, rows, sent, advance, settle } = setup();
    const id = revokes.hold("shr_1", "ABCDEFGH");
    await settle();
    await advance(3000);
    expect(await revokes.undo(id)).toBe(true);
    await advance(REVOKE_UNDO_MS);
    expect(sent).toEqual([]);
    expect(rows.size).toBe(0);
  });

  it("sends every held revoke at once on quit, even one still being stored", async () => {
    const { revokes, sent, rows, settle } = setup();
    revokes.hold("shr_1", "AAAAAAAA");
    await settle();
    revokes.hold("shr_1", "BBBBBBBB");
    await revokes.flush();
    expect(sent).toEqual([
      { shareId: "shr_1", code: "AAAAAAAA", keepalive: true },
      { shareId: "shr_1", code: "BBBBBBBB", keepalive: true },
    ]);
    expect(rows.size).toBe(0);
  });

  it("keeps a failed revoke with an attempt counted and sends stored ones again at the next start", async () => {
    const { revokes, rows, sent, advance, settle } = setup([500, 200]);
    revokes.hold("shr_1", "ABCDEFGH");
    await settle();
    await advance(REVOKE_UNDO_MS);
    expect([...rows.values()].map((r) => r.attempts)).toEqual([1]);
    await revokes.resendStored();
    expect(sent).toHaveLength(2);
    expect(rows.size).toBe(0);
  });
});
