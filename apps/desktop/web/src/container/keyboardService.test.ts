import { describe, expect, it } from "vitest";
import type { KeyHandler, LentDispatcher } from "./interfaces";
import { createKeyboardService } from "./keyboardService";

/** A dispatcher that records which handlers it holds per binding. */
function fakeDispatcher() {
  const held = new Map<string, KeyHandler[]>();
  const dispatcher: LentDispatcher = {
    on(id, handler) {
      held.set(id, [...(held.get(id) ?? []), handler]);
      return () => held.set(id, (held.get(id) ?? []).filter((h) => h !== handler));
    },
  };
  return { dispatcher, count: (id: string) => held.get(id)?.length ?? 0 };
}

describe("the keyboard service", () => {
  it("binds handlers added before and after the lend, and takes them back with the dispatcher", () => {
    const keyboard = createKeyboardService();
    const early = keyboard.on("openSearch", () => true);
    const first = fakeDispatcher();
    const giveBack = keyboard.lend(first.dispatcher);
    expect(keyboard.current()).toBe(first.dispatcher);
    const late = keyboard.on("openSearch", () => true);
    expect(first.count("openSearch")).toBe(2);
    late();
    expect(first.count("openSearch")).toBe(1);
    giveBack();
    expect(first.count("openSearch")).toBe(0);
    expect(keyboard.current()).toBeNull();
    // A new shell gets the handlers still registered.
    const second = fakeDispatcher();
    keyboard.lend(second.dispatcher);
    expect(second.count("openSearch")).toBe(1);
    early();
    expect(second.count("openSearch")).toBe(0);
  });

  it("ignores the return of a dispatcher another one replaced", () => {
    const keyboard = createKeyboardService();
    keyboard.on("undo", () => true);
    const first = fakeDispatcher();
    const second = fakeDispatcher();
    const giveFirst = keyboard.lend(first.dispatcher);
    keyboard.lend(second.dispatcher);
    expect([first.count("undo"), second.count("undo")]).toEqual([0, 1]);
    giveFirst();
    expect(keyboard.current()).toBe(second.dispatcher);
    expect(second.count("undo")).toBe(1);
    keyboard.dispose?.();
    expect(second.count("undo")).toBe(0);
  });
});
