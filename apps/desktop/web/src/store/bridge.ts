// What the store layer needs of the window's platform: the framework's command bridge. The window's
// `DesktopPlatform` has this member with this shape, so it can be handed to the executor as it is.
import { isPathLike, isV1Path, v1PathMessage } from "./v1Guard";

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

/**
 * Sends the store plug-in's open of `file`, a bare name in the data root ("nimbra.db") or a path (an import copy),
 * and answers the host's reply as it came. A path of the 1.x generation throws at once, before anything is sent.
 * The executor sends its open here; a boot sends it before the executor's module has arrived and hands the reply
 * over (`openStoreExecutor(file, bridge, { opened })`).
 *
 *     const opened = sendOpen(platform, "nimbra.db", false);
 */
export function sendOpen(bridge: StoreBridge, file: string, readOnly: boolean): Promise<unknown> {
  const byPath = isPathLike(file);
  if (byPath && isV1Path(file)) throw new Error(v1PathMessage(file));
  try {
    return bridge.invoke(DB_COMMAND.open, byPath ? { path: file, readOnly } : { name: file, readOnly });
  } catch (failure) {
    return Promise.reject(failure);
  }
}
