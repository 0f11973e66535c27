// Maps and indexes made from earlier ones when only a few rows changed in their places, so that the cost of a
// change follows what it changed rather than the number of rows.
import { sameValue } from "./sameValue";

/**
 * Values replaced or removed since the last full map: more than this many, or more than layerLimit allows for a
 * larger map, are folded into a map of their own (a fold copies the whole map, so it waits until the layer is
 * worth it).
 */
export const LAYER_MAX = 256;

/**
 * The most entries a layer over a map of `size` keys holds before it is folded, when changes of `change` keys
 * come. Each change copies the layer (about half the limit, on average) and each fold copies the map (`size`
 * spread over the limit / change changes): the square root of twice the size times the change keeps their sum,
 * the entries copied per change, smallest. A change of hundreds of keys (a bulk deletion) would otherwise fold
 * a map of every task at nearly every change. A layer stays under an eighth of its map.
 */
function layerLimit(size: number, change: number): number {
  return Math.max(LAYER_MAX, Math.sqrt(2 * size), Math.min(Math.sqrt(2 * size * change), size >> 3));
}

/**
 * A map made from another with some values replaced and some keys removed (none added). Neither map changes
 * after it is made; iteration keeps the base map's order.
 *
 * @example
 *   const next = LayeredMap.over(byId, new Map([[task.id, task]]));
 */
/** A read-only map answered from other maps: its walks are all made from `entries`. */
export abstract class MapView<K, V> implements ReadonlyMap<K, V> {
  abstract readonly size: number;
  abstract get(key: K): V | undefined;
  abstract has(key: K): boolean;
  abstract entries(): MapIterator<[K, V]>;

  *keys(): MapIterator<K> {
    for (const [key] of this.entries()) yield key;
  }
  *values(): MapIterator<V> {
    for (const [, value] of this.entries()) yield value;
  }
  [Symbol.iterator](): MapIterator<[K, V]> {
    return this.entries();
  }
  forEach(callback: (value: V, key: K, map: ReadonlyMap<K, V>) => void, thisArg?: unknown): void {
    for (const [key, value] of this.entries()) callback.call(thisArg, value, key, this);
  }
}

export class LayeredMap<K, V> extends MapView<K, V> {
  private constructor(
    readonly base: ReadonlyMap<K, V>,
    readonly replaced: ReadonlyMap<K, V>,
    readonly removed: ReadonlySet<K>,
  ) {
    super();
  }

  /**
   * `map` with `changes` on top and the keys of `removed` gone (every key of both one of `map`'s, none in both),
   * as few layers deep as possible.
   */
  static over<K, V>(map: ReadonlyMap<K, V>, changes: ReadonlyMap<K, V>, removed: ReadonlySet<K> = NONE): ReadonlyMap<K, V> {
    if (changes.size === 0 && removed.size === 0) return map;
    const layered = map instanceof LayeredMap ? (map as LayeredMap<K, V>) : null;
    const base = layered ? layered.base : map;
    // Copied value by value: a layer grows with every change until it is folded, and a spread would make a
    // pair for each of its entries on every change as well.
    const replaced = new Map<K, V>();
    if (layered) layered.replaced.forEach((value, key) => replaced.set(key, value));
    changes.forEach((value, key) => replaced.set(key, value));
    let gone: ReadonlySet<K> = layered ? layered.removed : NONE;
    if (removed.size > 0) {
      const all = new Set<K>(gone);
      removed.forEach((key) => {
        all.add(key);
        replaced.delete(key);
      });
      gone = all;
    }
    if (replaced.size + gone.size <= layerLimit(base.size, changes.size + removed.size)) return new LayeredMap(base, replaced, gone);
    const flat = new Map<K, V>();
    base.forEach((value, key) => flat.set(key, value));
    for (const key of gone) flat.delete(key);
    for (const [key, value] of replaced) flat.set(key, value);
    return flat;
  }

  get size(): number {
    return this.base.size - this.removed.size;
  }
  get(key: K): V | undefined {
    if (this.replaced.has(key)) return this.replaced.get(key);
    return this.removed.has(key) ? undefined : this.base.get(key);
  }
  has(key: K): boolean {
    return !this.removed.has(key) && this.base.has(key);
  }
  *entries(): MapIterator<[K, V]> {
    for (const [key, value] of this.base) {
      if (this.removed.has(key)) continue;
      yield [key, this.replaced.has(key) ? this.replaced.get(key)! : value];
    }
  }
  override *keys(): MapIterator<K> {
    if (this.removed.size === 0) yield* this.base.keys();
    else for (const key of this.base.keys()) if (!this.removed.has(key)) yield key;
  }
}

