// The row menu of a task in a satellite window, in its fixed order: open in a window, the timer, rename, move
// to a list, the four moves, duplicate, then delete (confirmed first).
import type { Translator } from "../../i18n/translator";
import type { TaskRow } from "../../domain/readModel";
import { canWrite } from "../../domain/readModel";
import type { SatelliteContext } from "./satelliteContext";
import type { SatelliteMenuItem } from "./satelliteMenu";

export interface TaskMenuOptions {
  /** The list whose order the moves change; none leaves the moves out. */
  readonly listId: string | null;
  /** The command family of the moves ("sticky" in a sticky note, "sub" elsewhere). */
  readonly family: "sticky" | "sub";
  readonly rename?: () => void;
}

const ok = (result: { ok: boolean }) => result.ok;

export function taskMenuItems(ctx: SatelliteContext, tr: Translator, row: TaskRow, options: TaskMenuOptions): SatelliteMenuItem[] {
  const task = row.task;
  const writable = canWrite(row.access);
  const run = async (name: string, input: unknown) => ok(await ctx.data.run(name, input));
  const timing = ctx.timer.view().taskId === task.id && ctx.timer.view().phase !== "idle";
  const model = ctx.data.model();
  const targets = model.lists.filter((entry) => !entry.hidden && entry.lock === "none" && entry.list.id !== task.listId);
  const move = (variant: "up" | "down" | "indent" | "outdent") => () =>
    variant === "up" || variant === "down"
      ? run(`${options.family}.reorder`, { taskId: task.id, listId: options.listId, direction: variant })
      : run(`${options.family}.${variant}`, { taskId: task.id, listId: options.listId });
  const items: SatelliteMenuItem[] = [
    { kind: "item", id: "open-window", labelKey: "task.openWindow", run: () => ctx.data.openTaskWindow?.(task.id) },
    timing
      ? { kind: "item", id: "timer", labelKey: "sat.stopTimer", run: () => ctx.timer.stop() }
      : { kind: "item", id: "timer", labelKey: "sat.startTimer", disabled: !writable, run: () => ctx.timer.start(task.id) },
  ];
  if (options.rename) items.push({ kind: "item", id: "rename", labelKey: "common.rename", disabled: !writable, run: options.rename });
  items.push({
    kind: "submenu",
    id: "move-to",
    labelKey: "sat.moveTo",
    entries: targets.map((entry) => ({ kind: "item" as const, id: entry.list.id, labelKey: "sat.listName", params: { name: tr.U(entry.list.title) }, run: () => run("task.move", { taskIds: [task.id], toListId: entry.list.id }) })),
  });
  if (options.listId !== null) {
    items.push(
      { kind: "item", id: "up", labelKey: "task.moveUp", disabled: !writable, run: move("up") },
      { kind: "item", id: "down", labelKey: "task.moveDown", disabled: !writable, run: move("down") },
      { kind: "item", id: "indent", labelKey: "task.indent", disabled: !writable, run: move("indent") },
      { kind: "item", id: "outdent", labelKey: "task.outdent", disabled: !writable, run: move("outdent") },
    );
  }
  items.push(
    { kind: "item", id: "duplicate", labelKey: "task.duplicate", disabled: !writable, run: () => run("task.duplicate", { taskId: task.id, title: tr.tt("task.copySuffix", { title: task.title }) }) },
    { kind: "separator" },
    {
      kind: "item",
      id: "delete",
      labelKey: "task.delete",
      danger: true,
      disabled: !writable,
      confirm: { titleKey: "sat.deleteTitle", params: { title: tr.U(task.title) }, confirmKey: "task.delete" },
      run: () => run("task.delete", { taskIds: [task.id] }),
    },
  );
  return items;
}
