// The capture page's data waits for main's first view: it reads once main gives the lock back, once the window
// is shown, or at the latest after its own limit, and at once where the page has no Web Locks.
import { describe, expect, it } from "vitest";
import { afterMainFirstView, holdForMainFirstView } from "./mainFirstView";
import type { WebLocks } from "./webLocks";

/** One lock name's queue: an exclusive holder keeps every later request waiting until its callback settles. */
function queuedLocks(): WebLocks {
  let tail: Promise<unknown> = Promise.resolve();
  return {
    request(_name, _options, callback) {
      const run = tail.then(() => callback());
      tail = run.catch(() => undefined);
      return run;
    },
  };
}

const settled = async (promise: Promise<unknown>) => {
  let done = false;
  void promise.then(() => (done = true));
  for (let i = 0; i < 10; i++) await Promise.resolve();
  return done;
};

describe("the capture page after main's first view", () => {
  it.each([
    { name: "waits while main holds the lock, and reads once main's view is painted", release: "painted", read: [false, true] },
    { name: "reads when the window is shown before main's view", release: "shown", read: [false, true] },
    { name: "reads after its limit when the lock is never given back", release: "latest", read: [false, true] },
    { name: "reads when main's boot failed", release: "failed", read: [false, true] },
  ] as const)("$name", async ({ release, read }) => {
    const locks = queuedLocks();
    let painted!: () => void;
    let failed!: (error: Error) => void;
    holdForMainFirstView(locks, new Promise<void>((resolve, reject) => ((painted = resolve), (failed = reject))));
    let shown!: () => void;
    let latest!: () => void;
    const waiting = afterMainFirstView(locks, { shown: new Promise<void>((resolve) => (shown = resolve)), setTimeout: (fn) => (latest = fn) });
    const before = await settled(waiting);
    ({ painted: () => painted(), shown: () => shown(), latest: () => latest(), failed: () => failed(new Error("boot failed")) })[release]();
    expect([before, await settled(waiting)]).toEqual(read);
  });

  it("reads at once without Web Locks", async () => {
    expect(await settled(afterMainFirstView(null, { shown: new Promise<void>(() => undefined), setTimeout: () => undefined }))).toBe(true);
  });
});
