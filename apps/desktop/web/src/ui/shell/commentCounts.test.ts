import { describe, expect, it } from "vitest";
import type { Id, Task } from "../../domain/model";
import { buildReadModel, updateReadModel, type ReadModel, type ReadModelRows } from "../../domain/readModel";
import { projectListRows, task } from "../../domain/testing/fixtures";
import { commentCounts } from "./commentCounts";

const session = { hasPin: false, unlocked: false };

describe("comment counts", () => {
  it("answers what a fresh read of the store gives after every change, and reads nothing for a change of task fields", () => {
    // The store: tasks, and live comments per task id; the counts are those of live tasks, as the store's query.
    let rows: ReadModelRows = projectListRows([
      task({ id: "a", listId: "list_a" }),
      task({ id: "b", listId: "list_a" }),
      task({ id: "c", listId: "list_b" }),
    ]);
    let comments = new Map<Id, number>([["a", 2], ["b", 1]]);
    const fresh = () => {
      const live = new Set(rows.tasks.filter((t) => t.deletedAt === null).map((t) => t.id));
      return new Map([...comments].filter(([id, n]) => live.has(id) && n > 0));
    };
    let reads = 0;
    const counts = commentCounts(async () => {
      reads++;
      return fresh();
    });
    let model: ReadModel = buildReadModel(rows, session);
    // A write as the window sees it: the rows change, the model follows (in place where it can), the words are told.
    const write = (fields: [Id, Partial<Task>][], words: string[], commentsAfter?: Map<Id, number>) => {
      const before = rows;
      rows = { ...rows, tasks: rows.tasks.map((t) => ({ ...t, ...(fields.find(([id]) => id === t.id)?.[1] ?? {}) })) };
      if (fields.length === 0) rows = { ...rows, tasks: before.tasks };
      if (commentsAfter) comments = commentsAfter;
      counts.dataChanged(words);
      const next = updateReadModel(model, before, rows, session) ?? buildReadModel(rows, session);
      // A change beside the rows hands out a new model over the same rows.
      const shown = next === model ? { ...model } : next;
      counts.modelChanged(model, shown);
      model = shown;
    };
    const steps: { name: string; run: () => void; reads: boolean }[] = [
      { name: "the first read", run: () => undefined, reads: true },
      { name: "a completion", run: () => write([["a", { status: "done" }]], ["task", "event"]), reads: false },
      { name: "a title edit", run: () => write([["b", { title: "Renamed" }]], ["task", "event"]), reads: false },
      { name: "a comment added", run: () => write([], ["comment", "event"], new Map([["a", 2], ["b", 1], ["c", 1]])), reads: true },
      { name: "a task deleted", run: () => write([["a", { deletedAt: "2025-03-09T00:00:00.000Z" }]], ["task", "event"]), reads: true },
      { name: "a task brought back", run: () => write([["a", { deletedAt: null }]], ["task", "event"]), reads: true },
      { name: "a reopening", run: () => write([["a", { status: "todo" }]], ["task"]), reads: false },
      { name: "a comment removed with a field change", run: () => write([["c", { status: "done" }]], ["task", "comment"], new Map([["a", 2], ["b", 1]])), reads: true },
      { name: "a restore", run: () => write([], ["restore"], new Map([["b", 4]])), reads: true },
    ];
    return steps.reduce(
      (done, step) =>
        done.then(async () => {
          const before = reads;
          step.run();
          const answer = await counts.read();
          expect([step.name, answer]).toEqual([step.name, fresh()]);
          expect([step.name, reads > before]).toEqual([step.name, step.reads]);
        }),
      Promise.resolve(),
    );
  });

  it("reads again after a failed read", async () => {
    let fail = true;
    const counts = commentCounts(async () => {
      if (fail) throw new Error("busy");
      return new Map([["a", 1]]);
    });
    await expect(counts.read()).rejects.toThrow("busy");
    fail = false;
    expect(await counts.read()).toEqual(new Map([["a", 1]]));
  });
});
