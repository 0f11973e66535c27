// One task row of the list page: the drag handle, the done check (or the selection check in select mode), the
// title (opens the editor; inline rename on F2 or "Rename"), the meta items and the row's actions menu. A row
// with sub-tasks has a toggle that shows or hides them.
import { keyMatches, type KeyPress } from "../keyboard/keys";
import { keysOf } from "../keyboard/shortcuts";
import { createEffect, createMemo, createRenderEffect, createSignal, For, getOwner, mapArray, onCleanup, runWithOwner, Show, type JSX } from "solid-js";
import { insert } from "solid-js/web";
import { dueState, localDateOf, workingDays } from "../../domain/dates";
import { missedOccurrences } from "../../domain/recurrence";
import { presetOf } from "../editor/repeatPreset";
import { tipProps } from "../layers/Tooltip";
import type { Role, TaskRow as Row } from "../../domain/readModel";
import { canWrite } from "../../domain/readModel";
import { Icon } from "../../theme/Icon";
import { DotsIcon } from "../../theme/DotsIcon";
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
  /** Opens the task as a sticky note on the desktop. */
  onStick?: () => void;
  onOpenWindow?: () => void;
  /** Copies the task's link; absent while links are not offered. */
  onCopyLink?: () => void;
  /** Starts or stops the device timer on this task ("S"); absent where the timer is not offered. */
  timer?: { running: boolean; toggle(): void; /** The running clock's whole minutes. */ minutes?: number };
  /** The page's drag engine; rows without one do not drag. */
  drag?: DragEngine;
  /** Whether the task has sub-tasks shown under it, and whether they are hidden; no toggle without `onToggleCollapse`. */
  hasChildren?: boolean;
  collapsed?: boolean;
  onToggleCollapse?: () => void;
  /** The parent's title where the row stands without its parent; `smart` reads "Sub-task of". */
  parent?: { title: string; smart: boolean } | null;
  /** Done and total of the direct sub-tasks. */
  progress?: { done: number; total: number } | null;
  /** In select mode, a parent whose sub-tree is partly picked. */
  mixed?: boolean;
  /** Compact density: one list name instead of two. */
  compact?: boolean;
  /** Opens the Move dialog and the lists picker; absent where the row offers neither. */
  onMoveTo?: () => void;
  /** "Save as template…"; absent where templates are not stored. */
  onSaveAsTemplate?: () => void;
  onAddToLists?: () => void;
  /** Says why a key's move was refused (a catalogue key); absent where nothing is said. */
  onRefused?: (key: string) => void;
  /** This user's role in the share the task's lists are in; null or absent when none is shared. */
  shared?: Role | null;
  /** How many comments the task has; none shown at 0 or when absent. */
  comments?: number;
  /** The view's own entries of the menu ("Move to column", "Set priority…"), after the moves; an editor's only. */
  viewEntries?: () => MenuEntry[];
}

/** How long a touch rests on a row before its menu opens. */
const LONG_PRESS_MS = 500;
/** How far a resting touch may wander before it counts as a scroll. */
const LONG_PRESS_SLOP_PX = 10;

/** The row's own keys from the shortcut table, by binding id. */
const ROW_ACTIONS: readonly [binding: string, action: RowKeyAction][] = [
  ["done", "done"],
  ["delete", "delete"],
  ["timer", "timer"],
  ["moveUp", "up"],
  ["moveDown", "down"],
  ["indent", "indent"],
  ["outdent", "outdent"],
  ["duplicate", "duplicate"],
  ["moveTo", "moveTo"],
  ["menu", "menu"],
];

/** The meta items a row may show, in the order they stand. */
type MetaKind = "due" | "parent" | "repeat" | "missed" | "lists" | "share" | "listNames" | "progress" | "tags" | "moreTags" | "effort" | "comments" | "added" | "timer";

export type RowKeyAction = "done" | "up" | "down" | "indent" | "outdent" | "duplicate" | "delete" | "menu" | "timer" | "moveTo";

/**
 * The row's own keys, as the menu's hints show them; null for any other key. Letters match by key position, so
 * X marks a task done with the Arabic layout too.
 */
export function rowKeyAction(event: KeyPress): RowKeyAction | null {
  for (const [binding, action] of ROW_ACTIONS) if (keysOf(binding).some((keys) => keyMatches(keys, event))) return action;
  return null;
}

