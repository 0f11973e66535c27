// The comment counts of the live tasks, which the task rows show: kept from one read to the next while no change
// could alter them. A completion or any other edit of task fields leaves every count as it was, so it costs no read
// of the whole store's comments; a change of comments, a task deleted or brought back, a rebuilt model or a change
// the counts do not know makes the next read go to the store.
import type { Id } from "../../domain/model";
import type { ReadModel } from "../../domain/readModel";

/** Change words after which the counts still hold; whether tasks live or die is told by the model itself. */
const KEEPING_WORDS: ReadonlySet<string> = new Set(["task", "event"]);

/**
 * Whether `next` is `before` with some tasks' fields changed in place: the same lists and projects, the same
 * visible tasks in the same places, none deleted or brought back (either makes a new list order). A model handed
 * out again for a change beside the rows (comments among them) keeps its task array and is not such a change.
 */
export function changesTaskFieldsOnly(before: ReadModel, next: ReadModel): boolean {
  return (
    next.tasks !== before.tasks &&
    next.tasks.length === before.tasks.length &&
    next.taskOrderByList === before.taskOrderByList &&
    next.lists === before.lists &&
    next.projects === before.projects &&
    next.hasPin === before.hasPin &&
    next.unlocked === before.unlocked
  );
}

export interface CommentCounts {
  /** The counts: read from the store when a change since the last read may have altered them. */
  read(): Promise<ReadonlyMap<Id, number>>;
  /** The window's model changed from `before` to `next` (called before the model is handed to the screens). */
  modelChanged(before: ReadModel, next: ReadModel): void;
  /** A change was announced with these words. */
  dataChanged(entities: readonly string[]): void;
}

/**
 * @example
 *   const counts = commentCounts(() => repos.comments.countsByTask());
 *   readModel.subscribe((next) => { counts.modelChanged(shown, next); shown = next; });
 */
export function commentCounts(readStore: () => Promise<ReadonlyMap<Id, number>>): CommentCounts {
  let last: ReadonlyMap<Id, number> | null = null;
  let stale = true;
  return {
    async read() {
      if (!stale && last !== null) return last;
      stale = false;
      try {
        const counts = await readStore();
        last = counts;
        return counts;
      } catch (error) {
        stale = true;
        throw error;
      }
    },
    modelChanged(before, next) {
      if (!changesTaskFieldsOnly(before, next)) stale = true;
    },
    dataChanged(entities) {
      if (entities.some((word) => !KEEPING_WORDS.has(word))) stale = true;
    },
  };
}
