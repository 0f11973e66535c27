// The workspace's column of projects and lists: a search, "All lists", each project with its lists, the lists
// of no project, "New list" and "New project", then the smart lists with their builder. Choosing a project's name sets the scope of every view; the
// actions menus hold the colours, the projects of a list, the steps up and down and the deletions; the drag
// handles reorder lists and projects, and tasks dragged onto a list move there.
import { createEffect, createMemo, createSelector, createSignal, For, on, Show, type Accessor, type JSX } from "solid-js";
import { COLOUR_SLOTS, type Id } from "../../domain/model";
import { canWrite, roleOfList, type ListEntry, type ProjectEntry } from "../../domain/readModel";
import type { SmartRules } from "../../domain/smartLists";
import { navigatorStats } from "../../domain/taskQueries";
import { keyedReader } from "../keyedReader";
import { Icon } from "../../theme/Icon";
import { createDragEngine, type DragEngine, type DragView } from "../dnd/dragEngine";
import type { Feedback } from "../feedback/feedback";
import { Menu, type MenuEntry } from "../layers/Menu";
import type { Route } from "../../domain/route";
import type { Router } from "../shell/router";
import { useTranslator } from "../translatorContext";
const DeleteListDialog = lazyNamed(() => import("../workspace/DeleteListDialog"), "DeleteListDialog");
import type { WorkspaceData } from "../workspace/workspaceData";
import { columnLayout, listOrder, placeAfterMove, sameColumnLayout } from "./columnModel";
const DeleteProjectDialog = lazyNamed(() => import("./DeleteProjectDialog"), "DeleteProjectDialog");
import { ListRow } from "./ListRow";
import { NameField } from "./NameField";
const ProjectsDialog = lazyNamed(() => import("./ProjectsDialog"), "ProjectsDialog");
import { altStep, ReorderHandle } from "./ReorderHandle";
import { SmartListBuilder } from "./SmartListBuilder";
import { lazyNamed } from "../lazyNamed";

type WorkspaceRoute = Extract<Route, { view: "workspace" }>;

export interface ListsColumnProps {
  route: WorkspaceRoute;
  router: Router;
  data: WorkspaceData;
  feedback: Feedback;
  /** The list page's drag of tasks: list rows take its drops. */
  taskDrag?: DragEngine;
  /** Entries the page adds to a list's actions menu (the device PIN's lock and unlock), after its moves. */
  listEntries?: (listId: Id) => MenuEntry[];
  /** What the page adds to a smart list's menu. */
  smartEntries?: (smartId: Id) => MenuEntry[];
  /** What the list page asks the column to open: the builder (pre-filled from its filter) or a smart list's menu. */
  ask?: Accessor<ColumnAsk | null>;
}

export type ColumnAsk = { kind: "smartMenu"; anchor: HTMLElement; smartId: Id } | { kind: "builder"; smartId?: Id; rules?: Record<string, unknown> };

type Opened =
  | { kind: "listMenu"; anchor: HTMLElement; listId: Id; group: string }
  | { kind: "projectMenu"; anchor: HTMLElement; projectId: Id }
  | { kind: "deleteList"; listId: Id; next: Id }
  | { kind: "deleteProject"; projectId: Id }
  | { kind: "projects"; listId: Id }
  | { kind: "smartMenu"; anchor: HTMLElement; smartId: Id }
  | { kind: "builder"; smartId?: Id; rules?: Record<string, unknown> };

