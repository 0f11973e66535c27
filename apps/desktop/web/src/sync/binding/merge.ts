// Merging one local store into another: what the target lacks is copied over, optionally without the sample
// workspace and with the source's default list folded into the target's, and optionally queued for push under
// a given origin. A merge that could not place every row it meant to fails, so no caller reports a partial
// copy as done.
import type { SqlExecutor } from "../../store/executor";
import { createStoreBridge } from "../channel";
import { snapshot, type ChangeRecord, type SnapshotKind } from "../wire";

export type MergeLabel = "upload" | "download";

export interface MergeOptions {
  from: SqlExecutor;
  into: SqlExecutor;
  /** The origin the source store's rows are read under (its replica origin). */
  fromOrigin: string;
  /** The target store's replica origin. */
  intoOrigin: string;
  /** "all" (every scope) or only the personal rows. */
  scope: "all" | "personal";
  dropSample?: boolean;
  foldDefault?: boolean;
  /** Copied rows take this origin and are queued in the target's personal outbox. */
  queueOrigin?: string;
  label?: MergeLabel;
  log?: (message: string) => void;
}

export interface MergeResult {
  added: number;
  /** Rows of the source the target already had. */
  kept: number;
  /** Live tasks among the added rows. */
  tasks: number;
}

type Row = Record<string, unknown>;
const data = (c: ChangeRecord): Row => c.data ?? {};
const str = (value: unknown): string | null => (typeof value === "string" ? value : null);
const key = (c: Pick<ChangeRecord, "entity" | "id">) => `${c.entity}\u0000${c.id}`;

function isFlag(value: unknown): boolean {
  return value === 1 || value === true || value === "1";
}

const SAMPLE_ENTITIES = new Set(["list", "project", "tag", "task", "template", "smart_list"]);

/** Which task ids, list ids, project ids and tag ids a dependent row hangs from. */
function parentsOf(c: ChangeRecord): { task: (string | null)[]; list: (string | null)[]; project: (string | null)[]; tag: (string | null)[] } {
  const d = data(c);
  const none = { task: [], list: [], project: [], tag: [] };
  switch (c.entity) {
    case "comment":
    case "attachment":
    case "time_entry":
    case "task_version":
      return { ...none, task: [str(d.task_id)] };
    case "event":
      return {
        ...none,
        task: [str(d.task_id), d.entity_type === "task" ? str(d.entity_id) : null],
        list: [d.entity_type === "list" ? str(d.entity_id) : null],
        project: [d.entity_type === "project" ? str(d.entity_id) : null],
        tag: [d.entity_type === "tag" ? str(d.entity_id) : null],
      };
    case "task_list":
      return { ...none, task: [str(d.task_id)], list: [str(d.list_id)] };
    case "task_tag":
      return { ...none, task: [str(d.task_id)], tag: [str(d.tag_id)] };
    case "list_project":
      return { ...none, list: [str(d.list_id)], project: [str(d.project_id)] };
    case "task_dependency":
      return { ...none, task: [str(d.predecessor_id), str(d.successor_id)] };
    default:
      return none;
  }
}

/**
 * The rows without the sample workspace: flagged rows, lists under a dropped list, tasks in a dropped list or
 * under a dropped task (until nothing more drops), and every row that hangs from a dropped one.
 */
export function dropSampleRows(rows: readonly ChangeRecord[]): ChangeRecord[] {
  const dropped = { list: new Set<string>(), task: new Set<string>(), project: new Set<string>(), tag: new Set<string>() };
  const droppedKeys = new Set<string>();
  const drop = (c: ChangeRecord) => {
    droppedKeys.add(key(c));
    if (c.entity === "list" || c.entity === "task" || c.entity === "project" || c.entity === "tag") dropped[c.entity].add(c.id);
  };
  for (const c of rows) if (SAMPLE_ENTITIES.has(c.entity) && isFlag(data(c).is_sample)) drop(c);
  for (let changed = true; changed; ) {
    changed = false;
    for (const c of rows) {
      if (droppedKeys.has(key(c))) continue;
      const d = data(c);
      const under =
        (c.entity === "list" && dropped.list.has(str(d.parent_id) ?? "")) ||
        (c.entity === "task" && (dropped.list.has(str(d.list_id) ?? "") || dropped.task.has(str(d.parent_id) ?? "")));
      if (under) {
        drop(c);
        changed = true;
      }
    }
  }
  const hangs = (ids: (string | null)[], set: Set<string>) => ids.some((id) => id !== null && set.has(id));
  return rows.filter((c) => {
    if (droppedKeys.has(key(c))) return false;
    const p = parentsOf(c);
    return !(hangs(p.task, dropped.task) || hangs(p.list, dropped.list) || hangs(p.project, dropped.project) || hangs(p.tag, dropped.tag));
  });
}

