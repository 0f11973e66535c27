// What the store layer needs of the window's platform: the framework's command bridge. The window's
// `DesktopPlatform` has this member with this shape, so it can be handed to the executor as it is.

/**
 * Sends one native command and answers its JSON result; a refusal rejects with the value the host sent
 * (for the store plug-in a `DbError` object {code, message, statementIndex?, sqliteCode?}).
 *
 * @example
 *   const executor = openStoreExecutor("nimbra.db", platform);
 */
export interface StoreBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
}

/** Plug-in command names of the store, as the bridge routes them. */
export const DB_COMMAND = {
  open: "plugin:nimbra-db|open",
  close: "plugin:nimbra-db|close",
  execute: "plugin:nimbra-db|execute",
  select: "plugin:nimbra-db|select",
  batch: "plugin:nimbra-db|batch",
  batchBegin: "plugin:nimbra-db|batch_begin",
  batchPart: "plugin:nimbra-db|batch_part",
  batchCommit: "plugin:nimbra-db|batch_commit",
} as const;
