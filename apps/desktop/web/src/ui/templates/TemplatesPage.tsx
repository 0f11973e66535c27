// The Templates page: one card a template with its sub-task count, "Add to a list…" and its actions (rename,
// edit sub-tasks, delete). F2 renames and Delete deletes the focused card; after a delete the focus moves to the
// next card, else the previous one, else the page's first control. The runner's undo toast and Ctrl+Z bring a
// deleted template back.
import { createSignal, For, Match, Show, Switch } from "solid-js";
import { canWrite, roleOfList } from "../../domain/readModel";
import type { Template } from "../../domain/model";
import { readTemplatePayload } from "../../domain/templates";
import type { Feedback } from "../feedback/feedback";
import { Menu, type MenuEntry } from "../layers/Menu";
import { Message } from "../Message";
import type { Router } from "../shell/router";
import { useTranslator } from "../translatorContext";
import type { WorkspaceData } from "../workspace/workspaceData";
import { ChooseTaskDialog } from "./ChooseTaskDialog";
import { EditSubtasksDialog } from "./EditSubtasksDialog";
import { SaveTemplateDialog } from "./SaveTemplateDialog";
import type { TemplateStore } from "./templateStore";
import "./templates.css";

type Open =
  | { kind: "add"; template: Template; anchor: HTMLElement }
  | { kind: "actions"; template: Template; anchor: HTMLElement }
  | { kind: "edit"; template: Template }
  | { kind: "choose" }
  | { kind: "save"; taskId: string };

export interface TemplatesPageProps {
  store: TemplateStore;
  data: WorkspaceData;
  feedback: Feedback;
  router: Router;
  /** The data lives on this device only. */
  onDevice: boolean;
}

const subtaskCount = (template: Template) => readTemplatePayload(template.payload)?.root.children.length ?? 0;

