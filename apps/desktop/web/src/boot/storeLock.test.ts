// The store-open lock across a window's reloads: a page waits for live holders, takes the lock over from the
// window's own replaced page, and leaves its mark when it is left so that its successor does not wait for it.
import { describe, expect, it } from "vitest";
import { underStoreLock, type StoreLockMark, type WebLocks } from "./openStore";

function fakeLocks() {
  const asked: { steal?: boolean; signal?: AbortSignal }[] = [];
  const locks: WebLocks = {
    request: (_name, options, callback) => {
      asked.push({ ...(options.steal ? { steal: true } : {}), ...(options.signal ? { signal: options.signal } : {}) });
      return callback();
    },
  };
  return { locks, asked };
}

function memoryMark(initially: boolean): StoreLockMark & { value: boolean } {
  const mark = {
    value: initially,
    read: () => mark.value,
    set: () => void (mark.value = true),
    clear: () => void (mark.value = false),
  };
  return mark;
}

describe("the store-open lock", () => {
  it.each([
    { name: "waits for a live holder when the window's last page gave the lock back", marked: false, steal: false },
    { name: "takes the lock over from the window's replaced page", marked: true, steal: true },
  ])("$name", async ({ marked, steal }) => {
    const { locks, asked } = fakeLocks();
    const mark = memoryMark(marked);
    expect(await underStoreLock(locks, async () => "opened", { leaving: new AbortController().signal, mark })).toBe("opened");
    expect(asked.map((a) => a.steal === true)).toEqual([steal]);
    expect(mark.value).toBe(false);
  });

  it("gives the lock up when the page is left, and keeps the mark for the next page", async () => {
    const { locks } = fakeLocks();
    const mark = memoryMark(false);
    const leaving = new AbortController();
    const never = new Promise<string>(() => undefined);
    const opened = underStoreLock(locks, () => never, { leaving: leaving.signal, mark });
    leaving.abort(new Error("the page was left"));
    await expect(opened).rejects.toThrow("the page was left");
    expect(mark.value).toBe(true);
  });

  it("clears the mark when the job fails while the page stays", async () => {
    const { locks } = fakeLocks();
    const mark = memoryMark(false);
    await expect(underStoreLock(locks, () => Promise.reject(new Error("migration failed")), { leaving: new AbortController().signal, mark })).rejects.toThrow("migration failed");
    expect(mark.value).toBe(false);
  });
});
