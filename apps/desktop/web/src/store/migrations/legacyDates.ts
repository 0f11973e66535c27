// Migration 21's data step: due and start values that the earlier generation stored as date-times become
// local dates (and a due time), and repeat rules get their end as a date and an anchor on the due date.
import { isLocalDate, upcastLegacyDue, upcastLegacyStart, type LocalDate, type Zone } from "../../domain/dates";
import type { Row, SqlExecutor, Statement } from "../executor";
import { DROP_VERSION_TRIGGER, VERSION_TRIGGER } from "../schema/triggers";

/** A stored date-time: date "T" hours ":" minutes, optional seconds and fraction, optional zone. */
const LEGACY_VALUE = /^(\d{4}-\d{2}-\d{2})T(\d{2}):(\d{2})(?::(\d{2})(?:\.(\d+))?)?(Z|[+-]\d{2}:?\d{2})?$/;

/**
 * The value in the form the date functions read (only the first three fraction digits count), or null when
 * it is not a date-time or its fields do not form a real date and time.
 */
function legacyValue(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const m = LEGACY_VALUE.exec(value);
  if (!m || !isLocalDate(m[1]) || Number(m[2]) > 23 || Number(m[3]) > 59 || Number(m[4] ?? 0) > 59) return null;
  return m[5] && m[5].length > 3 ? value.replace(`.${m[5]}`, `.${m[5].slice(0, 3)}`) : value;
}

function localDateOfLegacy(value: unknown, zone: Zone): LocalDate | null {
  const legacy = legacyValue(value);
  return legacy === null ? null : upcastLegacyStart(legacy, zone);
}

export interface LegacyTaskDates {
  id: string;
  dueDate: unknown;
  startDate: unknown;
  recurrence: unknown;
}

export interface ConvertedTaskDates {
  id: string;
  dueDate: unknown;
  /** Undefined when the due value was not converted: the stored due time stays. */
  dueTime?: string | null;
  startDate: unknown;
  recurrence: unknown;
  /** Written only where the row has no offset yet. */
  reminderOffsetMin: number | null;
}

/** The converted values of one task, or null when nothing changes. */
export function convertLegacyDates(task: LegacyTaskDates, zone: Zone): ConvertedTaskDates | null {
  const out: ConvertedTaskDates = { ...task, reminderOffsetMin: null };
  let changed = false;

  const due = legacyValue(task.dueDate);
  if (due !== null) {
    const fields = upcastLegacyDue({ dueDate: due, dueTime: null, reminderOffsetMin: null }, zone);
    out.dueDate = fields.dueDate;
    out.dueTime = fields.dueTime;
    out.reminderOffsetMin = fields.reminderOffsetMin;
    changed = true;
  }

  const start = localDateOfLegacy(task.startDate, zone);
  if (start !== null) {
    out.startDate = start;
    changed = true;
  }

  if (typeof task.recurrence === "string") {
    let rule: unknown;
    try {
      rule = JSON.parse(task.recurrence);
    } catch {
      rule = undefined;
    }
    if (rule !== null && typeof rule === "object" && !Array.isArray(rule)) {
      const fields = rule as Record<string, unknown>;
      let ruleChanged = false;
      const until = localDateOfLegacy(fields.until, zone);
      if (until !== null) {
        fields.until = until;
        ruleChanged = true;
      }
      if (!("anchor" in fields) && isLocalDate(out.dueDate)) {
        fields.anchor = out.dueDate;
        ruleChanged = true;
      }
      if (ruleChanged) {
        out.recurrence = JSON.stringify(fields);
        changed = true;
      }
    }
  }
  return changed ? out : null;
}

// Runs before this migration adds the due-time column, so it reads only columns that exist already.
const SELECT_LEGACY = `SELECT id, due_date, start_date, recurrence FROM tasks
WHERE instr(due_date, 'T') > 0 OR instr(start_date, 'T') > 0
   OR (recurrence IS NOT NULL AND CASE WHEN json_valid(recurrence) THEN json_type(recurrence, '$.anchor') IS NULL ELSE 1 END)`;

const UPDATE_DATES = `UPDATE tasks SET due_date = $1, due_time = CASE WHEN $7 = 1 THEN $2 ELSE due_time END,
  start_date = $3, recurrence = $4, reminder_offset_min = COALESCE(reminder_offset_min, $5) WHERE id = $6`;

/**
 * The statements of the conversion: none when nothing changes; otherwise the updates between dropping and
 * re-creating the version trigger, so the conversion records no versions.
 */
export async function legacyDateStatements(executor: SqlExecutor, zone: Zone): Promise<Statement[]> {
  const rows: Row[] = await executor.select(SELECT_LEGACY);
  const updates: Statement[] = [];
  for (const row of rows) {
    const converted = convertLegacyDates(
      {
        id: String(row.id),
        dueDate: row.due_date,
        startDate: row.start_date,
        recurrence: row.recurrence,
      },
      zone,
    );
    if (!converted) continue;
    updates.push({
      sql: UPDATE_DATES,
      params: [
        converted.dueDate,
        converted.dueTime ?? null,
        converted.startDate,
        converted.recurrence,
        converted.reminderOffsetMin,
        row.id,
        converted.dueTime !== undefined,
      ],
    });
  }
  if (updates.length === 0) return [];
  return [{ sql: DROP_VERSION_TRIGGER }, ...updates, { sql: VERSION_TRIGGER }];
}
