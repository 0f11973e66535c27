// The backup service of a window: one export or restore at a time; a restore tells every window that the
// restored data and the locks changed.
import type { Instant } from "../domain/model";
import type { Repositories } from "../store/repositories";
import { exportBackup, type ExportOptions } from "./export";
import type { RestoreResult } from "./format";
import { readBackup, type ReadBackup, type ReadOptions } from "./read";
import { restoreBackup } from "./restore";

/** What a restore changed, for the read models of every window. */
export const RESTORE_ENTITIES = ["restore", "lock"];

export interface BackupServiceInput {
  repos: Repositories;
  /** Tells the other windows (the window bus). */
  announce(entities: string[]): void;
  /** Tells this window: its read model reloads and its undo slot empties. */
  changed(entities: string[]): void;
  now(): Instant;
}

export class BackupBusyError extends Error {
  readonly code = "busy";
  constructor() {
    super("a backup or restore is already running");
  }
}

export interface BackupService {
  busy(): boolean;
  export(options: Omit<ExportOptions, "now">): Promise<{ name: string; bytes: Uint8Array }>;
  read(bytes: Uint8Array, options: Omit<ReadOptions, "now">): ReadBackup;
  restore(read: ReadBackup, options?: { synced?: boolean }): Promise<RestoreResult>;
}

export function createBackupService(input: BackupServiceInput): BackupService {
  let running = false;
  const exclusive = async <T>(work: () => Promise<T>): Promise<T> => {
    if (running) throw new BackupBusyError();
    running = true;
    try {
      return await work();
    } finally {
      running = false;
    }
  };
  return {
    busy: () => running,
    export: (options) => exclusive(() => exportBackup(input.repos, { ...options, now: input.now() })),
    read: (bytes, options) => readBackup(bytes, { ...options, now: input.now() }),
    restore: (read, options = {}) =>
      exclusive(async () => {
        const result = await restoreBackup(input.repos, read, { now: input.now(), ...options });
        input.changed(RESTORE_ENTITIES);
        input.announce(RESTORE_ENTITIES);
        return result;
      }),
  };
}
