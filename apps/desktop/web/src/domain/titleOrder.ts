// The order of task titles where the caller gives none (the page's translator gives its language's own).

let collator: Intl.Collator | null = null;

/**
 * Compares two titles by their base letters, numbers by value. The collator is made on first use: a page that
 * never sorts titles (setup's first frame) never waits for the collation data to load.
 *
 *     rows.sort((a, b) => defaultTitleCompare()(a.title, b.title));
 */
export function defaultTitleCompare(): (a: string, b: string) => number {
  return (collator ??= new Intl.Collator(undefined, { sensitivity: "base", numeric: true })).compare;
}
