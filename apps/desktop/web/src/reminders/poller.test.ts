import { beforeEach, describe, expect, it } from "vitest";
import { fixedZone } from "../domain/dates";
import { LayeredMap } from "../domain/layeredMap";
import type { ReminderEntry } from "../domain/localRecords";
import type { ReminderLedgerOp, ReminderRecord, ReminderSettings, ReminderTaskView } from "./planner";
import { createReminderPoller, unknownSince, withLedgerOps, type PollerTimers } from "./poller";

const T0 = Date.parse("2026-05-04T08:00:00Z");

function task(id: string, fields: Partial<ReminderTaskView> = {}): ReminderTaskView {
  return { id, title: id, status: "todo", dueDate: "2026-05-04", dueTime: "10:00", reminderOffsetMin: 0, deletedAt: null, locked: false, ...fields };
}

/** Whether the fixtures' sources also hand the tasks over by id, each map laid over the last one. */
let keyedSource = false;

/** The tasks by id as a read model keeps them: a map made from the last one when the same ids remain. */
function keyedTasks(state: { tasks: ReminderTaskView[] }): () => ReadonlyMap<string, ReminderTaskView> {
  let lastTasks: ReminderTaskView[] | null = null;
  let map: ReadonlyMap<string, ReminderTaskView> = new Map();
  return () => {
    if (state.tasks === lastTasks) return map;
    const sameIds = map.size === state.tasks.length && state.tasks.every((task) => map.has(task.id));
    const changed = new Map(state.tasks.filter((task) => map.get(task.id) !== task).map((task) => [task.id, task]));
    map = sameIds ? LayeredMap.over(map, changed) : new Map(state.tasks.map((task) => [task.id, task]));
    lastTasks = state.tasks;
    return map;
  };
}

/** A poller over an in-memory ledger, a settable clock and timers run by hand. */
function fixture(
  tasks: ReminderTaskView[],
  options: {
    existing?: string[];
    status?: "loading" | "loaded" | "failed";
    keptLedger?: boolean;
    ledgerStep?: number;
    yieldTo?: () => Promise<void>;
    onShow?: (reminder: ReminderRecord) => void;
    /** The tasks by id as the source hands them over, in place of the fixture's own. */
    byId?: () => ReadonlyMap<string, ReminderTaskView>;
  } = {},
) {
  let now = T0;
  let rows: ReminderEntry[] = [];
  let reads = 0;
  let writes = 0;
  const ledgerListeners = new Set<() => void>();
  let failWrites = 0;
  const state = { tasks, status: options.status ?? ("loaded" as "loading" | "loaded" | "failed") };
  const shown: { kind: "show" | "fallback"; reminder: ReminderRecord }[] = [];
  const withdrawn: string[] = [];
  /** Per batch, the tasks whose reminders were delivered inside it. */
  const batches: string[][] = [];
  const logs: string[] = [];
  const timeouts: (() => void)[] = [];
  const listeners = new Set<() => void>();
  let settings: ReminderSettings = { dueReminders: true, allDayReminderTime: "09:00", notifPausedUntil: null };
  const timers: PollerTimers = {
    setInterval: () => "interval",
    clearInterval: () => undefined,
    setTimeout: (callback) => timeouts.push(callback),
    clearTimeout: () => undefined,
  };
  const apply = (ops: readonly ReminderLedgerOp[]) => {
    const next = new Map(rows.map((row) => [row.taskId, row]));
    for (const op of ops) {
      if (op.kind === "reminder.remove") next.delete(op.taskId);
      else next.set(op.entry.taskId, op.entry);
    }
    rows = [...next.values()].sort((a, b) => (a.taskId < b.taskId ? -1 : 1));
  };
  const poller = createReminderPoller({
    mainRole: true,
    source: {
      status: () => state.status,
      tasks: () => state.tasks,
      ...(options.byId ? { byId: options.byId } : keyedSource ? { byId: keyedTasks(state) } : {}),
      subscribe: (listener) => (listeners.add(listener), () => listeners.delete(listener)),
    },
    ...(options.keptLedger ? { ledgerChanged: (listener: () => void) => (ledgerListeners.add(listener), () => void ledgerListeners.delete(listener)) } : {}),
    ledger: {
      all: async () => (reads++, rows),
      existing: async (ids) => ids.filter((id) => options.existing?.includes(id)),
      async apply(ops) {
        if (failWrites > 0) {
          failWrites--;
          throw new Error("disk full");
        }
        writes++;
        apply(ops);
      },
    },
    settings: () => settings,
    delivery: {
      show: async (reminder) => {
        options.onShow?.(reminder);
        shown.push({ kind: "show", reminder });
      },
      fallback: async (reminder) => void shown.push({ kind: "fallback", reminder }),
      withdraw: (taskId) => void withdrawn.push(taskId),
      async batch(deliveries) {
        const from = shown.length;
        const result = await deliveries();
        batches.push(shown.slice(from).map((s) => s.reminder.taskId));
        return result;
      },
    },
    now: () => now,
    timers,
    log: (line) => void logs.push(line),
    zone: fixedZone(0),
    ...(options.ledgerStep ? { ledgerStep: options.ledgerStep } : {}),
    ...(options.yieldTo ? { yieldTo: options.yieldTo } : {}),
  });
  return {
    poller,
    state,
    shown,
    withdrawn,
    batches,
    logs,
    timeouts,
    listeners,
    rows: () => rows,
    seed: (entries: ReminderEntry[]) => (rows = entries),
    /** Another writer's change of the ledger, told as a "data:changed" naming it would be. */
    written: (entries: ReminderEntry[]) => {
      rows = entries;
      for (const listener of [...ledgerListeners]) listener();
    },
    reads: () => reads,
    writes: () => writes,
    at: (iso: string) => (now = Date.parse(iso)),
    failNextWrites: (n: number) => (failWrites = n),
    setSettings: (changes: Partial<ReminderSettings>) => (settings = { ...settings, ...changes }),
  };
}

