import { describe, expect, it } from "vitest";
import { createDraftFields } from "./draftFields";

describe("draft fields across a switch", () => {
  it("hand their texts to the switch and get them back, once, in the field of the same surface and key", () => {
    const before = createDraftFields([]);
    const texts = { quick: "Buy bread", notes: " " };
    before.register({ surface: "quickAdd", key: "list_1", text: () => texts.quick, restore: () => undefined });
    const gone = before.register({ surface: "notes", key: "task_1", text: () => texts.notes, restore: () => undefined });
    before.register({ surface: "comment", key: "task_2", text: () => "later", restore: () => undefined });
    gone();
    expect(before.drafts()).toEqual([
      { surface: "quickAdd", key: "list_1", text: "Buy bread" },
      { surface: "comment", key: "task_2", text: "later" },
    ]);
    const after = createDraftFields(before.drafts());
    const restored: string[] = [];
    after.register({ surface: "quickAdd", key: "list_2", text: () => "", restore: (t) => restored.push(`list_2 ${t}`) });
    after.register({ surface: "quickAdd", key: "list_1", text: () => "", restore: (t) => restored.push(`list_1 ${t}`) });
    after.register({ surface: "quickAdd", key: "list_1", text: () => "", restore: (t) => restored.push(`again ${t}`) });
    expect(restored).toEqual(["list_1 Buy bread"]);
  });
});
