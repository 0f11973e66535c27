// The editor's details beyond status and priority: lists, the due date with its presets, time and reminder,
// the start date, dependencies, the repeat choice, the quadrant, effort, estimate and tags. Every value is
// checked before it is written; a refused value shows its message under the row and is not written.
import { createSignal, For, Show } from "solid-js";
import { kNumber, kValue } from "../../config/k";
import { addDays, localDateOf, minutesOf, timeOfMinutes, workingDays } from "../../domain/dates";
import { quadrantOf, type Task } from "../../domain/model";
import type { ReadModel } from "../../domain/readModel";
import { presetRule, type RecurrenceRule } from "../../domain/recurrence";
const RepeatDialog = lazyNamed(() => import("./RepeatDialog"), "RepeatDialog");
import { Message } from "../Message";
import { presetOf, type RepeatPreset } from "./repeatPreset";
import { Stepper } from "../layers/Stepper";
import { useTranslator } from "../translatorContext";
import type { TaskExtras } from "../workspace/workspaceData";
import { lazyNamed } from "../lazyNamed";

export interface EditorDetailsProps {
  task: Task;
  model: ReadModel;
  listIds: readonly string[];
  writable: boolean;
  extras: TaskExtras | null;
  /** Writes a checked value at once; answers the message key of a refusal. */
  choose: (field: string, value: unknown) => string | null;
  /** Keeps typed text for a field (written after the pause); answers the message key of a refusal. */
  type: (field: string, text: string) => string | null;
  blur: (field: string) => void;
  /** Attaches a repeat rule (an undated task gets its first date as due date), or removes it. */
  repeat: (rule: RecurrenceRule | null) => void;
  run: (name: string, input: unknown) => Promise<boolean>;
  error: (field: string) => { key: string; params?: Record<string, string | number> } | null;
}

