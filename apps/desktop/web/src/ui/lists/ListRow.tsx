// One list of the lists column: its drag handle, colour, name, open count, overdue badge, lock and share
// marks, and its actions button. Tasks dragged onto it move there; the handle reorders the lists.
import { Show } from "solid-js";
import type { ListEntry, Role } from "../../domain/readModel";

import { Icon } from "../../theme/Icon";
import type { DragEngine } from "../dnd/dragEngine";
import { tipProps } from "../layers/Tooltip";
import { useTranslator } from "../translatorContext";
import { altStep, ReorderHandle } from "./ReorderHandle";

export interface ListRowProps {
  entry: ListEntry;
  open: number;
  overdue: number;
  current: boolean;
  /** The list's share: null when it is not shared. */
  share: { role: Role } | null;
  /** The lock is open for this session. */
  unlocked: boolean;
  /** The page's drag of tasks (this row takes them). */
  taskDrag?: DragEngine | undefined;
  /** The list the dragged tasks come from, named in the hint that Ctrl keeps them there too. */
  fromList?: string | null;
  /** The column's drag of lists (the handle starts it). */
  reorder: DragEngine;
  onOpen(): void;
  onMenu(anchor: HTMLElement): void;
  onStep(direction: "up" | "down"): void;
  /** The name is being edited in place. */
  renaming: boolean;
  /** F2 starts renaming (null when the user may not rename the list). */
  onStartRename: (() => void) | null;
  /** The new name, or null when renaming was given up. */
  onRename(name: string | null): void;
}

export function ListRow(props: ListRowProps) {
  const tr = useTranslator();
  const id = () => props.entry.list.id;
  const name = () => props.entry.list.title;
  const taskDrop = () => {
    const state = props.taskDrag?.state();
    return state && state.targetId === id() ? state : null;
  };
  const listDrop = () => {
    const state = props.reorder.state();
    return state && state.targetId === id() && state.sourceId !== id() ? state : null;
  };
  const locked = () => props.entry.lock !== "none";
  return (
    <div
      class="lists-column__row"
      classList={{
        "is-dragging": props.reorder.state()?.sourceId === id(),
        "is-drop-before": listDrop()?.position === "before",
        "is-drop-after": listDrop()?.position === "after",
      }}
    >
      <ReorderHandle id={id()} name={name()} kind="list" engine={props.reorder} />
      <Show when={props.renaming}>
        <input
          ref={(el) => queueMicrotask(() => (el.focus(), el.select()))}
          class="input lists-column__rename"
          data-rename-list={id()}
          value={name()}
          aria-label={tr().tt("col.rename")}
          onKeyDown={(event) => {
            if (event.key === "Enter") props.onRename(event.currentTarget.value.trim() || null);
            else if (event.key === "Escape") {
              event.stopPropagation();
              props.onRename(null);
            }
          }}
          onBlur={(event) => props.renaming && props.onRename(event.currentTarget.value.trim() || null)}
        />
      </Show>
      <button
        type="button"
        class="lists-column__item"
        hidden={props.renaming}
        classList={{ "is-drop-on": !!taskDrop() && !taskDrop()!.refusal, "is-drop-refused": !!taskDrop()?.refusal }}
        data-list={id()}
        data-drop-id={id()}
        data-drop-kind="list"
        aria-current={props.current ? "page" : undefined}
        onKeyDown={(event) => {
          if (event.key === "F2" && props.onStartRename && !event.altKey && !event.ctrlKey && !event.shiftKey) {
            event.preventDefault();
            return props.onStartRename();
          }
          const direction = altStep(event);
          if (!direction) return;
          event.preventDefault();
          event.stopPropagation();
          props.onStep(direction);
        }}
        onClick={() => props.onOpen()}
      >
        <span class="dot" data-colour={props.entry.list.color ?? "gray"} />
        <bdi dir="auto" class="lists-column__name">
          {name()}
        </bdi>
        <Show when={locked()}>
          <span class="lists-column__mark" data-mark="lock" {...tipProps(() => tr().tt(props.unlocked ? "col.unlocked" : "col.lockedTip"))}>
            <Icon name={props.unlocked ? "sec.unlock" : "sec.lock"} size="sm" />
            <span class="visually-hidden">{tr().tt(props.unlocked ? "col.unlocked" : "col.locked")}</span>
          </span>
        </Show>
        <Show when={props.share}>
          {(share) => (
            <span class="lists-column__mark" data-mark="share" {...tipProps(() => shareText(share().role))}>
              <Icon name="act.share" size="sm" />
              <span class="visually-hidden">{shareText(share().role)}</span>
            </span>
          )}
        </Show>
        <Show when={props.overdue > 0}>
          <span class="lists-column__badge" data-overdue={props.overdue}>
            {tr().tt("ws.overdueN", { n: props.overdue })}
          </span>
        </Show>
        <span class="lists-column__count">{tr().tt("ws.openN", { n: props.open })}</span>
        <Show when={taskDrop() && !taskDrop()!.refusal}>
          <span class="lists-column__drop-note" role="status">
            {tr().tt("col.moveHere")}
            <Show when={props.fromList}>{(from) => <span class="lists-column__drop-hint">{tr().tt("col.holdCtrl", { list: tr().U(from()) })}</span>}</Show>
          </span>
        </Show>
      </button>
      <button
        type="button"
        class="icon-button lists-column__actions"
        data-list-actions={id()}
        aria-haspopup="menu"
        aria-label={tr().tt("lists.actions", { name: tr().U(name()) })}
        onClick={(event) => props.onMenu(event.currentTarget)}
      >
        <Icon name="act.more" size="sm" />
      </button>
    </div>
  );

  function shareText(role: Role): string {
    return role === "owner" ? tr().tt("col.sharedByYou") : tr().tt("col.sharedWithYou", { role: tr().tt(`role.${role}`) });
  }
}
