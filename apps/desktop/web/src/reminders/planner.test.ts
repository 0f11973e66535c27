import { describe, expect, it } from "vitest";
import { fixedZone, type Zone } from "../domain/dates";
import { LayeredMap } from "../domain/layeredMap";
import type { ReminderEntry } from "../domain/localRecords";
import {
  notificationIdOf,
  planReminders,
  ReminderPlanner,
  snoozeOp,
  type ReminderLedgerOp,
  type ReminderSettings,
  type ReminderTaskView,
} from "./planner";
import { withLedgerOps } from "./poller";

// Central European time in 2026: UTC+1, and UTC+2 from 29 March 01:00Z to 25 October 01:00Z.
const summerStart = Date.UTC(2026, 2, 29, 1);
const summerEnd = Date.UTC(2026, 9, 25, 1);
const berlin: Zone = (ms) => (ms >= summerStart && ms < summerEnd ? 120 : 60);
const utc = fixedZone(0);

const SETTINGS: ReminderSettings = { dueReminders: true, allDayReminderTime: "09:00", notifPausedUntil: null };

function task(id: string, fields: Partial<ReminderTaskView> = {}): ReminderTaskView {
  return {
    id,
    title: `Title of ${id}`,
    status: "todo",
    dueDate: "2026-05-04",
    dueTime: null,
    reminderOffsetMin: null,
    deletedAt: null,
    locked: false,
    ...fields,
  };
}

function timed(id: string, dueDate: string, dueTime: string, reminderOffsetMin: number | null = 0): ReminderTaskView {
  return task(id, { dueDate, dueTime, reminderOffsetMin });
}

/** The ledger after its operations, as the store would hold it (rows ordered by task id). */
function applyLedger(ledger: readonly ReminderEntry[], ops: readonly ReminderLedgerOp[]): ReminderEntry[] {
  const rows = new Map(ledger.map((row) => [row.taskId, row]));
  for (const op of ops) {
    if (op.kind === "reminder.remove") rows.delete(op.taskId);
    else rows.set(op.entry.taskId, op.entry);
  }
  return [...rows.values()].sort((a, b) => (a.taskId < b.taskId ? -1 : 1));
}

/** Runs the planner at each time in turn, writing its ledger operations; returns what fired at each run. */
function runAt(
  tasks: ReminderTaskView[],
  times: string[],
  options: { zone?: Zone; settings?: ReminderSettings; ledger?: ReminderEntry[] } = {},
) {
  let ledger = options.ledger ?? [];
  const runs = times.map((now) => {
    const plan = planReminders({ tasks, settings: options.settings ?? SETTINGS, ledger, now, zone: options.zone ?? utc });
    ledger = applyLedger(ledger, plan.ledgerOps);
    return { now, plan, fired: plan.fire.map((r) => `${r.taskId}@${r.fireAt}`) };
  });
  return { runs, ledger };
}

const row = (taskId: string, fireSignature: string, firedAt: string | null, snoozedUntil: string | null = null): ReminderEntry => ({
  taskId,
  fireSignature,
  firedAt,
  snoozedUntil,
});

