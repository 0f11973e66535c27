// Commands the screens run that the domain's command set does not define yet: editing a title and patching task
// fields. They are registered under the domain's definitions, so a definition of the same
// name in the domain's set takes their place as soon as it exists (then this file goes).
import type { CommandResult } from "../../domain/commandResult";
import { StateIndex, type DataState } from "../../domain/commandState";
import { checkDateRules } from "../../domain/dates";
import { CommandRefusedError } from "../../domain/errors";
import { acceptsLength, type Id, type Task } from "../../domain/model";
import type { WriteOp } from "../../domain/writeOps";
import { kNumber } from "../../config/k";
import type { AnyCommandDef } from "../../runner/commandRunner";
import type { Snapshot } from "../../runner/snapshot";

const PATCHABLE = ["status", "notes", "importance", "urgency", "effort", "startDate", "dueDate", "dueTime", "reminderOffsetMin", "recurrence", "estimateSeconds"] as const;

function liveTask(state: DataState, taskId: Id): Task {
  const task = new StateIndex(state).liveTask(taskId);
  if (!task) throw new CommandRefusedError("task.notFound");
  return task;
}

/** Edit title {taskId, field "title", value}: a non-blank value, trimmed; no events, no undo. */
export function editTitle(state: DataState, input: { taskId: Id; field: string; value: unknown }): CommandResult {
  if (input.field !== "title") throw new Error(`task.edit edits only the title, not ${String(input.field)}`);
  const task = liveTask(state, input.taskId);
  if (typeof input.value !== "string" || input.value.trim() === "") throw new CommandRefusedError("name.empty", "task.titleRequired");
  const title = input.value.trim();
  if (title === task.title) return { writes: [], events: [] };
  return { writes: [{ kind: "task.update", id: task.id, patch: { title } }], events: [] };
}

/** Patch fields {taskId, patch, inverse?, journal?}: only the patchable fields, within the notes and date rules. */
export function patchFields(state: DataState, input: { taskId: Id; patch: Record<string, unknown>; inverse?: Record<string, unknown> }): CommandResult {
  const task = liveTask(state, input.taskId);
  const fields = Object.keys(input.patch);
  if (fields.length === 0 || fields.some((field) => !(PATCHABLE as readonly string[]).includes(field))) throw new Error(`field.patch cannot patch ${fields.join(", ")}`);
  const { effort, estimateSeconds, notes } = input.patch;
  if (effort !== undefined && (!Number.isInteger(effort) || (effort as number) < 0)) throw new Error("field.patch: effort must be a whole number of 0 or more");
  if (estimateSeconds !== undefined && estimateSeconds !== null && (!Number.isInteger(estimateSeconds) || (estimateSeconds as number) < 0)) throw new Error("field.patch: estimateSeconds must be a whole number of 0 or more");
  if (typeof notes === "string" && !acceptsLength(notes, kNumber("taskNotesMaxChars"), task.notes)) throw new Error("field.patch: the notes are too long");
  const merged = { ...task, ...input.patch } as Task;
  if (!checkDateRules(merged).ok) throw new Error("field.patch: the dates break the date rules");
  const writes: WriteOp[] = [{ kind: "task.update", id: task.id, patch: input.patch as never }];
  if (!input.inverse) return { writes, events: [] };
  return {
    writes,
    events: [],
    undo: {
      labelKey: "toast.dueCleared",
      labelParams: { title: task.title },
      inverse: [{ kind: "task.update", id: task.id, patch: input.inverse as never }],
      fieldExpectations: fields.map((field) => ({ entity: "task" as const, id: task.id, field, written: input.patch[field] })),
    },
  };
}

const titleOf = (snapshot: Snapshot, taskId: Id) => snapshot.tasks.find((task) => task.id === taskId)?.title ?? "";
const saveFailed = (input: { taskId: Id }, snapshot: Snapshot) => ({ key: "toast.saveFailed", params: { title: titleOf(snapshot, input.taskId) } });

/** A list created from the lists column says so ("List “{name}” created"). */
export function withListCreatedToast(defs: Record<string, AnyCommandDef>): Record<string, AnyCommandDef> {
  const create = defs["list.create"];
  if (!create || create.toast) return defs;
  return { ...defs, "list.create": { ...create, toast: (_result: CommandResult, input: { name: string }) => ({ key: "toast.listCreated", params: { name: input.name.trim() } }) } };
}

/**
 * The interim definitions, to be registered under the domain's.
 *
 *     runner.register({ ...interimCommandDefs(), ...domainCommandDefs() });
 */
export function interimCommandDefs(): Record<string, AnyCommandDef> {
  const state = (snapshot: Snapshot): DataState => snapshot;
  return {
    "task.edit": {
      state,
      run: editTitle,
      error: saveFailed,
      typed: (input: { taskId: Id; value: unknown }) => (typeof input.value === "string" ? [{ entity: "task" as const, entityId: input.taskId, field: "title", value: input.value.trim() }] : []),
    },
    "field.patch": {
      state,
      run: patchFields,
      error: saveFailed,
      typed: (input: { taskId: Id; patch: Record<string, unknown>; journal?: boolean }) =>
        input.journal ? Object.entries(input.patch).map(([field, value]) => ({ entity: "task" as const, entityId: input.taskId, field, value })) : [],
    },
  };
}
