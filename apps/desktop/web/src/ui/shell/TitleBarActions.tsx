// The title bar's search trigger and "Add task". The search opens the command palette and shows only where the
// window has one (an icon button on narrow windows). "Add task" opens quick capture where the window has it,
// else a small quick add in the page that adds to the list shown (or the list the create command picks).
import { createEffect, createSignal, on, Show } from "solid-js";
import { canWrite, roleOfList } from "../../domain/readModel";
import { scopeListIds } from "../../domain/taskQueries";
import { Icon } from "../../theme/Icon";
import { Dialog } from "../layers/Dialog";
import { tipProps } from "../layers/Tooltip";
import { useTranslator } from "../translatorContext";
import { QuickAdd } from "../workspace/QuickAdd";
import type { WorkspaceData } from "../workspace/workspaceData";
import { scopeOf } from "../../domain/route";
import type { Router } from "./router";

export interface TitleBarActionsProps {
  router: Router;
  data: WorkspaceData;
  /** The search shows only its icon. */
  searchIcon: boolean;
  openPalette?: (() => void) | undefined;
  openQuickCapture?: (() => void) | undefined;
  /** Asks for the in-page quick add with a text (from the palette); each new request opens it. */
  addRequest?: (() => { text: string } | null) | undefined;
}

export function TitleBarActions(props: TitleBarActionsProps) {
  const tr = useTranslator();
  const [adding, setAdding] = createSignal(false);
  const [addText, setAddText] = createSignal("");
  const model = () => props.data.model();
  /** The list shown, when the user may add to it. */
  const shownList = () => {
    const route = props.router.route();
    if (route.view !== "workspace" || route.smart !== undefined || route.list === "all") return null;
    const entry = model().lists.find((candidate) => candidate.list.id === route.list);
    return entry && !entry.hidden && canWrite(roleOfList(model().access.shares, model().projectsOfList, entry.list.id)) ? entry.list.id : null;
  };
  const scopeLists = () => {
    const scope = scopeOf(props.router.route());
    return scope ? [...(scopeListIds(model(), scope) ?? [])] : null;
  };
  const addTask = () => (props.openQuickCapture ? props.openQuickCapture() : setAdding(true));
  createEffect(on(() => props.addRequest?.(), (request) => request && ((setAddText(request.text), setAdding(true)))));
  const close = () => (setAdding(false), setAddText(""));
  return (
    <div class="titlebar__actions">
      <Show when={props.openPalette}>
        {(open) => (
          <button
            type="button"
            class={props.searchIcon ? "icon-button" : "btn btn--ghost titlebar__search"}
            data-action="search"
            // The icon alone needs a name; with its text shown the name is the text and the shortcut it shows.
            aria-label={props.searchIcon ? tr().tt("title.search") : undefined}
            aria-keyshortcuts="Control+K"
            {...tipProps(() => `${tr().tt("title.search")} · Ctrl+K`)}
            onClick={() => open()()}
          >
            <Icon name="tool.search" size="sm" />
            <Show when={!props.searchIcon}>
              <span>{tr().tt("title.search")}</span>
              <kbd class="titlebar__kbd">Ctrl+K</kbd>
            </Show>
          </button>
        )}
      </Show>
      <button type="button" class="btn btn--primary titlebar__add" data-action="add-task" data-tour="quick-add" onClick={addTask}>
        <Icon name="act.add" size="sm" />
        <span>{tr().tt("title.addTask")}</span>
      </button>
      <Show when={adding()}>
        <Dialog titleKey="title.addTask" size="md" onClose={close}>
          <QuickAdd
            data={props.data}
            listId={shownList()}
            scopeListIds={scopeLists()}
            disabled={model().lists.every((entry) => entry.hidden)}
            initialText={addText()}
            onAdded={(taskId) => taskId !== null && close()}
          />
        </Dialog>
      </Show>
    </div>
  );
}
