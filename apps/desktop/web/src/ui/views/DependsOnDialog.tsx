// "Depends on…" from a timeline bar's menu: the tasks it may wait for, searched by title (at most eight shown),
// without itself and the tasks it already depends on. A link that would close a loop is refused by the command.
import { createSignal, For, Show } from "solid-js";
import type { Dependency, Id } from "../../domain/model";
import type { ReadModel } from "../../domain/readModel";
import { normaliseQuery } from "../../domain/taskQueries";
import { Dialog } from "../layers/Dialog";
import { useTranslator } from "../translatorContext";

const SHOWN = 8;

export function DependsOnDialog(props: { model: ReadModel; taskId: Id; title: string; dependencies: readonly Dependency[]; onPick: (predecessorId: Id) => void; onClose: () => void }) {
  const tr = useTranslator();
  const [query, setQuery] = createSignal("");
  const candidates = () => {
    const q = normaliseQuery(query());
    const taken = new Set(props.dependencies.filter((link) => link.successorId === props.taskId).map((link) => link.predecessorId));
    const found = [];
    for (const row of props.model.tasks) {
      if (found.length === SHOWN) break;
      if (row.task.id === props.taskId || taken.has(row.task.id) || row.visibility !== "visible") continue;
      if (q === "" || normaliseQuery(row.task.title).includes(q)) found.push(row);
    }
    return found;
  };
  return (
    <Dialog titleKey="editor.dependsTitle" titleParams={{ title: tr().U(props.title) }} size="sm" name="dependsOn" onClose={() => props.onClose()}>
      <input class="input" type="search" data-field="depends-search" aria-label={tr().tt("editor.searchTasks")} placeholder={tr().tt("editor.searchTasks")} value={query()} autofocus onInput={(event) => setQuery(event.currentTarget.value)} />
      <div class="picker" role="group">
        <For each={candidates()}>
          {(row) => (
            <button type="button" class="picker__option" data-candidate={row.task.id} onClick={() => props.onPick(row.task.id)}>
              <bdi dir="auto">{row.task.title}</bdi>
            </button>
          )}
        </For>
        <Show when={candidates().length === 0}>
          <p class="field-hint">{tr().tt("tl.noCandidates")}</p>
        </Show>
      </div>
    </Dialog>
  );
}
