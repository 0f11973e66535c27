// The task editor in the side panel: the header (breadcrumb, save indicator, previous and next, More actions,
// close), the title, the jump bar, the details card, the notes and the Sub-tasks, Time, Attachments and
// Activity cards. Every field is checked, then saves on its own through the field save engine; closing waits
// for the writes (at most 2 s) and reports what still failed. The editor takes the focus when it opens and
// gives it back to the row that opened it when it closes; Escape anywhere in it closes it.
import { createEffect, createMemo, createResource, createSignal, For, on, onCleanup, onMount, Show, type JSX } from "solid-js";
import { kNumber } from "../../config/k";
import { lengthState, type Level, type TaskStatus } from "../../domain/model";
import { canWrite, rowOf } from "../../domain/readModel";
import { shareRootOfLists } from "../sharing/shareMarks";
import { ViewOnlyNote } from "../sharing/ViewOnlyNote";
import { Icon } from "../../theme/Icon";
import type { Feedback } from "../feedback/feedback";
import { copyTaskLink } from "../workspace/copyTaskLink";
const MoveDialog = lazyNamed(() => import("../workspace/MoveDialog"), "MoveDialog");
import { Message } from "../Message";
import type { Panel } from "../../domain/route";
import type { Router } from "../shell/router";
import { useTranslator } from "../translatorContext";
import type { WorkspaceData } from "../workspace/workspaceData";
import { Menu, type MenuEntry } from "../layers/Menu";
import { ActivityCard } from "./ActivityCard";
import { AttachmentsCard } from "./AttachmentsCard";
import { AiCard } from "./AiCard";
import { EditorDetails } from "./EditorDetails";
import { focusInto, focusOrigin, restoreFocus } from "./editorFocus";
import { checkField } from "./fieldChecks";
import { attachRule } from "../../domain/recurrence";
import { localDateOf } from "../../domain/dates";
import { SubtasksCard } from "./SubtasksCard";
import { TimeCard } from "./TimeCard";
const SaveTemplateDialog = lazyNamed(() => import("../templates/SaveTemplateDialog"), "SaveTemplateDialog");
import { fieldCommand } from "./fieldCommand";
import { createFieldSaveEngine, type EngineSnapshot } from "./fieldSaveEngine";
import { lazyNamed } from "../lazyNamed";

const LEVELS: readonly Level[] = ["none", "low", "medium", "high"];
const STATUSES: readonly [TaskStatus, string][] = [
  ["todo", "status.todo"],
  ["in_progress", "status.inProgress"],
  ["done", "status.done"],
];

export interface TaskEditorProps {
  taskId: string;
  state: Panel["state"];
  data: WorkspaceData;
  feedback: Feedback;
  router: Router;
  /** Opens the task in a window of its own; given to the main window's panel where windows are offered. */
  onOpenWindow?: () => void;
  /** True while the data source cannot sync now (a task still loading then shows the offline state). */
  offline?: () => boolean;
  /** What the locked state offers besides its text (a window's "Unlock…"). */
  lockedAction?: JSX.Element;
  /**
   * Whether the cards below the notes (Sub-tasks, Time, AI, Attachments, Activity) are drawn yet; always when not
   * given. A task window draws them once it has asked to be shown, so that the frame it waits for holds the
   * title, the details and the notes alone.
   */
  cardsShown?: () => boolean;
}

const JUMPS = [
  ["details", "editor.details"],
  ["subtasks", "editor.subtasks"],
  ["time", "editor.time"],
  ["attachments", "editor.attachments"],
  ["activity", "editor.activity"],
] as const;

