import { describe, expect, it } from "vitest";
import { task } from "../../domain/testing/fixtures";
import { excludedFields, includedFields, type SubtreeCounts } from "./saveSummary";

const nothing: SubtreeCounts = { timeSeconds: 0, comments: 0, attachments: 0, dependencies: 0, memberships: 0 };
const keys = (fields: ReturnType<typeof includedFields>) => fields.map((f) => (f.key === "repetition" ? `repetition(${f.repeat})` : f.key));

describe("what the save dialog lists", () => {
  it.each([
    ["a bare task keeps its title only", {}, 0, ["title"]],
    ["blank notes are not notes", { notes: "  " }, 0, ["title"]],
    [
      "every kept field, in the dialog's order",
      {
        notes: "n",
        tags: [{ id: "tag_1", name: "home", color: null }],
        urgency: "high",
        effort: 2,
        estimateSeconds: 600,
        recurrence: { freq: "daily", interval: 1 },
        dueDate: "2025-03-12",
        dueTime: "09:00",
        reminderOffsetMin: 15,
        autoComplete: false,
      },
      2,
      ["title", "notes", "subtasks", "tags", "importance", "urgency", "effort", "estimate", "repetition(daily)", "reminder", "dates", "completion"],
    ],
    ["a start date alone is dates", { startDate: "2025-03-01" }, 0, ["title", "dates"]],
    ["a reminder without a due date is not kept", { reminderOffsetMin: 15 }, 0, ["title"]],
  ] as const)("%s", (_name, fields, children, expected) => {
    expect(keys(includedFields(task({ effort: 0, ...fields } as never), children, (rule) => rule.freq))).toEqual(expected);
  });

  it.each([
    ["comments but no dates", [{ status: "todo" }], { ...nothing, comments: 2 }, ["comments"]],
    ["everything, in order", [{ status: "todo" }, { status: "done" }], { timeSeconds: 60, comments: 1, attachments: 1, dependencies: 1, memberships: 1 }, ["status", "time", "comments", "attachments", "lists", "dependencies"]],
    ["counts that could not be read are left out", [{ status: "todo" }], { timeSeconds: null, comments: null, attachments: null, dependencies: null, memberships: 0 }, []],
  ] as const)("not included: %s", (_name, tree, counts, expected) => {
    expect(excludedFields(tree, counts)).toEqual(expected);
  });
});
