// The attachment ids of this device's other stores. One attachments folder serves every data source, so a sweep
// that knew only the open store's ids would delete the files of every other source. Each other store file in the
// data root (this device's "nimbra.db" and each source's replica, registered or not) is opened read-only, read and
// closed again. The answer is all or nothing: a store that cannot be read rejects, and the caller sweeps nothing.
import { callNative } from "../platform/commands";
import type { StoreBridge } from "../store/bridge";
import { openStoreExecutor, type SqlExecutor } from "../store/executor";

// A store made before attachments existed, or a replica whose first sync never ran, holds no attachment tables and
// so references no file; any other failure to read is an error.
const TABLES_SQL = "SELECT name FROM sqlite_master WHERE type = 'table' AND name IN ('attachments', 'attachment_files')";
const IDS_SQL: Record<string, string> = {
  attachments: "SELECT id FROM attachments",
  attachment_files: "SELECT attachment_id AS id FROM attachment_files",
};

async function idsOf(db: SqlExecutor): Promise<string[]> {
  const ids: string[] = [];
  for (const { name } of await db.select(TABLES_SQL)) {
    const sql = IDS_SQL[String(name)];
    if (sql === undefined) continue;
    for (const row of await db.select(sql)) {
      if (typeof row.id !== "string") throw new Error("an attachment id is unreadable");
      ids.push(row.id);
    }
  }
  return ids;
}

/**
 * Every attachment id, deleted ones too, that a store other than the open one references.
 *
 *     await otherStoresAttachmentIds({ bridge: platform, openFile: "nimbra.db" })   // ["att_…", …]
 */
export async function otherStoresAttachmentIds(options: { bridge: StoreBridge; openFile: string }): Promise<string[]> {
  const files = await callNative(options.bridge, "plugin:nimbra-db|store_files", {});
  const ids = new Set<string>();
  for (const file of files) {
    if (file === options.openFile) continue;
    const db = openStoreExecutor(file, options.bridge, { readOnly: true });
    try {
      for (const id of await idsOf(db)) ids.add(id);
    } finally {
      await db.close().catch(() => undefined);
    }
  }
  return [...ids];
}
