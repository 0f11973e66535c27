// The smart-list builder: a name, words, and the groups of choices (due, priority, importance, urgency, status,
// tags). A task matches when it meets any choice of a group and every group that is set; the count of tasks
// that match now follows every change and is announced once the changes pause.
import { createMemo, createSignal, For, onCleanup, Show, type JSX } from "solid-js";
import type { Id } from "../../domain/model";
import type { ReadModel } from "../../domain/readModel";
import { readSmartRules, smartRows, type SmartRules } from "../../domain/smartLists";
import { Dialog } from "../layers/Dialog";
import { DialogFooter } from "../layers/DialogFooter";
import { Message } from "../Message";
import { useTranslator } from "../translatorContext";

/** How long the count waits for the changes to pause before it is announced. */
const MATCH_ANNOUNCE_MS = 500;
const NEXT_DAYS = 7;

export interface SmartListBuilderProps {
  /** The smart list edited (absent: a new one) and what the builder starts from. */
  id?: Id;
  name: string;
  rules: unknown;
  model: ReadModel;
  now(): number;
  announce(text: string): void;
  /** Saves; answers whether it was saved (the builder then closes). */
  onSave(name: string, rules: SmartRules): Promise<boolean>;
  onClose(): void;
}

type GroupKey = "due" | "prio" | "imp" | "urg" | "status" | "tags";

export function SmartListBuilder(props: SmartListBuilderProps) {
  const tr = useTranslator();
  const start = readSmartRules(props.rules);
  const [name, setName] = createSignal(props.name);
  const [missing, setMissing] = createSignal(false);
  const [busy, setBusy] = createSignal(false);
  const [rules, setRules] = createSignal<SmartRules>(start);
  const tags = createMemo(() => {
    const byId = new Map<Id, string>();
    for (const row of props.model.tasks) for (const tag of row.task.tags) byId.set(tag.id, tag.name);
    return [...byId].sort((a, b) => tr().compare(a[1], b[1]));
  });
  const matching = createMemo(() => smartRows(props.model.tasks.map((row) => row.task), rules(), { now: props.now() }).length);
  let announceTimer: ReturnType<typeof setTimeout> | undefined;
  const changed = (next: SmartRules) => {
    setRules(next);
    clearTimeout(announceTimer);
    announceTimer = setTimeout(() => props.announce(`${tr().tt("smart.matchesNow")} ${tr().tt("proj.tasksN", { n: matching() })}`), MATCH_ANNOUNCE_MS);
  };
  onCleanup(() => clearTimeout(announceTimer));
  const toggle = (group: GroupKey, value: string, on: boolean) => {
    const current = rules()[group] as string[];
    changed({ ...rules(), [group]: on ? [...current, value] : current.filter((item) => item !== value) });
  };
  const empty = () => {
    const r = rules();
    return r.words.trim() === "" && [r.due, r.prio, r.imp, r.urg, r.status, r.tags].every((group) => group.length === 0);
  };
  const save = async () => {
    if (name().trim() === "") return void setMissing(true);
    setBusy(true);
    const saved = await props.onSave(name().trim(), { ...rules(), words: rules().words.trim() });
    setBusy(false);
    if (saved) props.onClose();
  };

  const group = (key: GroupKey, legendKey: string, choices: readonly { value: string; label: string }[], fallback?: JSX.Element) => (
    <fieldset class="smart-builder__group" data-group={key}>
      <legend>{tr().tt(legendKey)}</legend>
      <Show when={choices.length > 0} fallback={fallback}>
        <For each={choices}>
          {(choice) => (
            <label class="pick">
              <input type="checkbox" data-choice={`${key}:${choice.value}`} checked={(rules()[key] as string[]).includes(choice.value)} onChange={(event) => toggle(key, choice.value, event.currentTarget.checked)} />
              <bdi dir="auto">{choice.label}</bdi>
            </label>
          )}
        </For>
      </Show>
    </fieldset>
  );
  const levels = () => (["low", "medium", "high"] as const).map((value) => ({ value, label: tr().tt(`level.${value}`) }));

  return (
    <Dialog
      titleKey={props.id ? "smart.edit" : "smart.new"}
      size="md"
      busy={busy}
      onClose={() => props.onClose()}
      footer={<DialogFooter busy={busy()} onCancel={() => props.onClose()} action="save-smart" labelKey="smart.save" onAct={() => void save()} />}
    >
      <div class="smart-builder">
        <label class="field">
          <span>{tr().tt("smart.name")}</span>
          <input
            class="input"
            data-smart-name
            value={name()}
            aria-invalid={missing() ? "true" : undefined}
            onInput={(event) => {
              setName(event.currentTarget.value);
              setMissing(false);
            }}
          />
        </label>
        <Show when={missing()}>
          <p class="field-error" role="alert">
            {tr().tt("smart.nameRequired")}
          </p>
        </Show>
        <label class="field">
          <span>{tr().tt("smart.words")}</span>
          <input class="input" data-smart-words value={rules().words} onInput={(event) => changed({ ...rules(), words: event.currentTarget.value })} />
        </label>
        {group(
          "due",
          "smart.due",
          (["overdue", "today", "next7", "has", "none"] as const).map((value) => ({ value, label: tr().tt(`smart.due.${value}`, value === "next7" ? { days: tr().tt("smart.days", { n: NEXT_DAYS }) } : {}) })),
        )}
        {group(
          "prio",
          "smart.priority",
          (["do", "schedule", "delegate", "drop", "none"] as const).map((value) => ({ value, label: tr().tt(`smart.prio.${value}`) })),
        )}
        {group("imp", "smart.importance", levels())}
        {group("urg", "smart.urgency", levels())}
        {group(
          "status",
          "smart.status",
          (["todo", "in_progress", "done"] as const).map((value) => ({ value, label: tr().tt(value === "in_progress" ? "status.inProgress" : `status.${value}`) })),
        )}
        {group(
          "tags",
          "smart.tags",
          tags().map(([value, label]) => ({ value, label })),
          <p class="empty-note">{tr().tt("smart.noTags")}</p>,
        )}
        <p class="smart-builder__note">
          <Message k="smart.logic" />
        </p>
        <Show when={empty()}>
          <p class="smart-builder__note" data-no-criteria>
            {tr().tt("smart.noCriteria")}
          </p>
        </Show>
        <p class="smart-builder__count" data-matches>
          {tr().tt("smart.matchesNow")} <strong>{tr().tt("proj.tasksN", { n: matching() })}</strong>
        </p>
      </div>
    </Dialog>
  );
}
