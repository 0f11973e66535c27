// One key's value of a map made anew at every change, read so that a change wakes only the readers whose own
// value moved: the lists column reads each list's counts from the counts of every list, a drawn row its
// sub-tasks from the tree of every task.
import { createComputed, createSignal, getListener, onCleanup, type Accessor, type Setter } from "solid-js";

interface Key<V> {
  read: Accessor<V | undefined>;
  write: Setter<V | undefined>;
  readers: number;
}

/**
 * A reader of `source()`'s value at a key that tracks that key alone: when the source changes, a reader wakes only
 * when its key's value is another one than before (compared with ===). A change looks at the keys being read,
 * not at every key of the map.
 *
 *     const countsOf = keyedReader(() => stats().lists);
 *     const open = createMemo(() => countsOf(listId)?.open ?? 0);
 */
export function keyedReader<K, V>(source: Accessor<ReadonlyMap<K, V>>): (key: K) => V | undefined {
  const keys = new Map<K, Key<V>>();
  let current: ReadonlyMap<K, V> | undefined;
  createComputed(() => {
    current = source();
    for (const [key, state] of keys) {
      const value = current.get(key);
      state.write(() => value);
    }
  });
  return (key) => {
    // A read outside any computation tracks nothing, so it leaves no key behind.
    if (!getListener()) return current?.get(key);
    let state = keys.get(key);
    if (!state) {
      const [read, write] = createSignal(current?.get(key));
      keys.set(key, (state = { read, write, readers: 0 }));
    }
    const held = state;
    held.readers++;
    // A key no computation reads any more is dropped, so the keys looked at stay those of the rows drawn.
    onCleanup(() => {
      if (--held.readers === 0 && keys.get(key) === held) keys.delete(key);
    });
    return state.read();
  };
}
