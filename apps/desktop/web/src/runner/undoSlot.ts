// The single undo slot of a window: the last undoable change, replaced by the next one.
import type { FieldExpectation } from "../domain/commandResult";
import type { Instant } from "../domain/model";
import type { WriteOp } from "../domain/writeOps";

export interface UndoRecord {
  /** "undo-" and a counter from 1. */
  id: string;
  labelKey: string | null;
  labelParams: Record<string, unknown>;
  inverse: WriteOp[];
  fieldExpectations: FieldExpectation[];
  createdAt: Instant;
  onExpire?: () => void;
}

/**
 * At most one record. Setting a record expires the one before it (its onExpire runs); take() hands the
 * record out and empties the slot; restore() puts a record back only into an empty slot.
 */
export class UndoSlot {
  private record: UndoRecord | null = null;
  private counter = 0;

  get current(): UndoRecord | null {
    return this.record;
  }

  /** A new record's id. */
  nextId(): string {
    return `undo-${++this.counter}`;
  }

  set(record: UndoRecord): void {
    const earlier = this.record;
    this.record = record;
    if (earlier && earlier !== record) earlier.onExpire?.();
  }

  clear(): void {
    this.record = null;
  }

  take(): UndoRecord | null {
    const record = this.record;
    this.record = null;
    return record;
  }

  restore(record: UndoRecord): boolean {
    if (this.record !== null) return false;
    this.record = record;
    return true;
  }
}
