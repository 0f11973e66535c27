import { describe, expect, it, vi } from "vitest";
import type { ColumnTable, Row } from "../executor";
import { InvalidRowRing } from "./invalidRows";
import { decodeTask, soundTaskColumns } from "./records";
import { readColumnRecords } from "./rowReading";

const STAMP = "2026-01-01T00:00:00.000Z";
const BASE: Row = {
  id: "task_a", list_id: "list_1", parent_id: null, title: "A", description: null, status: "open", importance: "none",
  urgency: "none", weight: 0, start_date: null, due_date: null, due_time: null, reminder_offset_min: null, recurrence: null,
  order: 1, completed_at: null, auto_complete: 0, time_estimate_seconds: null, is_sample: 0, extra_json: null,
  created_at: STAMP, updated_at: STAMP, deleted_at: null,
};

// Each row differs from BASE in the cells named; the sound ones and those with issues alike.
const CHANGES: Row[] = [
  {},
  { parent_id: "task_a", description: "notes", status: "done", completed_at: STAMP, importance: "high", urgency: "low", weight: 3 },
  { status: "wip", start_date: "2026-01-02", due_date: "2026-01-05", due_time: "09:30", reminder_offset_min: 15 },
  { status: "someday" },
  { status: 3 },
  { recurrence: '{"freq":"weekly","interval":2,"byWeekday":[1,3]}' },
  { recurrence: '{"freq":"hourly","interval":1}' },
  { recurrence: "null" },
  { recurrence: '""' },
  { recurrence: "{oops" },
  { recurrence: 7 },
  { extra_json: '{"k":{"deep":[1,2]}}' },
  { extra_json: "null" },
  { extra_json: "[1]" },
  { extra_json: "not json" },
  { auto_complete: "1", is_sample: true },
  { auto_complete: "0", is_sample: false },
  { auto_complete: 2 },
  { is_sample: null },
  { id: "bad id!" },
  { list_id: null },
  { parent_id: "self" },
  { due_time: "09:30" },
  { due_date: "2026-01-05", reminder_offset_min: 15 },
  { due_date: "2026-01-05", due_time: "09:30", reminder_offset_min: 7 },
  { due_date: "2026-02-30" },
  { due_date: "2026-01-05", due_time: "9:3" },
  { created_at: "yesterday" },
  { updated_at: "2026-13-45T00:00:00.000Z" },
  { deleted_at: STAMP },
  { order: 1.5 },
  { order: "1" },
  { weight: -1 },
  { time_estimate_seconds: 90 },
  { time_estimate_seconds: 1.5 },
  { title: null },
  { description: 5 },
  { importance: "urgent" },
];

const rows: Row[] = CHANGES.map((change, at) => {
  const id = change.id === "self" ? `task_${at}` : (change.id ?? `task_${at}`);
  return { ...BASE, id, ...change, ...(change.parent_id === "self" ? { parent_id: id } : {}) };
});

/** The rows by column; `fold` sends a column whose cells are all equal as its one value, as the store does. */
function byColumn(from: readonly Row[], fold: boolean, columns = Object.keys(BASE)): ColumnTable {
  const values = columns.map((name) => {
    const cells = from.map((row) => row[name]);
    return fold && cells.every((cell) => cell === cells[0]) ? (cells[0] as string | number | null) : cells;
  });
  return { columns, count: from.length, values };
}

function read(table: ColumnTable, quick: boolean) {
  const ring = new InvalidRowRing();
  const records = readColumnRecords(table, "tasks", decodeTask, ring, quick ? soundTaskColumns : undefined);
  return { records, keys: records.map((record) => Object.keys(record)), reports: ring.list() };
}

describe("tasks read straight from their columns", () => {
  it.each([
    ["every cell by row", rows, false, undefined],
    ["equal columns folded", rows, true, undefined],
    ["one sound row, folded", rows.slice(0, 1), true, undefined],
    ["one row with issues, folded", rows.slice(3, 4), true, undefined],
    ["sound rows only, folded", rows.slice(0, 3), true, undefined],
    ["a table lacking a column", rows.slice(0, 3), true, Object.keys(BASE).filter((name) => name !== "due_time")],
  ])("gives the records and the reports of reading each row by name: %s", (_name, from, fold, columns) => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const table = byColumn(from, fold, columns);
    const quick = read(table, true);
    expect(quick).toStrictEqual(read(table, false));
    // Every row that reads as a task was read straight from the columns.
    expect(soundTaskColumns(table).filter((record) => record !== null)).toHaveLength(quick.records.length);
    if (from === rows) expect(quick.reports.length).toBeGreaterThan(10);
  });

  it("gives each row's extra value an object of its own", () => {
    const table = byColumn([{ ...BASE, extra_json: '{"k":1}' }, { ...BASE, id: "task_b", extra_json: '{"k":1}' }], true);
    const [a, b] = read(table, true).records;
    expect(a!.extra).toEqual({ k: 1 });
    expect(a!.extra).not.toBe(b!.extra);
  });
});
