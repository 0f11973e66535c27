// What a source has not synced yet: its outbox and its commits waiting for their time, plus the edits of that
// source in the failed-writes journal. The open source is counted on its own store; any other source on its replica
// file opened read-only (and closed again), so counting never changes a file. Null when the count cannot be read.
import type { StoreBridge } from "../../store/bridge";
import { openStoreExecutor, type SqlExecutor } from "../../store/executor";
import type { JournalStorage } from "../../store/stage/failedWritesJournal";

const PENDING_SQL = "SELECT (SELECT COUNT(*) FROM sync_outbox) + (SELECT COUNT(*) FROM pending_commits) AS n";

/** The store file of a source: "nimbra.db" for this device, else its replica. */
export const storeFileOf = (sourceId: string) => (sourceId === "local" ? "nimbra.db" : `nimbra-src-${sourceId}.db`);

async function journalCount(journal: JournalStorage, sourceId: string): Promise<number> {
  return (await journal.list()).filter((entry) => entry.sourceId === sourceId).length;
}

async function storeCount(db: SqlExecutor): Promise<number> {
  const [row] = await db.select(PENDING_SQL);
  const n = Number(row?.n);
  if (!Number.isInteger(n) || n < 0) throw new Error("pending count unreadable");
  return n;
}

/**
 * Counts the pending changes of a source.
 *
 *     await pendingOfSource({ sourceId: "ds_lab", open: null, bridge: platform, journal })   // 3, or null
 */
export async function pendingOfSource(options: { sourceId: string; open: SqlExecutor | null; bridge: StoreBridge; journal: JournalStorage }): Promise<number | null> {
  const { sourceId } = options;
  try {
    if (options.open) return (await storeCount(options.open)) + (await journalCount(options.journal, sourceId));
    const db = openStoreExecutor(storeFileOf(sourceId), options.bridge, { readOnly: true });
    try {
      return (await storeCount(db)) + (await journalCount(options.journal, sourceId));
    } finally {
      await db.close().catch(() => undefined);
    }
  } catch {
    return null;
  }
}