describe.each([
  ["a list of tasks", false],
  ["tasks by id, each map laid over the last", true],
])("reminder poller over %s", (_, keyed) => {
  beforeEach(() => {
    keyedSource = keyed;
  });

  it("arms, fires once at the due time, and fires again only after a snooze", async () => {
    const f = fixture([task("a")]);
    expect(f.poller.start()).toBe(true);
    await f.poller.refresh();
    expect(f.shown).toEqual([]);
    expect(f.rows()).toEqual([{ taskId: "a", fireSignature: "a|2026-05-04|10:00|0", firedAt: null, snoozedUntil: null }]);

    f.at("2026-05-04T10:00:00Z");
    await f.poller.refresh();
    await f.poller.refresh();
    expect(f.shown.map((s) => [s.kind, s.reminder.taskId, s.reminder.kind])).toEqual([["show", "a", "first"]]);

    await f.poller.snooze("a", "a|2026-05-04|10:00|0", { rethrow: true });
    f.at("2026-05-04T10:04:59Z");
    await f.poller.refresh();
    expect(f.shown).toHaveLength(1);
    f.at("2026-05-04T10:05:00Z");
    await f.poller.refresh();
    await f.poller.refresh();
    expect(f.shown.map((s) => s.reminder.kind)).toEqual(["first", "snooze"]);
  });

  it("fires reminders missed while closed together, in fire-time order, through the fallback while paused", async () => {
    const f = fixture([task("c", { dueTime: "09:00" }), task("a", { dueTime: "12:00" }), task("b", { dueTime: "10:30" })]);
    f.setSettings({ notifPausedUntil: "2026-05-04T19:00:00Z" });
    f.at("2026-05-04T18:00:00Z");
    f.poller.start();
    await f.poller.refresh();
    expect(f.shown.map((s) => [s.kind, s.reminder.taskId])).toEqual([
      ["fallback", "c"],
      ["fallback", "b"],
      ["fallback", "a"],
    ]);
  });

  it("writes a large plan in steps, each reminder's row before it is shown, and a failed step leaves the rest for the next run", async () => {
    const tasks = [
      task("a", { dueTime: "09:00" }),
      task("c", { dueTime: "12:00" }),
      task("b", { dueTime: "10:30" }),
      task("d", { dueTime: "20:00" }),
      task("e", { dueTime: "21:00" }),
    ];
    const gone = { taskId: "z", fireSignature: "z|2026-05-04|10:00|0", firedAt: null, snoozedUntil: null };
    // Runs a refresh to its end, letting the poller's pauses between steps pass.
    const settle = async (f: ReturnType<typeof fixture>) => {
      let done = false;
      const run = f.poller.refresh().then(() => void (done = true));
      while (!done) {
        await new Promise((resolve) => setTimeout(resolve, 0));
        for (const pause of f.timeouts.splice(0)) pause();
      }
      await run;
    };
    const whole = fixture(tasks);
    whole.seed([gone]);
    whole.at("2026-05-04T18:00:00Z");
    whole.poller.start();
    await whole.poller.refresh();

    const unwritten: string[] = [];
    const f = fixture(tasks, {
      ledgerStep: 2,
      onShow: (reminder) => {
        if (f.rows().find((row) => row.taskId === reminder.taskId)?.firedAt == null) unwritten.push(reminder.taskId);
      },
    });
    f.seed([gone]);
    f.at("2026-05-04T18:00:00Z");
    f.poller.start();
    await settle(f);
    // Arms and removals first (d, e, z), then the reminders in their order of delivery.
    expect([f.writes(), f.batches, f.rows(), unwritten]).toEqual([4, [["a", "b"], ["c"]], whole.rows(), []]);
    expect(f.shown).toEqual(whole.shown);

    // The step after b's fails: c is neither written nor shown, and the next run shows it once.
    const h = fixture(tasks, {
      ledgerStep: 2,
      onShow: (reminder) => {
        if (reminder.taskId === "b") h.failNextWrites(1);
      },
    });
    h.seed([gone]);
    h.at("2026-05-04T18:00:00Z");
    h.poller.start();
    await settle(h);
    expect([h.shown.map((s) => s.reminder.taskId), h.rows().some((row) => row.taskId === "c")]).toEqual([["a", "b"], false]);
    await settle(h);
    await settle(h);
    expect([h.shown.map((s) => s.reminder.taskId), h.rows()]).toEqual([["a", "b", "c"], whole.rows()]);
  });

  it("writes no further step while the user's commands are in flight, and ends with the same ledger", async () => {
    const tasks = [task("a", { dueTime: "09:00" }), task("b", { dueTime: "10:30" }), task("c", { dueTime: "12:00" })];
    const whole = fixture(tasks);
    whole.at("2026-05-04T18:00:00Z");
    whole.poller.start();
    await whole.poller.refresh();

    let busy: { resolve(): void } | null = null;
    let asked = 0;
    const f = fixture(tasks, {
      ledgerStep: 1,
      yieldTo: () => (asked++, new Promise<void>((resolve) => (busy = { resolve }))),
    });
    f.at("2026-05-04T18:00:00Z");
    f.poller.start();
    const run = f.poller.refresh();
    const passTurns = async () => {
      for (let turn = 0; turn < 5; turn++) {
        await new Promise((resolve) => setTimeout(resolve, 0));
        for (const pause of f.timeouts.splice(0)) pause();
      }
    };
    await passTurns();
    // One step written and shown; the next waits for the commands.
    expect([f.writes(), f.shown.map((s) => s.reminder.taskId), asked]).toEqual([1, ["a"], 1]);
    busy!.resolve();
    await passTurns();
    expect([f.writes(), asked]).toEqual([2, 2]);
    busy!.resolve();
    await passTurns();
    await run;
    expect([f.writes(), f.rows(), f.shown]).toEqual([3, whole.rows(), whole.shown]);
  });

  it("delivers the reminders one run found due as one batch, and opens none when nothing is due", async () => {
    const f = fixture([task("c", { dueTime: "09:00" }), task("a", { dueTime: "12:00" }), task("b", { dueTime: "10:30" })]);
    f.at("2026-05-04T18:00:00Z");
    f.poller.start();
    await f.poller.refresh();
    await f.poller.refresh();
    expect(f.batches).toEqual([["c", "b", "a"]]);
  });

  it("delivers nothing when the ledger write fails, and those reminders once at the next run; the failure is logged once per streak", async () => {
    const f = fixture([task("a", { dueTime: "07:00" })]);
    f.failNextWrites(2);
    f.poller.start();
    await f.poller.refresh();
    await f.poller.refresh();
    expect(f.shown).toEqual([]);
    expect(f.logs.filter((line) => line.includes("the reminder poll failed"))).toHaveLength(1);
    await f.poller.refresh();
    await f.poller.refresh();
    expect(f.shown.map((s) => s.reminder.taskId)).toEqual(["a"]);
    f.failNextWrites(1);
    f.state.tasks = [task("a", { dueTime: "07:30" })];
    await f.poller.refresh();
    expect(f.logs.filter((line) => line.includes("the reminder poll failed"))).toHaveLength(2);
  });

  it("withdraws a delivered reminder whose task was completed, rescheduled or locked", async () => {
    const f = fixture([task("a", { dueTime: "07:00" }), task("b", { dueTime: "07:00" }), task("c", { dueTime: "07:00" }), task("d", { dueTime: "07:00" })]);
    f.poller.start();
    await f.poller.refresh();
    f.state.tasks = [task("a", { dueTime: "07:00", status: "done" }), task("b", { dueTime: "11:00" }), task("c", { dueTime: "07:00", locked: true }), task("d", { dueTime: "07:00" })];
    await f.poller.refresh();
    expect(f.withdrawn.sort()).toEqual(["a", "b", "c"]);
  });

  it("withdraws, run after run, the reminders whose task changed since the last run, and all-day ones when their time changes", async () => {
    const f = fixture([task("a", { dueTime: "07:00" }), task("b", { dueTime: "07:00" }), task("c", { dueTime: null }), task("d", { dueTime: "07:00" })]);
    f.at("2026-05-04T12:00:00Z");
    f.poller.start();
    await f.poller.refresh();
    expect(f.shown.map((s) => s.reminder.taskId).sort()).toEqual(["a", "b", "c", "d"]);
    const [a, b, c, d] = f.state.tasks;
    f.state.tasks = [{ ...a!, status: "done" }, b!, c!, d!];
    await f.poller.refresh();
    f.state.tasks = [f.state.tasks[0]!, { ...b!, dueTime: "07:30" }, c!, d!];
    await f.poller.refresh();
    expect(f.withdrawn).toEqual(["a", "b"]);
    f.setSettings({ allDayReminderTime: "06:00" });
    await f.poller.refresh();
    expect(f.withdrawn).toEqual(["a", "b", "c"]);
  });

  it("keeps the ledger row of a task that exists but cannot be read; drops the row of a missing one", async () => {
    const f = fixture([], { existing: ["broken"] });
    const row = (taskId: string): ReminderEntry => ({ taskId, fireSignature: `${taskId}|2026-05-04|07:00|0`, firedAt: "2026-05-04T07:00:00.000Z", snoozedUntil: null });
    f.seed([row("broken"), row("gone")]);
    f.poller.start();
    await f.poller.refresh();
    expect(f.rows().map((r) => r.taskId)).toEqual(["broken"]);
  });

  it("waits for the read model, retrying after 2 s; a read model that failed fails the run", async () => {
    const f = fixture([task("a", { dueTime: "07:00" })], { status: "loading" });
    f.poller.start();
    await f.poller.refresh();
    expect(f.timeouts).toHaveLength(1);
    f.state.status = "loaded";
    f.timeouts[0]!();
    await f.poller.refresh();
    expect(f.shown).toHaveLength(1);
    expect(f.listeners.size).toBe(1);
    f.state.status = "failed";
    await f.poller.refresh();
    expect(f.logs).toContain("[reminders] reminders: the reminder poll failed");
  });

  it("after stop nothing runs and a snooze is dropped", async () => {
    const f = fixture([task("a", { dueTime: "07:00" })]);
    f.poller.start();
    const run = f.poller.refresh();
    f.poller.stop();
    await run;
    await f.poller.snooze("a", "a|2026-05-04|07:00|0", { rethrow: true });
    expect(f.shown).toEqual([]);
    expect(f.rows()).toEqual([]);
  });
});

