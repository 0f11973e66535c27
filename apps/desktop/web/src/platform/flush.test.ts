import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createWindowBus } from "./bus";
import { createFlushCoordinator } from "./flush";
import { channelHub } from "./testing/channels";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

const quiet = () => undefined;

function windowsOn(labels: string[]) {
  const hub = channelHub();
  const reports: string[] = [];
  const coordinators = labels.map((label) =>
    createFlushCoordinator({
      bus: createWindowBus(label, hub.open, quiet),
      label,
      peers: async () => [...labels, "popup-surface"],
      report: (group) => reports.push(group),
      timeoutMs: 30_000,
    }),
  );
  return { coordinators, reports, hub };
}

describe("the flush exchange", () => {
  it("runs every window's flushers and answers true when all succeeded", async () => {
    const { coordinators } = windowsOn(["main", "task-1", "compact"]);
    const flushed: string[] = [];
    coordinators.forEach((c, i) => c.addFlusher(() => void flushed.push(String(i))));
    const result = coordinators[0]!.all();
    await vi.advanceTimersByTimeAsync(10);
    expect(await result).toBe(true);
    expect(flushed.sort()).toEqual(["0", "1", "2"]);
  });

  it("one failing flusher anywhere makes it false", async () => {
    const { coordinators } = windowsOn(["main", "task-1"]);
    coordinators[1]!.addFlusher(() => Promise.reject(new Error("disk")));
    const result = coordinators[0]!.all();
    await vi.advanceTimersByTimeAsync(10);
    expect(await result).toBe(false);
  });

  it("a window that never answers ends it after the time-out with true and one report; a request id is answered once", async () => {
    const hub = channelHub();
    const reports: string[] = [];
    const main = createFlushCoordinator({
      bus: createWindowBus("main", hub.open, quiet),
      label: "main",
      peers: async () => ["main", "task-1", "timer"],
      report: (group) => reports.push(group),
      timeoutMs: 30_000,
    });
    let flushes = 0;
    const task = createFlushCoordinator({ bus: createWindowBus("task-1", hub.open, quiet), label: "task-1", peers: async () => [], report: quiet });
    task.addFlusher(() => void (flushes += 1));
    // "timer" has no coordinator: it never answers, while the request is sent again every 500 ms.
    const result = main.all();
    await vi.advanceTimersByTimeAsync(29_999);
    expect(flushes).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(await result).toBe(true);
    expect(reports).toEqual(["quit:flush"]);
  });

  it.each([
    ["a failed answer came in before the time-out", { peerFails: true, ownHangs: false }],
    ["the window's own flush never finished", { peerFails: false, ownHangs: true }],
  ])("the time-out answers false when %s", async (_case, { peerFails, ownHangs }) => {
    const hub = channelHub();
    const main = createFlushCoordinator({ bus: createWindowBus("main", hub.open, quiet), label: "main", peers: async () => ["main", "task-1", "timer"], report: quiet, timeoutMs: 30_000 });
    if (ownHangs) main.addFlusher(() => new Promise(() => undefined));
    const task = createFlushCoordinator({ bus: createWindowBus("task-1", hub.open, quiet), label: "task-1", peers: async () => [], report: quiet });
    if (peerFails) task.addFlusher(() => Promise.reject(new Error("disk")));
    const result = main.all();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(await result).toBe(false);
  });

  it("without a peer list it reports and answers false; disposing ends open exchanges with false", async () => {
    const hub = channelHub();
    const reports: string[] = [];
    const noPeers = createFlushCoordinator({
      bus: createWindowBus("main", hub.open, quiet),
      label: "main",
      peers: () => Promise.reject(new Error("no window list")),
      report: (group) => reports.push(group),
    });
    expect(await noPeers.all()).toBe(false);
    expect(reports).toEqual(["quit:flush"]);

    const waiting = createFlushCoordinator({ bus: createWindowBus("x", hub.open, quiet), label: "x", peers: async () => ["x", "gone"], report: quiet });
    const result = waiting.all();
    await vi.advanceTimersByTimeAsync(1000);
    waiting.dispose();
    expect(await result).toBe(false);
    expect(await waiting.all()).toBe(false);
  });
});
