import { describe, expect, it } from "vitest";
import type { LocalLock } from "./model";
import { partitionsOf, ReadModelStore, type DataChangedFields, type ReadModelBus, type ReadModelSource } from "./readModelStore";
import { task } from "./testing/fixtures";

const list = { id: "list_a", title: "A", color: null, order: 0, isDefault: false, isSample: false, extra: null, createdAt: "", updatedAt: "", deletedAt: null };

class FakeSource implements ReadModelSource {
  calls: string[] = [];
  failNext = false;
  titles = ["First"];
  locks: LocalLock[] = [];
  async loadLists() {
    this.calls.push("lists");
    return { lists: [list], projects: [], listProjects: [], locks: this.locks };
  }
  async loadTasks() {
    this.calls.push("tasks");
    if (this.failNext) {
      this.failNext = false;
      throw new Error("store unavailable");
    }
    return { tasks: this.titles.map((title, i) => task({ id: `t${i}`, title })), memberships: [], locks: this.locks, shares: [] };
  }
  async loadLocal() {
    return { locks: this.locks, shares: [] };
  }
}

class FakeBus implements ReadModelBus {
  handler: ((payload: DataChangedFields) => void) | null = null;
  emitted: DataChangedFields[] = [];
  on(_event: "data:changed", handler: (payload: DataChangedFields) => void) {
    this.handler = handler;
    return () => (this.handler = null);
  }
  emit(_event: "data:changed", fields: DataChangedFields) {
    this.emitted.push(fields);
  }
}

function setup() {
  const source = new FakeSource();
  const bus = new FakeBus();
  const frames: (() => void)[] = [];
  const logged: string[] = [];
  const store = new ReadModelStore({ source, bus, session: { hasPin: true, unlocked: false }, frame: (cb) => frames.push(cb), log: (line) => logged.push(line) });
  return { source, bus, frames, logged, store };
}

describe("partitions", () => {
  it.each([
    [["taskTag"], ["tasks"]],
    [["lock"], ["lists", "tasks", "reminders"]],
    [["smartList"], ["smart"]],
    [["membership"], ["lists", "tasks", "activity", "reminders"]],
    [["restore"], ["lists", "tasks", "editor", "timer", "smart", "activity", "reminders", "pendingCommits"]],
  ])("%j touches %j", (entities, partitions) => {
    expect([...partitionsOf(entities)].sort()).toEqual([...partitions].sort());
  });
});

