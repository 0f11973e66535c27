// The remote's view of a change record: the wire entities, their key lengths and whether they are stamped.
export const KEYS = {
  list: 1, project: 1, tag: 1, task: 1, comment: 1, task_list: 2, task_tag: 2, list_project: 2,
  event: 1, task_version: 1, attachment: 1, time_entry: 1, template: 1, smart_list: 1, task_dependency: 1,
};
export const ENTITIES = Object.keys(KEYS);
const UNSTAMPED = new Set(["task_list", "task_tag", "list_project", "event"]);
export const isStamped = (entity) => !UNSTAMPED.has(entity);

const isObject = (v) => v !== null && typeof v === "object" && !Array.isArray(v);

/** Why a value is not an acceptable change, or null. */
export function changeProblem(c) {
  if (!isObject(c)) return "a change is an object";
  if (!(c.entity in KEYS) || !Object.hasOwn(KEYS, c.entity)) return "unknown entity";
  if (typeof c.id !== "string" || c.id === "") return "a change carries its id";
  const parts = c.id.split(":");
  if (parts.length !== KEYS[c.entity] || parts.some((p) => p === "")) return "unusable id";
  if (c.op !== "put" && c.op !== "delete") return "a change is a put or a delete";
  if (typeof c.updatedAt !== "string") return "a change carries updatedAt text";
  if (typeof c.origin !== "string" || c.origin === "") return "a change carries its origin";
  if (c.op === "put" && !isObject(c.data)) return "a put carries the row";
  if (c.op === "delete" && c.data !== null) return "a delete carries null";
  if (c.op === "put" && isStamped(c.entity) && c.updatedAt === "") return `a put of ${c.entity} carries its updated_at`;
  return null;
}

/** Whether `later` replaces `kept` as a row's winning version. */
export function replaces(later, kept) {
  if (!(later.op === "put" && kept.op === "put" && isStamped(later.entity) && later.updatedAt && kept.updatedAt)) return true;
  if (later.updatedAt !== kept.updatedAt) return later.updatedAt > kept.updatedAt;
  return later.origin >= kept.origin;
}