const NONE: ReadonlySet<never> = new Set();

/**
 * The keys whose values may differ between two maps, when `after` was made from `before` by `LayeredMap.over`
 * (directly, or both over one base): a superset of the keys replaced or removed. Null when the maps are not so
 * related (one was built afresh, or a layer was folded), and the caller must compare them in full.
 *
 *     changedKeys(byId, LayeredMap.over(byId, new Map([[task.id, done]])))   // Set { task.id }
 */
export function changedKeys<K, V>(before: ReadonlyMap<K, V>, after: ReadonlyMap<K, V>): Set<K> | null {
  if (before === after) return new Set();
  if (!(after instanceof LayeredMap)) return null;
  const next = after as LayeredMap<K, V>;
  const layers: LayeredMap<K, V>[] = [next];
  if (next.base !== before) {
    if (!(before instanceof LayeredMap) || (before as LayeredMap<K, V>).base !== next.base) return null;
    layers.push(before as LayeredMap<K, V>);
  }
  const keys = new Set<K>();
  for (const layer of layers) {
    for (const key of layer.replaced.keys()) keys.add(key);
    for (const key of layer.removed) keys.add(key);
  }
  return keys;
}

/** How far back a chain of noted replacements is followed before the rows are compared one by one. */
const NOTED_DEPTH = 4;

/** Arrays made as a copy of another with the rows at some positions replaced, as their makers noted them. */
const noted = new WeakMap<readonly unknown[], { before: readonly unknown[]; at: readonly number[] }>();

/**
 * Notes that `after` is a copy of `before` with the rows at `at` replaced (and every other row the same object
 * in the same place), so that whoever compares the two later reads the positions instead of every row. Neither
 * array may change after this.
 *
 *     const tasks = base.slice(); tasks[7] = done; noteReplaced(base, tasks, [7]);
 */
export function noteReplaced<R>(before: readonly R[], after: readonly R[], at: readonly number[]): void {
  if (before === after || before.length !== after.length) return;
  noted.set(after, { before, at });
  // A note keeps the array before alive, and that array's note the one before it: a chain of arrays each made
  // from the last (one per write) would keep every one of them. No walk goes past NOTED_DEPTH steps, so the
  // step after those is forgotten and the arrays beyond it can go.
  let array: readonly unknown[] = after;
  for (let depth = 0; depth < NOTED_DEPTH; depth++) {
    const step = noted.get(array);
    if (step === undefined) return;
    array = step.before;
  }
  noted.delete(array);
}

/**
 * The positions where `after` may hold another row than `before`, when chains of noted replacements lead to
 * both from one array (`before` itself, or an array both were made from, as when a confirmed write and the
 * optimistic one it replaces were each made from the same rows): a superset of the positions that changed, in
 * order. Null when no such array lies within NOTED_DEPTH steps of each.
 *
 *     notedReplacements(base, tasks)   // [7]
 */
export function notedReplacements(before: readonly unknown[], after: readonly unknown[]): number[] | null {
  // Every array `before` was made from, with the positions changed on the way from it.
  const ancestors = new Map<readonly unknown[], number[]>([[before, []]]);
  let changed: number[] = [];
  let array = before;
  for (let depth = 0; depth < NOTED_DEPTH; depth++) {
    const step = noted.get(array);
    if (step === undefined) break;
    changed = changed.concat(step.at);
    ancestors.set(step.before, changed);
    array = step.before;
  }
  let positions: number[] = [];
  array = after;
  for (let depth = 0; depth < NOTED_DEPTH; depth++) {
    const step = noted.get(array);
    if (step === undefined) return null;
    positions = positions.concat(step.at);
    const common = ancestors.get(step.before);
    if (common !== undefined) return [...new Set(positions.concat(common))].sort((a, b) => a - b);
    array = step.before;
  }
  return null;
}

/**
 * Whether `shown` is what replacing the rows at the positions `at` by `rows` in a copy of `base` makes: rows equal
 * to those (the same objects, or the same data) at `at`, and the base's own rows everywhere else. Its maker may
 * then hand out `shown` itself instead of a copy of every row. Where the arrays' makers noted what they replaced,
 * only those positions are looked at.
 *
 *     showsRowsAt(base, shown, [7], [done])   // true when shown is base with base[7] done
 */
