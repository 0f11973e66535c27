import { describe, expect, it } from "vitest";
import { changedKeys, LayeredMap } from "../domain/layeredMap";
import type { ReadModel, TaskRow } from "../domain/readModel";
import { changesAfterPaint, reminderTaskMaps, reminderTasksOf } from "./mount";

function row(id: string, fields: Partial<TaskRow["task"]> = {}, visibility: TaskRow["visibility"] = "visible"): TaskRow {
  const task = { id, title: id, status: "todo", dueDate: "2026-05-04", dueTime: null, reminderOffsetMin: null, deletedAt: null, updatedAt: "2026-05-01T00:00:00.000Z", ...fields };
  return { task, rootId: id, access: "owner", visibility, listIds: [] } as unknown as TaskRow;
}

const modelOf = (rows: ReadonlyMap<string, TaskRow>) => ({ access: { rows } }) as unknown as ReadModel;

describe("the planner's task projections kept from one read model to the next", () => {
  it("projects again only the rows that changed, and answers as a projection of every row", () => {
    const rows = new Map(["a", "b", "c", "d"].map((id) => [id, row(id)]));
    const steps: [string, ReadonlyMap<string, TaskRow>][] = [
      ["one row replaced", LayeredMap.over(rows, new Map([["b", row("b", { status: "done" })]]))],
      ["another on top", LayeredMap.over(LayeredMap.over(rows, new Map([["b", row("b", { status: "done" })]])), new Map([["c", row("c", {}, "deleted")]]))],
      ["one row removed", LayeredMap.over(rows, new Map(), new Set(["d"]))],
    ];
    for (const [name, next] of steps) {
      const fresh = reminderTaskMaps();
      const first = fresh.of(modelOf(rows));
      const views = fresh.of(modelOf(next));
      expect([...views.values()], name).toEqual(reminderTasksOf(modelOf(next)));
      // The map is made from the last one, so that the planner reads which tasks changed.
      expect(changedKeys(first, views), name).not.toBeNull();
      for (const [id, view] of views) if (next.get(id) === rows.get(id)) expect(view, `${name}: ${id}`).toBe(first.get(id));
    }
    // A model whose rows were built afresh is projected in full.
    const maps = reminderTaskMaps();
    maps.of(modelOf(steps[0]![1]));
    expect([...maps.of(modelOf(new Map(rows))).values()]).toEqual(reminderTasksOf(modelOf(rows)));
  });

  it("projects every row in steps when asked to, and then answers that map without projecting again", async () => {
    const rows = new Map(["a", "b", "c", "d", "e"].map((id) => [id, row(id)]));
    const next = LayeredMap.over(rows, new Map([["c", row("c", { status: "done" })]]));
    const maps = reminderTaskMaps();
    let pauses = 0;
    await maps.prepare(modelOf(rows), 2, async () => void pauses++);
    const prepared = maps.of(modelOf(rows));
    expect([[...prepared.values()], pauses]).toEqual([reminderTasksOf(modelOf(rows)), 2]);
    // A model made from the last one by layers is projected by `of` alone: nothing to prepare.
    await maps.prepare(modelOf(next), 2, async () => void pauses++);
    expect([changedKeys(prepared, maps.of(modelOf(next))), pauses]).toEqual([new Set(["c"]), 2]);
  });
});

describe("changes heard once the frame that shows them is painted", () => {
  function setup(afterPaint?: (run: () => void) => void) {
    const listeners = new Set<() => void>();
    const subscribe = (listener: () => void) => (listeners.add(listener), () => void listeners.delete(listener));
    let heard = 0;
    const stop = changesAfterPaint(subscribe, afterPaint)(() => heard++);
    return { change: () => listeners.forEach((listener) => listener()), heard: () => heard, stop };
  }

  it("calls back once after the paint for every change before it, again for a change after it, and never once stopped", () => {
    const paints: (() => void)[] = [];
    const paint = () => paints.splice(0).forEach((run) => run());
    const page = setup((run) => paints.push(run));
    page.change();
    page.change();
    expect(page.heard()).toBe(0);
    paint();
    expect(page.heard()).toBe(1);
    page.change();
    paint();
    expect(page.heard()).toBe(2);
    page.change();
    page.stop();
    paint();
    expect(page.heard()).toBe(2);
  });

  it("calls back at each change where nothing paints", () => {
    const page = setup();
    page.change();
    page.change();
    expect(page.heard()).toBe(2);
  });
});
