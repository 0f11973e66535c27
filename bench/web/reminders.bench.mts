// The reminder planner over 10,000 tasks with reminders against 9,000 ledger rows (1,000 of them with an old
// signature, 1,000 due now), in the local zone, against a plain pass that pairs the same rows. Median of 20.
import { addDays } from "../../apps/desktop/web/src/domain/dates";
import type { ReminderEntry } from "../../apps/desktop/web/src/domain/localRecords";
import { fireSignature } from "../../apps/desktop/web/src/domain/reminderFire";
import { planReminders, type ReminderSettings, type ReminderTaskView } from "../../apps/desktop/web/src/reminders/planner";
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

function rows(): { tasks: ReminderTaskView[]; ledger: ReminderEntry[] } {
  const tasks: ReminderTaskView[] = [];
  const ledger: ReminderEntry[] = [];
  for (let i = 0; i < TASKS; i++) {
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
    if (i >= LEDGER_ROWS) continue;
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
