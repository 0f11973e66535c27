// The editor's Activity card: a filter (all, comments, changes), the comment box, the comments with Edit and
// Delete, and the task's events as sentences, newest first. Comments over the length limit are refused before
// any write; a failed write keeps the text.
import { createMemo, createSignal, For, Match, Show, Switch } from "solid-js";
import { kNumber } from "../../config/k";
import { sentenceOf, type Sentence, type SentenceKind } from "../../domain/activity";
import { lengthState, type Comment } from "../../domain/model";
import type { ActivityRow } from "../../store/repositories/records";
import type { Translator } from "../../i18n/translator";
import { useTranslator } from "../translatorContext";
import type { TaskExtras } from "../workspace/workspaceData";

type Filter = "all" | "comments" | "changes";
type Entry = { kind: "comment"; at: string; comment: Comment } | { kind: "event"; at: string; sentence: Sentence; id: string };

const SENTENCE_KEYS: Partial<Record<SentenceKind, string>> = {
  created: "act.created",
  deleted: "act.deleted",
  status: "act.status",
  done: "act.done",
  rolled: "act.done",
  priority: "act.priority",
  due: "act.due",
  cleared: "act.edited",
  edited: "act.edited",
  moved: "act.moved",
  movedUnder: "act.moved",
  movedToTop: "act.moved",
  listsAdded: "act.lists",
  listsRemoved: "act.lists",
  listsChanged: "act.lists",
  tagAdded: "act.tagAdded",
  tagRemoved: "act.tagRemoved",
  dependencyLinked: "act.dependency",
  dependencyUnlinked: "act.dependency",
  tracked: "act.time",
  timeAdjusted: "act.time",
};

/** An event's sentence in the interface's language ("You completed this task"). */
export function activitySentence(t: Translator, s: { kind: string; form: string; who: string; field?: string | undefined; tag?: string | undefined }): string {
  const who = s.form === "self" ? t.tt("act.you") : s.who ? t.U(s.who) : t.tt("act.someone");
  const key = SENTENCE_KEYS[s.kind as SentenceKind] ?? "act.changed";
  return t.tt(key, { who, field: s.field ?? "", tag: t.U(s.tag ?? "") });
}

/** A comment's length verdict: the message key for text over the limit, else null. */
export function commentLimitKey(text: string, stored: string | null, editing: boolean): string | null {
  const max = kNumber("commentBodyMaxChars");
  const verdict = lengthState(text, max, stored);
  if (verdict !== "over") return null;
  if (stored !== null && stored.length > max) return "comment.shrinkOnly";
  return editing ? "comment.tooLongEdit" : "comment.tooLong";
}

export interface ActivityCardProps {
  taskId: string;
  extras: TaskExtras | null;
  writable: boolean;
  run: (name: string, input: unknown) => Promise<boolean>;
  announce: (text: string) => void;
}

