// The task editor in the side panel: the header with the save indicator and close, the title, the details
// card (status, lists, due date and time, importance and urgency) and the notes. Every field saves on its own
// through the field save engine; closing waits for the writes (at most 2 s) and reports what still failed.
import { createMemo, createSignal, For, onCleanup, Show } from "solid-js";
import { kNumber } from "../../config/k";
import { lengthState, type Level, type TaskStatus } from "../../domain/model";
import { canWrite, rowOf } from "../../domain/readModel";
import { Icon } from "../../theme/Icon";
import type { Feedback } from "../feedback/feedback";
import { Message } from "../Message";
import type { Panel } from "../shell/route";
import type { Router } from "../shell/router";
import { useTranslator } from "../translatorContext";
import type { WorkspaceData } from "../workspace/workspaceData";
import { fieldCommand } from "./fieldCommand";
import { createFieldSaveEngine, type EngineSnapshot } from "./fieldSaveEngine";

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
}

export function TaskEditor(props: TaskEditorProps) {
  const tr = useTranslator();
  const { data } = props;
  const found = createMemo(() => rowOf(data.model(), props.taskId));
  const task = () => found().row?.task ?? null;
  const writable = () => canWrite(found().access);
  const [snapshot, setSnapshot] = createSignal<EngineSnapshot | null>(null);
  const [notesMessage, setNotesMessage] = createSignal<string | null>(null);
  const engine = createFieldSaveEngine({
    write: async (field, value) => {
      const current = task();
      if (!current) return false;
      const [name, input] = fieldCommand(current, field, value);
      return (await data.run(name, input)).ok;
    },
    timers: { setTimeout: (fn, ms) => setTimeout(fn, ms), clearTimeout: (handle) => clearTimeout(handle as never) },
  });
  setSnapshot(engine.getSnapshot());
  const stop = engine.subscribe(() => setSnapshot(engine.getSnapshot()));
  onCleanup(() => {
    stop();
    void engine.close();
    engine.dispose();
  });

  const shown = <T,>(field: string, stored: T): T => (snapshot()?.kept.has(field) ? (snapshot()!.kept.get(field) as T) : stored);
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
      class="editor"
      data-editor={props.taskId}
      onKeyDown={(event) => {
        if (event.key === "Escape" && !event.defaultPrevented) {
          event.preventDefault();
          void close();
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
        <button type="button" class="icon-button" data-action="close-editor" aria-label={tr().tt("editor.close")} onClick={() => void close()}>
          <Icon name="act.close" size="sm" />
        </button>
      </header>
      <Show
        when={!gone() && task()}
        fallback={
          <Show when={gone()} fallback={<p class="editor__loading">{tr().tt("editor.loading")}</p>}>
            {(keys) => (
              <div class="empty-state" role="status">
                <h2 class="empty-state__title">{tr().tt(keys()[0])}</h2>
                <p class="empty-state__body">
                  <Message k={keys()[1]} params={{ title: tr().U(task()?.title ?? ""), owner: tr().U("") }} />
                </p>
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
            <section class="card" aria-labelledby="editor-details">
              <h3 id="editor-details" class="card__title">
                {tr().tt("editor.details")}
              </h3>
              <label class="field">
                <span class="field__label">{tr().tt("editor.status")}</span>
                <select class="input" data-field="status" disabled={!writable()} value={shown("status", current().status)} onChange={(event) => engine.choose("status", event.currentTarget.value)}>
                  <For each={STATUSES}>{([value, key]) => <option value={value}>{tr().tt(key)}</option>}</For>
                </select>
              </label>
              <div class="field">
                <span class="field__label">{tr().tt("editor.lists")}</span>
                <span class="chips">
                  <For each={found().row?.listIds ?? []}>
                    {(listId) => (
                      <bdi dir="auto" class="chip">
                        {data.model().lists.find((entry) => entry.list.id === listId)?.list.title ?? ""}
                      </bdi>
                    )}
                  </For>
                </span>
              </div>
              <label class="field">
                <span class="field__label">{tr().tt("editor.due")}</span>
                <input
                  type="date"
                  class="input"
                  data-field="dueDate"
                  aria-label={tr().tt("editor.addDue")}
                  disabled={!writable()}
                  value={shown("dueDate", current().dueDate) ?? ""}
                  onChange={(event) => engine.choose("dueDate", event.currentTarget.value === "" ? null : event.currentTarget.value)}
                />
                <Show when={current().dueDate}>
                  <input
                    type="time"
                    class="input"
                    data-field="dueTime"
                    step={kNumber("timeSlotStepMin") * 60}
                    aria-label={tr().tt("editor.dueTime")}
                    disabled={!writable()}
                    value={shown("dueTime", current().dueTime) ?? ""}
                    onChange={(event) => engine.choose("dueTime", event.currentTarget.value === "" ? null : event.currentTarget.value)}
                  />
                </Show>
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
          </div>
        )}
      </Show>
    </div>
  );
}
