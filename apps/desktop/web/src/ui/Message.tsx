// A message of the catalogue as DOM: plain text as text nodes, user text in a <bdi dir="auto" class="u">, a
// left-to-right run in a <bdi dir="ltr">, and <strong>. Nothing is ever parsed as markup, so a title such as
// "<img onerror=…>" shows as the characters it is.
import { For, Match, Switch, type JSX } from "solid-js";
import type { MessageParams, MessagePart } from "../i18n/translator";
import { useTranslator } from "./translatorContext";

export function Parts(props: { parts: readonly MessagePart[] }): JSX.Element {
  return (
    <For each={props.parts}>
      {(part) => (
        <Switch>
          <Match when={part.kind === "text" && part}>{(p) => p().text}</Match>
          <Match when={part.kind === "user" && part}>
            {(p) => (
              <bdi dir="auto" class="u">
                {p().text}
              </bdi>
            )}
          </Match>
          <Match when={part.kind === "ltr" && part}>{(p) => <bdi dir="ltr">{p().text}</bdi>}</Match>
          <Match when={part.kind === "strong" && part}>
            {(p) => (
              <strong>
                <Parts parts={p().parts} />
              </strong>
            )}
          </Match>
        </Switch>
      )}
    </For>
  );
}

/**
 * A catalogue message, rendered as text nodes.
 *
 *     <Message k="toast.done" params={{ title: tr().U(task.title) }} />
 */
export function Message(props: { k: string; params?: MessageParams }): JSX.Element {
  const tr = useTranslator();
  return <Parts parts={tr().t(props.k, props.params)} />;
}
