import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createWindowBus } from "../platform/bus";
import { createFlushCoordinator } from "../platform/flush";
import { channelHub } from "../platform/testing/channels";
import type { DeviceStorage } from "../platform/storage";
import { createQuitCoordinator, type QuitCoordinatorOptions } from "./quitCoordinator";
import { createShellSlot, type ShellPorts } from "./shellPorts";

beforeEach(() => void vi.useFakeTimers());
afterEach(() => void vi.useRealTimers());

const quiet = () => undefined;

function memoryStorage(): DeviceStorage {
  const map = new Map<string, unknown>();
  return {
    read: (key, _schema, fallback) => (map.has(key) ? (map.get(key) as never) : fallback),
    write: (key, value) => (map.set(key, value), { ok: true }) as never,
    remove: (key) => void map.delete(key),
    keys: () => [...map.keys()],
    persistent: true,
  };
}

/**
 * A main window and its peers on one bus: `silent` peers never answer, `failing` ones answer not ok. The journal
 * holds `failed` task ids; retrying empties it when `retryEmpties`.
 */
function setup(opts: { peers?: string[]; silent?: string[]; failing?: string[]; failed?: string[]; pending?: number; retryEmpties?: boolean; closeToTray?: "tray" | "quit"; visible?: string[]; seen?: number | null } = {}) {
  const hub = channelHub();
  const peers = opts.peers ?? [];
  const reports: string[] = [];
  const flush = createFlushCoordinator({ bus: createWindowBus("main", hub.open, quiet), label: "main", peers: async () => ["main", ...peers], report: (g) => reports.push(g), timeoutMs: 30_000 });
  let flushRounds = 0;
  flush.addFlusher(() => void (flushRounds += 1));
  for (const label of peers) {
    if (opts.silent?.includes(label)) continue;
    const peer = createFlushCoordinator({ bus: createWindowBus(label, hub.open, quiet), label, peers: async () => [], report: quiet });
    if (opts.failing?.includes(label)) peer.addFlusher(() => Promise.reject(new Error("cannot save")));
  }
  let journal = [...(opts.failed ?? [])];
  const calls: string[] = [];
  const notices: string[] = [];
  const slot = createShellSlot();
  slot.attach({
    notices: {
      genericError: (group: string) => notices.push(`generic:${group}`),
      notice: ({ key, group }: { key: string; group: string }) => notices.push(`${key}:${group}`),
      dismissGroup: quiet,
      raiseBanner: quiet,
      clearBanner: quiet,
    },
  } as unknown as ShellPorts);
  const options: QuitCoordinatorOptions = {
    lifecycle: {
      finishQuit: async () => void calls.push("finishQuit"),
      cancelQuit: () => void calls.push("cancelQuit"),
      onQuitRequested: () => quiet,
      onCloseRequested: () => quiet,
      pendingSeen: () => opts.seen ?? null,
    },
    flush,
    counts: { pending: async () => opts.pending ?? 0, failedTaskIds: async () => journal, idleMinutes: async () => 0 },
    retryFailed: async () => {
      calls.push("retry");
      if (opts.retryEmpties) journal = [];
      return journal.length;
    },
    raise: async () => void calls.push("raise"),
    closeAck: async (action, label) => void calls.push(`ack:${action}:${label}`),
    visibleWindows: async () => opts.visible ?? ["main"],
    closeToTray: () => opts.closeToTray ?? "tray",
    hotkeyLabel: () => "Ctrl+Shift+Space",
    storage: memoryStorage(),
    slot,
    log: quiet,
    report: (group) => reports.push(group),
  };
  const quit = createQuitCoordinator(options);
  return { quit, calls, notices, reports, rounds: () => flushRounds };
}