export function TaskEditor(props: TaskEditorProps) {
  const tr = useTranslator();
  const { data } = props;
  const found = createMemo(() => rowOf(data.model(), props.taskId));
  const task = () => found().row?.task ?? null;
  const writable = () => canWrite(found().access);
  const [snapshot, setSnapshot] = createSignal<EngineSnapshot | null>(null);
  const [notesMessage, setNotesMessage] = createSignal<string | null>(null);
  const origin = focusOrigin();
  let panel!: HTMLDivElement;
  const [fieldErrors, setFieldErrors] = createSignal<Record<string, { key: string; params?: Record<string, string | number> } | null>>({});
  const setFieldError = (field: string, error: { key: string; params?: Record<string, string | number> } | null) => setFieldErrors((all) => ({ ...all, [field]: error }));
  const [extrasTick, setExtrasTick] = createSignal(0);
  const [extras] = createResource(
    () => (data.readTask ? { id: props.taskId, tick: extrasTick(), model: data.model() } : false),
    async ({ id }) => {
      try {
        return await data.readTask!(id);
      } catch {
        return null;
      }
    },
  );
  const runNamed = async (name: string, input: unknown) => {
    const ok = (await data.run(name, input)).ok;
    setExtrasTick((n) => n + 1);
    return ok;
  };
  const engine = createFieldSaveEngine({
    write: async (field, value) => {
      const current = task();
      if (!current) return false;
      const checked = checkField(current, field, value);
      if (!checked.ok) return false;
      const [name, input] = fieldCommand(current, field, checked.value);
      return (await data.run(name, input)).ok;
    },
    timers: { setTimeout: (fn, ms) => setTimeout(fn, ms), clearTimeout: (handle) => clearTimeout(handle as never) },
    offline: () => props.offline?.() ?? false,
  });
  setSnapshot(engine.getSnapshot());
  const stop = engine.subscribe(() => setSnapshot(engine.getSnapshot()));
  // Typed text is written before a window closes or the program quits; a failed write stays in the journal.
  const stopFlush = data.registerFlush?.(() => engine.flush());
  onCleanup(() => {
    stopFlush?.();
    stop();
    void engine.close();
    engine.dispose();
  });

  const shown = <T,>(field: string, stored: T): T => {
    const state = snapshot();
    if (state?.kept.has(field)) return state.kept.get(field) as T;
    return state?.held.has(field) ? (state.held.get(field) as T) : stored;
  };
  const indicatorKey = () => {
    const state = snapshot();
    if (!state) return "editor.saved";
    if (state.indicator === "failed") return "editor.failed";
    if (state.indicator === "saving") return state.spinnerShown ? "editor.saving" : "editor.saved";
    if (state.indicator === "offline") return "editor.savedLocal";
    return "editor.saved";
  };

  const close = async () => {
    await engine.beginClose();
    const failing = await engine.close();
    if (failing.length > 0) props.feedback.error({ key: "toast.saveFailed", params: { title: tr().U(task()?.title ?? "") }, group: "editor" });
    props.router.closePanel();
  };
  // In at once when the editor opens, and again when the task arrives after loading.
  onMount(() => focusInto(panel));
  createEffect(on(() => task() !== null, (present, before) => present && before === false && panel.contains(document.activeElement) === false && focusInto(panel)));
  onCleanup(() => {
    const inside = panel.contains(document.activeElement);
    // The rows may be drawn anew as the panel goes (the list gets wider): try again once they have settled.
    const lost = () => document.activeElement === document.body || document.activeElement === null;
    queueMicrotask(() => {
      if (!inside && !lost()) return;
      restoreFocus(origin);
      requestAnimationFrame(() => lost() && restoreFocus(origin));
      setTimeout(() => lost() && restoreFocus(origin), 100);
    });
  });

  /** The tasks shown in the content area, in their order on screen (a page the route left, held for a frame, shows none). */
  const neighbour = (step: 1 | -1): string | null => {
    const ids = [...document.querySelectorAll<HTMLElement>("#content > :not([data-leaving]) [data-task-id]")].map((row) => row.dataset.taskId!);
    const at = ids.indexOf(props.taskId);
    return at < 0 ? null : (ids[at + step] ?? null);
  };
  const goTo = async (taskId: string | null) => {
    if (!taskId) return;
    await engine.flush();
    props.router.openTask(taskId);
    queueMicrotask(() => focusInto(panel));
  };
  const duplicate = async () => {
    const current = task();
    if (!current) return;
    await engine.flush();
    await runNamed("task.duplicate", { taskId: current.id, title: tr().tt("task.copySuffix", { title: current.title }) });
  };
  const remove = async () => {
    const current = task();
    if (!current) return;
    await engine.flush();
    if (await runNamed("task.delete", { taskIds: [current.id] })) props.router.closePanel();
  };
  const [menuAnchor, setMenuAnchor] = createSignal<HTMLElement | null>(null);
  const [savingTemplate, setSavingTemplate] = createSignal(false);
  const [moving, setMoving] = createSignal(false);
  /** "Move to…": a sub-task lives in its parent's lists. */
  const openMove = () => {
    if (task()?.parentId === null) void engine.flush().then(() => setMoving(true));
  };
  const menuEntries = (): MenuEntry[] => {
    const current = task()!;
    const isSub = current.parentId !== null;
    return [
      { kind: "item", id: "duplicate", labelKey: "task.duplicate", hint: "Ctrl+D", run: () => void duplicate() },
      { kind: "item", id: "move-to", labelKey: "task.moveTo", hint: "Ctrl+Shift+M", disabled: isSub, disabledKey: "editor.subInSameLists", run: openMove },
      ...(data.templates ? [{ kind: "item" as const, id: "save-template", labelKey: "tplSave.action", run: () => void engine.flush().then(() => setSavingTemplate(true)) }] : []),
      { kind: "item", id: "add-to-lists", labelKey: "editor.addToLists", disabled: isSub, disabledKey: "editor.subInSameLists", run: () => panel.querySelector<HTMLElement>("[data-action=add-to-lists]")?.click() },
      {
        kind: "item",
        id: "show-in-list",
        labelKey: "editor.showInList",
        run: () => {
          const listId = found().row?.listIds[0];
          if (listId) props.router.navigate({ view: "workspace", list: listId, panel: { taskId: current.id } });
        },
      },
      ...(data.taskLink ? [{ kind: "item" as const, id: "copy-link", labelKey: "editor.copyLink", run: () => void copyTaskLink(data, props.feedback, current.id) }] : []),
      ...(data.openSticky ? [{ kind: "item" as const, id: "stick", labelKey: "sat.stickToScreen", run: () => data.openSticky!("task", current.id) }] : []),
      { kind: "separator" },
      { kind: "item", id: "delete", labelKey: "editor.deleteTask", hint: "Delete", danger: true, run: () => void remove() },
    ];
  };
  // Checks a value, shows or clears its message, and hands a value that passes to the engine.
  const checked = (field: string, value: unknown, pass: (value: unknown) => void): string | null => {
    const current = task();
    if (!current) return null;
    const verdict = checkField(current, field, value);
    setFieldError(field, verdict.ok ? null : { key: verdict.key, ...(verdict.params ? { params: verdict.params } : {}) });
    if (!verdict.ok) return verdict.key;
    pass(verdict.value);
    return null;
  };
  // Effort and estimate go to the engine as typed text: its write reads them again.
  const choose = (field: string, value: unknown) => checked(field, value, (good) => engine.choose(field, field === "effort" || field === "estimateSeconds" ? String(value) : good));
  const typeChecked = (field: string, text: string) => checked(field, text, () => engine.type(field, text));
  const crumbs = () => {
    const current = task();
    if (!current) return [];
    const parent = current.parentId ? data.model().access.rows.get(current.parentId)?.task ?? null : null;
    const listId = found().row?.listIds[0];
    const list = data.model().lists.find((entry) => entry.list.id === listId)?.list ?? null;
    const projectId = listId ? data.model().projectsOfList.get(listId)?.[0] : undefined;
    const project = data.model().projects.find((entry) => entry.project.id === projectId)?.project ?? null;
    return { parent, list, project };
  };
  const [jumped, setJumped] = createSignal<string>("details");
  const jump = (id: string) => {
    setJumped(id);
    const card = panel.querySelector<HTMLElement>(`#editor-card-${id}`);
    card?.scrollIntoView({ block: "start" });
    card?.querySelector<HTMLElement>(".card__title")?.focus();
  };
  const [slow, setSlow] = createSignal(false);
  const slowTimer = setTimeout(() => setSlow(true), kNumber("taskLoadOfflineSec") * 1000);
  onCleanup(() => clearTimeout(slowTimer));

  const typeNotes = (text: string) => {
    const stored = task()?.notes ?? "";
    const max = kNumber("taskNotesMaxChars");
    const verdict = lengthState(text, max, stored);
    if (verdict === "over") {
      setNotesMessage(stored.length > max ? "editor.notesShrinkOnly" : "editor.notesTooLong");
      return;
    }
    setNotesMessage(verdict === "near" ? "editor.notesCount" : null);
    engine.type("notes", text);
  };

  const gone = () => {
    if (props.state === "deleted" || found().visibility === "deleted") return ["editor.goneDeleted", "editor.goneDeletedBody"] as const;
    if (props.state === "locked" || found().visibility === "locked") return ["editor.goneLocked", "editor.goneLockedBody"] as const;
    if (!data.loaded()) return null;
    if (props.state === "notfound" || !task()) return ["editor.goneNotFound", "editor.goneNotFoundBody"] as const;
    if (props.state === "noaccess" || found().visibility === "noAccess") return ["editor.goneNoAccess", "editor.goneNoAccessBody"] as const;
    return null;
  };

  return (
    <div
      ref={panel}
      class="editor"
      data-editor={props.taskId}
      data-layer-editor
      onKeyDown={(event) => {
        // Menus and dialogs the editor opens are its children in the tree: their keys belong to the layer stack.
        if (event.target instanceof Element && event.target.closest("[data-layer]")) return;
        if (event.key === "Escape" && !event.defaultPrevented) {
          event.preventDefault();
          void close();
        } else if (event.altKey && !event.ctrlKey && !event.shiftKey && (event.key === "ArrowUp" || event.key === "ArrowDown")) {
          event.preventDefault();
          void goTo(neighbour(event.key === "ArrowUp" ? -1 : 1));
        } else if (event.ctrlKey && !event.altKey && !event.shiftKey && event.key.toLowerCase() === "d" && writable() && task()) {
          event.preventDefault();
          void duplicate();
        } else if (event.ctrlKey && !event.altKey && event.shiftKey && event.key.toLowerCase() === "m" && writable() && task()) {
          event.preventDefault();
          openMove();
        }
      }}
    >
      <header class="editor__header">
        <span class="editor__indicator" data-save-state={snapshot()?.indicator ?? "saved"} role="status">
          {tr().tt(indicatorKey())}
        </span>
        <Show when={snapshot()?.indicator === "failed"}>
          <button type="button" class="btn btn--link" onClick={() => engine.retry()}>
            {tr().tt("common.tryAgain")}
          </button>
        </Show>
        <span class="titlebar__spacer" />
        <button type="button" class="icon-button" data-action="previous-task" aria-label={tr().tt("editor.previous")} title={`${tr().tt("editor.previous")} (Alt+↑)`} onClick={() => void goTo(neighbour(-1))}>
          <Icon name="act.moveUp" size="sm" />
        </button>
        <button type="button" class="icon-button" data-action="next-task" aria-label={tr().tt("editor.next")} title={`${tr().tt("editor.next")} (Alt+↓)`} onClick={() => void goTo(neighbour(1))}>
          <Icon name="act.moveDown" size="sm" />
        </button>
        <Show when={task() && props.onOpenWindow}>
          {(open) => (
            <button type="button" class="icon-button" data-action="open-window" aria-label={tr().tt("task.openWindow")} title={tr().tt("task.openWindow")} onClick={() => void engine.flush().then(() => open()())}>
              <Icon name="act.openWindow" size="sm" />
            </button>
          )}
        </Show>
        <Show when={task() && writable()}>
          <button type="button" class="icon-button" data-action="editor-more" aria-haspopup="menu" aria-label={tr().tt("editor.more")} onClick={(event) => setMenuAnchor(event.currentTarget)}>
            <Icon name="act.more" size="sm" />
          </button>
        </Show>
        <button type="button" class="icon-button" data-action="close-editor" aria-label={tr().tt("editor.close")} onClick={() => void close()}>
          <Icon name="act.close" size="sm" />
        </button>
      </header>
      <Show when={found().row && !writable()}>
        <ViewOnlyNote sharing={data.sharing} root={shareRootOfLists(data.model(), found().row!.listIds)} />
      </Show>
      <Show when={menuAnchor()} keyed>{(anchor) => <Menu anchor={anchor} labelKey="editor.more" entries={menuEntries()} onClose={() => setMenuAnchor(null)} />}</Show>
      <Show when={moving() && task()}>
        {(current) => (
          <MoveDialog
            model={data.model()}
            taskIds={[current().id]}
            title={current().title}
            currentListId={found().row?.listIds[0] ?? null}
            run={runNamed}
            onDone={() => setMoving(false)}
            onClose={() => setMoving(false)}
          />
        )}
      </Show>
      <Show when={savingTemplate() && task() && data.templates}>
        {(store) => <SaveTemplateDialog taskId={task()!.id} data={data} feedback={props.feedback} templates={store().templates} onClose={() => setSavingTemplate(false)} />}
      </Show>
      <Show when={task()}>
        <nav class="editor__crumbs" aria-label={tr().tt("editor.location")}>
          <Show when={crumbs() && (crumbs() as { project: unknown }).project}>
            {(_) => {
              const project = () => (crumbs() as { project: { id: string; name: string } }).project;
              return (
                <button type="button" class="btn btn--link" data-crumb="project" onClick={() => props.router.setScope(project().id)}>
                  <bdi dir="auto">{project().name}</bdi>
                </button>
              );
            }}
          </Show>
          <Show when={(crumbs() as { list: { id: string; title: string } | null }).list}>
            {(list) => (
              <button type="button" class="btn btn--link" data-crumb="list" onClick={() => props.router.navigate({ view: "workspace", list: list().id, panel: { taskId: props.taskId } })}>
                <bdi dir="auto">{list().title}</bdi>
              </button>
            )}
          </Show>
          <Show when={(crumbs() as { parent: { id: string; title: string } | null }).parent}>
            {(parent) => (
              <button type="button" class="btn btn--link" data-crumb="parent" onClick={() => void goTo(parent().id)}>
                {tr().tt("editor.backTo", { title: tr().U(parent().title) })}
              </button>
            )}
          </Show>
        </nav>
      </Show>
      <Show
        when={!gone() && task()}
        fallback={
          <Show
            when={gone()}
            fallback={
              <Show when={slow() && props.offline?.()} fallback={<p class="editor__loading">{tr().tt("editor.loading")}</p>}>
                <div class="empty-state" role="status" data-editor-offline>
                  <h2 class="empty-state__title">{tr().tt("editor.offlineTitle")}</h2>
                  <p class="empty-state__body">{tr().tt("editor.offlineBody")}</p>
                </div>
              </Show>
            }
          >
            {(keys) => (
              <div class="empty-state" role="status">
                <h2 class="empty-state__title">{tr().tt(keys()[0])}</h2>
                <p class="empty-state__body">
                  <Message k={keys()[1]} params={{ title: tr().U(task()?.title ?? ""), owner: tr().U("") }} />
                </p>
                <Show when={keys()[0] === "editor.goneLocked"}>{props.lockedAction}</Show>
                <Show when={keys()[0] === "editor.goneNotFound"}>
                  <button type="button" class="btn" onClick={() => props.router.navigate({ view: "upcoming" })}>
                    {tr().tt("shell.goUpcoming")}
                  </button>
                </Show>
              </div>
            )}
          </Show>
        }
      >
        {(current) => (
          <div class="editor__body">
            <div class="editor__title-row">
              <input
                type="checkbox"
                class="check"
                checked={current().status === "done"}
                disabled={!writable()}
                aria-label={tr().tt("task.toggleDone", { title: tr().U(current().title) })}
                onChange={(event) => {
                  event.currentTarget.checked = current().status === "done";
                  engine.choose("status", current().status === "done" ? "todo" : "done");
                }}
              />
              <textarea
                class="input editor__title"
                rows={2}
                data-field="title"
                aria-label={tr().tt("editor.title")}
                readOnly={!writable()}
                value={shown("title", current().title)}
                onInput={(event) => engine.type("title", event.currentTarget.value)}
                onBlur={() => engine.blur("title")}
                onKeyDown={(event) => {
                  if (event.key === "Enter") {
                    event.preventDefault();
                    if (!event.shiftKey) engine.blur("title");
                  }
                }}
              />
            </div>
            <Show when={snapshot()?.titleError}>
              <p class="field-error" role="alert">
                {tr().tt("editor.titleBlank")}
              </p>
            </Show>
            <nav class="jump-bar" aria-label={tr().tt("editor.sections")}>
              <For each={JUMPS}>
                {([id, key]) => (
                  <button type="button" class="jump-bar__link" data-jump={id} aria-current={jumped() === id ? "location" : undefined} onClick={() => jump(id)}>
                    {tr().tt(key)}
                  </button>
                )}
              </For>
            </nav>
            <section class="card" id="editor-card-details" aria-labelledby="editor-details">
              <h3 id="editor-details" class="card__title" tabIndex={-1}>
                {tr().tt("editor.details")}
              </h3>
              <label class="field">
                <span class="field__label">{tr().tt("editor.status")}</span>
                <select class="input" data-field="status" disabled={!writable()} value={shown("status", current().status)} onChange={(event) => engine.choose("status", event.currentTarget.value)}>
                  <For each={STATUSES}>{([value, key]) => <option value={value}>{tr().tt(key)}</option>}</For>
                </select>
              </label>
              <For each={["importance", "urgency"] as const}>
                {(field) => (
                  <label class="field">
                    <span class="field__label">{tr().tt(`editor.${field}`)}</span>
                    <select class="input" data-field={field} disabled={!writable()} value={shown(field, current()[field])} onChange={(event) => engine.choose(field, event.currentTarget.value)}>
                      <For each={LEVELS}>{(level) => <option value={level}>{tr().tt(`level.${level}`)}</option>}</For>
                    </select>
                  </label>
                )}
              </For>
              <EditorDetails
                task={current()}
                model={data.model()}
                listIds={found().row?.listIds ?? []}
                writable={writable()}
                extras={extras() ?? null}
                choose={choose}
                type={typeChecked}
                blur={(field) => engine.blur(field)}
                repeat={(rule) => void runNamed("field.patch", { taskId: current().id, patch: attachRule(current(), rule, localDateOf(Date.now())).patch })}
                run={runNamed}
                error={(field) => fieldErrors()[field] ?? null}
              />
            </section>
            <label class="field field--notes">
              <span class="field__label">{tr().tt("editor.notes")}</span>
              <textarea
                class="input editor__notes"
                data-field="notes"
                rows={6}
                placeholder={tr().tt("editor.notesPlaceholder")}
                readOnly={!writable()}
                value={shown("notes", current().notes ?? "")}
                onInput={(event) => typeNotes(event.currentTarget.value)}
                onBlur={() => engine.blur("notes")}
              />
            </label>
            <Show when={notesMessage()}>
              {(key) => (
                <p class={key() === "editor.notesCount" ? "field-hint" : "field-error"} role={key() === "editor.notesCount" ? undefined : "alert"} data-notes-message={key()}>
                  {tr().tt(key(), { max: kNumber("taskNotesMaxChars"), n: (snapshot()?.kept.get("notes") as string | undefined)?.length ?? 0 })}
                </p>
              )}
            </Show>
            <Show when={props.cardsShown?.() ?? true}>
              <SubtasksCard task={current()} model={data.model()} writable={writable()} run={runNamed} open={(id) => void goTo(id)} />
              <TimeCard task={current()} extras={extras() ?? null} {...(data.timer ? { timer: data.timer } : {})} />
              <Show when={data.ai}>
                {(ai) => <AiCard task={current()} model={data.model()} ai={ai()} writable={writable()} run={runNamed} openSettings={() => props.router.navigate({ view: "settings", section: "ai" })} />}
              </Show>
              <AttachmentsCard taskId={current().id} extras={extras() ?? null} writable={writable()} run={runNamed} {...(data.attachments ? { files: data.attachments } : {})} />
              <ActivityCard taskId={current().id} extras={extras() ?? null} writable={writable()} run={runNamed} announce={(text) => props.feedback.announce(text)} />
            </Show>
          </div>
        )}
      </Show>
    </div>
  );
}