describe("reminder poller keeping the ledger between runs", () => {
  const armed = (taskId: string, dueTime = "10:00"): ReminderEntry => ({ taskId, fireSignature: `${taskId}|2026-05-04|${dueTime}|0`, firedAt: null, snoozedUntil: null });

  it("plans over the ledger it read and wrote, and reads it again only when told of another writer or when it names a task no longer known", async () => {
    const f = fixture([task("a"), task("b", { dueTime: "11:00" })], { keptLedger: true });
    f.poller.start();
    await f.poller.refresh();
    expect([f.rows(), f.reads()]).toEqual([[armed("a"), armed("b", "11:00")], 1]);

    // Its own writes are kept: a completed task's row goes, and the next change plans over what is stored.
    f.state.tasks = [task("a", { status: "done" }), task("b", { dueTime: "11:00" })];
    await f.poller.refresh();
    f.state.tasks = [task("a", { status: "done" }), task("b", { dueTime: "11:00" }), task("c", { dueTime: "12:00" })];
    await f.poller.refresh();
    expect([f.rows(), f.reads(), f.writes()]).toEqual([[armed("b", "11:00"), armed("c", "12:00")], 1, 3]);
    f.at("2026-05-04T11:00:00Z");
    await f.poller.refresh();
    expect([f.shown.map((s) => s.reminder.taskId), f.reads()]).toEqual([["b"], 1]);

    // Another window snoozed b until 12:30: read again, and b is not shown again before then.
    f.written([{ ...armed("b", "11:00"), firedAt: "2026-05-04T11:00:00.000Z", snoozedUntil: "2026-05-04T12:30:00.000Z" }, armed("c", "12:00")]);
    f.at("2026-05-04T12:00:00Z");
    await f.poller.refresh();
    expect([f.shown.map((s) => s.reminder.taskId), f.reads()]).toEqual([["b", "c"], 2]);

    // c was removed for good (the store dropped its row by itself): the kept row names a task no longer known.
    const storedBefore = f.rows().filter((row) => row.taskId !== "c");
    f.seed(storedBefore);
    f.state.tasks = [task("a", { status: "done" }), task("b", { dueTime: "11:00" })];
    const writes = f.writes();
    await f.poller.refresh();
    expect([f.rows(), f.reads(), f.writes()]).toEqual([storedBefore, 3, writes]);
  });
});