describe("fire times", () => {
  // Nothing fires a millisecond before the fire time; the run at the fire time fires it, with that fireAt.
  it.each([
    ["all-day at the all-day time", task("a", { dueDate: "2026-05-04" }), utc, SETTINGS, "2026-05-04T09:00:00.000Z"],
    ["all-day ignores an offset", task("a", { reminderOffsetMin: 60 }), utc, SETTINGS, "2026-05-04T09:00:00.000Z"],
    [
      "all-day with a stored time that is not a time of day uses 09:00",
      task("a"),
      utc,
      { ...SETTINGS, allDayReminderTime: "9:00" },
      "2026-05-04T09:00:00.000Z",
    ],
    ["all-day at a chosen time", task("a"), utc, { ...SETTINGS, allDayReminderTime: "07:30" }, "2026-05-04T07:30:00.000Z"],
    ["offset 0 at the due time", timed("a", "2026-05-04", "14:00", 0), utc, SETTINGS, "2026-05-04T14:00:00.000Z"],
    ["offset 1440 the day before", timed("a", "2026-05-04", "14:00", 1440), berlin, SETTINGS, "2026-05-03T12:00:00.000Z"],
    ["a time that does not exist", timed("a", "2026-03-29", "02:30"), berlin, SETTINGS, "2026-03-29T01:30:00.000Z"],
    ["a time the clock shows twice", timed("a", "2026-10-25", "02:30"), berlin, SETTINGS, "2026-10-25T01:30:00.000Z"],
    ["all-day in winter time", task("a", { dueDate: "2026-03-28" }), berlin, SETTINGS, "2026-03-28T08:00:00.000Z"],
    ["all-day on the change to summer time", task("a", { dueDate: "2026-03-29" }), berlin, SETTINGS, "2026-03-29T07:00:00.000Z"],
    // Offsets are elapsed time: one day before 14:00 on the short day is 13:00 local, 24 hours earlier.
    ["1 day before across the change", timed("a", "2026-03-29", "14:00", 1440), berlin, SETTINGS, "2026-03-28T12:00:00.000Z"],
  ])("%s", (_name, t, zone, settings, fireAt) => {
    const before = new Date(Date.parse(fireAt) - 1).toISOString();
    const { runs } = runAt([t], [before, fireAt], { zone, settings });
    expect(runs.map((r) => r.fired)).toEqual([[], [`a@${fireAt}`]]);
  });

  it.each([
    ["a timed task without an offset", timed("a", "2026-05-04", "14:00", null)],
    ["no due date", task("a", { dueDate: null })],
    ["done", task("a", { status: "done" })],
    ["deleted", task("a", { deletedAt: "2026-05-01T00:00:00.000Z" })],
  ])("%s never fires and keeps no ledger row", (_name, t) => {
    const { runs, ledger } = runAt([t], ["2026-05-03T00:00:00.000Z", "2026-05-05T00:00:00.000Z"]);
    expect(runs.flatMap((r) => r.fired)).toEqual([]);
    expect(ledger).toEqual([]);
  });
});

describe("firing once", () => {
  it("arms an all-day task due today at 08:59 and fires it once at the first run from 09:00, not overdue", () => {
    const { runs, ledger } = runAt(
      [task("a", { dueDate: "2026-05-04" })],
      ["2026-05-04T08:59:00.000Z", "2026-05-04T09:00:40.000Z", "2026-05-04T09:01:40.000Z", "2026-05-04T23:00:00.000Z"],
    );
    expect(runs[0]!.plan.ledgerOps).toEqual([
      { kind: "reminder.upsert", entry: row("a", "a|2026-05-04||allday|09:00", null) },
    ]);
    expect(runs.map((r) => r.fired)).toEqual([[], ["a@2026-05-04T09:00:00.000Z"], [], []]);
    expect(runs[1]!.plan.fire[0]).toMatchObject({ kind: "first", overdue: false, dueDate: "2026-05-04", dueTime: null });
    expect(ledger).toEqual([row("a", "a|2026-05-04||allday|09:00", "2026-05-04T09:00:40.000Z")]);
  });

  it("fires the ambiguous 02:30 once, at its second showing", () => {
    const { runs } = runAt(
      [timed("a", "2026-10-25", "02:30")],
      ["2026-10-25T00:30:00.000Z", "2026-10-25T01:30:00.000Z", "2026-10-25T02:00:00.000Z", "2026-10-25T02:30:00.000Z"],
      { zone: berlin },
    );
    expect(runs.map((r) => r.fired)).toEqual([[], ["a@2026-10-25T01:30:00.000Z"], [], []]);
  });

  it("fires reminders missed while closed together, in fire-time order, each marked fired", () => {
    // Armed at 08:00, then closed until 18:00.
    const tasks = [
      timed("c", "2026-05-04", "16:00", 0),
      timed("b", "2026-05-04", "12:00", 0),
      timed("z", "2026-05-04", "10:00", 0),
      timed("a", "2026-05-04", "12:00", 0),
      timed("later", "2026-05-04", "20:00", 0),
    ];
    const { runs, ledger } = runAt(tasks, ["2026-05-04T08:00:00.000Z", "2026-05-04T18:00:00.000Z", "2026-05-04T18:01:00.000Z"]);
    expect(runs.map((r) => r.fired)).toEqual([
      [],
      ["z@2026-05-04T10:00:00.000Z", "a@2026-05-04T12:00:00.000Z", "b@2026-05-04T12:00:00.000Z", "c@2026-05-04T16:00:00.000Z"],
      [],
    ]);
    expect(runs[1]!.plan.fire.every((r) => r.overdue && r.kind === "first")).toBe(true);
    expect(runs[1]!.plan.ledgerOps.map((op) => (op.kind === "reminder.upsert" ? op.entry.taskId : op.taskId))).toEqual(["a", "b", "c", "z"]);
    expect(ledger.map((r) => [r.taskId, r.firedAt])).toEqual([
      ["a", "2026-05-04T18:00:00.000Z"],
      ["b", "2026-05-04T18:00:00.000Z"],
      ["c", "2026-05-04T18:00:00.000Z"],
      ["later", null],
      ["z", "2026-05-04T18:00:00.000Z"],
    ]);
  });

  it("releases no backlog when reminders are switched on after the fire time", () => {
    const t = [timed("a", "2026-05-04", "10:00")];
    const off = runAt(t, ["2026-05-04T10:00:00.000Z"], { settings: { ...SETTINGS, dueReminders: false } });
    expect(off.runs[0]!.fired).toEqual([]);
    const on = runAt(t, ["2026-05-04T11:00:00.000Z"], { ledger: off.ledger });
    expect(on.runs[0]!.fired).toEqual([]);
  });
});

