// Tags: reading them by name, making a typed name into a tag (reuse, revive or create), and task links.
import { isLive, type Id, type Tag, type TagRef } from "../../domain/model";
import { resolveTag } from "../../domain/tags";
import { liveOnly, type Removal, type Store } from "./context";
import { decodeTag } from "./records";
import { tagsOfTasks } from "./tasks";

export interface TagRepository {
  list(options?: { includeDeleted?: boolean }): Promise<Tag[]>;
  createTag(name: string, color?: string | null): Promise<Tag>;
  remove(id: Id): Promise<Removal>;
  restore(id: Id, stamp: string): Promise<boolean>;
  setTaskTags(taskId: Id, tagIds: readonly Id[]): Promise<void>;
  addTaskTag(taskId: Id, tagId: Id): Promise<void>;
  removeTaskTag(taskId: Id, tagId: Id): Promise<void>;
  tagsForTasks(taskIds: readonly Id[]): Promise<Map<Id, TagRef[]>>;
}

function compareUnits(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

export function tagRepository(store: Store): TagRepository {
  const list: TagRepository["list"] = async (options = {}) => {
    const tags = await store.records(
      "tags",
      decodeTag,
      `SELECT * FROM tags WHERE 1 = 1${liveOnly(options.includeDeleted)} ORDER BY name, id`,
    );
    // SQLite compares bytes; the page compares UTF-16 code units.
    return tags.sort((a, b) => compareUnits(a.name, b.name) || compareUnits(a.id, b.id));
  };
  const get = (id: Id) => store.record("tags", decodeTag, "SELECT * FROM tags WHERE id = $1", [id]);

  return {
    list,
    async createTag(name, color) {
      const now = store.ctx.clock.now();
      const resolution = resolveTag(name, await list({ includeDeleted: true }), { now, color: color ?? null });
      if (resolution.ops.length > 0) await store.apply(resolution.ops, { now });
      const tag = await get(resolution.tag.id);
      if (tag === null || !isLive(tag)) throw new Error(`tag ${resolution.tag.id} is invalid`);
      return tag;
    },
    remove: (id) => store.remove([{ kind: "tag.tombstone", id }]),
    async restore(id, stamp) {
      const result = await store.apply([{ kind: "tag.untombstone", id, stamp }]);
      return result.rowsAffected > 0;
    },
    async setTaskTags(taskId, tagIds) {
      await store.apply([{ kind: "taskTag.set", taskId, tagIds: [...tagIds] }]);
    },
    async addTaskTag(taskId, tagId) {
      await store.apply([{ kind: "taskTag.add", taskId, tagId }]);
    },
    async removeTaskTag(taskId, tagId) {
      await store.apply([{ kind: "taskTag.remove", taskId, tagId }]);
    },
    tagsForTasks: (taskIds) => tagsOfTasks(store, taskIds),
  };
}