export function ListsColumn(props: ListsColumnProps): JSX.Element {
  const tr = useTranslator();
  const { data, router } = props;
  const model = () => data.model();
  const [search, setSearch] = createSignal("");
  const [creating, setCreating] = createSignal<"list" | "project" | null>(null);
  const [opened, setOpened] = createSignal<Opened | null>(null);
  createEffect(on(() => props.ask?.(), (ask) => ask && setOpened(ask), { defer: true }));
  /** The row being renamed: its group and list id. */
  const [renaming, setRenaming] = createSignal<string | null>(null);
  const editable = (id: Id) => canWrite(roleOfList(model().access.shares, model().projectsOfList, id));
  const rename = (id: Id, name: string | null) => {
    setRenaming(null);
    if (name !== null && name !== listTitle(id)) void run("list.rename", { id, name });
    queueMicrotask(() => document.querySelector<HTMLElement>(`.lists-column [data-list="${CSS.escape(id)}"]`)?.focus());
  };
  const layout = createMemo(() => columnLayout(model(), search()), undefined, { equals: sameColumnLayout });
  const stats = createMemo(() => navigatorStats(model(), { now: data.now() }));
  // What every list row reads of the model beside its counts: a write of tasks keeps both, and wakes no row.
  const shares = createMemo(() => model().access.shares);
  const unlocked = createMemo(() => model().unlocked);
  // Each list's counts, read so that a write wakes the rows of the lists whose counts it changed.
  const countsOf = keyedReader(() => stats().lists);
  const shownList = () => (props.route.smart !== undefined ? null : props.route.list);
  // Which row is the shown list, asked per row: a switch wakes the two rows whose answer changed, not every row.
  const isShownList = createSelector(shownList);
  // A memo, so that a switch within the same scope wakes no project row.
  const scope = createMemo(() => props.route.scope);
  const withScope = (route: WorkspaceRoute): WorkspaceRoute => (scope() ? { ...route, scope: scope()! } : route);
  const run = async (name: string, input: unknown) => (await data.run(name, input)).ok;
  const listTitle = (id: Id) => model().lists.find((entry) => entry.list.id === id)?.list.title ?? "";
  const projectName = (id: Id) => model().projects.find((entry) => entry.project.id === id)?.project.name ?? "";
  const smartLists = () => data.smartLists?.() ?? [];
  const smartOf = (id: Id) => smartLists().find((smart) => smart.id === id);
  const runSmart = (name: string, input: Record<string, unknown>) => data.run(name, { ...input, smartLists: smartLists() });
  const saveSmart = async (id: Id | undefined, name: string, rules: SmartRules) => {
    const outcome = await runSmart("smart.save", { ...(id ? { id } : {}), name, rules });
    const saved = (outcome.ok && (outcome.result?.consequences as { id?: Id } | undefined)?.id) || null;
    if (saved && !id) router.navigate(withScope({ view: "workspace", smart: saved }));
    return outcome.ok;
  };
  const smartMenuEntries = (id: Id): MenuEntry[] => [
    { kind: "item", id: "edit-smart", labelKey: "smart.edit", run: () => setOpened({ kind: "builder", smartId: id }) },
    { kind: "item", id: "duplicate-smart", labelKey: "smart.duplicate", run: () => void runSmart("smart.duplicate", { id }) },
    ...(props.smartEntries?.(id) ?? []),
    { kind: "separator" },
    {
      kind: "item",
      id: "delete-smart",
      labelKey: "smart.delete",
      danger: true,
      run: () =>
        void runSmart("smart.delete", { id }).then((outcome) => {
          if (outcome.ok && props.route.smart === id) router.navigate(withScope({ view: "workspace", list: "all" }));
        }),
    },
  ];
  const projectOrder = () => model().projects.filter((entry) => !entry.hidden).map((entry) => entry.project.id);

  // Steps and drops in the order of the store, announced with the new place.
  const orderOf = (kind: "list" | "project") => (kind === "list" ? listOrder(model()) : projectOrder());
  const nameOf = (kind: "list" | "project", id: Id) => (kind === "list" ? listTitle(id) : projectName(id));
  const reorder = async (kind: "list" | "project", id: Id, move: { direction: "up" | "down" } | { targetId: Id; zone: "before" | "after" }) => {
    const order = orderOf(kind);
    const pos = placeAfterMove(order, id, move);
    if (await run("nav.reorder", { kind, id, ...move })) props.feedback.announce(tr().tt("lists.moved", { name: nameOf(kind, id), pos, total: order.length }));
  };
  const step = (kind: "list" | "project", id: Id, direction: "up" | "down") => {
    const order = orderOf(kind);
    const to = order.indexOf(id) + (direction === "up" ? -1 : 1);
    if (to >= 0 && to < order.length) void reorder(kind, id, { direction });
  };

  // One engine reorders lists and projects; the kind being dragged decides which rows are targets.
  let dragKind: "list" | "project" = "list";
  let column: HTMLElement | undefined;
  const reorderView: DragView = {
    targetOf(element) {
      const id = element.dataset.dropId;
      if (!id || element.dataset.dropKind !== dragKind) return null;
      return { id, kind: "row", nesting: false };
    },
    canDrop: () => null,
    onDrop(drop) {
      void reorder(dragKind, drop.source.id, { targetId: drop.target.id, zone: drop.position === "after" ? "after" : "before" });
    },
    rows: () => orderOf(dragKind).map((id) => ({ id, depth: 0, parentId: null, title: nameOf(dragKind, id) })),
    scroller: () => column ?? null,
  };
  const engine = createDragEngine(reorderView, {
    t: (key, params) => tr().tt(key, params as never),
    rtl: () => document.documentElement.dir === "rtl",
    announce: (text, politeness) => props.feedback.announce(text, politeness),
  });
  const reorderOf = (kind: "list" | "project"): DragEngine => ({
    ...engine,
    pointerDown: (event, handle, source) => {
      dragKind = kind;
      engine.pointerDown(event, handle, source);
    },
    key: (event, source) => {
      if (!engine.state()) dragKind = kind;
      return engine.key(event, source);
    },
  });
  const listReorder = reorderOf("list");
  const projectReorder = reorderOf("project");

  /** The list that opens when `gone` goes while one of them is shown: the next one left, else the one before, else all lists. */
  const nextListAfter = (current: Id, gone: readonly Id[]): Id => {
    const order = listOrder(model());
    const at = order.indexOf(current);
    const left = (ids: Id[]) => ids.find((id) => !gone.includes(id));
    return left(order.slice(at + 1)) ?? left(order.slice(0, Math.max(at, 0)).reverse()) ?? "all";
  };

  const colourEntries = (current: string | null, choose: (slot: string) => void): MenuEntry => {
    const shown = current && (COLOUR_SLOTS as readonly string[]).includes(current) ? current : "gray";
    return {
      kind: "submenu",
      id: "color",
      labelKey: "col.color",
      entries: [
        ...COLOUR_SLOTS.filter((slot) => slot !== "gray").map((slot) => ({ kind: "item" as const, id: `colour-${slot}`, labelKey: `colour.${slot}`, checked: shown === slot, run: () => choose(slot) })),
        { kind: "item", id: "colour-gray", labelKey: "colour.gray", checked: shown === "gray", run: () => choose("gray") },
        { kind: "separator" },
        { kind: "note", labelKey: "col.colorNote" },
      ],
    };
  };
  const stepEntries = (kind: "list" | "project", id: Id): MenuEntry[] => {
    const order = orderOf(kind);
    const at = order.indexOf(id);
    return (["up", "down"] as const).map((direction) => {
      const blocked = direction === "up" ? at <= 0 : at === order.length - 1;
      return {
        kind: "item",
        id: `${kind}-${direction}`,
        labelKey: direction === "up" ? "task.moveUp" : "task.moveDown",
        hint: direction === "up" ? "Alt+↑" : "Alt+↓",
        disabled: blocked,
        ...(blocked ? { disabledKey: direction === "up" ? "task.atTop" : "task.atBottom" } : {}),
        run: () => void step(kind, id, direction),
      };
    });
  };
  /** The menu of a list in a group of the column ("none", or a project id): renaming happens in that row. */
  const listMenuEntries = (id: Id, group: string): MenuEntry[] => {
    const entry = model().lists.find((candidate) => candidate.list.id === id);
    const extra = props.listEntries?.(id) ?? [];
    if (!editable(id)) return [...stepEntries("list", id), ...extra];
    return [
      { kind: "item", id: "rename-list", labelKey: "col.rename", hint: "F2", run: () => setRenaming(`${group}:${id}`) },
      colourEntries(entry?.list.color ?? null, (slot) => void run("list.colour", { id, slot })),
      { kind: "item", id: "add-to-projects", labelKey: "col.addToProjects", run: () => setOpened({ kind: "projects", listId: id }) },
      { kind: "separator" },
      ...stepEntries("list", id),
      ...extra,
      { kind: "separator" },
      { kind: "item", id: "delete-list", labelKey: "lists.delete", danger: true, run: () => setOpened({ kind: "deleteList", listId: id, next: nextListAfter(id, [id]) }) },
    ];
  };
  const projectMenuEntries = (id: Id): MenuEntry[] => {
    const entry = model().projects.find((candidate) => candidate.project.id === id);
    return [
      colourEntries(entry?.project.color ?? null, (slot) => void run("project.colour", { id, slot })),
      { kind: "separator" },
      ...stepEntries("project", id),
      { kind: "separator" },
      { kind: "item", id: "delete-project", labelKey: "col.deleteProject", danger: true, run: () => setOpened({ kind: "deleteProject", projectId: id }) },
    ];
  };

  const projectDeleted = (projectId: Id, name: string, deletedLists: readonly Id[]) => {
    props.feedback.toast({ key: "toast.projectDeleted", params: { name: tr().U(name) } });
    const current = shownList();
    const keepScope = scope() !== projectId ? scope() : undefined;
    if (current && deletedLists.includes(current)) router.navigate({ view: "workspace", list: nextListAfter(current, deletedLists), ...(keepScope ? { scope: keepScope } : {}) });
    else if (scope() === projectId) router.setScope(undefined);
  };

  const createNamed = async (kind: "list" | "project", name: string): Promise<boolean> => {
    const outcome = await data.run(kind === "list" ? "list.create" : "project.create", kind === "list" ? { name, projectId: scope() ?? null } : { name });
    if (!outcome.ok) return false;
    setCreating(null);
    const created = outcome.result?.consequences as { listId?: Id; projectId?: Id } | undefined;
    if (kind === "project") props.feedback.toast({ key: "col.projectCreated", params: { name: tr().U(name) } });
    if (created?.listId) router.navigate(withScope({ view: "workspace", list: created.listId }));
    return true;
  };

  const listRow = (entry: ListEntry, group: string) => {
    const place = `${group}:${entry.list.id}`;
    const role = () => shares().listRole.get(entry.list.id);
    // A list's counts change with some writes only: the row's texts are written again only where its own numbers changed.
    const open = createMemo(() => countsOf(entry.list.id)?.open ?? 0);
    const overdue = createMemo(() => countsOf(entry.list.id)?.overdue ?? 0);
    return (
      <ListRow
        entry={entry}
        open={open()}
        overdue={overdue()}
        current={isShownList(entry.list.id)}
        share={role() ? { role: role()! } : null}
        unlocked={unlocked()}
        taskDrag={props.taskDrag}
        fromList={shownList() && shownList() !== "all" ? listTitle(shownList()!) : null}
        reorder={listReorder}
        onOpen={() => router.navigate(withScope({ view: "workspace", list: entry.list.id }))}
        onMenu={(anchor) => setOpened({ kind: "listMenu", anchor, listId: entry.list.id, group })}
        onStep={(direction) => void step("list", entry.list.id, direction)}
        renaming={renaming() === place}
        onStartRename={editable(entry.list.id) ? () => setRenaming(place) : null}
        onRename={(name) => rename(entry.list.id, name)}
      />
    );
  };

  const projectRow = (entry: ProjectEntry) => {
    const id = entry.project.id;
    return (
      <div
        class="lists-column__row lists-column__project"
        classList={{
          "is-dragging": engine.state()?.sourceId === id,
          "is-drop-before": engine.state()?.targetId === id && engine.state()?.position === "before",
          "is-drop-after": engine.state()?.targetId === id && engine.state()?.position === "after",
        }}
      >
        <ReorderHandle id={id} name={entry.project.name} kind="project" engine={projectReorder} />
        <button
          type="button"
          class="lists-column__item"
          data-project={id}
          data-drop-id={id}
          data-drop-kind="project"
          aria-pressed={scope() === id}
          onKeyDown={(event) => {
            const direction = altStep(event);
            if (!direction) return;
            event.preventDefault();
            event.stopPropagation();
            step("project", id, direction);
          }}
          onClick={() => router.setScope(scope() === id ? undefined : id)}
        >
          <Icon name="obj.project" size="sm" />
          <span class="dot" data-colour={entry.project.color ?? "gray"} />
          <bdi dir="auto" class="lists-column__name">
            {entry.project.name}
          </bdi>
          <span class="lists-column__count">{tr().tt("ws.openN", { n: stats().projects.get(id)?.open ?? 0 })}</span>
        </button>
        <button
          type="button"
          class="icon-button lists-column__actions"
          data-project-actions={id}
          aria-haspopup="menu"
          aria-label={tr().tt("col.projectActions", { name: tr().U(entry.project.name) })}
          onClick={(event) => setOpened({ kind: "projectMenu", anchor: event.currentTarget, projectId: id })}
        >
          <Icon name="act.more" size="sm" />
        </button>
      </div>
    );
  };

  return (
    <nav class="lists-column" ref={column} aria-label={tr().tt("ws.column")}>
      <input type="search" class="input lists-column__search" data-column-search placeholder={tr().tt("ws.findList")} aria-label={tr().tt("ws.findList")} value={search()} onInput={(event) => setSearch(event.currentTarget.value)} />
      <button type="button" class="lists-column__item" data-list="all" aria-current={shownList() === "all" ? "page" : undefined} onClick={() => router.navigate(withScope({ view: "workspace", list: "all" }))}>
        <Icon name="obj.list" size="sm" />
        <span>{tr().tt("ws.allLists")}</span>
      </button>
      <Show when={layout().hasProjects || creating() === "project"}>
        <div class="lists-column__heading">{tr().tt("ws.projects")}</div>
      </Show>
      <For each={layout().groups}>
        {(group) => (
          <div class="lists-column__group" data-group={group.project?.project.id ?? "none"}>
            <Show when={group.project} fallback={<Show when={layout().hasProjects}>{<div class="lists-column__heading lists-column__heading--sub">{tr().tt("ws.noProject")}</div>}</Show>}>
              {(project) => projectRow(project())}
            </Show>
            <div role="group" aria-label={group.project ? tr().tt("col.listsIn", { project: tr().U(group.project.project.name) }) : tr().tt(layout().hasProjects ? "ws.noProject" : "ws.lists")} class="lists-column__lists" classList={{ "lists-column__lists--nested": !!group.project }}>
              <For each={group.lists}>{(entry) => listRow(entry, group.project?.project.id ?? "none")}</For>
            </div>
          </div>
        )}
      </For>
      <Show when={search().trim() !== "" && layout().groups.length === 0}>
        <p class="empty-note">{tr().tt("col.noMatch")}</p>
      </Show>
      <Show when={layout().hiddenLocked > 0}>
        <p class="lists-column__note" data-locked-hidden>
          {tr().tt("col.lockedHidden", { n: layout().hiddenLocked })}
        </p>
      </Show>
      <div class="lists-column__create">
        <Show
          when={creating() === "list"}
          fallback={
            <button type="button" class="btn btn--ghost lists-column__new" data-action="new-list" data-tour="new-list" onClick={() => setCreating("list")}>
              <Icon name="act.add" size="sm" />
              <span>{tr().tt("ws.newList")}</span>
            </button>
          }
        >
          <NameField kind="list" placeholderKey="ws.listName" requiredKey="ws.listNameRequired" onSubmit={(name) => createNamed("list", name)} onCancel={() => setCreating(null)} />
          <Show when={scope()}>
            <p class="lists-column__note" data-joins-scope>{tr().tt("col.joinsScope")}</p>
          </Show>
        </Show>
        <Show
          when={creating() === "project"}
          fallback={
            <button type="button" class="btn btn--ghost lists-column__new" data-action="new-project" onClick={() => setCreating("project")}>
              <Icon name="act.add" size="sm" />
              <span>{tr().tt("col.newProject")}</span>
            </button>
          }
        >
          <NameField kind="project" placeholderKey="col.projectName" requiredKey="col.projectNameRequired" onSubmit={(name) => createNamed("project", name)} onCancel={() => setCreating(null)} />
        </Show>
      </div>
      <div class="lists-column__heading">{tr().tt("smart.heading")}</div>
      <div role="group" aria-label={tr().tt("smart.heading")} data-smart-lists>
        <For each={smartLists()} fallback={<p class="lists-column__note">{tr().tt("smart.empty")}</p>}>
          {(smart) => (
            <div class="lists-column__row">
              <button type="button" class="lists-column__item" data-smart={smart.id} aria-current={props.route.smart === smart.id ? "page" : undefined} onClick={() => router.navigate(withScope({ view: "workspace", smart: smart.id }))}>
                <Icon name="obj.smartList" size="sm" />
                <bdi dir="auto" class="lists-column__name">
                  {smart.name}
                </bdi>
              </button>
              <button
                type="button"
                class="icon-button lists-column__actions"
                data-smart-actions={smart.id}
                aria-haspopup="menu"
                aria-label={tr().tt("smart.actions", { name: tr().U(smart.name) })}
                onClick={(event) => setOpened({ kind: "smartMenu", anchor: event.currentTarget, smartId: smart.id })}
              >
                <Icon name="act.more" size="sm" />
              </button>
            </div>
          )}
        </For>
      </div>
      <button type="button" class="btn btn--ghost lists-column__new" data-action="new-smart" onClick={() => setOpened({ kind: "builder" })}>
        <Icon name="act.add" size="sm" />
        <span>{tr().tt("smart.new")}</span>
      </button>
      <Show when={opened()} keyed>
        {(open) => {
          const close = () => setOpened(null);
          switch (open.kind) {
            case "listMenu":
              return <Menu anchor={open.anchor} labelKey="lists.actions" labelParams={{ name: tr().U(listTitle(open.listId)) }} entries={listMenuEntries(open.listId, open.group)} onClose={close} />;
            case "projectMenu":
              return <Menu anchor={open.anchor} labelKey="col.projectActions" labelParams={{ name: tr().U(projectName(open.projectId)) }} entries={projectMenuEntries(open.projectId)} onClose={close} />;
            case "deleteList":
              return (
                <DeleteListDialog
                  listId={open.listId}
                  model={model()}
                  run={run}
                  sharing={data.sharing}
                  onDeleted={() => shownList() === open.listId && router.navigate(withScope({ view: "workspace", list: open.next }))}
                  onClose={close}
                />
              );
            case "deleteProject": {
              const name = projectName(open.projectId);
              return <DeleteProjectDialog projectId={open.projectId} model={model()} run={run} sharing={data.sharing} onDeleted={(lists) => projectDeleted(open.projectId, name, lists)} onClose={close} />;
            }
            case "projects":
              return <ProjectsDialog listId={open.listId} model={model()} run={run} onClose={close} />;
            case "smartMenu":
              return <Menu anchor={open.anchor} labelKey="smart.actions" labelParams={{ name: tr().U(smartOf(open.smartId)?.name ?? "") }} entries={smartMenuEntries(open.smartId)} onClose={close} />;
            case "builder": {
              const smart = open.smartId ? smartOf(open.smartId) : undefined;
              return (
                <SmartListBuilder
                  {...(smart ? { id: smart.id } : {})}
                  name={smart?.name ?? ""}
                  rules={smart?.rules ?? open.rules ?? {}}
                  model={model()}
                  now={data.now}
                  announce={(text) => props.feedback.announce(text)}
                  onSave={(name, rules) => saveSmart(smart?.id, name, rules)}
                  onClose={close}
                />
              );
            }
          }
        }}
      </Show>
    </nav>
  );
}
