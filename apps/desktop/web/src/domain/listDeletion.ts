// Deleting lists and projects. The confirmation dialog shows what will happen (which tasks go, which stay
// because they live in another list too) and hands the command a confirmation made from the same data; the
// command refuses when the data changed since, so the user never confirms one thing and gets another.
import type { CommandResult } from "./commandResult";
import { StateIndex, type DataState } from "./commandState";
import { deleteRoots } from "./deleteCommands";
import { CommandRefusedError } from "./errors";
import type { IdGenerator } from "./ids";
import { isLive, type Id, type Instant, type Task } from "./model";
import { descendants } from "./tree";
import type { WriteOp } from "./writeOps";

export interface DeletionPreview {
  deletedRootIds: Id[];
  keptRootIds: Id[];
  /** A kept task whose home list goes gets the first of its other lists. */
  newHomes: Map<Id, Id>;
  deletedTaskCount: number;
}

/** What deleting these lists together does to their top-level tasks. */
export function listDeletionPreview(index: StateIndex, listIds: readonly Id[]): DeletionPreview {
  const going = new Set(listIds);
  const preview: DeletionPreview = { deletedRootIds: [], keptRootIds: [], newHomes: new Map(), deletedTaskCount: 0 };
  const seen = new Set<Id>();
  for (const listId of listIds) {
    for (const id of index.membershipSequence(listId)) {
      if (seen.has(id)) continue;
      seen.add(id);
      const task = index.liveTask(id);
      if (!task) continue;
      const others = index.listsOfTask(id).filter((other) => !going.has(other));
      if (others.length > 0) {
        preview.keptRootIds.push(id);
        if (going.has(task.listId)) preview.newHomes.set(id, others[0]!);
      } else {
        preview.deletedRootIds.push(id);
        preview.deletedTaskCount += 1 + descendants(index.tree, id).length;
      }
    }
  }
  return preview;
}

/** Facts outside the snapshot that the confirmation covers: lists the lock hides, comment and attachment counts. */
export interface DeletionFacts {
  hiddenListIds: readonly Id[];
  /** Task id → number of live comments and attachments. */
  counts: Readonly<Record<Id, number>>;
}

export interface Confirmation {
  kind: "list" | "project";
  id: Id;
  fingerprint: string;
}

function fingerprintOf(index: StateIndex, listIds: readonly Id[], facts: DeletionFacts): string | null {
  const preview = listDeletionPreview(index, listIds);
  const affected: Task[] = [];
  for (const id of [...preview.deletedRootIds, ...preview.keptRootIds]) affected.push(index.liveTask(id)!, ...descendants(index.tree, id));
  const hidden = new Set(facts.hiddenListIds);
  const touched = new Set([...listIds, ...affected.flatMap((t) => index.listsOfTask(t.id))]);
  if ([...touched].some((id) => hidden.has(id))) return null;
  const parts = [...touched].sort().map((id) => `${id}@${index.lists.get(id)?.updatedAt}`);
  for (const t of affected) parts.push(`${t.id}@${t.updatedAt}:${index.listsOfTask(t.id).join(",")}:${facts.counts[t.id] ?? 0}`);
  return parts.join("|");
}

/**
 * The confirmation the dialog hands to the command, or null when the deletion cannot be confirmed (a list
 * or task it touches is hidden behind the lock).
 *
 * @example
 *   const confirmation = confirmDeletion(state, "list", listId, { hiddenListIds, counts });
 */
export function confirmDeletion(state: DataState, kind: "list" | "project", id: Id, facts: DeletionFacts): Confirmation | null {
  const index = new StateIndex(state);
  const fingerprint = fingerprintOf(index, kind === "list" ? [id] : exclusiveLists(index, id), facts);
  return fingerprint === null ? null : { kind, id, fingerprint };
}

function checkConfirmation(index: StateIndex, kind: "list" | "project", id: Id, listIds: readonly Id[], confirmation: Confirmation | null | undefined, facts: DeletionFacts, refusal: "list.notFound" | "project.notFound"): void {
  if (!confirmation || confirmation.kind !== kind || confirmation.id !== id) throw new CommandRefusedError(refusal);
  if (fingerprintOf(index, listIds, facts) !== confirmation.fingerprint) throw new CommandRefusedError(refusal);
}

