// The repeat choice a task's rule reads as: the editor's repeat menu, a row's repeat mark and a template's summary
// name it the same way. Kept apart from the editor so that what shows a row does not load the editor with it.
import type { RecurrenceRule } from "../../domain/recurrence";

export type RepeatPreset = "none" | "daily" | "weekdays" | "weekly" | "monthly" | "yearly" | "custom";

/**
 * The choice that names `rule`: one of the plain presets, or "custom" for any rule they do not name.
 *
 *     presetOf({ freq: "weekly", interval: 1, byWeekday: [1, 2, 3, 4, 5] }, [1, 2, 3, 4, 5]) // "weekdays"
 */
export function presetOf(rule: RecurrenceRule | null, workDays: readonly number[]): RepeatPreset {
  if (!rule) return "none";
  if (rule.interval !== 1 || rule.count !== undefined || rule.until !== undefined || rule.bySetPos !== undefined) return "custom";
  if (rule.freq === "weekly" && rule.byWeekday && [...rule.byWeekday].sort().join() === [...workDays].sort().join()) return "weekdays";
  if (rule.freq === "weekly" && (rule.byWeekday?.length ?? 0) > 1) return "custom";
  return rule.freq as RepeatPreset;
}
