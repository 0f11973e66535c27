// Quick add reads its phrase again at every keystroke, and each reading makes new token objects. The chips are
// drawn per token object, so handing them the new objects would draw every chip again for each key typed; a
// token that reads the same as one already shown keeps that object, and with it its chip.
import type { QuickAddToken } from "../../domain/quickAdd";

const keyOf = (token: QuickAddToken) => `${token.kind}\u0000${token.raw}\u0000${String(token.value)}`;

/**
 * `next` with each token that reads the same as one of `shown` (kind, text and value; where it stands does not
 * show) replaced by that one, each shown token used at most once.
 *
 *     const kept = sameTokens(shown, parseQuickAdd(text).tokens);   // the chips of unchanged tokens stay drawn
 */
export function sameTokens(shown: readonly QuickAddToken[], next: readonly QuickAddToken[]): QuickAddToken[] {
  const unused = new Map<string, QuickAddToken[]>();
  for (const token of shown) {
    const key = keyOf(token);
    const list = unused.get(key);
    if (list) list.push(token);
    else unused.set(key, [token]);
  }
  return next.map((token) => unused.get(keyOf(token))?.shift() ?? token);
}
