// The details rows of a crash panel: each label in the page's language, each value left to right.
import { For } from "solid-js";
import { useTexts } from "../ui/language";
import type { DetailsRow } from "./diagnostics";

export function DetailsList(props: { rows: readonly DetailsRow[] }) {
  const t = useTexts();
  return (
    <dl class="details__rows">
      <For each={props.rows}>
        {(row) => (
          <>
            <dt>{t()(row.key)}</dt>
            <dd dir="ltr" data-row={row.key}>
              {row.value}
            </dd>
          </>
        )}
      </For>
    </dl>
  );
}
