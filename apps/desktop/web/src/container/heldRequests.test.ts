import { describe, expect, it } from "vitest";
import { holdEvents } from "./heldRequests";

/** A source of events the test fires by hand. */
function source<T>() {
  const listeners = new Set<(value: T) => void>();
  return {
    subscribe: (listener: (value: T) => void) => (listeners.add(listener), () => void listeners.delete(listener)),
    fire: (value: T) => listeners.forEach((l) => l(value)),
    size: () => listeners.size,
  };
}

describe("events held until their service starts", () => {
  it.each([
    ["every event, in order", undefined, ["a", "b", "a"], ["a", "b", "a"]],
    ["one of each kind, the later kept", (x: string, y: string) => x === y, ["a", "b", "a"], ["b", "a"]],
  ])("hands over %s once the gate opens, then passes events straight on", (_name, same, fired, handed) => {
    const s = source<string>();
    const held = holdEvents(s.subscribe, same);
    const seen: string[] = [];
    held.on((v) => seen.push(v));
    fired.forEach(s.fire);
    expect(seen).toEqual([]);
    held.open();
    held.open();
    expect(seen).toEqual(handed);
    s.fire("c");
    expect(seen).toEqual([...handed, "c"]);
    held.stop();
    s.fire("d");
    expect([seen.at(-1), s.size()]).toEqual(["c", 0]);
  });

  it("hands nothing over after it stopped before opening", () => {
    const s = source<string>();
    const held = holdEvents(s.subscribe);
    const seen: string[] = [];
    held.on((v) => seen.push(v));
    s.fire("a");
    held.stop();
    held.open();
    expect(seen).toEqual([]);
  });
});
