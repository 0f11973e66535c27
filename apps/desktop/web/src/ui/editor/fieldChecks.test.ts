import { describe, expect, it } from "vitest";
import { task } from "../../domain/testing/fixtures";
import { checkField } from "./fieldChecks";

describe("the editor's checks before a write", () => {
  const due = task({ id: "t1", listId: "L1", dueDate: "2026-03-10" });
  const undated = task({ id: "t2", listId: "L1" });
  it.each([
    ["effort 3", due, "effort", "3", { ok: true, value: 3 }],
    ["effort in Arabic-Indic digits", due, "effort", "١٢", { ok: true, value: 12 }],
    ["effort 0", due, "effort", "0", { ok: false, key: "editor.effortInvalid" }],
    ["effort 1.5", due, "effort", "1.5", { ok: false, key: "editor.effortInvalid" }],
    ["effort text", due, "effort", "lots", { ok: false, key: "editor.effortInvalid" }],
    ["an estimate of 1h 30m", due, "estimateSeconds", "1h 30m", { ok: true, value: 5400 }],
    ["an estimate of one and a half Arabic hours", due, "estimateSeconds", "1.5 ساعة", { ok: true, value: 5400 }],
    ["a cleared estimate", due, "estimateSeconds", "", { ok: true, value: null }],
    ["an estimate of nonsense", due, "estimateSeconds", "soon", { ok: false, key: "editor.estimateInvalid" }],
    ["a start after the due date", due, "startDate", "2026-03-11", { ok: false, key: "editor.startAfterDue" }],
    ["a start on the due date", due, "startDate", "2026-03-10", { ok: true, value: "2026-03-10" }],
    ["a due date before the start", task({ id: "t3", listId: "L1", startDate: "2026-03-10" }), "dueDate", "2026-03-09", { ok: false, key: "editor.startAfterDue" }],
    ["a repeat without a due date", undated, "recurrence", { freq: "daily", interval: 1 }, { ok: false, key: "editor.repeatNeedsDue" }],
    ["a repeat with a due date", due, "recurrence", { freq: "daily", interval: 1 }, { ok: true }],
    ["notes over the limit", due, "notes", "x".repeat(20_001), { ok: false, key: "editor.notesTooLong" }],
  ] as const)("%s", (_name, subject, field, value, expected) => {
    expect(checkField(subject, field, value)).toMatchObject(expected);
  });
});
