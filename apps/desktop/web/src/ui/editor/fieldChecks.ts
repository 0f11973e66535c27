// What the editor checks before it writes a field: a message key (with its parameters) for a value the store
// would refuse, or the value to write. Nothing that fails a check is written.
import { kNumber } from "../../config/k";
import { checkDateRules } from "../../domain/dates";
import type { Task } from "../../domain/model";
import { parseDuration } from "../../domain/duration";
import { parseDigits } from "../../i18n/numbers";

export type Checked = { ok: true; value: unknown } | { ok: false; key: string; params?: Record<string, string | number> };

const DATE_MESSAGES: Readonly<Record<string, string>> = {
  "date.startAfterDue": "editor.startAfterDue",
  "date.repeatWithoutDue": "editor.repeatNeedsDue",
};

/**
 * Checks the value typed or chosen for a field of `task`.
 *
 *     checkField(task, "effort", "0");     // { ok: false, key: "editor.effortInvalid", params: { min: 1 } }
 *     checkField(task, "estimate", "1h");  // { ok: true, value: 3600 }
 */
export function checkField(task: Task, field: string, value: unknown): Checked {
  if (field === "effort") {
    const text = parseDigits(String(value ?? "")).trim();
    const n = Number(text);
    if (!/^\d+$/.test(text) || !Number.isSafeInteger(n) || n < 1) return { ok: false, key: "editor.effortInvalid", params: { min: 1 } };
    return { ok: true, value: n };
  }
  if (field === "estimateSeconds") {
    const text = String(value ?? "").trim();
    if (text === "") return { ok: true, value: null };
    const seconds = parseDuration(text);
    if (seconds === null || seconds < 0) return { ok: false, key: "editor.estimateInvalid", params: { a: "1h 30m", b: "45m" } };
    return { ok: true, value: Math.round(seconds) };
  }
  if (field === "startDate" || field === "dueDate" || field === "recurrence") {
    const merged = { ...task, [field]: value } as Task;
    if (field === "dueDate" && value === null) Object.assign(merged, { dueTime: null, reminderOffsetMin: null, recurrence: null });
    const verdict = checkDateRules(merged);
    if (!verdict.ok) {
      const known = verdict.violations.find((violation) => DATE_MESSAGES[violation.code]);
      if (known) return { ok: false, key: DATE_MESSAGES[known.code]! };
    }
    return { ok: true, value };
  }
  if (field === "notes" && typeof value === "string" && value.length > kNumber("taskNotesMaxChars") && value.length >= (task.notes ?? "").length)
    return { ok: false, key: "editor.notesTooLong", params: { max: kNumber("taskNotesMaxChars") } };
  return { ok: true, value };
}