export function TemplatesPage(props: TemplatesPageProps) {
  const tr = useTranslator();
  const [open, setOpen] = createSignal<Open | null>(null);
  const [renaming, setRenaming] = createSignal<string | null>(null);
  let page!: HTMLElement;
  const templates = () => props.store.templates();
  const withTemplates = <T extends object>(input: T) => ({ ...input, templates: templates() });
  const cardOf = (id: string) => page.querySelector<HTMLElement>(`[data-template-id='${CSS.escape(id)}']`);

  const writableLists = () =>
    props.data
      .model()
      .lists.filter((entry) => !entry.hidden && entry.lock === "none" && canWrite(roleOfList(props.data.model().access.shares, props.data.model().projectsOfList, entry.list.id)))
      .map((entry) => entry.list);

  const addTo = async (template: Template, listId: string) => {
    const listTitle = writableLists().find((l) => l.id === listId)?.title ?? "";
    const run = await props.data.run("template.apply", withTemplates({ templateId: template.id, listId, from: "page" as const }));
    if (!run.ok) return;
    const rootId = (run.result?.consequences as { rootId?: string } | undefined)?.rootId;
    props.feedback.toast({
      tone: "success",
      key: "toast.added",
      params: { title: { user: template.name }, list: { user: listTitle } },
      ...(rootId ? { action: { labelKey: "common.open", run: () => props.router.openTask(rootId) } } : {}),
    });
  };

  const remove = async (template: Template) => {
    const order = templates().map((t) => t.id);
    const at = order.indexOf(template.id);
    const run = await props.data.run("template.delete", withTemplates({ templateId: template.id }));
    if (!run.ok) return;
    await props.store.reload();
    const next = order[at + 1] ?? order[at - 1];
    const target = (next && cardOf(next)) || page.querySelector<HTMLElement>("button:not([disabled])");
    target?.focus();
  };

  const rename = async (template: Template, name: string) => {
    setRenaming(null);
    if (name.trim() === "" || name.trim() === template.name) {
      cardOf(template.id)?.focus();
      return;
    }
    await props.data.run("template.rename", withTemplates({ templateId: template.id, name: name.trim() }));
    cardOf(template.id)?.focus();
  };

  const actionEntries = (template: Template): MenuEntry[] => [
    { kind: "item", id: "rename", labelKey: "tpl.rename", hint: "F2", run: () => setRenaming(template.id) },
    { kind: "item", id: "edit", labelKey: "tpl.editSubtasks", run: () => setOpen({ kind: "edit", template }) },
    { kind: "separator" },
    { kind: "item", id: "delete", labelKey: "tpl.delete", hint: "Delete", danger: true, run: () => void remove(template) },
  ];

  const onCardKey = (event: KeyboardEvent, template: Template) => {
    if (event.target !== event.currentTarget || event.ctrlKey || event.altKey || event.metaKey) return;
    if (event.key === "F2") {
      event.preventDefault();
      setRenaming(template.id);
    } else if (event.key === "Delete") {
      event.preventDefault();
      void remove(template);
    }
  };

  return (
    <section ref={page} class="templates-page" data-page="templates" aria-labelledby="templates-title">
      <header class="templates-page__header">
        <div>
          <h1 id="templates-title" class="templates-page__title">
            {tr().tt("tpl.title")}
          </h1>
          <p class="templates-page__subtitle">{tr().tt("tpl.subtitle")}</p>
        </div>
        <button type="button" class="btn btn--primary" data-action="template-save-task" onClick={() => setOpen({ kind: "choose" })}>
          {tr().tt("tpl.saveTask")}
        </button>
      </header>
      <Show when={props.onDevice}>
        <p class="templates-page__note" data-note="on-device">
          {tr().tt("tpl.onDevice")}
        </p>
      </Show>
      <Switch>
        <Match when={props.store.state() === "failed"}>
          <div class="empty-state" role="alert" data-state="failed">
            <h2 class="empty-state__title">{tr().tt("view.errorTitle")}</h2>
            <p class="empty-state__body">{tr().tt("view.errorBody")}</p>
            <button type="button" class="btn" data-action="templates-retry" onClick={() => void props.store.reload()}>
              {tr().tt("common.tryAgain")}
            </button>
          </div>
        </Match>
        <Match when={props.store.state() === "ready" && templates().length === 0}>
          <div class="empty-state" role="status" data-state="empty">
            <h2 class="empty-state__title">{tr().tt("tpl.emptyTitle")}</h2>
            <p class="empty-state__body">{tr().tt("tpl.emptyBody")}</p>
          </div>
        </Match>
        <Match when={templates().length > 0}>
          <ul class="templates-grid" role="list">
            <For each={templates()}>
              {(template) => (
                <li class="template-card" tabIndex={0} data-template-id={template.id} aria-label={template.name} onKeyDown={(event) => onCardKey(event, template)}>
                  <Show
                    when={renaming() === template.id}
                    fallback={
                      <h2 class="template-card__name" dir="auto">
                        {template.name}
                      </h2>
                    }
                  >
                    <input
                      class="input"
                      data-field="template-name"
                      aria-label={tr().tt("tpl.rename")}
                      value={template.name}
                      maxLength={200}
                      ref={(input) => queueMicrotask(() => (input.focus(), input.select()))}
                      onKeyDown={(event) => {
                        event.stopPropagation();
                        if (event.key === "Enter") void rename(template, event.currentTarget.value);
                        else if (event.key === "Escape") {
                          event.preventDefault();
                          setRenaming(null);
                          cardOf(template.id)?.focus();
                        }
                      }}
                      onBlur={(event) => renaming() === template.id && void rename(template, event.currentTarget.value)}
                    />
                  </Show>
                  <p class="template-card__count" data-subtasks>
                    <Message k="tpl.subtasks" params={{ n: subtaskCount(template) }} />
                  </p>
                  <div class="template-card__actions">
                    <button type="button" class="btn" data-action="template-add" onClick={(event) => setOpen({ kind: "add", template, anchor: event.currentTarget })}>
                      {tr().tt("tpl.addTo")}
                    </button>
                    <button
                      type="button"
                      class="icon-button"
                      data-action="template-actions"
                      aria-label={tr().tt("tpl.actions", { name: template.name })}
                      aria-haspopup="menu"
                      onClick={(event) => setOpen({ kind: "actions", template, anchor: event.currentTarget })}
                    >
                      ⋯
                    </button>
                  </div>
                </li>
              )}
            </For>
          </ul>
        </Match>
      </Switch>
      <Show when={open()} keyed>
        {(current) => (
          <Switch>
            <Match when={current.kind === "add" && current}>
              {(add) => (
                <Menu
                  anchor={add().anchor}
                  labelKey="tpl.addToMenu"
                  labelParams={{ name: { user: add().template.name } }}
                  entries={writableLists().map((list) => ({ kind: "item" as const, id: list.id, labelKey: "ws.listTitle", params: { name: { user: list.title } }, run: () => void addTo(add().template, list.id) }))}
                  onClose={() => setOpen(null)}
                />
              )}
            </Match>
            <Match when={current.kind === "actions" && current}>
              {(actions) => <Menu anchor={actions().anchor} labelKey="tpl.actions" labelParams={{ name: { user: actions().template.name } }} entries={actionEntries(actions().template)} onClose={() => setOpen(null)} />}
            </Match>
            <Match when={current.kind === "edit" && current}>
              {(edit) => <EditSubtasksDialog template={edit().template} save={(children) => props.data.run("template.editSubtasks", withTemplates({ templateId: edit().template.id, children })).then((r) => r.ok)} onClose={() => setOpen(null)} />}
            </Match>
            <Match when={current.kind === "choose"}>
              <ChooseTaskDialog model={props.data.model()} onChoose={(taskId) => setOpen({ kind: "save", taskId })} onClose={() => setOpen(null)} />
            </Match>
            <Match when={current.kind === "save" && current}>
              {(save) => <SaveTemplateDialog taskId={save().taskId} data={props.data} feedback={props.feedback} templates={templates} onClose={() => setOpen(null)} />}
            </Match>
          </Switch>
        )}
      </Show>
    </section>
  );
}