/** The live lists of a project that are in no other live project, in list order. */
function exclusiveLists(index: StateIndex, projectId: Id): Id[] {
  const liveProjects = new Set(index.state.projects.filter(isLive).map((p) => p.id));
  return index.liveListsInOrder
    .map((l) => l.id)
    .filter((listId) => {
      const projects = index.state.listProjects.filter((link) => link.listId === listId && liveProjects.has(link.projectId)).map((link) => link.projectId);
      return projects.includes(projectId) && projects.length === 1;
    });
}

function deleteListsWrites(index: StateIndex, listIds: readonly Id[], now: Instant, ids: IdGenerator) {
  const preview = listDeletionPreview(index, listIds);
  const writes: WriteOp[] = [];
  const going = new Set(listIds);
  for (const rootId of preview.keptRootIds) {
    const home = preview.newHomes.get(rootId);
    if (home) writes.push({ kind: "task.setHome", id: rootId, listId: home });
    for (const listId of index.listsOfTask(rootId)) if (going.has(listId)) writes.push({ kind: "membership.remove", taskId: rootId, listId });
  }
  const deletion = deleteRoots(index, preview.deletedRootIds.map((id) => index.liveTask(id)!), now, ids);
  writes.push(...deletion.writes);
  for (const listId of listIds) writes.push({ kind: "list.tombstone", id: listId });
  return { preview, writes, events: deletion.events, timer: deletion.timer };
}

export interface DeleteListInput extends DeletionFacts {
  listId: Id;
  confirmation: Confirmation | null;
  timer?: DataState["timer"];
}

/** "list.delete": no undo; the undo slot is emptied. */
export function deleteList(state: DataState, input: DeleteListInput, now: Instant, ids: IdGenerator): CommandResult {
  const index = new StateIndex({ ...state, timer: input.timer ?? state.timer ?? null });
  const list = index.lists.get(input.listId);
  if (!list || !index.isLiveList(list.id)) throw new CommandRefusedError("list.notFound");
  checkConfirmation(index, "list", list.id, [list.id], input.confirmation, input, "list.notFound");
  const { preview, writes, events, timer } = deleteListsWrites(index, [list.id], now, ids);
  return {
    writes,
    events,
    commitStamp: now,
    clearsUndoSlot: true,
    consequences: {
      listId: list.id,
      deletedRootIds: preview.deletedRootIds,
      keptRootIds: preview.keptRootIds,
      deletedTaskCount: preview.deletedTaskCount,
      stamp: now,
      timer,
      remainingLists: index.liveListsInOrder.filter((l) => l.id !== list.id).map((l) => l.id),
    },
  };
}

export interface DeleteProjectInput extends DeletionFacts {
  projectId: Id;
  choice: "all" | "keep";
  confirmation: Confirmation | null;
  timer?: DataState["timer"];
}

/** "project.delete": with `all` its exclusive lists go too; with `keep` only the project goes. */
export function deleteProject(state: DataState, input: DeleteProjectInput, now: Instant, ids: IdGenerator): CommandResult {
  const index = new StateIndex({ ...state, timer: input.timer ?? state.timer ?? null });
  const project = state.projects.find((p) => p.id === input.projectId && isLive(p));
  if (!project) throw new CommandRefusedError("project.notFound");
  const exclusive = exclusiveLists(index, project.id);
  checkConfirmation(index, "project", project.id, exclusive, input.confirmation, input, "project.notFound");
  const lists = input.choice === "all" ? exclusive : [];
  const { preview, writes, events, timer } = deleteListsWrites(index, lists, now, ids);
  writes.push({ kind: "project.tombstone", id: project.id });
  return {
    writes,
    events,
    commitStamp: now,
    clearsUndoSlot: true,
    consequences: { projectId: project.id, deletedListIds: lists, deletedRootIds: preview.deletedRootIds, keptRootIds: preview.keptRootIds, deletedTaskCount: preview.deletedTaskCount, stamp: now, timer },
  };
}