describe("ledger rows", () => {
  const sig = "a|2026-05-04|10:00|0";
  const fired = "2026-05-04T10:00:10.000Z";
  const now = "2026-05-04T10:20:00.000Z";
  const upsert = (entry: ReminderEntry): ReminderLedgerOp => ({ kind: "reminder.upsert", entry });
  const remove: ReminderLedgerOp = { kind: "reminder.remove", taskId: "a" };

  it.each<[string, ReminderTaskView[], ReminderEntry, string[], ReminderLedgerOp[], Iterable<string>?]>([
    ["a fired reminder stays quiet", [timed("a", "2026-05-04", "10:00")], row("a", sig, fired), [], []],
    ["a pending snooze waits", [timed("a", "2026-05-04", "10:00")], row("a", sig, fired, "2026-05-04T10:25:00.000Z"), [], []],
    [
      "an ended snooze fires once and is cleared",
      [timed("a", "2026-05-04", "10:00")],
      row("a", sig, fired, "2026-05-04T10:15:00.000Z"),
      ["snooze@2026-05-04T10:15:00.000Z"],
      [upsert(row("a", sig, fired))],
    ],
    [
      "a moved due date re-arms and drops the snooze",
      [timed("a", "2026-05-05", "10:00")],
      row("a", sig, fired, "2026-05-04T10:15:00.000Z"),
      [],
      [upsert(row("a", "a|2026-05-05|10:00|0", null))],
    ],
    [
      "a due time moved earlier today fires at once",
      [timed("a", "2026-05-04", "10:10")],
      row("a", sig, fired),
      ["first@2026-05-04T10:10:00.000Z"],
      [upsert(row("a", "a|2026-05-04|10:10|0", now))],
    ],
    ["a renamed task keeps its row", [task("a", { ...timed("a", "2026-05-04", "10:00"), title: "New" })], row("a", sig, fired), [], []],
    ["a done task loses its row", [task("a", { ...timed("a", "2026-05-04", "10:00"), status: "done" })], row("a", sig, fired), [], [remove]],
    [
      "a deleted task loses its row",
      [task("a", { ...timed("a", "2026-05-04", "10:00"), deletedAt: now })],
      row("a", sig, fired),
      [],
      [remove],
    ],
    ["a task whose reminder was cleared loses its row", [timed("a", "2026-05-04", "10:00", null)], row("a", sig, fired), [], [remove]],
    ["a missing task loses its row", [], row("a", sig, fired), [], [remove]],
    ["an unreadable task keeps its row", [], row("a", sig, fired), [], [], ["a"]],
  ])("%s", (_name, tasks, entry, fire, ops, unreadableTaskIds) => {
    const plan = planReminders({ tasks, settings: SETTINGS, ledger: [entry], now, zone: utc, unreadableTaskIds });
    expect(plan.fire.map((r) => `${r.kind}@${r.fireAt}`)).toEqual(fire);
    expect(plan.ledgerOps).toEqual(ops);
  });

  it("fires a snooze with its own notification id, and snoozes again", () => {
    const t = [timed("a", "2026-05-04", "10:00")];
    const snoozed = applyLedger([], [snoozeOp("a", sig, "2026-05-04T10:00:30.000Z")]);
    expect(snoozed).toEqual([row("a", sig, "2026-05-04T10:00:30.000Z", "2026-05-04T10:05:30.000Z")]);
    const { runs, ledger } = runAt(t, ["2026-05-04T10:05:00.000Z", "2026-05-04T10:06:00.000Z", "2026-05-04T10:07:00.000Z"], {
      ledger: snoozed,
    });
    expect(runs.map((r) => r.fired)).toEqual([[], ["a@2026-05-04T10:05:30.000Z"], []]);
    expect(runs[1]!.plan.fire[0]).toMatchObject({ kind: "snooze", notificationId: notificationIdOf("a", "snooze") });
    const again = runAt(t, ["2026-05-04T10:12:00.000Z"], { ledger: applyLedger(ledger, [snoozeOp("a", sig, "2026-05-04T10:06:30.000Z")]) });
    expect(again.runs[0]!.fired).toEqual(["a@2026-05-04T10:11:30.000Z"]);
  });
});

