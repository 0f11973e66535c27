// Comments of tasks, with the body length limit.
import type { Comment, Id } from "../../domain/model";
import type { Removal, Store } from "./context";
import { decodeComment } from "./records";
import { checkCommentBody } from "./textLimits";

export interface CommentInput {
  taskId: Id;
  body: string;
  authorId?: Id | null;
  authorName?: string | null;
}

export interface CommentRepository {
  listByTask(taskId: Id): Promise<Comment[]>;
  countsByTask(): Promise<Map<Id, number>>;
  add(input: CommentInput): Promise<Comment>;
  update(id: Id, body: string): Promise<Comment>;
  remove(id: Id): Promise<Removal>;
  restore(id: Id, stamp: string): Promise<boolean>;
}

/** Live rows of `table` per live task. */
export async function countsByLiveTask(store: Store, table: "comments" | "attachments"): Promise<Map<Id, number>> {
  const rows = await store.select(
    `SELECT x.task_id, count(*) AS n FROM ${table} x JOIN tasks t ON t.id = x.task_id
     WHERE x.deleted_at IS NULL AND t.deleted_at IS NULL GROUP BY x.task_id`,
  );
  return new Map(rows.map((row) => [String(row.task_id), Number(row.n)]));
}

export function commentRepository(store: Store): CommentRepository {
  const get = (id: Id) => store.record("comments", decodeComment, "SELECT * FROM comments WHERE id = $1", [id]);
  const readBack = (id: Id) => store.readBack("comment", id, () => get(id));

  return {
    listByTask: (taskId) =>
      store.records(
        "comments",
        decodeComment,
        "SELECT * FROM comments WHERE task_id = $1 AND deleted_at IS NULL ORDER BY created_at, rowid",
        [taskId],
      ),
    countsByTask: () => countsByLiveTask(store, "comments"),
    async add(input) {
      checkCommentBody(input.body, null);
      const id = store.ctx.ids.next("cmt");
      await store.apply([{ kind: "comment.insert", row: { ...input, id } }]);
      return readBack(id);
    },
    async update(id, body) {
      const [stored] = await store.select("SELECT body FROM comments WHERE id = $1", [id]);
      checkCommentBody(body, typeof stored?.body === "string" ? stored.body : null);
      await store.apply([{ kind: "comment.update", id, body }]);
      return readBack(id);
    },
    remove: (id) => store.remove([{ kind: "comment.tombstone", id }]),
    async restore(id, stamp) {
      return (await store.apply([{ kind: "comment.untombstone", id, stamp }])).rowsAffected > 0;
    },
  };
}
