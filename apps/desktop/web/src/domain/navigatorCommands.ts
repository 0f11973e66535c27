// The navigator's commands: create, rename and reorder lists, projects, templates and smart lists.
import type { CommandResult } from "./commandResult";
import type { DataState } from "./commandState";
import { CommandRefusedError } from "./errors";
import type { IdGenerator } from "./ids";
import { COLOUR_SLOTS, isLive, nextColourSlot, type ColourSlot, type Id, type Instant } from "./model";
import type { WriteOp } from "./writeOps";

export type NavKind = "list" | "project" | "template" | "smartList";

interface NavRow {
  id: Id;
  name: string;
  order: number;
  createdAt: string;
}

function rowsOf(state: DataState, kind: NavKind): NavRow[] {
  const rows: NavRow[] =
    kind === "list"
      ? state.lists.filter(isLive).map((l) => ({ id: l.id, name: l.title, order: l.order, createdAt: l.createdAt }))
      : kind === "project"
        ? state.projects.filter(isLive).map((p) => ({ id: p.id, name: p.name, order: p.order, createdAt: p.createdAt }))
        : (kind === "template" ? (state.templates ?? []) : (state.smartLists ?? [])).filter(isLive).map((r) => ({ id: r.id, name: r.name, order: r.sortOrder, createdAt: r.createdAt }));
  return rows.sort((a, b) => a.order - b.order || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

const empty = (): CommandResult => ({ writes: [], events: [] });

function slotOr(slot: string | null | undefined, rows: { color: string | null }[]): ColourSlot {
  return slot && (COLOUR_SLOTS as readonly string[]).includes(slot) ? (slot as ColourSlot) : nextColourSlot(rows);
}

/** "list.create": at the end of the lists, in the given colour or the next free one. */
export function createList(state: DataState, input: { name: string; slot?: string | null; projectId?: Id | null }, now: Instant, ids: IdGenerator): CommandResult {
  const title = input.name.trim();
  if (title === "") throw new CommandRefusedError("name.empty");
  if (input.projectId && !state.projects.some((p) => p.id === input.projectId && isLive(p))) throw new CommandRefusedError("project.notFound");
  const live = state.lists.filter(isLive).sort((a, b) => a.order - b.order);
  const id = ids.next("list");
  const writes: WriteOp[] = [
    { kind: "list.insert", row: { id, title, color: slotOr(input.slot, live), order: live.reduce((max, l) => Math.max(max, l.order + 1), 0), createdAt: now, updatedAt: now } },
  ];
  if (input.projectId) writes.push({ kind: "listProject.add", listId: id, projectId: input.projectId });
  return { writes, events: [], consequences: { listId: id } };
}

/** "project.create": at the end of the projects. */
export function createProject(state: DataState, input: { name: string; slot?: string | null }, now: Instant, ids: IdGenerator): CommandResult {
  const name = input.name.trim();
  if (name === "") throw new CommandRefusedError("name.empty");
  const live = state.projects.filter(isLive).sort((a, b) => a.order - b.order);
  const id = ids.next("project");
  return {
    writes: [{ kind: "project.insert", row: { id, name, color: slotOr(input.slot, live), order: live.reduce((max, p) => Math.max(max, p.order + 1), 0), createdAt: now, updatedAt: now } }],
    events: [],
    consequences: { projectId: id },
  };
}

function renameOp(kind: NavKind, id: Id, name: string): WriteOp {
  switch (kind) {
    case "list":
      return { kind: "list.update", id, patch: { title: name } };
    case "project":
      return { kind: "project.update", id, patch: { name } };
    case "template":
      return { kind: "template.update", id, patch: { name } };
    case "smartList":
      return { kind: "smartList.update", id, patch: { name } };
  }
}

/** Renames a live row; an unchanged name does nothing; the undo restores the old name without a toast. */
export function renameNav(state: DataState, input: { kind: NavKind; id: Id; name: string }): CommandResult {
  const row = rowsOf(state, input.kind).find((r) => r.id === input.id);
  if (!row) throw new CommandRefusedError("nav.notFound");
  const name = input.name.trim();
  if (name === "") throw new CommandRefusedError("name.empty");
  if (name === row.name) return empty();
  return { writes: [renameOp(input.kind, row.id, name)], events: [], undo: { labelKey: null, inverse: [renameOp(input.kind, row.id, row.name)], fieldExpectations: [] } };
}

function reorderOp(kind: NavKind, ids: Id[]): WriteOp {
  switch (kind) {
    case "list":
      return { kind: "list.reorder", ids };
    case "project":
      return { kind: "project.reorder", ids };
    case "template":
      return { kind: "template.reorder", ids };
    case "smartList":
      return { kind: "smartList.reorder", ids };
  }
}

export type NavReorderInput = { kind: NavKind; id: Id } & ({ direction: "up" | "down" } | { targetId: Id; zone: "before" | "after" });

/** "nav.reorder": one step up or down, or a drop before or after another row; undone without a toast. */
export function reorderNav(state: DataState, input: NavReorderInput): CommandResult {
  const sequence = rowsOf(state, input.kind).map((r) => r.id);
  const at = sequence.indexOf(input.id);
  if (at < 0) throw new CommandRefusedError("nav.notFound");
  const next = sequence.filter((id) => id !== input.id);
  if ("direction" in input) {
    const to = input.direction === "up" ? at - 1 : at + 1;
    if (to < 0 || to >= sequence.length) return empty();
    next.splice(to, 0, input.id);
  } else {
    if (!sequence.includes(input.targetId)) throw new CommandRefusedError("nav.notFound");
    if (input.targetId === input.id) return empty();
    next.splice(next.indexOf(input.targetId) + (input.zone === "after" ? 1 : 0), 0, input.id);
  }
  if (next.every((id, i) => id === sequence[i])) return empty();
  return { writes: [reorderOp(input.kind, next)], events: [], undo: { labelKey: null, inverse: [reorderOp(input.kind, sequence)], fieldExpectations: [] } };
}

function colourSlot(slot: unknown): ColourSlot {
  if (typeof slot !== "string" || !(COLOUR_SLOTS as readonly string[]).includes(slot)) throw new Error(`not a colour slot: ${String(slot)}`);
  return slot as ColourSlot;
}

/** "list.colour" {id, slot}: guarded by the list's last change; undone without a toast. */
export function colourList(state: DataState, input: { id: Id; slot: string }): CommandResult {
  const color = colourSlot(input.slot);
  const list = state.lists.find((l) => l.id === input.id && isLive(l));
  if (!list) throw new CommandRefusedError("list.notFound");
  if (list.color === color) return empty();
  return {
    writes: [{ kind: "list.update", id: list.id, patch: { color }, guard: list.updatedAt }],
    events: [],
    undo: { labelKey: null, inverse: [{ kind: "list.update", id: list.id, patch: { color: list.color } }], fieldExpectations: [] },
  };
}

/** "project.colour" {id, slot}: undone without a toast. */
export function colourProject(state: DataState, input: { id: Id; slot: string }): CommandResult {
  const color = colourSlot(input.slot);
  const project = state.projects.find((p) => p.id === input.id && isLive(p));
  if (!project) throw new CommandRefusedError("project.notFound");
  if (project.color === color) return empty();
  return {
    writes: [{ kind: "project.update", id: project.id, patch: { color } }],
    events: [],
    undo: { labelKey: null, inverse: [{ kind: "project.update", id: project.id, patch: { color: project.color } }], fieldExpectations: [] },
  };
}

const liveProjectIdsOf = (state: DataState, listId: Id, liveProjects: Set<Id>) =>
  state.listProjects.filter((lp) => lp.listId === listId && liveProjects.has(lp.projectId)).map((lp) => lp.projectId);

const sameSet = (a: readonly Id[], b: readonly Id[]) => a.length === b.length && a.every((id) => b.includes(id));

/** "list.assignProjects" {listId, projectIds}: the list's whole set of projects. */
export function assignProjects(state: DataState, input: { listId: Id; projectIds: readonly Id[] }): CommandResult {
  if (!state.lists.some((l) => l.id === input.listId && isLive(l))) throw new CommandRefusedError("list.notFound");
  const liveProjects = new Set(state.projects.filter(isLive).map((p) => p.id));
  const wanted = [...new Set(input.projectIds)];
  if (wanted.some((id) => !liveProjects.has(id))) throw new CommandRefusedError("project.notFound");
  if (sameSet(wanted, liveProjectIdsOf(state, input.listId, liveProjects))) return empty();
  return { writes: [{ kind: "listProject.set", listId: input.listId, projectIds: wanted }], events: [] };
}

/** "project.assignLists" {projectId, listIds, eligibleListIds?}: the project gains or loses each list whose membership differs. */
export function assignLists(state: DataState, input: { projectId: Id; listIds: readonly Id[]; eligibleListIds?: readonly Id[] | null }): CommandResult {
  if (!state.projects.some((p) => p.id === input.projectId && isLive(p))) throw new CommandRefusedError("project.notFound");
  const liveProjects = new Set(state.projects.filter(isLive).map((p) => p.id));
  const wanted = new Set(input.listIds);
  const eligible = input.eligibleListIds ? new Set(input.eligibleListIds) : null;
  const writes: WriteOp[] = [];
  for (const list of state.lists.filter(isLive).sort((a, b) => a.order - b.order || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0))) {
    if (eligible && !eligible.has(list.id)) continue;
    const current = liveProjectIdsOf(state, list.id, liveProjects);
    const inProject = current.includes(input.projectId);
    if (inProject === wanted.has(list.id)) continue;
    const projectIds = inProject ? current.filter((id) => id !== input.projectId) : [...current, input.projectId];
    writes.push({ kind: "listProject.set", listId: list.id, projectIds });
  }
  return { writes, events: [] };
}
