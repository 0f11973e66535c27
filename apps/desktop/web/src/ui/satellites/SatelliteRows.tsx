// Task rows in a satellite window: the done box, the title (opens the task in its window) and the row menu.
import { For, Show } from "solid-js";
import { canWrite, type TaskRow } from "../../domain/readModel";
import type { MessageParams } from "../../i18n/translator";
import { Icon } from "../../theme/Icon";
import { useTranslator } from "../translatorContext";
import { useSatellite } from "./satelliteContext";
import type { SatelliteMenuItem } from "./satelliteMenu";
import { taskMenuItems, type TaskMenuOptions } from "./taskMenu";

export type OpenMenu = (anchor: HTMLElement, labelKey: string, params: MessageParams | undefined, items: readonly SatelliteMenuItem[]) => void;

export interface RowEntry {
  readonly row: TaskRow;
  readonly depth: number;
}

export function SatelliteRows(props: { rows: readonly RowEntry[]; menu: Omit<TaskMenuOptions, "rename">; openMenu: OpenMenu; statusCommand: string; onOpen?: (taskId: string) => void }) {
  const ctx = useSatellite();
  const tr = useTranslator();
  const toggle = async (row: TaskRow) => {
    const outcome = await ctx.data.run(props.statusCommand, { taskId: row.task.id, status: row.task.status === "done" ? "todo" : "done" });
    if (!outcome.ok) ctx.feedback.genericError("window");
  };
  return (
    <ul class="sat-rows" role="list">
      <For each={props.rows}>
        {(entry) => {
          let more!: HTMLButtonElement;
          const task = () => entry.row.task;
          return (
            <li class="sat-row" data-task-id={task().id} data-done={task().status === "done" ? "true" : undefined} style={{ "padding-inline-start": `${entry.depth * 16}px` }}>
              <input type="checkbox" class="checkbox" checked={task().status === "done"} disabled={!canWrite(entry.row.access)} aria-label={tr().tt("task.toggleDone", { title: tr().U(task().title) })} onChange={() => void toggle(entry.row)} />
              <button type="button" class="sat-row__title" onClick={() => (props.onOpen ? props.onOpen(task().id) : ctx.data.openTaskWindow?.(task().id))}>
                <bdi dir="auto" class="u">
                  {task().title}
                </bdi>
              </button>
              <Show when={task().dueDate}>
                <span class="sat-row__due">{tr().fmt.rel(task().dueDate!)}</span>
              </Show>
              <button
                ref={more}
                type="button"
                class="icon-button"
                data-action="row-menu"
                aria-haspopup="menu"
                aria-label={tr().tt("task.actions", { title: tr().U(task().title) })}
                onClick={() => props.openMenu(more, "task.actions", { title: tr().U(task().title) }, taskMenuItems(ctx, tr(), entry.row, props.menu))}
              >
                <Icon name="act.more" size="sm" />
              </button>
            </li>
          );
        }}
      </For>
    </ul>
  );
}

/** The open sub-tree under a task, depth first, in sibling order. */
export function subTree(rows: readonly TaskRow[], rootId: string): RowEntry[] {
  const children = new Map<string, TaskRow[]>();
  for (const row of rows) {
    const parent = row.task.parentId;
    if (parent === null || row.task.deletedAt !== null) continue;
    children.set(parent, [...(children.get(parent) ?? []), row]);
  }
  const out: RowEntry[] = [];
  const walk = (id: string, depth: number) => {
    const list = (children.get(id) ?? []).sort((a, b) => a.task.order - b.task.order || (a.task.id < b.task.id ? -1 : 1));
    for (const row of list) {
      out.push({ row, depth });
      walk(row.task.id, depth + 1);
    }
  };
  walk(rootId, 0);
  return out;
}