describe("reminder poller over tasks removed by a layer", () => {
  it("reads the kept ledger again once it names a task the layers removed, and not while they only replace tasks", async () => {
    let byId: ReadonlyMap<string, ReminderTaskView> = new Map(["a", "b", "c"].map((id) => [id, task(id)]));
    const f = fixture([], { keptLedger: true, byId: () => byId });
    f.poller.start();
    await f.poller.refresh();
    expect([f.rows().map((r) => r.taskId), f.reads()]).toEqual([["a", "b", "c"], 1]);

    byId = LayeredMap.over(byId, new Map([["a", task("a", { status: "done" })]]));
    await f.poller.refresh();
    expect([f.rows().map((r) => r.taskId), f.reads()]).toEqual([["b", "c"], 1]);

    // b went for good: the store dropped its row by itself, and the kept ledger still names it.
    f.seed(f.rows().filter((r) => r.taskId !== "b"));
    byId = LayeredMap.over(byId, new Map(), new Set(["b"]));
    const writes = f.writes();
    await f.poller.refresh();
    expect([f.rows().map((r) => r.taskId), f.reads(), f.writes()]).toEqual([["c"], 2, writes]);

    // c went while the store kept its row: read again, and the row of the missing task is dropped.
    byId = LayeredMap.over(byId, new Map(), new Set(["c"]));
    await f.poller.refresh();
    expect([f.rows().map((r) => r.taskId), f.reads()]).toEqual([[], 3]);
  });
});

