// What a command computes: a pure function of the window's data gives the writes, the activity events to
// append after them and, where the change can be undone, the inverse writes. The command runner applies it.
import type { Id, Instant } from "./model";
import type { WriteOp, WriteOpOf } from "./writeOps";

/** An in-memory change for the optimistic view (most commands let the runner apply their writes instead). */
export interface SnapshotPatch {
  entity: "task" | "list" | "project";
  id: Id;
  patch: Record<string, unknown>;
}

/** A field an undo may restore only while it still holds what the command wrote. */
export interface FieldExpectation {
  entity: "task";
  id: Id;
  field: string;
  written: unknown;
}

export interface UndoPlan {
  /** Message key of the undo toast, or null for an undo without a toast. */
  labelKey: string | null;
  labelParams?: Record<string, unknown>;
  inverse: WriteOp[];
  fieldExpectations: FieldExpectation[];
}

export interface CommandResult {
  patches?: SnapshotPatch[];
  writes: WriteOp[];
  /** "event.append" operations, stored after the writes. */
  events: WriteOpOf<"event.append">[];
  undo?: UndoPlan;
  /** Command-specific facts for the caller (new ids, rolled occurrences, ...). */
  consequences?: Record<string, unknown>;
  /** The stamp of the tombstones this command writes. */
  commitStamp?: Instant;
  /** The command empties the undo slot (an earlier undo could no longer be carried out). */
  clearsUndoSlot?: boolean;
}

/** A result with nothing to do: no patches, no writes, no events. */
export function isEmptyResult(result: CommandResult): boolean {
  return (result.patches?.length ?? 0) === 0 && result.writes.length === 0 && result.events.length === 0;
}
