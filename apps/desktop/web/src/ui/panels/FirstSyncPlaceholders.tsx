// Placeholder rows while a first sync streams into an empty store in the background: the views draw them where
// their rows will come instead of an empty state that would say there is nothing. The "firstSync" banner carries
// the words and the progress, so the rows themselves are only drawn, never read out.
import { createContext, For, Show, useContext, type Accessor } from "solid-js";

/** Whether the views should draw placeholder rows; off unless the main window's shell provides it. */
export const FirstSyncPlaceholdersContext = createContext<Accessor<boolean>>(() => false);

export const useFirstSyncPlaceholders = (): Accessor<boolean> => useContext(FirstSyncPlaceholdersContext);

const ROWS = 5;

export function FirstSyncPlaceholders() {
  const shown = useFirstSyncPlaceholders();
  return (
    <Show when={shown()}>
      <div class="skeleton" aria-hidden="true" data-first-sync-placeholders>
        <For each={Array.from({ length: ROWS })}>{() => <div class="skeleton__row" />}</For>
      </div>
    </Show>
  );
}
