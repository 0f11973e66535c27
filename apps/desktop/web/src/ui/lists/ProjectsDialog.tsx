// "Projects for “{name}”": one check per project, narrowed by a search; saving sets the list's whole set of
// projects at once.
import { createSignal, For, Show } from "solid-js";
import type { Id } from "../../domain/model";
import type { ReadModel } from "../../domain/readModel";
import { normaliseQuery } from "../../domain/taskQueries";
import { Dialog } from "../layers/Dialog";
import { DialogFooter } from "../layers/DialogFooter";
import { useTranslator } from "../translatorContext";

export interface ProjectsDialogProps {
  listId: Id;
  model: ReadModel;
  run(name: string, input: unknown): Promise<boolean>;
  onClose(): void;
}

export function ProjectsDialog(props: ProjectsDialogProps) {
  const tr = useTranslator();
  const entry = () => props.model.lists.find((candidate) => candidate.list.id === props.listId);
  const [picked, setPicked] = createSignal<ReadonlySet<Id>>(new Set(props.model.projectsOfList.get(props.listId) ?? []));
  const [search, setSearch] = createSignal("");
  const [busy, setBusy] = createSignal(false);
  const projects = () => props.model.projects.filter((project) => !project.hidden);
  const shown = () => projects().filter((project) => normaliseQuery(project.project.name).includes(normaliseQuery(search())));
  const toggle = (id: Id, on: boolean) => {
    const next = new Set(picked());
    on ? next.add(id) : next.delete(id);
    setPicked(next);
  };
  const save = async () => {
    setBusy(true);
    const ok = await props.run("list.assignProjects", { listId: props.listId, projectIds: projects().map((p) => p.project.id).filter((id) => picked().has(id)) });
    setBusy(false);
    if (ok) props.onClose();
  };
  return (
    <Dialog
      titleKey="col.projectsFor"
      titleParams={{ name: tr().U(entry()?.list.title ?? "") }}
      size="sm"
      busy={busy}
      onClose={() => props.onClose()}
      footer={<DialogFooter busy={busy()} onCancel={() => props.onClose()} action="save-projects" labelKey="col.save" disabled={projects().length === 0} onAct={() => void save()} />}
    >
      <p class="dialog__note">{tr().tt("col.projectsNote")}</p>
      <Show when={projects().length > 0} fallback={<p class="empty-note">{tr().tt("col.noProjects")}</p>}>
        <input type="search" class="input" placeholder={tr().tt("col.searchProjects")} aria-label={tr().tt("col.searchProjects")} value={search()} onInput={(event) => setSearch(event.currentTarget.value)} />
        <ul class="check-list" data-project-checks>
          <For each={shown()}>
            {(project) => (
              <li>
                <label class="pick">
                  <input type="checkbox" data-project={project.project.id} checked={picked().has(project.project.id)} onChange={(event) => toggle(project.project.id, event.currentTarget.checked)} />
                  <span class="dot" data-colour={project.project.color ?? "gray"} />
                  <bdi dir="auto">{project.project.name}</bdi>
                </label>
              </li>
            )}
          </For>
        </ul>
      </Show>
    </Dialog>
  );
}
