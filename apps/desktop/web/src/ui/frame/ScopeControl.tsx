// The frame's project scope: the button ("Project:" and the project, or "All projects") and its menu "Show
// tasks from", which sets the scope of every view and gives the focus back to the button; and, while any list
// is locked, the note "Locked lists not counted".
import { createSignal, Show } from "solid-js";
import type { ReadModel } from "../../domain/readModel";
import { Menu, type MenuEntry } from "../layers/Menu";
import { tipProps } from "../layers/Tooltip";
import { scopeOf } from "../../domain/route";
import type { Router } from "../shell/router";
import { useTranslator } from "../translatorContext";

export function ScopeControl(props: { router: Router; model: ReadModel }) {
  const tr = useTranslator();
  const [anchor, setAnchor] = createSignal<HTMLElement | null>(null);
  const scope = () => scopeOf(props.router.route());
  const project = () => props.model.projects.find((entry) => entry.project.id === scope())?.project ?? null;
  const scopeName = () => project()?.name ?? tr().tt("view.allProjects");
  const anyLocked = () => props.model.lists.some((entry) => entry.lock !== "none");
  const entries = (): MenuEntry[] => [
    { kind: "item", id: "all", labelKey: "view.allProjects", checked: scope() === undefined, run: () => props.router.setScope(undefined) },
    ...props.model.projects.map(
      (entry): MenuEntry => ({
        kind: "item",
        id: entry.project.id,
        labelKey: "view.projectName",
        params: { name: tr().U(entry.project.name), lock: entry.locked ? "🔒" : "" },
        checked: scope() === entry.project.id,
        run: () => props.router.setScope(entry.project.id),
      }),
    ),
    { kind: "separator" },
    { kind: "note", labelKey: "view.appliesEverywhere" },
  ];
  return (
    <div class="scope-control">
      <button
        type="button"
        class="btn"
        data-action="scope"
        aria-haspopup="menu"
        aria-label={tr().tt("views.scopeName", { scope: scopeName() })}
        onClick={(event) => setAnchor(event.currentTarget)}
      >
        {tr().tt("view.scope")} <bdi dir="auto">{scopeName()}</bdi>
      </button>
      <Show when={anchor()} keyed>{(at) => <Menu anchor={at} labelKey="view.showTasksFrom" entries={entries()} onClose={() => setAnchor(null)} />}</Show>
      <Show when={anyLocked()}>
        <span class="scope-control__locked" tabIndex={0} data-locked-note {...tipProps(() => tr().tt("view.lockedNotCountedTip"))}>
          {tr().tt("view.lockedNotCounted")}
        </span>
      </Show>
    </div>
  );
}
