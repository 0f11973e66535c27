// One task row of the list page: the drag handle, the done check (or the selection check in select mode), the
// title (opens the editor; inline rename on F2 or "Rename"), the meta items and the row's actions menu.
import { createSignal, For, onCleanup, Show } from "solid-js";
import { dueState } from "../../domain/dates";
import type { TaskRow as Row } from "../../domain/readModel";
import { canWrite } from "../../domain/readModel";
import { Icon } from "../../theme/Icon";
import type { DragEngine } from "../dnd/dragEngine";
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
  /** Opens the task in a window of its own; absent where windows are not offered. */
  onOpenWindow?: () => void;
  /** Copies the task's link; absent while links are not offered. */
  onCopyLink?: () => void;
  /** Starts or stops the device timer on this task ("S"); absent where the timer is not offered. */
  timer?: { running: boolean; toggle(): void };
  /** The page's drag engine; rows without one do not drag. */
  drag?: DragEngine;
}

/** How long a touch rests on a row before its menu opens. */
const LONG_PRESS_MS = 500;
/** How far a resting touch may wander before it counts as a scroll. */
const LONG_PRESS_SLOP_PX = 10;

/** The row's own keys, as the menu's hints show them; null for any other key. */
export function rowKeyAction(event: { key: string; ctrlKey: boolean; metaKey: boolean; altKey: boolean; shiftKey: boolean }):
  | "done" | "up" | "down" | "indent" | "outdent" | "duplicate" | "delete" | "menu" | "timer" | null {
  const { key, ctrlKey, metaKey, altKey, shiftKey } = event;
  const plain = !ctrlKey && !metaKey && !altKey;
  if (plain && !shiftKey && (key === "x" || key === "X")) return "done";
  if (plain && !shiftKey && key === "Delete") return "delete";
  if (plain && !shiftKey && (key === "s" || key === "S")) return "timer";
  if (altKey && !ctrlKey && !metaKey && !shiftKey && key === "ArrowUp") return "up";
  if (altKey && !ctrlKey && !metaKey && !shiftKey && key === "ArrowDown") return "down";
  if (ctrlKey && !altKey && !metaKey && key === "]") return "indent";
  if (ctrlKey && !altKey && !metaKey && key === "[") return "outdent";
  if (ctrlKey && !altKey && !metaKey && !shiftKey && (key === "d" || key === "D")) return "duplicate";
  if ((plain && shiftKey && key === "F10") || (plain && !shiftKey && key === "ContextMenu")) return "menu";
  return null;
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
    const elsewhere: MenuEntry[] = [
      ...(props.onOpenWindow ? [{ kind: "item", id: "openWindow", labelKey: "task.openWindow", run: props.onOpenWindow } as MenuEntry] : []),
      ...(props.onCopyLink ? [{ kind: "item", id: "copyLink", labelKey: "task.copyLink", run: props.onCopyLink } as MenuEntry] : []),
    ];
    if (viewer) return [open, ...elsewhere];
    return [
      open,
      { kind: "item", id: "rename", labelKey: "common.rename", hint: "F2", run: () => setRenaming(true) },
      { kind: "item", id: "done", labelKey: done() ? "task.reopen" : "task.markDone", hint: "X", run: props.onToggleDone },
      ...(props.timer ? [{ kind: "item", id: "timer", labelKey: props.timer.running ? "timer.stop" : "timer.start", hint: "S", run: props.timer.toggle } as MenuEntry] : []),
      { kind: "separator" },
      moveEntry("up", "task.moveUp", "Alt+↑", props.isFirst ? "task.atTop" : undefined),
      moveEntry("down", "task.moveDown", "Alt+↓", props.isLast ? "task.atBottom" : undefined),
      moveEntry("indent", "task.indent", "Ctrl+]", props.isFirst ? "task.atTop" : undefined),
      moveEntry("outdent", "task.outdent", "Ctrl+[", props.depth === 0 ? "task.topLevel" : undefined),
      { kind: "separator" },
      { kind: "item", id: "duplicate", labelKey: "task.duplicate", hint: "Ctrl+D", run: props.onDuplicate },
      ...elsewhere,
      { kind: "separator" },
      { kind: "item", id: "delete", labelKey: "task.delete", hint: "Delete", run: props.onDelete },
    ];
  };

  const dragState = () => props.drag?.state() ?? null;
  const dropHere = () => {
    const state = dragState();
    return state && state.targetId === task().id ? state : null;
  };
  const source = () => ({ id: task().id, title: task().title });
  const canDrag = () => !!props.drag && props.reorderable && writable();

  const actionsButton = (row: HTMLElement) => row.querySelector<HTMLElement>("[data-row-actions]");
  const onRowKey = (event: KeyboardEvent & { currentTarget: HTMLElement }) => {
    if (renaming() || event.defaultPrevented) return;
    const action = rowKeyAction(event);
    if (action === null || (action === "timer" && !props.timer)) return;
    const row = event.currentTarget;
    const moveBlocked = (move: "up" | "down" | "indent" | "outdent") =>
      !props.onMove || !props.reorderable || (move === "up" || move === "indent" ? props.isFirst : move === "down" ? props.isLast : props.depth === 0);
    const editing = action !== "menu";
    if (editing && !writable()) return;
    event.preventDefault();
    event.stopPropagation();
    if (action === "menu") setMenuAnchor(actionsButton(row));
    else if (action === "done") props.onToggleDone();
    else if (action === "duplicate") props.onDuplicate();
    else if (action === "delete") props.onDelete();
    else if (action === "timer") props.timer?.toggle();
    else if (!moveBlocked(action)) props.onMove!(action);
  };

  // A touch that rests on the row opens its menu, unless it moves (a scroll) or lifts first.
  let press: { timer: ReturnType<typeof setTimeout>; x: number; y: number } | null = null;
  const endPress = () => {
    if (press) clearTimeout(press.timer);
    press = null;
  };
  onCleanup(endPress);
  const onPointerDown = (event: PointerEvent & { currentTarget: HTMLElement }) => {
    if (event.pointerType !== "touch") return;
    const row = event.currentTarget;
    endPress();
    press = { x: event.clientX, y: event.clientY, timer: setTimeout(() => ((press = null), setMenuAnchor(actionsButton(row))), LONG_PRESS_MS) };
  };
  const onPointerMove = (event: PointerEvent) => {
    if (press && Math.hypot(event.clientX - press.x, event.clientY - press.y) > LONG_PRESS_SLOP_PX) endPress();
  };

  const commitRename = (value: string) => {
    setRenaming(false);
    const trimmed = value.trim();
    if (trimmed !== "" && trimmed !== task().title) props.onRename(trimmed);
  };

  return (
    <li
      class="task-row"
      classList={{
        "task-row--done": done(),
        "task-row--added": props.justAdded,
        "task-row--selected": props.selected,
        "is-dragging": dragState()?.sourceId === task().id,
        "is-drop-before": !dropHere()?.refusal && dropHere()?.position === "before",
        "is-drop-into": !dropHere()?.refusal && dropHere()?.position === "into",
        "is-drop-after": !dropHere()?.refusal && dropHere()?.position === "after",
        "is-drop-refused": !!dropHere()?.refusal,
      }}
      data-drop-id={task().id}
      data-drop-kind="row"
      style={{ "padding-inline-start": `${props.depth * 24}px` }}
      data-task-id={task().id}
      onKeyDown={onRowKey}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={endPress}
      onPointerCancel={endPress}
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
        disabled={!canDrag()}
        onPointerDown={(event) => canDrag() && props.drag!.pointerDown(event, event.currentTarget, source())}
        onKeyDown={(event) => {
          if (canDrag() && props.drag!.key(event, source())) {
            event.preventDefault();
            event.stopPropagation();
          }
        }}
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
      <Show when={dropHere()?.refusal}>
        {(reason) => (
          <span class="task-row__refusal" role="note" data-drop-refusal>
            {tr().tt(reason())}
          </span>
        )}
      </Show>
      <Show when={menuAnchor()}>
        {(anchor) => <Menu anchor={anchor()} labelKey="task.actions" labelParams={{ title: title() }} entries={entries()} onClose={() => setMenuAnchor(null)} />}
      </Show>
    </li>
  );
}

