import { describe, expect, it } from "vitest";
import { readWindowMemory, viewPrefs, windowMemoryKey, writeWindowMemory } from "./memory";
import { createDeviceStorage } from "./storage";
import { memoryDevice } from "./testing/storage";

function storageOver(initial: Record<string, unknown> = {}) {
  const device = memoryDevice(Object.fromEntries(Object.entries(initial).map(([k, value]) => [k, JSON.stringify(value)])));
  return createDeviceStorage(() => device.backend, () => undefined);
}

describe("window memory", () => {
  it("a record with a field outside the list reads as empty; a valid one keeps its fields", () => {
    const storage = storageOver({
      [windowMemoryKey("main", "main")]: { railCollapsed: true, lastRoute: "/today", extra: 1 },
      [windowMemoryKey("sticky", "n1")]: { color: "teal", keepOnTop: true },
      [windowMemoryKey("compact", "main")]: { drillItemId: "" },
    });
    expect(readWindowMemory(storage, "main", "main")).toEqual({});
    expect(readWindowMemory(storage, "sticky", "n1")).toEqual({ color: "teal", keepOnTop: true });
    expect(readWindowMemory(storage, "compact", "main")).toEqual({});
    writeWindowMemory(storage, "sticky", "n1", { keepOnTop: false });
    expect(readWindowMemory(storage, "sticky", "n1")).toEqual({ color: "teal", keepOnTop: false });
  });
});

describe("view preferences", () => {
  it("looks up the window's entry, then the shared one; drops entries that are not objects", () => {
    const storage = storageOver({
      "nimbra.viewPrefs.local": { views: { board: { group: "list" }, list: 3 }, windows: { compact: { board: { group: "tag" } }, timer: [] } },
      "nimbra.viewPrefs.broken": "nope",
    });
    const prefs = viewPrefs(storage, "local");
    expect(prefs.read()).toEqual({ views: { board: { group: "list" } }, windows: { compact: { board: { group: "tag" } } } });
    expect(prefs.lookup("board", "compact")).toEqual({ group: "tag" });
    expect(prefs.lookup("board", "main")).toEqual({ group: "list" });
    expect(prefs.lookup("calendar")).toEqual({});
    expect(viewPrefs(storage, "broken").read()).toEqual({ views: {}, windows: {} });
  });

  it("forgetting a view removes it everywhere and its undo brings the whole value back", () => {
    const storage = storageOver({ "nimbra.viewPrefs.local": { views: { board: { a: 1 } }, windows: { compact: { board: { b: 2 }, list: { c: 3 } } } } });
    const prefs = viewPrefs(storage, "local");
    const undo = prefs.forget("board");
    expect(prefs.read()).toEqual({ views: {}, windows: { compact: { list: { c: 3 } } } });
    undo();
    expect(prefs.lookup("board", "compact")).toEqual({ b: 2 });
    prefs.write("board", { a: 9 });
    expect(prefs.read().windows.compact).toEqual({ board: { b: 2 }, list: { c: 3 } });
  });
});