describe("quitting", () => {
  it("with nothing pending exits after two flush rounds, without a dialog", async () => {
    const { quit, calls, rounds } = setup({ peers: ["task-1", "compact"] });
    const done = quit.request();
    await vi.advanceTimersByTimeAsync(10);
    await done;
    expect(rounds()).toBe(2);
    expect(quit.dialog()).toBeNull();
    expect(calls).toEqual(["finishQuit"]);
  });

  it.each<[string, { pending?: number; failed?: string[]; seen: number | null }, boolean]>([
    ["a relaunch confirmed with its 3 pending changes in view", { pending: 3, seen: 3 }, false],
    ["a relaunch confirmed with pending changes and failed writes counted together", { pending: 2, failed: ["t1"], seen: 3 }, false],
    ["a relaunch confirmed with 2 pending, 3 now waiting", { pending: 3, seen: 2 }, true],
    ["a plain quit with 3 pending", { pending: 3, seen: null }, true],
  ])("asks once: %s", async (_name, counts, asks) => {
    const { quit, calls } = setup(counts);
    await quit.request();
    if (asks) {
      expect(quit.dialog()).toMatchObject({ pending: counts.pending });
      expect(calls).toEqual(["raise"]);
    } else {
      expect(quit.dialog()).toBeNull();
      expect(calls).toEqual(["finishQuit"]);
    }
  });

  it("with 2 failed writes shows the dialog with Try again; a retry that empties the journal exits", async () => {
    const { quit, calls } = setup({ failed: ["t1", "t2"], retryEmpties: true });
    await quit.request();
    expect(quit.dialog()).toMatchObject({ pending: 0, failed: 2, first: "common.retry", busy: false, error: false });
    expect(calls).toEqual(["raise"]);
    await quit.resolve();
    expect(calls).toEqual(["raise", "retry", "finishQuit"]);
    expect(quit.dialog()).toBeNull();
  });

  it("a retry that leaves entries keeps the dialog with the error; Quit anyway then exits; cancel forgets", async () => {
    const { quit, calls, reports } = setup({ failed: ["t1"], pending: 3 });
    await quit.request();
    expect(quit.dialog()).toMatchObject({ pending: 3, failed: 1, first: "sync.now" });
    await quit.resolve();
    expect(quit.dialog()).toMatchObject({ error: true });
    expect(reports).toEqual(["quit"]);
    quit.cancel();
    expect(quit.dialog()).toBeNull();
    expect(calls).toContain("cancelQuit");
    await quit.confirmQuit();
    expect(calls).not.toContain("finishQuit");
    await quit.request();
    await quit.confirmQuit();
    expect(calls.at(-1)).toBe("finishQuit");
  });

  it("a window that never answers: quit goes on after 30 s with the generic notice; a failing one stops it", async () => {
    const silent = setup({ peers: ["timer"], silent: ["timer"] });
    const done = silent.quit.request();
    await vi.advanceTimersByTimeAsync(29_999);
    expect(silent.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(30_002);
    await done;
    expect(silent.calls).toEqual(["finishQuit"]);
    expect(silent.reports).toEqual(["quit:flush", "quit:flush"]);

    const failing = setup({ peers: ["task-1"], failing: ["task-1"] });
    const refused = failing.quit.request();
    await vi.advanceTimersByTimeAsync(10);
    await refused;
    expect(failing.calls).toEqual([]);
    expect(failing.reports).toEqual(["quit"]);
  });

  it("serialises requests: a second request while one runs answers the same operation", async () => {
    const { quit, calls } = setup();
    const a = quit.request();
    const b = quit.request();
    expect(b).toBe(a);
    await vi.advanceTimersByTimeAsync(10);
    await Promise.all([a, b]);
    expect(calls).toEqual(["finishQuit"]);
  });
});

describe("closing a window", () => {
  it.each([
    ["a task window that cannot save is refused", { label: "task-1", peers: ["task-1"], failing: ["task-1"] }, ["ack:refuse:task-1"]],
    ["a task window that saved hides", { label: "task-1", peers: ["task-1"] }, ["ack:hide:task-1"]],
    ["main with closeToTray quit and nothing else shown quits", { label: "main", closeToTray: "quit" as const }, ["ack:quit:main", "finishQuit"]],
    ["main with closeToTray quit hides while another window shows", { label: "main", closeToTray: "quit" as const, visible: ["main", "compact"] }, ["ack:hide:main"]],
  ])("%s", async (_name, { label, ...opts }, expected) => {
    const { quit, calls } = setup(opts);
    const done = quit.close(label);
    await vi.advanceTimersByTimeAsync(10);
    await done;
    expect(calls).toEqual(expected);
  });

  it("hides main to the tray and shows the tray notice once per device", async () => {
    const { quit, calls, notices } = setup();
    await quit.close("main");
    await quit.close("main");
    expect(calls).toEqual(["ack:hide:main", "ack:hide:main"]);
    expect(notices).toEqual(["set.desk.trayDesc:quit:tray"]);
  });

  it("leaves main open without an answer when its edits cannot be saved", async () => {
    const { quit, calls, reports } = setup({ peers: ["task-1"], failing: ["task-1"] });
    await quit.close("main");
    expect(calls).toEqual([]);
    expect(reports).toEqual(["quit"]);
  });
});
