// What a list page shows in place of rows: "No tasks match" with a way out, "All done", or "No tasks yet" with
// the quick-add key once the user has pressed a key in the window.
import { Match, Show, Switch } from "solid-js";
import { Message } from "../Message";
import { useTranslator } from "../translatorContext";
import type { ListEmpty } from "./listFilter";

export interface ListEmptyStateProps {
  empty: Exclude<ListEmpty, null>;
  /** Done tasks hidden by "Hide done"; "All done" then offers to show them. */
  hiddenDone: number;
  onClear: () => void;
  onShowDone: () => void;
  /** Whether the user has pressed a key in this window. */
  keyboardUser: boolean;
}

export function ListEmptyState(props: ListEmptyStateProps) {
  const tr = useTranslator();
  return (
    <div class="empty-state empty-state--inline" role="status" data-empty={props.empty.kind}>
      <Switch>
        <Match when={props.empty.kind === "noMatch" && props.empty}>
          {(empty) => (
            <>
              <Text titleKey="ws.noMatchTitle" bodyKey="ws.noMatchBody" />
              <button type="button" class="btn" data-action="empty-clear" onClick={props.onClear}>
                {tr().tt(empty().clear === "filters" ? "ws.clearFilters" : "ws.clearSearch")}
              </button>
            </>
          )}
        </Match>
        <Match when={props.empty.kind === "allDone"}>
          <Text titleKey="ws.allDoneTitle" bodyKey="ws.allDoneBody" />
          <Show when={props.hiddenDone > 0}>
            <button type="button" class="btn" data-action="empty-show-done" onClick={props.onShowDone}>
              {tr().tt("ws.showDoneN", { n: props.hiddenDone })}
            </button>
          </Show>
        </Match>
        <Match when={props.empty.kind === "nothing"}>
          <Text titleKey="ws.emptyTitle" bodyKey="ws.emptyBody" />
          <Show when={props.keyboardUser}>
            <p class="empty-state__body" data-quick-add-key>
              <Message k="ws.pressKey" params={{ key: "C" }} />
            </p>
          </Show>
        </Match>
      </Switch>
    </div>
  );
}

function Text(props: { titleKey: string; bodyKey: string }) {
  return (
    <>
      <h2 class="empty-state__title">
        <Message k={props.titleKey} />
      </h2>
      <p class="empty-state__body">
        <Message k={props.bodyKey} />
      </p>
    </>
  );
}