function liveDefaultList(rows: readonly ChangeRecord[]): string | null {
  const found = rows.find((c) => c.entity === "list" && c.op === "put" && isFlag(data(c).is_default) && (data(c).deleted_at ?? null) === null);
  return found ? found.id : null;
}

/**
 * The source rows with the source's default list folded into the target's: its row, its project links and its
 * events go; its tasks, memberships and child lists move to the target's default list.
 */
export function foldDefaultList(rows: readonly ChangeRecord[], targetRows: readonly ChangeRecord[]): ChangeRecord[] {
  const from = liveDefaultList(rows);
  const to = liveDefaultList(targetRows);
  if (from === null || to === null || from === to) return [...rows];
  const out: ChangeRecord[] = [];
  for (const c of rows) {
    const d = data(c);
    if (c.entity === "list" && c.id === from) continue;
    if (c.entity === "list_project" && d.list_id === from) continue;
    if (c.entity === "event" && d.entity_type === "list" && d.entity_id === from) continue;
    if (c.entity === "task" && d.list_id === from) out.push({ ...c, data: { ...d, list_id: to } });
    else if (c.entity === "list" && d.parent_id === from) out.push({ ...c, data: { ...d, parent_id: to } });
    else if (c.entity === "task_list" && d.list_id === from) out.push({ ...c, id: `${String(d.task_id)}:${to}`, data: { ...d, list_id: to } });
    else out.push(c);
  }
  // a task already in both lists keeps one membership
  const seen = new Set<string>();
  return out.filter((c) => !seen.has(key(c)) && seen.add(key(c)) !== undefined);
}

/** Why a merge did not place every row: its message names the direction, or sign-out without one. */
export function mergeIncomplete(label?: MergeLabel): Error {
  return new Error(label ? `[merge] ${label} incomplete` : "[sign-out] merge into This device incomplete");
}

/** Copies what `into` lacks from `from`; throws mergeIncomplete when anything was ignored, skipped or missing. */
export async function mergeStores(o: MergeOptions): Promise<MergeResult> {
  const kind: SnapshotKind = { kind: o.scope };
  let rows = await snapshot(o.from, kind, o.fromOrigin);
  const target = await snapshot(o.into, { kind: "all" }, o.intoOrigin);
  if (o.dropSample) rows = dropSampleRows(rows);
  if (o.foldDefault) rows = foldDefaultList(rows, target);
  const present = new Set(target.map(key));
  const missing = rows.filter((c) => !present.has(key(c)));
  const kept = rows.length - missing.length;
  const changes = o.queueOrigin === undefined ? missing : missing.map((c) => ({ ...c, origin: o.queueOrigin! }));
  const bridge = createStoreBridge({ executor: o.into, origin: o.intoOrigin, ...(o.log ? { log: o.log } : {}) });
  let result;
  try {
    result = await bridge.applyChanges(changes, { filterOwnOrigin: false, ...(o.queueOrigin !== undefined ? { queue: { scope: null } } : {}) });
  } catch (failure) {
    o.log?.(`[merge] apply failed: ${String(failure)}`);
    throw mergeIncomplete(o.label);
  }
  if (result.ignored > 0 || result.skipped.length > 0 || result.applied < changes.length) throw mergeIncomplete(o.label);
  const tasks = changes.filter((c) => c.entity === "task" && (data(c).deleted_at ?? null) === null).length;
  return { added: result.applied, kept, tasks };
}
