// Attachments of tasks, each read with the local file this device keeps for it.
import type { Attachment, Id } from "../../domain/model";
import type { AttachmentInsertRow } from "../../domain/writeOps";
import type { Removal, Store } from "./context";
import { countsByLiveTask } from "./comments";
import { decodeAttachment } from "./records";
import { readRecord } from "./rowReading";

const WITH_FILE = "SELECT a.*, f.local_path FROM attachments a LEFT JOIN attachment_files f ON f.attachment_id = a.id";

export interface AttachmentRepository {
  listByTask(taskId: Id): Promise<Attachment[]>;
  countsByTask(): Promise<Map<Id, number>>;
  /** Every attachment, live or not, that has a local file; all or nothing. */
  localFiles(): Promise<Map<Id, Attachment>>;
  add(input: Omit<AttachmentInsertRow, "id">): Promise<Attachment>;
  remove(id: Id): Promise<Removal>;
  restore(id: Id, stamp: string): Promise<boolean>;
  setLocalFile(attachmentId: Id, localPath: string): Promise<void>;
  removeLocalFile(attachmentId: Id): Promise<string | null>;
}

export function attachmentRepository(store: Store): AttachmentRepository {
  const get = (id: Id) => store.record("attachments", decodeAttachment, `${WITH_FILE} WHERE a.id = $1`, [id]);

  return {
    listByTask: (taskId) =>
      store.records(
        "attachments",
        decodeAttachment,
        `${WITH_FILE} WHERE a.task_id = $1 AND a.deleted_at IS NULL ORDER BY a.created_at DESC, a.id DESC`,
        [taskId],
      ),
    countsByTask: () => countsByLiveTask(store, "attachments"),
    async localFiles() {
      const files = new Map<Id, Attachment>();
      // The caller sweeps files that are not listed: a partial list would delete a user's file.
      for (const row of await store.select(`${WITH_FILE} WHERE f.local_path IS NOT NULL ORDER BY a.id`)) {
        const attachment = readRecord(row, "attachments", decodeAttachment, store.ctx.invalidRows);
        if (attachment === null) throw new Error("invalid local-file snapshot");
        files.set(attachment.id, attachment);
      }
      return files;
    },
    async add(input) {
      const id = store.ctx.ids.next("att");
      await store.apply([{ kind: "attachment.insert", row: { ...input, id } }]);
      return store.readBack("attachment", id, () => get(id));
    },
    remove: (id) => store.remove([{ kind: "attachment.tombstone", id }]),
    async restore(id, stamp) {
      return (await store.apply([{ kind: "attachment.untombstone", id, stamp }])).rowsAffected > 0;
    },
    async setLocalFile(attachmentId, localPath) {
      await store.apply([{ kind: "attachmentFile.set", attachmentId, localPath }]);
    },
    async removeLocalFile(attachmentId) {
      const [row] = await store.select("SELECT local_path FROM attachment_files WHERE attachment_id = $1", [attachmentId]);
      if (!row) return null;
      await store.apply([{ kind: "attachmentFile.remove", attachmentId }]);
      return typeof row.local_path === "string" ? row.local_path : null;
    },
  };
}
