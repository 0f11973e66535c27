// The line under the tools while the list is searched or filtered: what is shown, how many tasks are hidden,
// and "Clear filters", which clears the search and every filter choice.
import { Show } from "solid-js";
import type { TaskFilter } from "../../domain/taskQueries";
import { Message } from "../Message";
import { useTranslator } from "../translatorContext";
import { chosenKeys, NEXT_DAYS } from "./listFilter";

export function FilterLine(props: { query: string; filter: TaskFilter; hidden: number; onClear: () => void }) {
  const tr = useTranslator();
  const chosen = () => chosenKeys(props.filter).map((key) => tr().tt(key, { days: tr().tt("filter.days", { n: NEXT_DAYS }) }));
  return (
    <p class="filter-line" data-filter-line role="status">
      <Show when={props.query.trim() !== ""}>
        <span>
          <Message k="ws.matching" params={{ q: tr().U(props.query.trim()) }} />
        </span>
      </Show>
      <Show when={chosen().length > 0}>
        <span>
          <Message k="ws.showingOnly" params={{ q: chosen().join(tr().tt("filter.joiner")) }} />
        </span>
      </Show>
      <span data-hidden-count>{tr().tt("ws.hiddenN", { n: props.hidden })}</span>
      <button type="button" class="btn btn--link" data-action="clear-filters" onClick={props.onClear}>
        {tr().tt("ws.clearFilters")}
      </button>
    </p>
  );
}