describe("withLedgerOps", () => {
  const row = (taskId: string, fireSignature = "s1"): ReminderEntry => ({ taskId, fireSignature, firedAt: null, snoozedUntil: null });
  const put = (taskId: string, fireSignature = "s2"): ReminderLedgerOp => ({ kind: "reminder.upsert", entry: row(taskId, fireSignature) });
  const drop = (taskId: string): ReminderLedgerOp => ({ kind: "reminder.remove", taskId });
  // The ledger a write leaves: rows as the store orders them, whichever order they and the ops came in.
  it.each([
    ["into an empty ledger", [], [put("b"), put("c"), put("d")], [row("b", "s2"), row("c", "s2"), row("d", "s2")]],
    ["between, over and after rows", [row("b"), row("d")], [put("a"), put("c"), put("d"), put("e")], [row("a", "s2"), row("b"), row("c", "s2"), row("d", "s2"), row("e", "s2")]],
    ["removals of present and absent rows", [row("a"), row("b"), row("c")], [drop("a"), drop("bb"), drop("c")], [row("b")]],
    ["an insert, a removal and a replacement at one place", [row("a"), row("c"), row("e")], [put("b"), drop("c"), put("cc"), put("e"), put("f")], [row("a"), row("b", "s2"), row("cc", "s2"), row("e", "s2"), row("f", "s2")]],
    ["ops out of order", [row("b"), row("d")], [put("e"), drop("b"), put("a")], [row("a", "s2"), row("d"), row("e", "s2")]],
    ["two ops on one task", [row("b")], [put("b"), drop("b"), put("b", "s3")], [row("b", "s3")]],
    ["rows out of order", [row("d"), row("b")], [put("b"), put("c")], [row("d"), row("b", "s2"), row("c", "s2")]],
  ] as const)("puts ops %s", (_name, rows, ops, expected) => {
    const before = [...rows];
    expect(withLedgerOps(rows, ops)).toEqual(expected);
    expect(rows).toEqual(before);
  });
});