describe("reminder records", () => {
  it("hides the title of a locked task and reports the pause", () => {
    const tasks = [task("a", { locked: true }), task("b")];
    const plan = (notifPausedUntil: string | null) =>
      planReminders({ tasks, settings: { ...SETTINGS, notifPausedUntil }, ledger: [], now: "2026-05-04T09:30:00.000Z", zone: utc });
    const records = plan(null).fire;
    expect(records.map((r) => [r.taskId, r.locked, r.title])).toEqual([
      ["a", true, null],
      ["b", false, "Title of b"],
    ]);
    expect([null, "2026-05-04T09:30:00.000Z", "2026-05-04T10:00:00.000Z", "not a time"].map((until) => plan(until).paused)).toEqual([
      false,
      false,
      true,
      false,
    ]);
  });

  it("marks a reminder overdue only once the due instant has passed", () => {
    // An all-day task is due until the end of its day.
    const at = (now: string, t: ReminderTaskView) =>
      planReminders({ tasks: [t], settings: SETTINGS, ledger: [], now, zone: berlin }).fire.map((r) => r.overdue);
    expect(at("2026-03-29T21:59:59.999Z", task("a", { dueDate: "2026-03-29" }))).toEqual([false]);
    expect(at("2026-03-29T22:00:00.000Z", task("a", { dueDate: "2026-03-29" }))).toEqual([true]);
    expect(at("2026-05-04T11:59:00.000Z", timed("a", "2026-05-04", "14:00", 5))).toEqual([false]);
    expect(at("2026-05-04T12:00:00.001Z", timed("a", "2026-05-04", "14:00", 5))).toEqual([true]);
  });

  it.each(["a", "task_01HZXK9Q3M7ZV5V7J6W3YB2C1D", "ملف-١", "x".repeat(300)])("notification ids of %s", (taskId) => {
    let h = 5381n;
    for (const unit of Array.from({ length: taskId.length }, (_, i) => taskId.charCodeAt(i))) h = BigInt.asIntN(32, h * 33n + BigInt(unit));
    const first = Number(h & 0x3fffffffn);
    expect(notificationIdOf(taskId, "first")).toBe(first);
    expect(notificationIdOf(taskId, "snooze")).toBe(first + 0x40000000);
  });
});

