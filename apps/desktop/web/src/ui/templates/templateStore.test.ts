import { describe, expect, it } from "vitest";
import { createTemplateStore } from "./templateStore";

function setup() {
  let reads = 0;
  let own: (entities?: readonly string[]) => void = () => undefined;
  let others: (entities: readonly string[]) => void = () => undefined;
  const store = createTemplateStore(
    {
      list: async () => (reads++, []),
      onOwnChange: (handler) => ((own = handler), () => undefined),
      onDataChanged: (handler) => ((others = handler), () => undefined),
    },
    () => undefined,
  );
  return { store, reads: () => reads, own: (entities?: readonly string[]) => own(entities), others: (entities: readonly string[]) => others(entities) };
}

describe("the template store follows the changes that name templates", () => {
  it.each([
    ["own", ["task", "event"], 0],
    ["own", ["template"], 1],
    ["own", ["tag"], 1],
    ["own", ["restore"], 1],
    ["own", undefined, 1],
    ["other", ["task", "event"], 0],
    ["other", ["smartList"], 0],
    ["other", ["template"], 1],
  ] as const)("a change of the %s window naming %j reads them %i time(s)", async (from, entities, reads) => {
    const t = setup();
    await Promise.resolve();
    const first = t.reads();
    if (from === "own") t.own(entities);
    else t.others(entities!);
    await Promise.resolve();
    expect(t.reads() - first).toBe(reads);
    t.store.dispose();
  });
});
