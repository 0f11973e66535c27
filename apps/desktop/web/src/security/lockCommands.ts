// The commands that change which lists and projects are locked on this device. The caller checks the PIN
// (the lock store's proof) and says so in the input; these only decide what to write.
import type { CommandResult } from "../domain/commandResult";
import type { DataState } from "../domain/commandState";
import type { DomainCommandDef } from "../domain/commandDefs";
import { CommandRefusedError } from "../domain/errors";
import { isLive, type Id, type LocalLock } from "../domain/model";

export interface LockTargetInput {
  id: Id;
  remove?: boolean;
  /** A PIN is set on this device. */
  hasPin: boolean;
  /** The PIN was just entered correctly (required to remove a lock). */
  proven?: boolean;
}

/** Locks or unlocks a live list or project. */
export function lockTarget(state: DataState, input: LockTargetInput): CommandResult {
  if (!input.hasPin) throw new CommandRefusedError("nav.notFound");
  if (input.remove && !input.proven) throw new Error("PinProof required");
  const list = state.lists.find((l) => l.id === input.id && isLive(l));
  const project = list ? null : state.projects.find((p) => p.id === input.id && isLive(p));
  if (!list && !project) throw new CommandRefusedError("project.notFound");
  const entityType = list ? "list" : "project";
  return { writes: [{ kind: input.remove ? "lock.clear" : "lock.set", entityType, entityId: input.id }], events: [] };
}

export function lockCommandDefs(): Record<string, DomainCommandDef<any>> {
  const state = (snapshot: Omit<DataState, "zone">): DataState => snapshot;
  const generic = () => ({ key: "admin.err.generic" });
  return {
    "workspace.lock": { state, run: (s, i: LockTargetInput) => lockTarget(s, i), error: generic },
    "security.clearLocks": {
      state,
      run: (_s, i: { confirmed?: boolean; proven?: boolean }) => {
        if (!i.confirmed && !i.proven) throw new Error("PinProof required");
        return { writes: [{ kind: "lock.clearAll" }], events: [] };
      },
      error: generic,
    },
    "security.restoreLocks": {
      state,
      run: (_s, i: { locks: readonly LocalLock[] }) => ({
        writes: i.locks.map((lock) => ({ kind: "lock.set" as const, entityType: lock.entityType, entityId: lock.entityId })),
        events: [],
      }),
      error: generic,
    },
  };
}
