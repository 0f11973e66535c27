// The reminder planner over 10,000 tasks with reminders against 9,000 ledger rows (1,000 of them with an old
// signature, 1,000 due now), in the local zone, against a plain pass that pairs the same rows. Median of 20.
// reminders.replan: the poller's run after one task of 50,000 changed, against a plan over every task.
import { addDays } from "../../apps/desktop/web/src/domain/dates";
import type { ReminderEntry } from "../../apps/desktop/web/src/domain/localRecords";
import { fireSignature } from "../../apps/desktop/web/src/domain/reminderFire";
import { LayeredMap } from "../../apps/desktop/web/src/domain/layeredMap";
import { planReminders, ReminderPlanner, type ReminderSettings, type ReminderTaskView } from "../../apps/desktop/web/src/reminders/planner";
import { medianAgainstFloor } from "./timing.mjs";

const TASKS = 10_000;
const LEDGER_ROWS = 9_000;
const OLD_SIGNATURES = 1_000;
const DUE = 1_000;
const RUNS = 20;
const NOW = "2026-05-04T12:00:00.000Z";
const TODAY = "2026-05-04";
const SETTINGS: ReminderSettings = { dueReminders: true, allDayReminderTime: "09:00", notifPausedUntil: null };
const OFFSETS = [0, 5, 15, 30, 60, 1440];

function rows(count = TASKS, ledgerRows = LEDGER_ROWS): { tasks: ReminderTaskView[]; ledger: ReminderEntry[] } {
  const tasks: ReminderTaskView[] = [];
  const ledger: ReminderEntry[] = [];
  for (let i = 0; i < count; i++) {
    // The first DUE tasks were due two days ago; the others fall due over the coming weeks.
    const dueDate = addDays(TODAY, i < DUE ? -2 : 1 + (i % 60));
    const allDay = i % 3 === 0;
    const task: ReminderTaskView = {
      id: `task_${String(i).padStart(5, "0")}`,
      title: `Task ${i}`,
      status: "todo",
      dueDate,
      dueTime: allDay ? null : `${String(8 + (i % 10)).padStart(2, "0")}:${i % 2 === 0 ? "00" : "30"}`,
      reminderOffsetMin: allDay ? null : OFFSETS[i % OFFSETS.length]!,
      deletedAt: null,
      locked: i % 50 === 0,
    };
    tasks.push(task);
    if (i >= ledgerRows) continue;
    const signature = fireSignature(task, SETTINGS.allDayReminderTime)!;
    const old = i >= DUE && i < DUE + OLD_SIGNATURES;
    ledger.push({ taskId: task.id, fireSignature: old ? `${task.id}|2026-01-01||allday|09:00` : signature, firedAt: null, snoozedUntil: null });
  }
  return { tasks, ledger };
}

export function remindersPlan(): void {
  const { tasks, ledger } = rows();
  // The floor: index the ledger and pair each task with its row, as any planner must at least do.
  const floor = () => {
    const byTask = new Map<string, ReminderEntry>();
    for (const row of ledger) byTask.set(row.taskId, row);
    let paired = 0;
    for (const task of tasks) if (byTask.get(task.id)?.fireSignature.startsWith(task.id)) paired++;
    return paired;
  };
  const plan = () => {
    const result = planReminders({ tasks, settings: SETTINGS, ledger, now: NOW });
    return result.fire.length + result.ledgerOps.length;
  };
  const { median: m, floor: base } = medianAgainstFloor(plan, floor, RUNS);
  console.log(
    `reminders.plan ratio ${(m / base).toFixed(1)} median ${m.toFixed(2)} ms (plain pass ${base.toFixed(2)} ms; ` +
      `${TASKS.toLocaleString("en-US")} tasks with reminders, ${LEDGER_ROWS.toLocaleString("en-US")} ledger rows; goal ≤ 10 ms)`,
  );
}

export function remindersReplan(): void {
  const count = 50_000;
  const { tasks, ledger: start } = rows(count, count - 1_000);
  const planner = new ReminderPlanner();
  let byId: ReadonlyMap<string, ReminderTaskView> = new Map(tasks.map((task) => [task.id, task]));
  // The ledger as the first run leaves it, so that the runs timed below ask for little.
  const first = planReminders({ tasks, settings: SETTINGS, ledger: start, now: NOW });
  const ledger = new Map(start.map((row) => [row.taskId, row]));
  for (const op of first.ledgerOps) {
    if (op.kind === "reminder.remove") ledger.delete(op.taskId);
    else ledger.set(op.entry.taskId, op.entry);
  }
  const rowsNow = [...ledger.values()];
  planner.plan({ byId, settings: SETTINGS, ledger: rowsNow, now: NOW });
  let step = 0;
  // One task completed or reopened per run, as a click on its box does.
  const change = () => {
    const task = tasks[DUE + ((step++ * 7919) % (count - DUE))]!;
    const current = byId.get(task.id)!;
    byId = LayeredMap.over(byId, new Map([[task.id, { ...current, status: current.status === "done" ? "todo" : "done" }]]));
  };
  const replan = () => {
    change();
    const plan = planner.plan({ byId, settings: SETTINGS, ledger: rowsNow, now: NOW });
    return plan.fire.length + plan.ledgerOps.length;
  };
  const full = () => {
    const plan = planReminders({ tasks: [...byId.values()], settings: SETTINGS, ledger: rowsNow, now: NOW });
    return plan.fire.length + plan.ledgerOps.length;
  };
  const { median: m, floor: base } = medianAgainstFloor(replan, full, RUNS);
  console.log(`reminders.replan median ${m.toFixed(2)} ms (a plan over every task ${base.toFixed(2)} ms; one task changed in ${count.toLocaleString("en-US")})`);
}