describe("planning one run after another over tasks that change a few at a time", () => {
  /** A small deterministic generator, so that a failing sequence can be run again. */
  function random(seed: number) {
    let state = seed >>> 0;
    const next = () => {
      state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
      return state / 2 ** 32;
    };
    return { next, int: (n: number) => Math.floor(next() * n), pick: <T>(items: readonly T[]) => items[Math.floor(next() * items.length)]! };
  }

  const DATES = ["2026-05-03", "2026-05-04", "2026-05-05", null];
  const TIMES = ["08:00", "09:30", "11:15", null];
  const OFFSETS = [0, 15, 60, null];

  function randomTask(rnd: ReturnType<typeof random>, id: string): ReminderTaskView {
    return task(id, {
      title: `t${rnd.int(1000)}`,
      status: rnd.next() < 0.15 ? "done" : "todo",
      dueDate: rnd.pick(DATES),
      dueTime: rnd.pick(TIMES),
      reminderOffsetMin: rnd.pick(OFFSETS),
      deletedAt: rnd.next() < 0.1 ? "2026-05-03T10:00:00.000Z" : null,
      locked: rnd.next() < 0.1,
    });
  }

  it.each([1, 2, 3, 4, 5, 6, 7, 8])("plans what a plan over every task plans, in every step (seed %i)", (seed) => {
    const rnd = random(seed);
    const planner = new ReminderPlanner();
    let next = 0;
    let byId: ReadonlyMap<string, ReminderTaskView> = new Map(Array.from({ length: 40 }, () => `task_${next++}`).map((id) => [id, randomTask(rnd, id)]));
    let ledger: ReminderEntry[] = [];
    let now = Date.parse("2026-05-03T06:00:00Z");
    let settings = SETTINGS;
    let unreadable: string[] = [];
    for (let step = 0; step < 200; step++) {
      const ids = [...byId.keys()];
      const roll = rnd.next();
      if (roll < 0.5) {
        // A few tasks replaced in place, or one removed.
        byId = changedByLayer(rnd, byId, ids);
      } else if (roll < 0.55) {
        // A task added: the map is made afresh.
        const id = `task_${next++}`;
        byId = new Map([...byId, [id, randomTask(rnd, id)]]);
      } else if (roll < 0.6) {
        byId = new Map(byId);
      } else if (roll < 0.65) {
        settings = { ...settings, allDayReminderTime: rnd.pick(["09:00", "07:30", "nonsense"]), dueReminders: rnd.next() < 0.8 };
      } else if (roll < 0.72 && ledger.length > 0) {
        // A snooze of a reminder shown earlier, or a ledger row gone from elsewhere.
        const row = rnd.pick(ledger);
        const op: ReminderLedgerOp = rnd.next() < 0.7 ? snoozeOp(row.taskId, row.fireSignature, new Date(now).toISOString()) : { kind: "reminder.remove", taskId: row.taskId };
        ledger = applyLedger(ledger, [op]);
      } else if (roll < 0.76) {
        // A ledger row of a task this window does not know, readable or not.
        const id = `elsewhere_${rnd.int(4)}`;
        ledger = applyLedger(ledger, [{ kind: "reminder.upsert", entry: { taskId: id, fireSignature: "x", firedAt: null, snoozedUntil: null } }]);
        unreadable = rnd.next() < 0.5 ? [id] : [];
      }
      now += rnd.int(4) * 37 * 60_000;
      // The store hands the ledger over ordered by task id; now and then it comes in another order.
      const given = rnd.next() < 0.2 ? [...ledger].reverse() : ledger;
      const input = { settings, ledger: given, now: new Date(now).toISOString(), zone: utc, unreadableTaskIds: unreadable };
      const plan = planner.plan({ ...input, byId });
      expect(plan, `step ${step}`).toEqual(planReminders({ ...input, tasks: [...byId.values()] }));
      // Now and then the ledger write fails, and the next run must ask for it again.
      if (rnd.next() < 0.9) ledger = applyLedger(ledger, plan.ledgerOps);
    }
  });

  it.each([1, 2, 3, 4])("plans in steps what it plans at once, first over every task and then over the changed ones (seed %i)", async (seed) => {
    const rnd = random(seed);
    const atOnce = new ReminderPlanner();
    const inSteps = new ReminderPlanner();
    let byId: ReadonlyMap<string, ReminderTaskView> = new Map(Array.from({ length: 40 }, (_, i) => [`task_${i}`, randomTask(rnd, `task_${i}`)]));
    let ledger: ReminderEntry[] = [];
    let now = Date.parse("2026-05-03T06:00:00Z");
    for (const run of [0, 1, 2, 3]) {
      if (run > 0) {
        const ids = [...byId.keys()];
        byId = LayeredMap.over(byId, new Map(Array.from({ length: 3 }, () => rnd.pick(ids)).map((id) => [id, randomTask(rnd, id)])));
        now += 5 * 3600_000;
      }
      const input = { byId, settings: SETTINGS, ledger, now: new Date(now).toISOString(), zone: utc };
      let pauses = 0;
      const plan = await inSteps.planPaced(input, 3, async () => void pauses++);
      expect(plan, `run ${run}`).toEqual(atOnce.plan(input));
      if (run === 0) expect(pauses).toBeGreaterThan(0);
      ledger = applyLedger(ledger, plan.ledgerOps);
    }
  });

  // A first run over a new store asks for a row for every task with a reminder; once those rows are in, the next
  // run has nothing to ask of them and plans only what changed since.
  it.each<[string, (ledger: readonly ReminderEntry[], ops: readonly ReminderLedgerOp[]) => readonly ReminderEntry[], number]>([
    ["kept by the write", (ledger, ops) => withLedgerOps(ledger, ops), 1],
    ["read again from the store, in another order", (ledger, ops) => applyLedger(ledger, ops).map((one) => ({ ...one })).reverse(), 1],
    ["left as it was by a failed write", (ledger) => ledger, 31],
  ])("plans again only the changed task after the first run's writes, the ledger %s", async (_name, afterWrite, planned) => {
    const tasks = Array.from({ length: 30 }, (_, i) => timed(`task_${String(i).padStart(2, "0")}`, "2026-05-04", "09:30"));
    tasks.push(task("task_done", { status: "done", dueDate: "2026-05-03" }));
    let byId: ReadonlyMap<string, ReminderTaskView> = new Map(tasks.map((one) => [one.id, one]));
    const planner = new ReminderPlanner();
    const settings = SETTINGS;
    const first = planner.plan({ byId, settings, ledger: [row("task_done", "old", null)], now: "2026-05-03T06:00:00.000Z", zone: utc });
    expect(first.ledgerOps).toHaveLength(31);
    const ledger = afterWrite([row("task_done", "old", null)], first.ledgerOps);
    byId = LayeredMap.over(byId, new Map([["task_07", timed("task_07", "2026-05-03", "08:00")]]));
    const input = { byId, settings, ledger, now: "2026-05-03T07:00:00.000Z", zone: utc };
    let steps = 1;
    const plan = await planner.planPaced(input, 1, async () => void steps++);
    expect(steps).toBe(planned);
    expect(plan).toEqual(planReminders({ ...input, tasks: [...byId.values()] }));
  });

  // The ledger as the poller keeps it: each write merged into the rows before, and noted, so that the next run
  // looks up the written rows alone; now and then the store's own read, in its order or in another.
  it.each([1, 2, 3, 4, 5, 6])("plans what a plan over every task plans over a ledger kept by its writes (seed %i)", (seed) => {
    const rnd = random(seed);
    const planner = new ReminderPlanner();
    let byId: ReadonlyMap<string, ReminderTaskView> = new Map(Array.from({ length: 400 }, (_, i) => [`task_${i}`, randomTask(rnd, `task_${i}`)]));
    let ledger: readonly ReminderEntry[] = [];
    let now = Date.parse("2026-05-03T06:00:00Z");
    for (let step = 0; step < 120; step++) {
      const ids = [...byId.keys()];
      const roll = rnd.next();
      if (roll < 0.6) {
        byId = changedByLayer(rnd, byId, ids);
      } else if (roll < 0.75 && ledger.length > 0) {
        const row = rnd.pick(ledger);
        const op: ReminderLedgerOp = rnd.next() < 0.7 ? snoozeOp(row.taskId, row.fireSignature, new Date(now).toISOString()) : { kind: "reminder.remove", taskId: row.taskId };
        ledger = withLedgerOps(ledger, [op]);
      } else if (roll < 0.8) {
        ledger = withLedgerOps(ledger, [{ kind: "reminder.upsert", entry: { taskId: `elsewhere_${rnd.int(4)}`, fireSignature: "x", firedAt: null, snoozedUntil: null } }]);
      } else if (roll < 0.85) {
        ledger = rnd.next() < 0.5 ? [...ledger] : [...ledger].reverse();
      }
      now += rnd.int(4) * 37 * 60_000;
      const input = { settings: SETTINGS, ledger, now: new Date(now).toISOString(), zone: utc };
      const plan = planner.plan({ ...input, byId });
      expect(plan, `step ${step}`).toEqual(planReminders({ ...input, tasks: [...byId.values()] }));
      if (rnd.next() < 0.9) ledger = withLedgerOps(ledger, plan.ledgerOps);
    }
  });

  /** `byId` with one to three of `ids` replaced in place and now and then one removed, by a layer over it. */
  function changedByLayer(rnd: ReturnType<typeof random>, byId: ReadonlyMap<string, ReminderTaskView>, ids: readonly string[]): ReadonlyMap<string, ReminderTaskView> {
    const replaced = new Map<string, ReminderTaskView>();
    for (let n = 1 + rnd.int(3); n > 0; n--) {
      const id = rnd.pick(ids);
      replaced.set(id, { ...byId.get(id)!, ...pickFields(randomTask(rnd, id), rnd) });
    }
    const removed = rnd.next() < 0.15 ? new Set([rnd.pick(ids)].filter((id) => !replaced.has(id))) : new Set<string>();
    return LayeredMap.over(byId, replaced, removed);
  }

  function pickFields(fresh: ReminderTaskView, rnd: ReturnType<typeof random>): Partial<ReminderTaskView> {
    const keys = (["title", "status", "dueDate", "dueTime", "reminderOffsetMin", "deletedAt", "locked"] as const).filter(() => rnd.next() < 0.4);
    return Object.fromEntries(keys.map((key) => [key, fresh[key]]));
  }
});