export function showsRowsAt<R>(base: readonly R[], shown: readonly R[], at: readonly number[], rows: readonly R[]): boolean {
  if (shown.length !== base.length) return false;
  for (let k = 0; k < at.length; k++) {
    const row = shown[at[k]!];
    if (row !== rows[k] && !sameValue(row, rows[k])) return false;
  }
  const read = new Set(at);
  const differ = notedReplacements(base, shown);
  if (differ !== null) return differ.every((i) => base[i] === shown[i] || read.has(i));
  for (let i = 0; i < base.length; i++) if (base[i] !== shown[i] && !read.has(i)) return false;
  return true;
}

/**
 * The positions where `after` holds another row than `before` while every id stays in its place; null when the
 * lengths differ, an id moved, or more than `max` rows changed (a fresh build is then as cheap). Where the
 * arrays' makers noted what they replaced, only those positions are looked at.
 *
 *     replacedInPlace([a, b, c], [a, b2, c], (r) => r.id, 10)   // [1]
 */
export function replacedInPlace<R>(before: readonly R[], after: readonly R[], idOf: (row: R) => string, max: number): number[] | null {
  if (before.length !== after.length) return null;
  const at: number[] = [];
  const hinted = notedReplacements(before, after);
  if (hinted !== null) {
    for (const i of hinted) {
      if (before[i] === after[i]) continue;
      if (idOf(before[i]!) !== idOf(after[i]!) || at.length >= max) return null;
      at.push(i);
    }
    return at;
  }
  for (let i = 0; i < after.length; i++) {
    if (before[i] === after[i]) continue;
    if (idOf(before[i]!) !== idOf(after[i]!) || at.length >= max) return null;
    at.push(i);
  }
  return at;
}

/**
 * The positions of `before` whose rows `after` left out, when `after` is `before` without them and every other
 * row is the same in the same order; null otherwise, or when more than `max` rows went.
 *
 *     removedInPlace([a, b, c], [a, c], (r) => r.id, 10)   // [1]
 */
export function removedInPlace<R>(before: readonly R[], after: readonly R[], max: number): number[] | null {
  const gone = before.length - after.length;
  if (gone <= 0 || gone > max) return null;
  const at: number[] = [];
  let j = 0;
  for (let i = 0; i < before.length; i++) {
    if (j < after.length && before[i] === after[j]) j++;
    else if (at.push(i) > gone) return null;
  }
  return j === after.length && at.length === gone ? at : null;
}

/**
 * An index made once per array of rows. The next array, when it holds the same ids in the same places as the
 * last one indexed, is indexed by updating the last index with the rows that changed, where `update` can
 * (it answers null when it cannot, and the index is built afresh).
 *
 * @example
 *   const trees = new RowIndexCache((rows) => buildTaskTree(rows), (tree, rows, at) => replaceInTree(tree, at.map((i) => rows[i]!)), (t) => t.id);
 *   const tree = trees.of(snapshot.tasks);
 */
export class RowIndexCache<R, I> {
  private readonly made = new WeakMap<readonly R[], I>();
  private last: { rows: readonly R[]; index: I } | null = null;

  constructor(
    private readonly build: (rows: readonly R[]) => I,
    private readonly update: (index: I, rows: readonly R[], at: readonly number[], before: readonly R[]) => I | null,
    private readonly idOf: (row: R) => string,
    /** The index without the rows of the last array at `at`, which the next array left out; null to build it. */
    private readonly remove?: (index: I, at: readonly number[], before: readonly R[]) => I | null,
  ) {}

  of(rows: readonly R[]): I {
    let index = this.made.get(rows);
    if (index === undefined) {
      const last = this.last;
      const max = Math.max(LAYER_MAX, rows.length >> 3);
      const at = last ? replacedInPlace(last.rows, rows, this.idOf, max) : null;
      index = (last && at ? (at.length === 0 ? last.index : this.update(last.index, rows, at, last.rows)) : null) ?? undefined;
      if (index === undefined && last && !at && this.remove) {
        const gone = removedInPlace(last.rows, rows, max);
        if (gone) index = this.remove(last.index, gone, last.rows) ?? undefined;
      }
      index ??= this.build(rows);
      this.made.set(rows, index);
    }
    this.last = { rows, index };
    return index;
  }
}
