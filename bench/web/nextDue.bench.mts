// Next-due computation for 10,000 repeating tasks, among them daily rules due 30 years ago:
// the latency of each completion, as percentiles.
import { addDays, fixedZone, instantAt, type LocalDate } from "../../apps/desktop/web/src/domain/dates";
import {
  nextDueOnCompletion,
  nextOccurrence,
  type RecurrenceRule,
  type RepeatingTask,
} from "../../apps/desktop/web/src/domain/recurrence";

const TODAY = "2025-01-15";
const TASKS = 10_000;

function makeTasks(): RepeatingTask[] {
  const rules: RecurrenceRule[] = [
    { freq: "daily", interval: 1 },
    { freq: "daily", interval: 2 },
    { freq: "weekly", interval: 1, byWeekday: [1, 3, 5] },
    { freq: "weekly", interval: 2 },
    { freq: "monthly", interval: 1 },
    { freq: "monthly", interval: 1, bySetPos: -1, byWeekday: [5] },
    { freq: "yearly", interval: 1 },
    { freq: "daily", interval: 1, count: 20_000, anchor: "1994-01-01" },
  ];
  const tasks: RepeatingTask[] = [];
  for (let i = 0; i < TASKS; i++) {
    let dueDate: LocalDate;
    let recurrence: RecurrenceRule;
    if (i % 10 === 0) {
      // A daily rule left alone for 30 years: more occurrences than the step guard allows.
      dueDate = addDays(TODAY, -(30 * 365 + (i % 97)));
      recurrence = i % 20 === 0 ? rules[0]! : rules[7]!;
    } else {
      dueDate = addDays(TODAY, -(i % 400) + 30);
      recurrence = rules[i % 7]!;
    }
    tasks.push({ status: "todo", dueDate, dueTime: i % 3 === 0 ? "09:00" : null, recurrence });
  }
  return tasks;
}

function percentile(sorted: Float64Array, p: number): number {
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))]!;
}

export function nextDueLatency(): void {
  const zone = fixedZone(180);
  const now = instantAt(TODAY, "12:00", zone);
  const tasks = makeTasks();
  let sink = 0;

  const measure = (fn: (task: RepeatingTask) => number): Float64Array => {
    const times = new Float64Array(tasks.length);
    for (let i = 0; i < tasks.length; i++) {
      const start = performance.now();
      sink += fn(tasks[i]!);
      times[i] = performance.now() - start;
    }
    return times.sort();
  };

  const complete = (task: RepeatingTask) => {
    const next = nextDueOnCompletion(task, now, zone);
    return next?.kind === "rolled" ? next.dueDate.length : 0;
  };
  // Baseline: a single step of the rule, the least a completion must compute.
  const step = (task: RepeatingTask) => nextOccurrence(task.recurrence!, task.dueDate!).length;

  measure(complete); // warm-up
  measure(step);
  const times = measure(complete);
  const base = measure(step);
  if (sink === 42) console.log("");
  const ms = (n: number) => n.toFixed(3);
  const p99 = percentile(times, 0.99);
  console.log(
    `next-due: p99 ${ms(p99)} ms, p50 ${ms(percentile(times, 0.5))} ms, max ${ms(times[times.length - 1]!)} ms ` +
      `over ${TASKS.toLocaleString("en-US")} repeating tasks ` +
      `(one-step baseline p99 ${ms(percentile(base, 0.99))} ms, ratio ${(p99 / percentile(base, 0.99)).toFixed(1)}; goal < 1 ms)`,
  );
}