export function TaskRow(props: TaskRowProps) {
  const tr = useTranslator();
  const [menuAnchor, setMenuAnchor] = createSignal<HTMLElement | null>(null);
  const [renaming, setRenaming] = createSignal(false);
  const task = () => props.row.task;
  /** A row stands for one task for its whole life: the lists key their rows by the task's id. */
  const id = task().id;
  const title = () => tr().U(task().title);
  const writable = () => canWrite(props.row.access);
  const done = () => task().status === "done";

  /** The due date's text and its overdue mark, from one reading of the due state (each reading looks up the zone). */
  const dueParts = () => {
    const t = task();
    if (!t.dueDate) return { text: "", overdue: false };
    const date = tr().fmt.rel(t.dueDate);
    const withTime = t.dueTime ? tr().tt("task.dueAt", { date, time: tr().fmt.time(t.dueTime) }) : date;
    const overdue = dueState(t, props.now) === "overdue";
    return { text: overdue ? tr().tt("task.overdueAt", { date: withTime }) : withTime, overdue };
  };

  const today = () => localDateOf(props.now);
  const missed = () => (task().recurrence ? missedOccurrences(task(), today()) : 0);
  /** The repeat's short text, with the rule's whole text as its tip. */
  const repeatText = () => {
    const rule = task().recurrence;
    if (!rule) return null;
    const preset = presetOf(rule, workingDays(tr().week));
    const short = preset === "custom" ? tr().tt("editor.repeat") : tr().tt(`rep.${preset}`, { range: tr().fmt.workWeekRange(), date: task().dueDate ? tr().fmt.date(task().dueDate!, "short") : "" });
    return { short, full: short };
  };
  /** The meta items that the row shows, in their order: most rows show one or none, and a row sets up only those it
   * shows. A due date always has a text. */
  const metaKinds = createMemo(
    (): readonly MetaKind[] => {
      const t = task();
      const kinds: MetaKind[] = [];
      if (t.dueDate) kinds.push("due");
      if (props.parent) kinds.push("parent");
      if (t.recurrence) kinds.push("repeat");
      if (t.recurrence && missed() > 0) kinds.push("missed");
      if (props.listNames === null && props.depth === 0 && props.row.listIds.length > 1) kinds.push("lists");
      if (props.depth === 0 && props.shared) kinds.push("share");
      if (props.listNames && props.listNames.length > 0) kinds.push("listNames");
      if (props.progress && props.progress.total > 0) kinds.push("progress");
      if (t.tags.length > 0) kinds.push("tags");
      if (t.tags.length > 2) kinds.push("moreTags");
      if (t.effort !== 0 && t.effort !== 1) kinds.push("effort");
      if ((props.comments ?? 0) > 0) kinds.push("comments");
      if (props.justAdded) kinds.push("added");
      if (props.timer?.running) kinds.push("timer");
      return kinds;
    },
    [],
    { equals: (a, b) => a.length === b.length && a.every((kind, i) => kind === b[i]) },
  );
  const META: Record<MetaKind, () => JSX.Element> = {
    // The date is the meta item most rows show: its text and its mark are kept by one effect.
    due: () => {
      const item = (<span class="meta meta--due" data-meta="due" />) as HTMLSpanElement;
      createRenderEffect(() => {
        const { text, overdue } = dueParts();
        item.className = overdue ? "meta meta--due meta--overdue" : "meta meta--due";
        if (item.textContent !== text) item.textContent = text;
      });
      return item;
    },
    parent: () => (
      <span class="meta" data-meta="parent">
        {tr().tt(props.parent?.smart ? "task.subOf" : "task.inParent", { parent: tr().U(props.parent?.title ?? "") })}
      </span>
    ),
    repeat: () => {
      const text = createMemo(() => repeatText() ?? { short: "", full: "" });
      return (
        <span class="meta" data-meta="repeat" tabIndex={0} aria-description={text().full} {...tipProps(() => text().full)}>
          <Icon name="field.repeat" size="xs" />
          {text().short}
        </span>
      );
    },
    missed: () => (
      <span class="meta meta--overdue" data-meta="missed">
        {tr().tt("task.missedN", { n: missed() })}
      </span>
    ),
    lists: () => (
      <span class="meta" data-meta="lists" tabIndex={0} aria-description={tr().tt("task.inLists", { n: props.row.listIds.length })} {...tipProps(() => tr().tt("task.inLists", { n: props.row.listIds.length }))}>
        {tr().tt("task.moreLists", { n: props.row.listIds.length - 1 })}
      </span>
    ),
    share: () => {
      const role = () => props.shared ?? "";
      const text = () => (role() === "owner" ? tr().tt("col.sharedByYou") : tr().tt("col.sharedWithYou", { role: tr().tt(`role.${role()}`) }));
      return (
        <span class="meta" data-meta="share" data-share-role={role()} tabIndex={0} aria-label={text()} {...tipProps(text)}>
          <Icon name="act.share" size="sm" />
        </span>
      );
    },
    listNames: () => (
      <For each={(props.listNames ?? []).slice(0, props.compact ? 1 : 2)}>
        {(name) => (
          <bdi dir="auto" class="meta meta--list" data-meta="list">
            {name}
          </bdi>
        )}
      </For>
    ),
    progress: () => (
      <span class="meta" data-meta="progress">
        <Icon name="obj.subtasks" size="xs" />
        {`${tr().fmt.num(props.progress?.done ?? 0)}/${tr().fmt.num(props.progress?.total ?? 0)}`}
      </span>
    ),
    tags: () => (
      <For each={task().tags.slice(0, 2)}>
        {(tag) => (
          <bdi dir="auto" class="meta meta--tag">
            #{tag.name}
          </bdi>
        )}
      </For>
    ),
    moreTags: () => (
      <span class="meta" title={task().tags.slice(2).map((tag) => tag.name).join(", ")}>
        +{tr().fmt.num(task().tags.length - 2)}
      </span>
    ),
    effort: () => <span class="meta">{tr().tt("pts", { n: task().effort })}</span>,
    comments: () => <span class="meta" data-meta="comments">{tr().tt("task.commentsN", { n: props.comments ?? 0 })}</span>,
    added: () => <span class="meta meta--added">{tr().tt("task.justAdded")}</span>,
    timer: () => (
      <button
        type="button"
        class="meta meta--timer"
        data-action="row-timer"
        aria-label={tr().tt("row.stopTimerFor", { title: title() })}
        {...tipProps(() => tr().tt("row.stopTimerFor", { title: title() }))}
        onClick={(event) => (event.stopPropagation(), props.timer?.toggle())}
      >
        <Icon name="timer.stop" size="xs" />
        <span data-timer-minutes>{tr().tt("row.timerMinutes", { n: props.timer?.minutes ?? 0 })}</span>
      </button>
    ),
  };
  // Mapped straight into the meta's place: a list component would add a memo of its own that only hands the mapped
  // items on.
  const metaItems = mapArray(metaKinds, (kind) => META[kind]());
  const sortedOff = "dnd.sorted";
  const moveEntry = (move: "up" | "down" | "indent" | "outdent", labelKey: string, hint: string, blocked: string | undefined): MenuEntry => {
    const reason = !props.reorderable || !props.onMove ? sortedOff : blocked;
    return { kind: "item", id: move, labelKey, hint, disabled: reason !== undefined, ...(reason ? { disabledKey: reason } : {}), run: () => props.onMove?.(move) };
  };
  /** "Move to…" and "Add to lists": a sub-task lives in its parent's lists. */
  const placeEntries = (): MenuEntry[] => {
    const sub = task().parentId !== null;
    const blocked = sub ? { disabled: true, disabledKey: "dnd.subtaskLists" } : {};
    return [
      ...(props.onMoveTo ? [{ kind: "item", id: "moveTo", labelKey: "task.moveTo", hint: "Ctrl+Shift+M", ...blocked, run: props.onMoveTo } as MenuEntry] : []),
      ...(props.onAddToLists ? [{ kind: "item", id: "addToLists", labelKey: "task.addToLists", ...blocked, run: props.onAddToLists } as MenuEntry] : []),
    ];
  };
  const entries = (): MenuEntry[] => {
    const viewer = !writable();
    const open: MenuEntry = { kind: "item", id: "open", labelKey: "common.open", hint: "Enter", run: props.onOpen };
    const elsewhere: MenuEntry[] = [
      ...(props.onOpenWindow ? [{ kind: "item", id: "openWindow", labelKey: "task.openWindow", run: props.onOpenWindow } as MenuEntry] : []),
      ...(props.onStick ? [{ kind: "item", id: "stick", labelKey: "sat.stickToScreen", run: props.onStick } as MenuEntry] : []),
      ...(props.onCopyLink ? [{ kind: "item", id: "copyLink", labelKey: "task.copyLink", run: props.onCopyLink } as MenuEntry] : []),
    ];
    if (viewer) return [open, ...elsewhere];
    return [
      open,
      { kind: "item", id: "rename", labelKey: "common.rename", hint: "F2", run: startRename },
      { kind: "item", id: "done", labelKey: done() ? "task.reopen" : "task.markDone", hint: "X", run: props.onToggleDone },
      ...(props.timer ? [{ kind: "item", id: "timer", labelKey: props.timer.running ? "timer.stop" : "timer.start", hint: "S", run: props.timer.toggle } as MenuEntry] : []),
      { kind: "separator" },
      ...placeEntries(),
      ...(props.viewEntries?.() ?? []),
      moveEntry("up", "task.moveUp", "Alt+↑", props.isFirst ? "task.atTop" : undefined),
      moveEntry("down", "task.moveDown", "Alt+↓", props.isLast ? "task.atBottom" : undefined),
      moveEntry("indent", "task.indent", "Ctrl+]", props.isFirst ? "task.atTop" : undefined),
      moveEntry("outdent", "task.outdent", "Ctrl+[", props.depth === 0 ? "task.topLevel" : undefined),
      { kind: "separator" },
      { kind: "item", id: "duplicate", labelKey: "task.duplicate", hint: "Ctrl+D", run: props.onDuplicate },
      ...(props.onSaveAsTemplate ? [{ kind: "item", id: "saveTemplate", labelKey: "tplSave.action", run: props.onSaveAsTemplate } as MenuEntry] : []),
      ...elsewhere,
      { kind: "separator" },
      { kind: "item", id: "delete", labelKey: "task.delete", hint: "Delete", run: props.onDelete },
    ];
  };

  const dragState = () => props.drag?.state() ?? null;
  const dropHere = () => {
    const state = dragState();
    return state && state.targetId === id ? state : null;
  };
  const source = () => ({ id, title: task().title });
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
    if (action === "menu") openMenu(actionsButton(row));
    else if (action === "done") props.onToggleDone();
    else if (action === "duplicate") props.onDuplicate();
    else if (action === "delete") props.onDelete();
    else if (action === "timer") props.timer?.toggle();
    else if (action === "moveTo") {
      if (task().parentId !== null) props.onRefused?.("dnd.subtaskLists");
      else props.onMoveTo?.();
    } else if (props.onMove && !props.reorderable) props.onRefused?.("dnd.sorted");
    else if (!moveBlocked(action)) props.onMove!(action);
  };

  // A touch that rests on the row opens its menu, unless it moves (a scroll) or lifts first.
  // The cancel's listener is added while a touch rests only: the other pointer events are the page's shared ones.
  let press: { timer: ReturnType<typeof setTimeout>; x: number; y: number; row: HTMLElement } | null = null;
  const endPress = () => {
    if (!press) return;
    clearTimeout(press.timer);
    press.row.removeEventListener("pointercancel", endPress);
    press = null;
  };
  onCleanup(endPress);
  const onPointerDown = (event: PointerEvent & { currentTarget: HTMLElement }) => {
    if (event.pointerType !== "touch") return;
    const row = event.currentTarget;
    endPress();
    press = { x: event.clientX, y: event.clientY, row, timer: setTimeout(() => (endPress(), openMenu(actionsButton(row))), LONG_PRESS_MS) };
    row.addEventListener("pointercancel", endPress);
  };
  const onPointerMove = (event: PointerEvent) => {
    if (press && Math.hypot(event.clientX - press.x, event.clientY - press.y) > LONG_PRESS_SLOP_PX) endPress();
  };

  const commitRename = (value: string) => {
    setRenaming(false);
    const trimmed = value.trim();
    if (trimmed !== "" && trimmed !== task().title) props.onRename(trimmed);
  };

  // The menu, the rename field and a drop's refusal are seldom shown: a row sets each one up the first time it is
  // shown, under the row's own owner, instead of keeping a switch for each from its start.
  const owner = getOwner();
  let rowElement!: HTMLLIElement;
  let titleButton!: HTMLButtonElement;
  let menuPlaced = false;
  const openMenu = (anchor: HTMLElement | null) => {
    if (anchor && !menuPlaced) {
      menuPlaced = true;
      runWithOwner(owner, () =>
        insert(
          rowElement,
          <Show when={menuAnchor()}>
            {(anchor) => <Menu anchor={anchor()} labelKey="task.actions" labelParams={{ title: title() }} entries={entries()} onClose={() => setMenuAnchor(null)} />}
          </Show>,
          null,
        ),
      );
    }
    setMenuAnchor(anchor);
  };
  /** The title's button gives way to the rename field, and comes back (kept up to date meanwhile) when it closes. */
  let renamePlaced = false;
  function startRename() {
    setRenaming(true);
    if (renamePlaced) return;
    renamePlaced = true;
    runWithOwner(owner, () =>
      insert(
        rowElement,
        <Show when={renaming()} fallback={titleButton}>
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
        </Show>,
        titleButton.nextSibling,
        [titleButton],
      ),
    );
  }
  let refusalPlaced = false;
  /** Whether a drag over the row is refused here; the first refusal sets up the note that says why. */
  const refused = () => {
    const reason = dropHere()?.refusal;
    if (reason && !refusalPlaced) {
      refusalPlaced = true;
      runWithOwner(owner, () =>
        insert(
          rowElement,
          <Show when={dropHere()?.refusal}>
            {(reason) => (
              <span class="task-row__refusal" role="note" data-drop-refusal>
                {tr().tt(reason())}
              </span>
            )}
          </Show>,
          null,
        ),
      );
    }
    return !!reason;
  };

  /** The row's state marks; a drag is read once for them all. */
  const rowClasses = () => {
    const drop = dropHere();
    const at = drop && !drop.refusal ? drop.position : null;
    return {
      "task-row--done": done(),
      "task-row--added": props.justAdded,
      "task-row--selected": props.selected,
      "is-dragging": dragState()?.sourceId === id,
      "is-drop-before": at === "before",
      "is-drop-into": at === "into",
      "is-drop-after": at === "after",
      "is-drop-refused": refused(),
    };
  };

  // Offered or not for the row's whole life.
  const toggle = props.onToggleCollapse ? (
    <button
      type="button"
      class={props.hasChildren ? "icon-button task-row__toggle" : "icon-button task-row__toggle task-row__toggle--none"}
      data-subtree-toggle
      tabIndex={props.hasChildren ? 0 : -1}
      aria-hidden={props.hasChildren ? undefined : "true"}
      aria-expanded={props.hasChildren ? !props.collapsed : undefined}
      aria-label={tr().tt(props.collapsed ? "task.showSub" : "task.hideSub", { title: title() })}
      onClick={() => props.onToggleCollapse?.()}
    >
      {/* A row without sub-tasks keeps the toggle's place, hidden, and needs no drawing in it. */}
      {props.hasChildren ? <Icon name={props.collapsed ? "act.expand" : "act.collapse"} size="sm" /> : null}
    </button>
  ) : null;

  return (
    <li
      ref={rowElement}
      class="task-row"
      classList={rowClasses()}
      data-drop-id={id}
      data-drop-kind="row"
      style={{ "padding-inline-start": `${props.depth * 24}px` }}
      data-task-id={id}
      onKeyDown={onRowKey}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={endPress}
      onContextMenu={(event) => {
        event.preventDefault();
        openMenu(event.currentTarget.querySelector<HTMLElement>("[data-row-actions]"));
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
        <DotsIcon name="act.drag" size="sm" />
      </button>
      {toggle}
      {props.selectMode ? (
        <input
          type="checkbox"
          class="check task-row__select"
          checked={props.selected}
          ref={(el) => createEffect(() => (el.indeterminate = props.mixed === true))}
          title={tr().tt("bulk.rangeHint")}
          aria-label={tr().tt("bulk.selectTask", { title: title() })}
          onClick={(event) => props.onSelect(event.shiftKey)}
        />
      ) : (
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
      )}
      <button
        ref={titleButton}
        type="button"
        class="task-row__title"
        data-task-title
        onClick={props.onOpen}
        onKeyDown={(event) => {
          if (event.key === "F2" && writable()) {
            event.preventDefault();
            startRename();
          }
        }}
      >
        <bdi dir="auto" textContent={task().title} />
      </button>
      <span class="task-row__meta">
        {metaItems()}
      </span>
      <button
        type="button"
        class="icon-button task-row__actions"
        data-row-actions
        aria-haspopup="menu"
        aria-label={tr().tt("task.actions", { title: title() })}
        onClick={(event) => openMenu(event.currentTarget)}
      >
        <DotsIcon name="act.more" size="sm" />
      </button>
    </li>
  );
}