describe("the read model store", () => {
  it("merges the changes of one frame into one refetch and ignores payloads that do not match", async () => {
    const { source, bus, frames, logged, store } = setup();
    await store.load();
    source.calls = [];
    source.titles = ["Renamed"];
    bus.handler!({ entities: ["task"] });
    bus.handler!({ entities: ["taskTag"], taskIds: ["t0"] });
    bus.handler!({ entities: "task" } as unknown as DataChangedFields);
    expect(frames).toHaveLength(1);
    frames.shift()!();
    await store.settled();
    expect(source.calls.sort()).toEqual(["lists", "tasks"]);
    expect(store.get().tasks.map((r) => r.task.title)).toEqual(["Renamed"]);
    expect(logged).toHaveLength(1);
  });

  it("keeps the last data after a failed refetch and clears the error on the next success", async () => {
    const { source, bus, frames, store } = setup();
    await store.load();
    source.failNext = true;
    source.titles = ["Lost"];
    bus.handler!({ entities: ["task_tag"] });
    frames.shift()!();
    await store.settled();
    expect(store.errored).toBe(true);
    expect(store.get().tasks.map((r) => r.task.title)).toEqual(["First"]);
    await store.committed({ entities: ["tag"] });
    expect(store.errored).toBe(false);
    expect(store.get().tasks.map((r) => r.task.title)).toEqual(["Lost"]);
    expect(bus.emitted).toEqual([{ entities: ["tag"] }]);
  });

  it("rebuilds from the same rows when the lock opens", async () => {
    const { source, store } = setup();
    source.locks = [{ entityType: "list", entityId: "list_a" }];
    await store.load();
    const seen: number[] = [];
    store.subscribe((model) => seen.push(model.tasks.length));
    expect(store.get().tasks).toHaveLength(0);
    source.calls = [];
    store.setSession({ hasPin: true, unlocked: true });
    expect(seen).toEqual([1]);
    expect(source.calls).toEqual([]);
  });

  it("repaints once per change of the runner's rows, and not for a re-read that finds the same rows", async () => {
    const source = new FakeSource();
    const listeners = new Set<() => void>();
    const snapshot = { tasks: [task({ id: "t0", title: "First" })], memberships: [], lists: [list], projects: [], listProjects: [] };
    const runner = { readBase: { snapshot, loaded: true }, onChange: (listener: () => void) => (listeners.add(listener), () => listeners.delete(listener)) };
    const store = new ReadModelStore({ source, runner, session: { hasPin: false, unlocked: false }, frame: (cb) => cb() });
    await store.load();
    const seen: string[][] = [];
    store.subscribe((model) => seen.push(model.tasks.map((r) => r.task.title)));
    const changed = async () => {
      for (const listener of listeners) listener();
      await store.settled();
    };
    await changed();
    expect(seen).toEqual([]);
    runner.readBase = { snapshot: { ...snapshot, tasks: [task({ id: "t0", title: "Done" })] }, loaded: true };
    await changed();
    expect(seen).toEqual([["Done"]]);
  });

  it("paints a change the runner shows before its commit at once, and reads the device-local rows only once it is committed", async () => {
    const source = new FakeSource();
    let localReads = 0;
    const read = source.loadLocal.bind(source);
    source.loadLocal = () => (localReads++, read());
    const listeners = new Set<() => void>();
    const titled = (title: string, optimistic: boolean) => ({
      snapshot: { tasks: [task({ id: "t0", title })], memberships: [], lists: [list], projects: [], listProjects: [] },
      loaded: true,
      optimistic,
    });
    const runner = { readBase: titled("First", false), onChange: (listener: () => void) => (listeners.add(listener), () => listeners.delete(listener)) };
    const store = new ReadModelStore({ source, runner, session: { hasPin: false, unlocked: false }, frame: (cb) => cb() });
    await store.load();
    const seen: string[] = [];
    store.subscribe((model) => seen.push(model.tasks[0]!.task.title));
    const show = async (readBase: ReturnType<typeof titled>) => {
      runner.readBase = readBase;
      for (const listener of listeners) listener();
      await store.settled();
    };
    localReads = 0;
    const shown = titled("Done", true);
    await show(shown);
    expect([seen, localReads]).toEqual([["Done"], 0]);
    // The commit leaves the rows shown as they are.
    await show({ ...shown, optimistic: false });
    expect([seen, localReads]).toEqual([["Done"], 1]);
  });

  it("never paints the runner's rows back to what they were before a change shown while the local rows are read", async () => {
    const source = new FakeSource();
    const listeners = new Set<() => void>();
    const titled = (title: string) => ({ tasks: [task({ id: "t0", title })], memberships: [], lists: [list], projects: [], listProjects: [] });
    const runner = { readBase: { snapshot: titled("First"), loaded: true }, onChange: (listener: () => void) => (listeners.add(listener), () => listeners.delete(listener)) };
    const store = new ReadModelStore({ source, runner, session: { hasPin: false, unlocked: false }, frame: (cb) => cb() });
    await store.load();
    // The local rows answer only when released, so that the next change lands while they are read.
    const waiting: (() => void)[] = [];
    const read = source.loadLocal.bind(source);
    source.loadLocal = () => new Promise((resolve) => waiting.push(() => void read().then(resolve)));
    const seen: string[] = [];
    store.subscribe((model) => seen.push(model.tasks[0]!.task.title));
    const show = (title: string) => {
      runner.readBase = { snapshot: titled(title), loaded: true };
      for (const listener of listeners) listener();
    };
    const tick = () => new Promise((r) => setTimeout(r, 0));
    show("Second");
    await tick();
    expect(waiting).toHaveLength(1);
    show("Third");
    while (waiting.length > 0) {
      waiting.shift()!();
      await tick();
    }
    await store.settled();
    expect(seen).toEqual(["Second", "Third"]);
    expect(store.get().tasks[0]!.task.title).toBe("Third");
  });

  it.each([
    [["task"], false],
    [["comment"], true],
    [["task_dependency", "event"], true],
    [["time_entry"], true],
    [["smart_list"], false],
  ])("hands out a new model for a change of %j with the same rows: %s", async (entities, handedOut) => {
    const { source, bus, frames, store } = setup();
    const same = await source.loadTasks();
    source.loadTasks = async () => same;
    await store.load();
    let seen = 0;
    store.subscribe(() => seen++);
    bus.handler!({ entities });
    while (frames.length > 0) frames.shift()!();
    await store.settled();
    expect(seen).toBe(handedOut ? 1 : 0);
    await store.committed({ entities });
    expect(seen).toBe(handedOut ? 2 : 0);
  });
});