export function EditorDetails(props: EditorDetailsProps) {
  const tr = useTranslator();
  const today = () => localDateOf(Date.now());
  const workDays = () => workingDays(tr().week);
  const row = (labelKey: string, field: string, body: () => unknown) => (
    <div class="field" data-row={field}>
      <span class="field__label">{tr().tt(labelKey)}</span>
      <div class="field__control">{body() as never}</div>
      <Show when={props.error(field)}>
        {(error) => (
          <p class="field-error" role="alert" data-field-error={field}>
            {tr().tt(error().key, error().params)}
          </p>
        )}
      </Show>
    </div>
  );
  const listName = (id: string) => props.model.lists.find((entry) => entry.list.id === id)?.list.title ?? "";
  const isSub = () => props.task.parentId !== null;
  const projects = () => {
    const ids = new Set(props.listIds.flatMap((id) => props.model.projectsOfList.get(id) ?? []));
    return props.model.projects.filter((entry) => ids.has(entry.project.id)).map((entry) => entry.project.name);
  };
  const [addingList, setAddingList] = createSignal(false);
  const [tagText, setTagText] = createSignal("");
  const [depQuery, setDepQuery] = createSignal<string | null>(null);
  const reminderLabel = (offset: number | null) => {
    if (offset === null) return tr().tt("editor.reminderNone");
    if (offset === 0) return tr().tt("editor.reminderAtDue");
    if (offset === 1440) return tr().tt("editor.reminderDayBefore");
    return tr().tt("editor.reminderBefore", { duration: tr().fmt.dur(offset) });
  };
  const remindAt = () => {
    const { dueTime, reminderOffsetMin } = props.task;
    if (!dueTime || reminderOffsetMin === null) return null;
    return timeOfMinutes((((minutesOf(dueTime) - reminderOffsetMin) % 1440) + 1440) % 1440);
  };
  const repeatRule = (preset: RepeatPreset): RecurrenceRule | null =>
    preset === "custom" ? props.task.recurrence : presetRule(preset, props.task.dueDate ?? today(), tr().week.weekend);
  const [building, setBuilding] = createSignal(false);
  const taskTitle = (id: string) => props.model.access.rows.get(id)?.task.title ?? "";
  const dependencies = () => (props.extras?.dependencies ?? []).filter((link) => link.successorId === props.task.id && link.deletedAt === null);
  const candidates = () => {
    const query = (depQuery() ?? "").toLocaleLowerCase();
    const taken = new Set(dependencies().map((link) => link.predecessorId));
    return props.model.tasks
      .filter((row) => row.task.id !== props.task.id && !taken.has(row.task.id) && row.visibility === "visible" && row.task.title.toLocaleLowerCase().includes(query))
      .slice(0, 8);
  };
  const link = async (predecessorId: string) => {
    setDepQuery(null);
    await props.run("dependency.link", { predecessorId, successorId: props.task.id, dependencies: props.extras?.allDependencies ?? [] });
  };
  const addTag = async () => {
    const name = tagText().trim().replace(/^#/, "");
    if (!name) return;
    if (await props.run("field.tags", { taskId: props.task.id, add: [name], remove: [] })) setTagText("");
  };
  return (
    <>
      {row("editor.lists", "lists", () => (
        <>
          <span class="chips">
            <For each={props.listIds}>
              {(listId) => (
                <span class="chip" data-list-chip={listId}>
                  <bdi dir="auto">{listName(listId)}</bdi>
                  <Show
                    when={props.listIds.length > 1 && !isSub() && props.writable}
                    fallback={
                      <Show when={props.listIds.length === 1 && !isSub()}>
                        <span class="chip__note" title={tr().tt("editor.requiredTip")}>
                          {tr().tt("editor.required")}
                        </span>
                      </Show>
                    }
                  >
                    <button
                      type="button"
                      class="chip__remove"
                      aria-label={tr().tt("editor.removeFromList", { list: tr().U(listName(listId)) })}
                      onClick={() => void props.run("field.lists", { taskId: props.task.id, listIds: props.listIds.filter((id) => id !== listId) })}
                    >
                      ×
                    </button>
                  </Show>
                </span>
              )}
            </For>
          </span>
          <Show when={isSub()}>
            <p class="field-hint">{tr().tt("editor.subInSameLists")}</p>
          </Show>
          <Show when={!isSub() && props.writable}>
            <Show
              when={addingList()}
              fallback={
                <button type="button" class="btn btn--link" data-action="add-to-lists" onClick={() => setAddingList(true)}>
                  {tr().tt("editor.addLists")}
                </button>
              }
            >
              <select
                class="input"
                aria-label={tr().tt("editor.searchLists")}
                ref={(el) => queueMicrotask(() => el.focus())}
                onChange={(event) => {
                  setAddingList(false);
                  if (event.currentTarget.value) void props.run("field.lists", { taskId: props.task.id, listIds: [...props.listIds, event.currentTarget.value] });
                }}
                onBlur={() => setAddingList(false)}
              >
                <option value="">{tr().tt("editor.searchLists")}</option>
                <For each={props.model.lists.filter((entry) => !props.listIds.includes(entry.list.id))}>{(entry) => <option value={entry.list.id}>{entry.list.title}</option>}</For>
              </select>
            </Show>
          </Show>
          <Show when={projects().length > 0}>
            <p class="field-hint">{tr().tt("editor.inProjects", { projects: tr().list(projects()) })}</p>
          </Show>
        </>
      ))}
      {row("editor.due", "dueDate", () => (
        <>
          <span class="date-presets" role="group" aria-label={tr().tt("editor.due")}>
            <For each={[["date.today", 0], ["date.tomorrow", 1], ["date.nextWeek", 7]] as const}>
              {([key, days]) => (
                <button type="button" class="btn btn--small" data-preset={days} disabled={!props.writable} onClick={() => props.choose("dueDate", addDays(today(), days))}>
                  {tr().tt(key)}
                </button>
              )}
            </For>
            <button type="button" class="btn btn--small" data-preset="none" disabled={!props.writable || !props.task.dueDate} title={tr().tt("editor.clearDue")} onClick={() => props.choose("dueDate", null)}>
              {tr().tt("date.noDate")}
            </button>
          </span>
          <input
            type="date"
            class="input"
            data-field="dueDate"
            aria-label={tr().tt("editor.addDue")}
            disabled={!props.writable}
            value={props.task.dueDate ?? ""}
            onChange={(event) => props.choose("dueDate", event.currentTarget.value === "" ? null : event.currentTarget.value)}
          />
          <Show when={props.task.dueDate}>
            <input
              type="time"
              class="input"
              data-field="dueTime"
              step={kNumber("timeSlotStepMin") * 60}
              aria-label={tr().tt("editor.dueTime")}
              disabled={!props.writable}
              value={props.task.dueTime ?? ""}
              onChange={(event) => props.choose("dueTime", event.currentTarget.value === "" ? null : event.currentTarget.value)}
            />
          </Show>
        </>
      ))}
      <Show when={props.task.dueTime}>
        {row("editor.reminder", "reminderOffsetMin", () => (
          <>
            <select
              class="input"
              data-field="reminderOffsetMin"
              disabled={!props.writable}
              value={String(props.task.reminderOffsetMin)}
              onChange={(event) => props.choose("reminderOffsetMin", event.currentTarget.value === "null" ? null : Number(event.currentTarget.value))}
            >
              <For each={kValue("reminderOffsetsMin") as (number | null)[]}>{(offset) => <option value={String(offset)}>{reminderLabel(offset)}</option>}</For>
            </select>
            <Show when={remindAt()}>{(time) => <p class="field-hint">{tr().tt("editor.remindAt", { t: tr().fmt.time(time()) })}</p>}</Show>
          </>
        ))}
      </Show>
      {row("editor.start", "startDate", () => (
        <input
          type="date"
          class="input"
          data-field="startDate"
          aria-label={tr().tt("editor.addStart")}
          disabled={!props.writable}
          value={props.task.startDate ?? ""}
          onChange={(event) => {
            if (props.choose("startDate", event.currentTarget.value === "" ? null : event.currentTarget.value)) event.currentTarget.value = props.task.startDate ?? "";
          }}
        />
      ))}
      {row("editor.dependsOn", "dependencies", () => (
        <>
          <ul class="plain-list">
            <For each={dependencies()}>
              {(dep) => (
                <li data-dependency={dep.predecessorId}>
                  <bdi dir="auto">{taskTitle(dep.predecessorId)}</bdi>
                  <Show when={props.writable}>
                    <button type="button" class="btn btn--link" onClick={() => void props.run("dependency.unlink", { id: dep.id, dependencies: props.extras?.allDependencies ?? [] })}>
                      {tr().tt("editor.removeDependency")}
                    </button>
                  </Show>
                </li>
              )}
            </For>
          </ul>
          <Show when={props.writable && props.extras}>
            <Show
              when={depQuery() !== null}
              fallback={
                <button type="button" class="btn btn--link" data-action="depends-on" onClick={() => setDepQuery("")}>
                  {tr().tt("editor.dependsOn")}
                </button>
              }
            >
              <div class="picker" role="group" aria-label={tr().tt("editor.dependsTitle", { title: tr().U(props.task.title) })}>
                <input
                  class="input"
                  type="search"
                  aria-label={tr().tt("editor.searchTasks")}
                  value={depQuery() ?? ""}
                  ref={(el) => queueMicrotask(() => el.focus())}
                  onInput={(event) => setDepQuery(event.currentTarget.value)}
                  onKeyDown={(event) => event.key === "Escape" && (event.preventDefault(), setDepQuery(null))}
                />
                <For each={candidates()}>
                  {(candidate) => (
                    <button type="button" class="picker__option" data-candidate={candidate.task.id} onClick={() => void link(candidate.task.id)}>
                      <bdi dir="auto">{candidate.task.title}</bdi>
                    </button>
                  )}
                </For>
              </div>
            </Show>
          </Show>
        </>
      ))}
      {row("editor.repeat", "recurrence", () => (
        <>
          <select
            class="input"
            data-field="recurrence"
            aria-label={tr().tt("editor.repeat")}
            disabled={!props.writable}
            value={presetOf(props.task.recurrence, workDays())}
            onChange={(event) => {
              const preset = event.currentTarget.value as RepeatPreset;
              event.currentTarget.value = presetOf(props.task.recurrence, workDays());
              if (preset === "custom") setBuilding(true);
              else props.repeat(repeatRule(preset));
            }}
          >
            <option value="none">{tr().tt("rep.none")}</option>
            <option value="daily">{tr().tt("rep.daily")}</option>
            <option value="weekdays">{tr().tt("rep.weekdays", { range: tr().fmt.workWeekRange() })}</option>
            <option value="weekly">{tr().tt("rep.weekly")}</option>
            <option value="monthly">{tr().tt("rep.monthly")}</option>
            <option value="yearly">{tr().tt("rep.yearly", { date: tr().fmt.date(props.task.dueDate ?? today(), "short").replace(/,? \d{4}$/, "") })}</option>
            <option value="custom">{tr().tt("rep.custom")}</option>
          </select>
          <Show when={!props.task.dueDate}>
            <p class="field-hint">{tr().tt("editor.repeatNeedsDue")}</p>
          </Show>
          <Show when={building()}>
            <RepeatDialog
              start={props.task.dueDate ?? today()}
              weekend={tr().week.weekend}
              current={props.task.recurrence}
              onClose={() => setBuilding(false)}
              onSave={(rule) => {
                setBuilding(false);
                props.repeat(rule);
              }}
            />
          </Show>
        </>
      ))}
      {row("editor.quadrant", "quadrant", () => {
        const quadrant = quadrantOf(props.task.importance, props.task.urgency);
        const key = { do: "mx.q1", schedule: "mx.q2", delegate: "mx.q3", later: "mx.q4", none: "editor.quadrantUnset" }[quadrant as string] ?? "editor.quadrantUnset";
        return (
          <span class="field-value" data-quadrant={quadrant}>
            {tr().tt(key)}
          </span>
        );
      })}
      {row("editor.effort", "effort", () => (
        <Show when={!props.model.tasks.some((other) => other.task.parentId === props.task.id)} fallback={<p class="field-hint">{tr().tt("editor.effortBySub")}</p>}>
          <Stepper
            field="effort"
            labelKey="editor.effort"
            value={props.task.effort}
            min={1}
            disabled={!props.writable}
            onText={(text) => props.type("effort", text)}
            onStep={(value) => props.choose("effort", String(value))}
          />
        </Show>
      ))}
      {row("editor.estimate", "estimateSeconds", () => (
        <input
          class="input"
          data-field="estimateSeconds"
          aria-label={tr().tt("editor.estimate")}
          disabled={!props.writable}
          value={props.task.estimateSeconds === null ? "" : tr().fmt.dur(props.task.estimateSeconds / 60)}
          onInput={(event) => props.type("estimateSeconds", event.currentTarget.value)}
          onBlur={() => props.blur("estimateSeconds")}
        />
      ))}
      {row("editor.tags", "tags", () => (
        <>
          <span class="chips">
            <For each={props.task.tags}>
              {(tag) => (
                <span class="chip" data-tag={tag.name}>
                  <bdi dir="auto">#{tag.name}</bdi>
                  <Show when={props.writable}>
                    <button type="button" class="chip__remove" aria-label={tr().tt("editor.removeTag", { tag: tr().U(tag.name) })} onClick={() => void props.run("field.tags", { taskId: props.task.id, add: [], remove: [tag.name] })}>
                      ×
                    </button>
                  </Show>
                </span>
              )}
            </For>
          </span>
          <Show when={props.writable}>
            <input
              class="input"
              data-field="tags"
              placeholder={tr().tt("editor.addTag")}
              aria-label={tr().tt("editor.addTag")}
              value={tagText()}
              onInput={(event) => setTagText(event.currentTarget.value)}
              onKeyDown={(event) => {
                if (event.key !== "Enter") return;
                event.preventDefault();
                void addTag();
              }}
            />
            <Show when={tagText().trim() && !props.task.tags.some((tag) => tag.name.toLocaleLowerCase() === tagText().trim().replace(/^#/, "").toLocaleLowerCase())}>
              <p class="field-hint">
                <Message k="editor.createTag" params={{ tag: tr().U(tagText().trim().replace(/^#/, "")) }} />
              </p>
            </Show>
          </Show>
        </>
      ))}
    </>
  );
}

