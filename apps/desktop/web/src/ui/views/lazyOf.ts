import type { Accessor } from "solid-js";

/**
 * `make(source())`, worked out the first time it is asked for and again only once the source has changed: for
 * indexes over every row that only a drag or a few drawn items ask, so that opening a view does not build them.
 */
export function lazyOf<S, T>(source: Accessor<S>, make: (value: S) => T): Accessor<T> {
  let last: { from: S; value: T } | undefined;
  return () => {
    const from = source();
    if (!last || last.from !== from) last = { from, value: make(from) };
    return last.value;
  };
}