describe("unknownSince", () => {
  const row = (taskId: string): ReminderEntry => ({ taskId, fireSignature: "s", firedAt: null, snoozedUntil: null });
  const base = new Map(["a", "b", "c", "d"].map((id) => [id, task(id)]));
  const over = (map: ReadonlyMap<string, ReminderTaskView>, replaced: string[], removed: string[] = []) =>
    LayeredMap.over(map, new Map(replaced.map((id) => [id, task(id, { title: `${id}2` })])), new Set(removed));
  const layered = over(base, ["a"], ["d"]);
  const fullCheck = (known: ReadonlyMap<string, ReminderTaskView>, rows: readonly ReminderEntry[]) => rows.filter((r) => !known.has(r.taskId)).map((r) => r.taskId);
  // Each case: the tasks before and after, the ledger rows; the answer must be the one a look at every row gives.
  it.each([
    ["the same map", base, base, ["a", "b", "x"]],
    ["a replaced task", base, over(base, ["b"]), ["a", "b", "x"]],
    ["a removed task with a row", base, over(base, [], ["b"]), ["a", "b", "x"]],
    ["a removed task without a row", base, over(base, ["a"], ["c"]), ["a", "b"]],
    ["a layer over a layer", layered, over(layered, ["b"], ["a"]), ["a", "b", "d", "x"]],
    ["two layers over one base, a removal taken back", layered, over(base, ["c"], ["b"]), ["b", "c", "d", "x"]],
    ["no rows", base, over(base, [], ["a"]), []],
  ] as const)("finds the unknown rows after %s", (_name, before, after, ids) => {
    const rows = ids.map(row);
    const found = unknownSince(before, fullCheck(before, rows), after, rows);
    expect([...found!].sort()).toEqual(fullCheck(after, rows).sort());
  });

  it("cannot answer for a map built afresh", () => {
    expect(unknownSince(base, [], new Map(base), [row("a")])).toBeNull();
  });
});
