// Quick add on top of a list: the phrase is read as it is typed (the quick-add parser) and the preview "Will
// add:" shows what was understood as chips; × on a chip keeps that part as typed. Enter adds the task to the
// shown list (on "All lists", the list the create command picks). "Quick add syntax" explains the phrase.
import { createMemo, createSignal, For, Show } from "solid-js";
import { parseQuickAdd, type QuickAddToken } from "../../domain/quickAdd";
import { Icon } from "../../theme/Icon";
import { Popover } from "../layers/Popover";
import type { MessageParams } from "../../i18n/translator";
import { Message } from "../Message";
import { useTranslator } from "../translatorContext";
import type { WorkspaceData } from "./workspaceData";
import { useDraftField } from "../sources/draftFields";
import { sameTokens } from "./sameTokens";

const LEVELS = ["none", "low", "medium", "high"] as const;

export interface QuickAddProps {
  data: WorkspaceData;
  /** The shown list's id, or null on "All lists". */
  listId: string | null;
  scopeListIds: readonly string[] | null;
  disabled: boolean;
  onAdded: (taskId: string | null) => void;
  /** A list note's quick add: the typed text goes to "sticky.add" for the list, and a failure names the task. */
  note?: boolean;
  /** The text the field starts with ("Create task" from the palette). */
  initialText?: string;
}

export function QuickAdd(props: QuickAddProps) {
  const tr = useTranslator();
  const [text, setText] = createSignal(props.initialText ?? "");
  // Unsaved text goes along when the data source is switched, and comes back in this list's field.
  useDraftField({ surface: "quickAdd", key: props.listId ?? "all", text, restore: setText });
  const [literal, setLiteral] = createSignal<readonly string[]>([]);
  const [failed, setFailed] = createSignal<{ key: string; params?: MessageParams } | null>(null);
  const [helpAt, setHelpAt] = createSignal<HTMLElement | null>(null);
  let input!: HTMLInputElement;
  const parse = createMemo(() => parseQuickAdd(text(), { now: props.data.now(), literal: literal() }));
  // A keystroke that leaves the recognised pieces as they were leaves their chips drawn as they are.
  let shownTokens: readonly QuickAddToken[] = [];
  const chips = createMemo(() => (shownTokens = sameTokens(shownTokens, parse().tokens)));
  const chipText = (token: QuickAddToken) => {
    const t = tr();
    switch (token.kind) {
      case "due":
        return t.fmt.rel(String(token.value));
      case "time":
        return t.fmt.time(String(token.value));
      case "imp":
        return t.tt("qa.importance", { level: t.tt(`level.${LEVELS[Number(token.value)]}`) });
      case "urg":
        return t.tt("qa.urgency", { level: t.tt(`level.${LEVELS[Number(token.value)]}`) });
      case "tag":
        return `#${String(token.value)}`;
    }
  };
  // Enter takes the phrase out of the field at once, so what is typed while the add runs starts a new phrase
  // instead of being cut or joined to the one being added. A failed add puts its phrase back in front.
  const submit = async () => {
    const parsed = parse();
    if (parsed.title.trim() === "" || props.disabled) return;
    const taken = input.value;
    const takenLiteral = literal();
    setFailed(null);
    input.value = "";
    setText("");
    setLiteral([]);
    const result =
      props.note && props.listId !== null
        ? await props.data.run("sticky.add", { listId: props.listId, text: taken, literal: takenLiteral })
        : await props.data.run("createTaskFromQuickAdd", {
            parse: parsed,
            ...(props.listId !== null ? { pickedListId: props.listId, listId: props.listId } : {}),
            ...(props.scopeListIds ? { scopeListIds: props.scopeListIds } : {}),
          });
    if (!result.ok) {
      const newer = input.value;
      input.value = newer === "" ? taken : `${taken} ${newer}`;
      setText(input.value);
      setLiteral([...takenLiteral, ...literal()]);
      setFailed(props.note ? { key: "win.addFailed", params: { title: { user: parsed.title } } } : { key: "qa.addFailed" });
      return;
    }
    const consequences = result.result?.consequences as { taskId?: string } | undefined;
    props.onAdded(consequences?.taskId ?? null);
  };
  return (
    <div class="quick-add" data-quick-add>
      <div class="quick-add__field">
        <Icon name="act.add" size="sm" />
        <input
          ref={(element) => {
            // The field starts with the text it was handed (the title bar's or the palette's "Create task").
            input = element;
            element.value = text();
          }}
          type="text"
          class="input quick-add__input"
          aria-label={tr().tt("qa.label")}
          placeholder={props.disabled ? tr().tt("qa.noLists") : tr().tt(props.note ? "sat.addToThisList" : "qa.placeholder")}
          disabled={props.disabled}
          onInput={(event) => {
            setText(event.currentTarget.value);
            setFailed(null);
          }}
          onKeyDown={(event) => {
            if (event.key === "Enter" && !event.isComposing) {
              event.preventDefault();
              void submit();
            }
          }}
        />
        <button type="button" class="icon-button" data-action="quick-add-help" aria-haspopup="dialog" aria-expanded={helpAt() !== null} aria-label={tr().tt("qah.open")} onClick={(event) => setHelpAt(helpAt() ? null : event.currentTarget)}>
          ?
        </button>
      </div>
      <Show when={helpAt()}>
        {(at) => (
          <Popover anchor={at()} labelKey="qah.open" class="quick-add-help" onClose={() => setHelpAt(null)}>
            <p>{tr().tt("qah.intro")}</p>
            <dl class="quick-add-help__list">
              <For each={[["qah.dates", tr().tt("qah.datesExample")], ["qah.importance", "! !! !!!"], ["qah.urgency", "^ ^^ ^^^"], ["qah.tags", "#errand"], ["qah.keep", tr().tt("qah.keepExample")]] as const}>
                {([term, example]) => (
                  <>
                    <dt>{tr().tt(term)}</dt>
                    <dd>
                      <bdi dir="auto">{example}</bdi>
                    </dd>
                  </>
                )}
              </For>
            </dl>
            <p>{tr().tt("qah.chips")}</p>
          </Popover>
        )}
      </Show>
      <Show when={parse().tokens.length > 0 && text().trim() !== ""}>
        <div class="quick-add__preview" data-preview aria-live="polite">
          <span class="quick-add__will">{tr().tt("qa.willAdd")}</span>
          <bdi dir="auto" class="u quick-add__title">
            {parse().title}
          </bdi>
          <For each={chips()}>
            {(token) => (
              <span class="chip" data-chip={token.kind}>
                <span>{chipText(token)}</span>
                <button type="button" class="chip__remove" aria-label={tr().tt("qa.keep", { text: tr().U(token.raw) })} onClick={() => setLiteral([...literal(), token.raw])}>
                  <Icon name="act.remove" size="xs" />
                </button>
              </span>
            )}
          </For>
          <button type="button" class="btn btn--link" data-action="keep-all" onClick={() => setLiteral([...literal(), ...parse().tokens.map((token) => token.raw)])}>
            {tr().tt("qa.keepAll")}
          </button>
          <Show when={parse().repeated.importance > 1}>
            <p class="quick-add__note">{tr().tt("qa.manyImportance")}</p>
          </Show>
          <Show when={parse().repeated.urgency > 1}>
            <p class="quick-add__note">{tr().tt("qa.manyUrgency")}</p>
          </Show>
        </div>
      </Show>
      <Show when={failed()}>
        {(failure) => (
          <p class="field-error" role="alert">
            <Message k={failure().key} {...(failure().params ? { params: failure().params } : {})} />
          </p>
        )}
      </Show>
    </div>
  );
}

