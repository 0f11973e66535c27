// One task row of the list page: the drag handle, the done check (or the selection check in select mode), the
// title (opens the editor; inline rename on F2 or "Rename"), the meta items and the row's actions menu.
import { createSignal, For, Show } from "solid-js";
import { dueState } from "../../domain/dates";
import type { TaskRow as Row } from "../../domain/readModel";
import { canWrite } from "../../domain/readModel";
import { Icon } from "../../theme/Icon";
import { Menu, type MenuEntry } from "../layers/Menu";
import { useTranslator } from "../translatorContext";

export interface TaskRowProps {
  row: Row;
  depth: number;
  /** List names shown on "All lists". */
  listNames: readonly string[] | null;
  reorderable: boolean;
  isFirst: boolean;
  isLast: boolean;
  justAdded: boolean;
  selectMode: boolean;
  selected: boolean;
  now: number;
  onOpen(): void;
  onToggleDone(): void;
  onRename(title: string): void;
  onDelete(): void;
  onDuplicate(): void;
  /** Moves the row in its list; none on "All lists", where no one list's order is shown. */
  onMove?: (move: "up" | "down" | "indent" | "outdent") => void;
  onSelect(range: boolean): void;
}

export function TaskRow(props: TaskRowProps) {
  const tr = useTranslator();
  const [menuAnchor, setMenuAnchor] = createSignal<HTMLElement | null>(null);
  const [renaming, setRenaming] = createSignal(false);
  const task = () => props.row.task;
  const title = () => tr().U(task().title);
  const writable = () => canWrite(props.row.access);
  const done = () => task().status === "done";

  const dueText = () => {
    const t = task();
    if (!t.dueDate) return null;
    const date = tr().fmt.rel(t.dueDate);
    const withTime = t.dueTime ? tr().tt("task.dueAt", { date, time: tr().fmt.time(t.dueTime) }) : date;
    return dueState(t, props.now) === "overdue" ? tr().tt("task.overdueAt", { date: withTime }) : withTime;
  };

  const sortedOff = "dnd.sorted";
  const moveEntry = (move: "up" | "down" | "indent" | "outdent", labelKey: string, hint: string, blocked: string | undefined): MenuEntry => {
    const reason = !props.reorderable || !props.onMove ? sortedOff : blocked;
    return { kind: "item", id: move, labelKey, hint, disabled: reason !== undefined, ...(reason ? { disabledKey: reason } : {}), run: () => props.onMove?.(move) };
  };
  const entries = (): MenuEntry[] => {
    const viewer = !writable();
    const open: MenuEntry = { kind: "item", id: "open", labelKey: "common.open", hint: "Enter", run: props.onOpen };
    if (viewer) return [open];
    return [
      open,
      { kind: "item", id: "rename", labelKey: "common.rename", hint: "F2", run: () => setRenaming(true) },
      { kind: "item", id: "done", labelKey: done() ? "task.reopen" : "task.markDone", hint: "X", run: props.onToggleDone },
      { kind: "separator" },
      moveEntry("up", "task.moveUp", "Alt+↑", props.isFirst ? "task.atTop" : undefined),
      moveEntry("down", "task.moveDown", "Alt+↓", props.isLast ? "task.atBottom" : undefined),
      moveEntry("indent", "task.indent", "Ctrl+]", props.isFirst ? "task.atTop" : undefined),
      moveEntry("outdent", "task.outdent", "Ctrl+[", props.depth === 0 ? "task.topLevel" : undefined),
      { kind: "separator" },
      { kind: "item", id: "duplicate", labelKey: "task.duplicate", hint: "Ctrl+D", run: props.onDuplicate },
      { kind: "separator" },
      { kind: "item", id: "delete", labelKey: "task.delete", hint: "Delete", run: props.onDelete },
    ];
  };

  const commitRename = (value: string) => {
    setRenaming(false);
    const trimmed = value.trim();
    if (trimmed !== "" && trimmed !== task().title) props.onRename(trimmed);
  };

  return (
    <li
      class="task-row"
      classList={{ "task-row--done": done(), "task-row--added": props.justAdded, "task-row--selected": props.selected }}
      style={{ "padding-inline-start": `${props.depth * 24}px` }}
      data-task-id={task().id}
      onContextMenu={(event) => {
        event.preventDefault();
        setMenuAnchor(event.currentTarget.querySelector<HTMLElement>("[data-row-actions]"));
      }}
    >
      <button
        type="button"
        class="icon-button task-row__handle"
        aria-label={tr().tt("dnd.handle", { title: title() })}
        title={tr().tt(props.reorderable ? "dnd.handleTip" : "dnd.sorted")}
        disabled={!props.reorderable || !writable()}
      >
        <Icon name="act.drag" size="sm" />
      </button>
      <Show
        when={props.selectMode}
        fallback={
          <input
            type="checkbox"
            class="check task-row__check"
            checked={done()}
            disabled={!writable()}
            aria-label={tr().tt("task.toggleDone", { title: title() })}
            onChange={(event) => {
              event.currentTarget.checked = done();
              props.onToggleDone();
            }}
          />
        }
      >
        <input
          type="checkbox"
          class="check task-row__select"
          checked={props.selected}
          aria-label={tr().tt("bulk.selectTask", { title: title() })}
          onClick={(event) => props.onSelect(event.shiftKey)}
        />
      </Show>
      <Show
        when={renaming()}
        fallback={
          <button
            type="button"
            class="task-row__title"
            data-task-title
            onClick={props.onOpen}
            onKeyDown={(event) => {
              if (event.key === "F2" && writable()) {
                event.preventDefault();
                setRenaming(true);
              }
            }}
          >
            <bdi dir="auto">{task().title}</bdi>
          </button>
        }
      >
        <input
          ref={(el) => queueMicrotask(() => (el.focus(), el.select()))}
          class="input task-row__rename"
          value={task().title}
          aria-label={tr().tt("task.renameLabel", { title: title() })}
          onKeyDown={(event) => {
            if (event.key === "Enter") commitRename(event.currentTarget.value);
            else if (event.key === "Escape") {
              event.stopPropagation();
              setRenaming(false);
            }
          }}
          onBlur={(event) => renaming() && commitRename(event.currentTarget.value)}
        />
      </Show>
      <span class="task-row__meta">
        <Show when={dueText()}>
          {(text) => (
            <span class="meta meta--due" classList={{ "meta--overdue": dueState(task(), props.now) === "overdue" }} data-meta="due">
              {text()}
            </span>
          )}
        </Show>
        <Show when={props.listNames && props.listNames.length > 0}>
          <For each={props.listNames!.slice(0, 2)}>
            {(name) => (
              <bdi dir="auto" class="meta meta--list" data-meta="list">
                {name}
              </bdi>
            )}
          </For>
        </Show>
        <For each={task().tags.slice(0, 2)}>
          {(tag) => (
            <bdi dir="auto" class="meta meta--tag">
              #{tag.name}
            </bdi>
          )}
        </For>
        <Show when={task().tags.length > 2}>
          <span class="meta" title={task().tags.slice(2).map((tag) => tag.name).join(", ")}>
            +{tr().fmt.num(task().tags.length - 2)}
          </span>
        </Show>
        <Show when={task().effort !== 0 && task().effort !== 1}>
          <span class="meta">{tr().tt("pts", { n: task().effort })}</span>
        </Show>
        <Show when={props.justAdded}>
          <span class="meta meta--added">{tr().tt("task.justAdded")}</span>
        </Show>
      </span>
      <button
        type="button"
        class="icon-button task-row__actions"
        data-row-actions
        aria-haspopup="menu"
        aria-label={tr().tt("task.actions", { title: title() })}
        onClick={(event) => setMenuAnchor(event.currentTarget)}
      >
        <Icon name="act.more" size="sm" />
      </button>
      <Show when={menuAnchor()}>
        {(anchor) => <Menu anchor={anchor()} labelKey="task.actions" labelParams={{ title: title() }} entries={entries()} onClose={() => setMenuAnchor(null)} />}
      </Show>
    </li>
  );
}