export function ActivityCard(props: ActivityCardProps) {
  const tr = useTranslator();
  const [filter, setFilter] = createSignal<Filter>("all");
  const [draft, setDraft] = createSignal("");
  const [draftError, setDraftError] = createSignal<string | null>(null);
  const [editing, setEditing] = createSignal<{ id: string; text: string; error: string | null } | null>(null);
  const entries = createMemo<Entry[]>(() => {
    const extras = props.extras;
    if (!extras) return [];
    const comments: Entry[] = extras.comments.filter((c) => c.deletedAt === null).map((comment) => ({ kind: "comment", at: comment.createdAt, comment }));
    const events: Entry[] = extras.events
      .filter((event: ActivityRow) => event.kind !== "commentAdded" && event.kind !== "commentEdited" && event.kind !== "commentDeleted")
      .flatMap((event: ActivityRow) => {
        const sentence = sentenceOf(event, null);
        return sentence ? [{ kind: "event" as const, at: event.at, sentence, id: event.id }] : [];
      });
    const shown = filter() === "comments" ? comments : filter() === "changes" ? events : [...comments, ...events];
    return shown.sort((a, b) => (a.at < b.at ? 1 : a.at > b.at ? -1 : 0));
  });
  const sentenceText = (sentence: Sentence) => activitySentence(tr(), { kind: sentence.kind, form: sentence.form, who: sentence.who, field: sentence.field, tag: sentence.tag });
  const choose = (next: Filter) => {
    setFilter(next);
    const name = tr().tt(next === "all" ? "editor.filterAll" : next === "comments" ? "editor.filterComments" : "editor.filterChanges");
    props.announce(tr().tt("editor.showing", { filter: name, n: entries().length }));
  };
  const post = async () => {
    const body = draft().trim();
    if (!body) return;
    const limit = commentLimitKey(body, null, false);
    if (limit) {
      setDraftError(limit);
      return;
    }
    if (await props.run("comment.add", { taskId: props.taskId, body })) {
      setDraft("");
      setDraftError(null);
    } else setDraftError("comment.addFailed");
  };
  const saveEdit = async (comment: Comment) => {
    const current = editing();
    if (!current) return;
    const limit = commentLimitKey(current.text, comment.body, true);
    if (limit) {
      setEditing({ ...current, error: limit });
      return;
    }
    if (await props.run("comment.edit", { commentId: comment.id, body: current.text })) setEditing(null);
    else setEditing({ ...current, error: "comment.saveFailed" });
  };
  const params = { max: kNumber("commentBodyMaxChars") };
  return (
    <section class="card" id="editor-card-activity" aria-labelledby="editor-activity">
      <h3 id="editor-activity" class="card__title" tabIndex={-1}>
        {tr().tt("editor.activity")}
      </h3>
      <div class="segmented" role="radiogroup" aria-label={tr().tt("editor.showActivity")}>
        <For each={["all", "comments", "changes"] as const}>
          {(value) => (
            <button type="button" role="radio" class="segmented__option" data-filter={value} aria-checked={filter() === value} onClick={() => choose(value)}>
              {tr().tt(value === "all" ? "editor.filterAll" : value === "comments" ? "editor.filterComments" : "editor.filterChanges")}
            </button>
          )}
        </For>
      </div>
      <Show when={props.writable}>
        <div class="comment-box">
          <textarea
            class="input"
            rows={2}
            data-field="comment"
            placeholder={tr().tt("comment.placeholder")}
            aria-label={tr().tt("comment.placeholder")}
            value={draft()}
            onInput={(event) => {
              setDraft(event.currentTarget.value);
              setDraftError(commentLimitKey(event.currentTarget.value, null, false));
            }}
          />
          <button type="button" class="btn btn--primary" data-action="post-comment" disabled={draft().trim() === ""} onClick={() => void post()}>
            {tr().tt("comment.post")}
          </button>
          <Show when={draftError()}>
            {(key) => (
              <p class="field-error" role="alert" data-comment-error={key()}>
                {tr().tt(key(), params)}
              </p>
            )}
          </Show>
        </div>
      </Show>
      <Show
        when={entries().length > 0}
        fallback={
          <div class="empty-state empty-state--small">
            <p class="empty-state__title">{tr().tt("editor.noActivity")}</p>
            <p class="empty-state__body">{tr().tt("editor.noActivityBody")}</p>
          </div>
        }
      >
        <ul class="plain-list activity-list">
          <For each={entries()}>
            {(entry) => (
              <Switch>
                <Match when={entry.kind === "comment" && entry.comment}>
                  {(comment) => (
                    <li class="comment" data-comment={comment().id}>
                      <span class="field-hint">
                        {comment().authorName ? tr().U(comment().authorName!).user : tr().tt("act.you")} · {tr().fmt.relTime(Date.parse(comment().createdAt))}
                        <Show when={comment().editedAt}> · {tr().tt("comment.edited")}</Show>
                      </span>
                      <Show
                        when={editing()?.id === comment().id}
                        fallback={
                          <>
                            <p class="comment__body">
                              <bdi dir="auto">{comment().body}</bdi>
                            </p>
                            <Show when={props.writable}>
                              <button type="button" class="btn btn--link" onClick={() => setEditing({ id: comment().id, text: comment().body, error: null })}>
                                {tr().tt("comment.edit")}
                              </button>
                              <button type="button" class="btn btn--link" onClick={() => void props.run("comment.delete", { commentId: comment().id })}>
                                {tr().tt("comment.delete")}
                              </button>
                            </Show>
                          </>
                        }
                      >
                        <textarea
                          class="input"
                          aria-label={tr().tt("comment.edit")}
                          value={editing()!.text}
                          onInput={(event) => setEditing({ id: comment().id, text: event.currentTarget.value, error: commentLimitKey(event.currentTarget.value, comment().body, true) })}
                        />
                        <button type="button" class="btn btn--primary" onClick={() => void saveEdit(comment())}>
                          {tr().tt("common.save")}
                        </button>
                        <button type="button" class="btn" onClick={() => setEditing(null)}>
                          {tr().tt("common.cancel")}
                        </button>
                        <Show when={editing()?.error}>{(key) => <p class="field-error" role="alert">{tr().tt(key(), params)}</p>}</Show>
                      </Show>
                    </li>
                  )}
                </Match>
                <Match when={entry.kind === "event" && entry}>
                  {(event) => (
                    <li class="activity-event" data-event={(event() as Extract<Entry, { kind: "event" }>).id}>
                      {sentenceText((event() as Extract<Entry, { kind: "event" }>).sentence)}
                      <span class="field-hint"> · {tr().fmt.relTime(Date.parse(event().at))}</span>
                    </li>
                  )}
                </Match>
              </Switch>
            )}
          </For>
        </ul>
      </Show>
    </section>
  );
}
