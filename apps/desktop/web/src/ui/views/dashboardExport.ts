// The dashboard's CSV export: one row per metric in the order the dashboard shows them, UTF-8 with a byte-order
// mark, CR LF after every line. Values, dates and ids are written in ASCII digits whatever the interface's
// digits. A field starting with =, +, -, @, a tab or a CR gets a leading apostrophe, so that a spreadsheet
// never runs a project, tag or scope name as a formula.
import type { LocalDate } from "../../domain/dates";
import type { DashboardFigures } from "../../domain/dashboard";
import type { Quadrant } from "../../domain/model";

export const CSV_HEADER = ["section_id", "section", "metric_id", "metric", "value", "unit", "period_start", "period_end", "scope"] as const;

export interface CsvRow {
  sectionId: string;
  section: string;
  metricId: string;
  metric: string;
  value: string | number;
  unit: "tasks" | "points" | "days" | "percent" | "verdict";
  periodStart: LocalDate | "";
  periodEnd: LocalDate | "";
  scope: string;
}

const FORMULA_START = /^[=+\-@\t\r]/;

function field(value: string | number): string {
  let text = typeof value === "number" ? String(value) : value;
  if (FORMULA_START.test(text)) text = `'${text}`;
  return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

/** The file's text: the mark, the header and the rows, each line ended by CR LF. */
export function csvText(rows: readonly CsvRow[]): string {
  const lines = [CSV_HEADER.join(","), ...rows.map((r) => [r.sectionId, r.section, r.metricId, r.metric, r.value, r.unit, r.periodStart, r.periodEnd, r.scope].map(field).join(","))];
  return `\uFEFF${lines.map((line) => `${line}\r\n`).join("")}`;
}

/** "nimbra-dashboard-30d-2026-03-04.csv" */
export function exportFileName(periodDays: number, today: LocalDate): string {
  return `nimbra-dashboard-${periodDays}d-${today}.csv`;
}

/** The labels the rows carry, in the interface's language. */
export interface CsvLabels {
  section(id: "now" | "next_2_weeks" | "trends" | "priority" | "breakdown"): string;
  metric(id: string): string;
  verdict(verdict: string): string;
}

export interface CsvFacts {
  figures: DashboardFigures;
  periodStart: LocalDate;
  today: LocalDate;
  scope: string;
  labels: CsvLabels;
}

/** The rows of everything the dashboard shows, in its order. */
export function dashboardRows(facts: CsvFacts): CsvRow[] {
  const { figures: f, labels, scope } = facts;
  const rows: CsvRow[] = [];
  const add = (sectionId: Parameters<CsvLabels["section"]>[0], metricId: string, labelId: string, value: string | number, unit: CsvRow["unit"], from: LocalDate | "" = facts.periodStart, to: LocalDate | "" = facts.today) =>
    rows.push({ sectionId, section: labels.section(sectionId), metricId, metric: labels.metric(labelId), value, unit, periodStart: from, periodEnd: to, scope });
  add("now", "remaining", "remaining", f.remaining, "tasks");
  add("now", "in_progress", "in_progress", f.inProgress, "tasks");
  add("now", "overdue", "overdue", f.summary.overdue, "tasks");
  add("now", "done_this_week", "done_this_week", f.summary.doneThisWeek, "tasks");
  add("now", "completion_done", "completion_done", f.completion.done, "tasks");
  add("now", "completion_total", "completion_total", f.completion.total, "tasks");
  add("now", "due_today", "due_today", f.summary.dueToday, "tasks");
  add("now", "points_done", "points_done", f.points.done, "points");
  add("now", "points_total", "points_total", f.points.total, "points");
  for (const day of f.capacity.busiestDays) add("next_2_weeks", `busiest_days:${day.date}`, "busiest_days", day.due, "tasks", day.date, day.date);
  add("next_2_weeks", "verdict", "verdict", labels.verdict(f.capacity.verdict), "verdict");
  for (const bucket of f.completed) {
    const id = bucket.from === bucket.to ? bucket.from : `${bucket.from}/${bucket.to}`;
    add("trends", `completed_per_day:${id}`, f.weekly ? "completed_per_week" : "completed_per_day", bucket.count, "tasks", bucket.from, bucket.to);
  }
  if (f.timeToFinish) {
    add("trends", "time_to_finish_median", "time_to_finish_median", f.timeToFinish.median, "days");
    add("trends", "time_to_finish_average", "time_to_finish_average", f.timeToFinish.average, "days");
  }
  add("trends", "on_time", "on_time", f.onTime.onTime, "tasks");
  add("trends", "late", "late", f.onTime.late, "tasks");
  add("trends", "on_time_percent", "on_time_percent", f.onTime.percent, "percent");
  for (const week of f.pointsPerWeek) add("trends", `points_per_week:${week.weekStart}`, "points_per_week", week.points, "points");
  for (const entry of f.timeVsEstimate) add("trends", `time_vs_estimate:${entry.projectId ?? "none"}`, "time_vs_estimate", entry.percent, "percent");
  for (const q of ["do", "schedule", "delegate", "drop", "none"] as Quadrant[]) add("priority", `priority_${q}`, `priority_${q}`, f.priorityMix[q].tasks, "tasks");
  for (const p of f.projects) {
    const id = p.projectId ?? "none";
    const each: [string, number, CsvRow["unit"]][] = [
      ["done", p.done, "tasks"],
      ["total", p.total, "tasks"],
      ["points_done", p.pointsDone, "points"],
      ["points_total", p.pointsTotal, "points"],
      ["overdue", p.overdue, "tasks"],
      ["due_soon", p.dueSoon, "tasks"],
      ["period_done", p.periodDone, "tasks"],
      ["period_points", p.periodPoints, "points"],
    ];
    for (const [key, value, unit] of each) add("breakdown", `project_progress_${key}:${id}`, `project_progress_${key}`, value, unit);
  }
  for (const t of f.tags) {
    const name = t.name ?? "none";
    const each: [string, number, CsvRow["unit"]][] = [
      ["done", t.done, "tasks"],
      ["total", t.total, "tasks"],
      ["period_done", t.periodDone, "tasks"],
      ["period_points", t.periodPoints, "points"],
    ];
    for (const [key, value, unit] of each) add("breakdown", `tag_${key}:${name}`, `tag_${key}`, value, unit);
  }
  return rows;
}
