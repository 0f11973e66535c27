// The command runner over the real store through the driver: the native stage, the failed-writes journal in
// the plug-in's file, and a test clock for the waits.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import type { CommandResult } from "../domain/commandResult";
import { CommandRefusedError, StorageError } from "../domain/errors";
import { deterministicIdGenerator } from "../domain/ids";
import type { TaskStatus } from "../domain/model";
import type { ApplyWrites } from "../domain/writeOps";
import type { SqlExecutor } from "../store/executor";
import { createRepositories } from "../store/repositories/index";
import { FailedWritesJournal, nativeJournalStorage } from "../store/stage/failedWritesJournal";
import { createNativeStage } from "../store/stage/nativeStage";
import { startDriver, type Driver } from "../store/testing/driverHarness";
import { MemoryStageStorage } from "../store/testing/stageDoubles";
import { newStoreFile, openMigratedStore } from "../store/testing/stores";
import { TestClock } from "../store/testing/testClock";
import { CommandRunner, STAGE_COMMIT, STAGE_COMPUTE, STAGE_SHOWN, type AnyCommandDef, type CommandRunnerOptions } from "./commandRunner";
import type { DataChanged, RunnerFeedback, Toast } from "./ports";
import type { Snapshot } from "./snapshot";
import { replayJournal } from "./journalReplay";
import { repositorySnapshotSource } from "./snapshotSource";

vi.setConfig({ testTimeout: 60_000 });

let driver: Driver;

beforeAll(async () => {
  driver = await startDriver();
}, 20_000);

afterAll(async () => {
  await driver?.stop();
});

class Feedback implements RunnerFeedback {
  readonly shown: ({ id: string } & Toast)[] = [];
  readonly dismissedGroups: string[] = [];
  readonly dismissed: string[] = [];
  show(toast: Toast): string {
    const id = `toast-${this.shown.length + 1}`;
    this.shown.push({ id, ...toast });
    return id;
  }
  dismiss(id: string): void {
    this.dismissed.push(id);
  }
  dismissGroup(group: string): void {
    this.dismissedGroups.push(group);
  }
  keys(): string[] {
    return this.shown.map((t) => t.key);
  }
}

const task = (snapshot: Snapshot, id: string) => {
  const found = snapshot.tasks.find((t) => t.id === id);
  if (!found) throw new Error(`no task ${id}`);
  return found;
};

/** Small commands of the shapes the task commands produce. */
const COMMANDS = {
  "field.status": {
    state: (s: Snapshot) => s,
    run(s: Snapshot, input: { taskId: string; status: TaskStatus }, now: string): CommandResult {
      const before = task(s, input.taskId);
      const completedAt = input.status === "done" ? now : null;
      return {
        writes: [{ kind: "task.update", id: input.taskId, patch: { status: input.status, completedAt } }],
        events: [
          {
            kind: "event.append",
            row: { id: `evt_${input.taskId}_${Date.parse(now)}`, at: now, entityType: "task", entityId: input.taskId, taskId: input.taskId, kind: "statusChanged", payload: { taskTitle: before.title, status: input.status, from: before.status } },
          },
        ],
        undo: {
          labelKey: "toast.done",
          labelParams: { title: before.title },
          inverse: [{ kind: "task.update", id: input.taskId, patch: { status: before.status, completedAt: before.completedAt } }],
          fieldExpectations: [
            { entity: "task", id: input.taskId, field: "status", written: input.status },
            { entity: "task", id: input.taskId, field: "completedAt", written: completedAt },
          ],
        },
      };
    },
    error: () => ({ key: "toast.saveFailed" }),
  },
  "task.edit": {
    state: (s: Snapshot) => s,
    run: (_s: Snapshot, input: { taskId: string; value: string }): CommandResult => ({
      writes: [{ kind: "task.update", id: input.taskId, patch: { title: input.value } }],
      events: [],
    }),
    error: () => ({ key: "toast.saveFailed" }),
    typed: (input: { taskId: string; value: string }) => [{ entity: "task" as const, entityId: input.taskId, field: "title", value: input.value }],
  },
  "field.set": {
    state: (s: Snapshot) => s,
    run: (_s: Snapshot, input: { taskId: string; patch: Record<string, unknown> }): CommandResult => ({
      writes: [{ kind: "task.update", id: input.taskId, patch: input.patch }],
      events: [],
    }),
    error: () => ({ key: "toast.saveFailed" }),
  },
  "task.appendTitle": {
    state: (s: Snapshot) => s,
    run: (s: Snapshot, input: { taskId: string; suffix: string }): CommandResult => ({
      writes: [{ kind: "task.update", id: input.taskId, patch: { title: task(s, input.taskId).title + input.suffix } }],
      events: [],
    }),
    error: () => ({ key: "toast.saveFailed" }),
  },
  "list.delete": {
    state: (s: Snapshot) => s,
    run: (s: Snapshot, input: { listId: string }, now: string): CommandResult => ({
      writes: [
        ...s.tasks.filter((t) => t.listId === input.listId && t.parentId === null && t.deletedAt === null).map((t) => ({ kind: "task.tombstoneSubtree" as const, rootId: t.id })),
        { kind: "list.tombstone", id: input.listId },
      ],
      events: [],
      commitStamp: now,
      clearsUndoSlot: true,
    }),
    error: () => ({ key: "toast.saveFailed" }),
  },
  "tasks.delete": {
    state: (s: Snapshot) => s,
    run: (_s: Snapshot, input: { taskIds: string[] }, now: string): CommandResult => ({
      writes: input.taskIds.flatMap((id) => [{ kind: "task.tombstoneSubtree" as const, rootId: id }, { kind: "reminder.remove" as const, taskId: id }]),
      events: [],
      commitStamp: now,
    }),
    error: () => ({ key: "toast.saveFailed" }),
  },
} satisfies Record<string, AnyCommandDef>;

interface Setup {
  db: SqlExecutor;
  runner: CommandRunner;
  clock: TestClock;
  feedback: Feedback;
  changes: DataChanged[];
  journal: FailedWritesJournal;
  log: string[];
}

/** A runner over a fresh store with list L holding tasks t1 and t2; `wrap` may stand between it and the store. */
async function setup(wrap: (apply: ApplyWrites, log: string[]) => ApplyWrites = (apply) => apply, refuse?: CommandRunnerOptions["refuse"]): Promise<Setup> {
  const file = newStoreFile("runner");
  const db = await openMigratedStore(driver, "runner", "main", file);
  const clock = new TestClock();
  const ids = deterministicIdGenerator();
  const seed = createRepositories(db, { ids, clock });
  await seed.apply(
    [
      { kind: "list.insert", row: { id: "list_l", title: "L" } },
      { kind: "task.insert", row: { id: "t1", listId: "list_l", title: "Write" } },
      { kind: "task.insert", row: { id: "t2", listId: "list_l", title: "Read" } },
    ],
    { now: "2025-01-01T00:00:00.000Z", origin: "firstRun", system: true },
  );
  const stage = await createNativeStage({ executor: db, file, storage: new MemoryStageStorage(), locks: null, clock });
  const log: string[] = [];
  const apply = wrap(stage.apply, log);
  const journal = new FailedWritesJournal({ storage: nativeJournalStorage(driver.bridge()), sourceId: file, ids, clock, scheduler: clock });
  const feedback = new Feedback();
  const changes: DataChanged[] = [];
  const runner = new CommandRunner({
    source: { id: file, snapshot: repositorySnapshotSource(createRepositories(db, { apply })), apply, stage: stage.stage },
    journal,
    bus: {
      emit: (_event, fields) => {
        log.push("data:changed");
        changes.push(fields);
      },
    },
    feedback,
    ids,
    clock,
    scheduler: clock,
    log: () => undefined,
    ...(refuse ? { refuse } : {}),
  });
  runner.register(COMMANDS);
  return { db, runner, clock, feedback, changes, journal, log };
}

const stored = async (db: SqlExecutor, id: string) =>
  (await db.select("SELECT title, status, completed_at FROM tasks WHERE id = $1", [id]))[0];

describe("undo", () => {
  it("undoes a completion after a title edit and keeps the title", async () => {
    const { db, runner, clock, feedback } = await setup();
    expect(await runner.run("field.status", { taskId: "t1", status: "done" })).toMatchObject({ ok: true });
    await clock.advance(1000);
    await runner.run("task.edit", { taskId: "t1", value: "Write the report" });
    expect(runner.undoRecord?.labelKey).toBe("toast.done");
    expect(await runner.undo()).toEqual({ ok: true, applied: 1 });
    expect(await stored(db, "t1")).toEqual({ title: "Write the report", status: "open", completed_at: null });
    expect(feedback.keys()).toEqual(["toast.done", "toast.undone"]);
    expect(feedback.shown[1]).toMatchObject({ group: "undo", replaces: feedback.shown[0]!.id });
    expect(await runner.undo()).toEqual({ ok: false, reason: "empty" });
  });

  it("leaves out a field that was changed again after the command, and just closes when nothing is left", async () => {
    const { db, runner, feedback } = await setup();
    await runner.run("field.status", { taskId: "t1", status: "done" });
    await runner.run("field.set", { taskId: "t1", patch: { status: "in_progress" } });
    expect(await runner.undo()).toEqual({ ok: true, applied: 1 });
    expect(await stored(db, "t1")).toMatchObject({ status: "wip", completed_at: null });

    await runner.run("field.status", { taskId: "t2", status: "done" });
    await runner.run("field.set", { taskId: "t2", patch: { status: "todo", completedAt: null } });
    expect(await runner.undo()).toEqual({ ok: true, applied: 0 });
    expect(feedback.dismissedGroups).toEqual(["undo"]);
  });

  it("is emptied by deleting a list, so an earlier undo toast no longer acts", async () => {
    const { runner, feedback } = await setup();
    await runner.run("field.status", { taskId: "t1", status: "done" });
    const undoToast = feedback.shown.at(-1)!;
    await runner.run("list.delete", { listId: "list_l" });
    expect(runner.undoRecord).toBeNull();
    expect(feedback.dismissedGroups).toContain("undo");
    undoToast.action!.run();
    expect(await runner.undo()).toEqual({ ok: false, reason: "empty" });
  });
});

describe("refused writes", () => {
  it("shows, queues and stores nothing of a refused command or undo, and says why", async () => {
    let viewOnly = false;
    const { db, runner, feedback, journal } = await setup(undefined, (writes) =>
      viewOnly && writes.some((op) => op.kind === "task.update" && op.id === "t1") ? new CommandRefusedError("share.readOnly", "save.readOnlyNow") : null,
    );
    expect(await runner.run("field.status", { taskId: "t1", status: "done" })).toMatchObject({ ok: true });
    viewOnly = true;
    const shown: string[] = [];
    runner.onChange(() => shown.push(runner.data.snapshot.tasks.find((t) => t.id === "t1")!.title));
    expect(await runner.run("task.edit", { taskId: "t1", value: "Refused" })).toMatchObject({ ok: false, cause: "refused" });
    expect(await runner.undo()).toEqual({ ok: false, reason: "failed" });
    expect(await runner.run("task.edit", { taskId: "t2", value: "Read more" })).toMatchObject({ ok: true });
    expect(shown).not.toContain("Refused");
    expect(runner.data.snapshot.tasks.find((t) => t.id === "t1")?.title).toBe("Write");
    expect(await stored(db, "t1")).toMatchObject({ title: "Write", status: "done" });
    expect(await journal.count()).toBe(0);
    expect(feedback.keys().filter((key) => key === "save.readOnlyNow")).toHaveLength(2);
  });
});

describe("commits", () => {
  it("computes a second quick command on the first one's result and commits both in order", async () => {
    const { db, runner } = await setup();
    const first = runner.run("task.edit", { taskId: "t2", value: "Read" + " it" });
    const second = runner.run("task.appendTitle", { taskId: "t2", suffix: " twice" });
    expect((await first).ok && (await second).ok).toBe(true);
    expect((await stored(db, "t2"))?.title).toBe("Read it twice");
    await vi.waitFor(() => expect(runner.data.snapshot.tasks.find((t) => t.id === "t2")?.title).toBe("Read it twice"));
  });

  it("is idle only once every run, including one started while it waited, is committed and read back", async () => {
    // The store writes another title than the command asked for: only the re-read shows it.
    const { db, runner } = await setup((apply) => (ops, ctx) =>
      apply(ops.map((op) => (op.kind === "task.update" && op.patch.title !== undefined ? { ...op, patch: { ...op.patch, title: "Stored" } } : op)), ctx),
    );
    await runner.load();
    const first = runner.run("field.status", { taskId: "t1", status: "done" });
    const idle = runner.idle().then(() => ({ optimistic: runner.readBase.optimistic, t2: task(runner.readBase.snapshot, "t2").title }));
    const second = runner.run("task.edit", { taskId: "t2", value: "Read it" });
    expect(await idle).toEqual({ optimistic: false, t2: "Stored" });
    expect([(await first).ok, (await second).ok, (await stored(db, "t1"))?.status]).toEqual([true, true, "done"]);
  });

  it("announces a change only after its events are stored, with the events in its scope", async () => {
    const { db, runner, changes, log } = await setup((apply, order) => async (ops, ctx) => {
      const result = await apply(ops, ctx);
      order.push(ops.every((op) => op.kind === "event.append") ? "events stored" : "writes stored");
      return result;
    });
    await runner.run("field.status", { taskId: "t1", status: "done" });
    expect(log).toEqual(["writes stored", "events stored", "data:changed"]);
    expect(changes).toEqual([{ entities: ["task", "event"], listIds: [], taskIds: ["t1"] }]);
    expect(await db.select("SELECT kind FROM events")).toEqual([{ kind: "statusChanged" }]);
  });

  it("keeps typed text on screen and in the journal while the store is unavailable, retrying after 1, 2, 4, 8, 16, 30, 30 s", async () => {
    let failures = 7;
    const { db, runner, clock, feedback, journal } = await setup((apply) => async (ops, ctx) => {
      if (failures > 0) {
        failures--;
        throw new StorageError("unavailable");
      }
      return apply(ops, ctx);
    });
    const outcome = await runner.run("task.edit", { taskId: "t1", value: "Typed title" });
    expect(outcome).toMatchObject({ ok: false, cause: "storage" });
    expect(runner.data.snapshot.tasks.find((t) => t.id === "t1")?.title).toBe("Typed title");
    expect((await journal.entries()).map((e) => e.value)).toEqual(["Typed title"]);
    const errorToast = feedback.shown.at(-1)!;
    expect(errorToast).toMatchObject({ kind: "error", key: "toast.saveFailed", group: "cmd:task.edit", details: "StorageError [unavailable]: storage error: unavailable" });
    await expect(runner.flush()).rejects.toThrow("pending typed text has not committed");

    const delays = [1, 2, 4, 8, 16, 30, 30];
    await vi.waitFor(() => expect(clock.waits).toHaveLength(1));
    for (const [attempt, seconds] of delays.entries()) {
      await clock.advance(seconds * 1000);
      // Each failed retry asks for the next wait; the last one succeeds.
      if (attempt < delays.length - 1) await vi.waitFor(() => expect(clock.waits).toHaveLength(attempt + 2));
    }
    await vi.waitFor(async () => expect((await stored(db, "t1"))?.title).toBe("Typed title"));
    expect(clock.waits).toEqual([1, 2, 4, 8, 16, 30, 30].map((s) => s * 1000));
    await vi.waitFor(async () => expect(await journal.count()).toBe(0));
    expect(feedback.shown.at(-1)).toMatchObject({ key: "common.saved", replaces: errorToast.id });
    await runner.flush();
  });
});

describe("the read base", () => {
  it("shows a field change before its commit and drops it when the commit fails, typed text kept in the data store", async () => {
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    let fail = false;
    const { runner } = await setup((apply) => async (ops, ctx) => {
      await held;
      if (fail) throw new StorageError("unavailable");
      return apply(ops, ctx);
    });
    await runner.load();
    const read = (id: string) => task(runner.readBase.snapshot, id);
    const status = runner.run("field.status", { taskId: "t1", status: "done" });
    await vi.waitFor(() => expect(read("t1").status).toBe("done"));
    expect(runner.readBase.optimistic).toBe(true);

    const typed = runner.run("task.edit", { taskId: "t2", value: "Typed" });
    await vi.waitFor(() => expect(task(runner.data.snapshot, "t2").title).toBe("Typed"));
    expect(read("t2").title).toBe("Typed");
    expect(read("t1").status).toBe("done");

    fail = true;
    release();
    expect(await status).toMatchObject({ ok: false });
    expect(await typed).toMatchObject({ ok: false });
    expect(read("t1").status).toBe("todo");
    // The failed edit's typed text stays in the data store only.
    expect(read("t2").title).toBe("Read");
    expect(task(runner.data.snapshot, "t2").title).toBe("Typed");
    expect(runner.readBase.optimistic).toBe(false);
  });
});

describe("a deletion in the read base", () => {
  it.each([
    ["goes when the commit fails", true],
    ["stays with the store's own rows once committed", false],
  ])("shows before its commit, sub-tasks with it, and %s", async (_case, fail) => {
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const { db, runner, clock } = await setup((apply) => async (ops, ctx) => {
      if (ops.some((op) => op.kind === "task.tombstoneSubtree")) {
        await held;
        if (fail) throw new StorageError("unavailable");
      }
      return apply(ops, ctx);
    });
    await createRepositories(db, { ids: deterministicIdGenerator(), clock }).apply(
      [{ kind: "task.insert", row: { id: "t3", listId: "list_l", parentId: "t1", title: "Part" } }],
      { now: "2025-01-01T00:00:00.000Z", origin: "firstRun", system: true },
    );
    await runner.load();
    const deletedAt = (id: string) => task(runner.readBase.snapshot, id).deletedAt;
    const run = runner.run("tasks.delete", { taskIds: ["t1"] });
    await vi.waitFor(() => expect(deletedAt("t1")).not.toBeNull());
    const stamp = deletedAt("t1");
    expect([deletedAt("t3"), deletedAt("t2")]).toEqual([stamp, null]);
    expect(runner.readBase.optimistic).toBe(true);

    release();
    expect(await run).toMatchObject({ ok: !fail });
    // The re-read after the commit replaces the shown change with the stored rows.
    await vi.waitFor(() => expect(runner.readBase.optimistic).toBe(false));
    expect([deletedAt("t1"), deletedAt("t3"), deletedAt("t2")]).toEqual(fail ? [null, null, null] : [stamp, stamp, null]);
    const rows = await db.select("SELECT id, deleted_at FROM tasks WHERE id IN ('t1', 't3') ORDER BY id");
    expect(rows).toEqual([
      { id: "t1", deleted_at: fail ? null : stamp },
      { id: "t3", deleted_at: fail ? null : stamp },
    ]);
  });
});

describe("the re-read after a commit", () => {
  it.each([
    ["keeps the shown row when the store wrote what was shown", false],
    ["shows the store's row when it differs from what was shown", true],
  ])("%s", async (_case, differs) => {
    // The store is made to write another title than the command asked for, as a trigger or a peer could.
    const { runner } = await setup((apply) => (ops, ctx) =>
      apply(differs ? ops.map((op) => (op.kind === "task.update" ? { ...op, patch: { ...op.patch, title: "Stored" } } : op)) : ops, ctx),
    );
    await runner.load();
    let optimistic: Snapshot | null = null;
    const stop = runner.onChange(() => {
      if (runner.readBase.optimistic) optimistic ??= runner.readBase.snapshot;
    });
    expect(await runner.run("field.status", { taskId: "t1", status: "done" })).toMatchObject({ ok: true });
    await vi.waitFor(() => expect(runner.readBase.optimistic).toBe(false));
    stop();
    const shown = task(optimistic!, "t1");
    const stored = task(runner.readBase.snapshot, "t1");
    expect(shown).toMatchObject({ status: "done", title: "Write" });
    expect(stored).toMatchObject({ status: "done", title: differs ? "Stored" : "Write" });
    expect(stored === shown).toBe(!differs);
    expect(task(runner.readBase.snapshot, "t2")).toBe(task(optimistic!, "t2"));
  });

  it("keeps the shown row of a change still waiting for its commit when an earlier one's re-read lands", async () => {
    // The second completion's commit waits until released, so that the first one's re-read finds it pending.
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const { runner } = await setup((apply) => async (ops, ctx) => {
      if (ops.some((op) => op.kind === "task.update" && op.id === "t2")) await held;
      return apply(ops, ctx);
    });
    await runner.load();
    const seen: Snapshot[] = [];
    const stop = runner.onChange(() => seen.push(runner.readBase.snapshot));
    const first = runner.run("field.status", { taskId: "t1", status: "done" });
    const second = runner.run("field.status", { taskId: "t2", status: "done" });
    expect(await first).toMatchObject({ ok: true });
    // Shown: the first completion, then the second; then the first one's re-read, the second still held.
    await vi.waitFor(() => expect(seen).toHaveLength(3));
    expect(seen.map((s) => [task(s, "t1").status, task(s, "t2").status])).toEqual([["done", "todo"], ["done", "done"], ["done", "done"]]);
    expect(task(seen[2]!, "t1")).toBe(task(seen[1]!, "t1"));
    expect(task(seen[2]!, "t2")).toBe(task(seen[1]!, "t2"));
    release();
    expect(await second).toMatchObject({ ok: true });
    await vi.waitFor(() => expect(runner.readBase.optimistic).toBe(false));
    stop();
    expect(task(runner.readBase.snapshot, "t2")).toMatchObject({ status: "done" });
  });
});

describe("the base after the re-read of a commit", () => {
  it("is the array of tasks that was shown when the store wrote what was shown", async () => {
    const { runner } = await setup();
    await runner.load();
    let shown: Snapshot | null = null;
    expect(await runner.run("field.status", { taskId: "t1", status: "done" }, { onApplied: () => (shown = runner.readBase.snapshot) })).toMatchObject({ ok: true });
    await vi.waitFor(() => expect(runner.readBase.optimistic).toBe(false));
    expect(runner.data.snapshot.tasks).toBe(shown!.tasks);
    expect(task(runner.data.snapshot, "t1")).toMatchObject({ status: "done" });
  });

  it.each([
    ["hands out the tasks shown again, not a copy, when the store wrote what was shown", false],
    ["shows the store's row beside the waiting change when the store wrote another", true],
  ])("%s, while a later change waits for its commit", async (_case, differs) => {
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const { runner } = await setup((apply) => async (ops, ctx) => {
      if (ops.some((op) => op.kind === "task.update" && op.id === "t2")) await held;
      return apply(differs ? ops.map((op) => (op.kind === "task.update" && op.id === "t1" ? { ...op, patch: { ...op.patch, title: "Stored" } } : op)) : ops, ctx);
    });
    await runner.load();
    const seen: Snapshot[] = [];
    const stop = runner.onChange(() => seen.push(runner.data.snapshot));
    const first = runner.run("field.status", { taskId: "t1", status: "done" });
    const second = runner.run("field.status", { taskId: "t2", status: "done" });
    expect(await first).toMatchObject({ ok: true });
    await vi.waitFor(() => expect(seen).toHaveLength(3));
    const [, both, reread] = seen;
    expect(reread!.tasks === both!.tasks).toBe(!differs);
    expect(task(reread!, "t1")).toMatchObject({ status: "done", title: differs ? "Stored" : "Write" });
    expect(task(reread!, "t2")).toBe(task(both!, "t2"));
    release();
    expect(await second).toMatchObject({ ok: true });
    await vi.waitFor(() => expect(runner.readBase.optimistic).toBe(false));
    stop();
    expect(task(runner.data.snapshot, "t1")).toMatchObject({ status: "done", title: differs ? "Stored" : "Write" });
    expect(task(runner.data.snapshot, "t2")).toMatchObject({ status: "done" });
  });

  it("leaves out a later change that was shown beside it and then failed", async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    let later: Promise<unknown> | null = null;
    let shownAt = -1;
    const { runner } = await setup((apply) => async (ops, ctx) => {
      if (ops.some((op) => op.kind === "task.update" && op.id === "t2")) {
        await gate;
        throw new StorageError("unavailable");
      }
      const written = await apply(ops, ctx);
      // The second change is shown while the first one's rows are still to be read again.
      later ??= runner.run("field.status", { taskId: "t2", status: "done" }, { silent: true, onApplied: () => (shownAt = runner.data.version) });
      return written;
    });
    await runner.load();
    expect(await runner.run("field.status", { taskId: "t1", status: "done" })).toMatchObject({ ok: true });
    await vi.waitFor(() => expect(shownAt).toBeGreaterThan(-1));
    // The first change's re-read ends with the second one still waiting for its commit.
    await vi.waitFor(() => expect(runner.data.version).toBeGreaterThan(shownAt));
    expect(task(runner.data.snapshot, "t2")).toMatchObject({ status: "done" });
    release();
    expect(await later).toMatchObject({ ok: false });
    await vi.waitFor(() => expect(runner.readBase.optimistic).toBe(false));
    expect(task(runner.data.snapshot, "t1")).toMatchObject({ status: "done" });
    expect(task(runner.data.snapshot, "t2")).toMatchObject({ status: "todo" });
  });
});

describe("the stages' measures", () => {
  it.each([
    ["a committed deletion measures each stage once", false],
    ["a deletion whose commit fails measures no commit", true],
  ])("%s", async (_case, fail) => {
    const { runner } = await setup((apply) => async (ops, ctx) => {
      if (fail && ops.some((op) => op.kind === "task.tombstoneSubtree")) throw new StorageError("unavailable");
      return apply(ops, ctx);
    });
    await runner.load();
    const from = performance.now();
    const since = (name: string) => performance.getEntriesByName(name).filter((entry) => entry.startTime >= from);
    expect(await runner.run("tasks.delete", { taskIds: ["t1"] })).toMatchObject({ ok: !fail });
    expect([since(STAGE_COMPUTE).length, since(STAGE_SHOWN).length, since(STAGE_COMMIT).length]).toEqual([1, 1, fail ? 0 : 1]);
  });
});

describe("a long commit", () => {
  const deleting = { ...COMMANDS["list.delete"], progress: (input: { listId: string }) => ({ key: "cmd.deleting", params: { list: input.listId } }) };

  it.each([
    ["shows its progress after a moment, with the rows already gone, until it ends", 1_000, true],
    ["that ends within the moment shows none", 100, false],
  ])("%s", async (_name, takesMs, shows) => {
    let started!: () => void;
    const applying = new Promise<void>((resolve) => (started = resolve));
    let release!: () => void;
    const released = new Promise<void>((resolve) => (release = resolve));
    const { db, runner, clock, feedback } = await setup((apply) => async (ops, ctx) => {
      if (ops.some((op) => op.kind === "list.tombstone")) {
        started();
        await released;
      }
      return apply(ops, ctx);
    });
    runner.register({ "list.deleteLong": deleting });
    const outcome = runner.run("list.deleteLong", { listId: "list_l" });
    await applying;
    expect(runner.data.snapshot.tasks.every((t) => t.deletedAt !== null)).toBe(true);
    await clock.advance(takesMs);
    const progress = feedback.shown.filter((t) => t.group === "cmd:list.deleteLong:progress");
    expect(progress.map((t) => t.key)).toEqual(shows ? ["cmd.deleting"] : []);
    release();
    expect(await outcome).toMatchObject({ ok: true });
    expect(feedback.dismissed).toEqual(progress.map((t) => t.id));
    expect(await db.select("SELECT count(*) AS n FROM tasks WHERE deleted_at IS NULL")).toEqual([{ n: 0 }]);
    // A timer left behind would show the progress after the end.
    await clock.advance(10_000);
    expect(feedback.shown.filter((t) => t.group === "cmd:list.deleteLong:progress")).toHaveLength(progress.length);
  });
});

describe("the journal's replay", () => {
  it("commits what a crashed window left in the journal and leaves nothing behind", async () => {
    const { db, runner, journal } = await setup();
    await journal.writeAhead({ entity: "task", entityId: "t1", field: "title", value: "Typed before the crash" });
    await journal.writeAhead({ entity: "task", entityId: "t2", field: "dueDate", value: "2025-04-01" });
    runner.register({
      "field.patch": {
        state: (s: Snapshot) => s,
        run: (_s: Snapshot, input: { taskId: string; patch: Record<string, unknown> }): CommandResult => ({
          writes: [{ kind: "task.update", id: input.taskId, patch: input.patch }],
          events: [],
        }),
        error: () => ({ key: "toast.saveFailed" }),
        typed: (input: { taskId: string; patch: Record<string, unknown> }) =>
          Object.entries(input.patch).map(([field, value]) => ({ entity: "task" as const, entityId: input.taskId, field, value })),
      },
    });
    expect(await replayJournal(runner, journal)).toBe(0);
    expect((await stored(db, "t1"))?.title).toBe("Typed before the crash");
    expect(await db.select("SELECT due_date FROM tasks WHERE id = 't2'")).toEqual([{ due_date: "2025-04-01" }]);
  });
});

describe("reloads after a commit", () => {
  it("re-read just the tasks a deletion tombstoned, not whole parts", async () => {
    const file = newStoreFile("runner");
    const db = await openMigratedStore(driver, "runner", "main", file);
    const clock = new TestClock();
    const ids = deterministicIdGenerator();
    const repos = createRepositories(db, { ids, clock });
    await repos.apply(
      [
        { kind: "list.insert", row: { id: "list_l", title: "L" } },
        { kind: "task.insert", row: { id: "t1", listId: "list_l", title: "Write" } },
        { kind: "task.insert", row: { id: "s1", listId: "list_l", parentId: "t1", title: "Draft" } },
        { kind: "task.insert", row: { id: "t2", listId: "list_l", title: "Read" } },
      ],
      { now: "2025-01-01T00:00:00.000Z", origin: "firstRun", system: true },
    );
    const source = repositorySnapshotSource(repos);
    const reads: string[] = [];
    const runner = new CommandRunner({
      source: {
        id: file,
        snapshot: {
          load: (parts) => (reads.push(`parts ${[...parts].join(",")}`), source.load(parts)),
          loadTasks: (taskIds) => (reads.push(`tasks ${[...taskIds].sort().join(",")}`), source.loadTasks(taskIds)),
        },
        apply: repos.apply,
      },
      journal: null,
      bus: { emit: () => undefined },
      feedback: new Feedback(),
      ids,
      clock,
      scheduler: clock,
      log: () => undefined,
    });
    runner.register({
      "task.delete": {
        state: (s: Snapshot) => s,
        run: (_s: Snapshot, input: { taskId: string }, now: string): CommandResult => ({
          writes: [{ kind: "task.tombstoneSubtree", rootId: input.taskId }, { kind: "reminder.remove", taskId: input.taskId }],
          events: [],
          commitStamp: now,
        }),
        error: () => ({ key: "toast.saveFailed" }),
      },
    });
    await runner.load();
    reads.length = 0;
    expect(await runner.run("task.delete", { taskId: "t1" })).toMatchObject({ ok: true });
    await vi.waitFor(() => expect(reads).toEqual(["tasks s1,t1"]));
    await vi.waitFor(() => expect(task(runner.data.snapshot, "s1").deletedAt).not.toBeNull());
    expect(task(runner.data.snapshot, "t1").deletedAt).not.toBeNull();
    expect(task(runner.data.snapshot, "t2").deletedAt).toBeNull();
  });
});

describe("the live rows first", () => {
  /** A runner over list L with t1 live and t2 deleted. */
  async function withDeletedTask() {
    const set = await setup();
    await set.db.execute("UPDATE tasks SET deleted_at = $1 WHERE id = 't2'", ["2025-01-02T00:00:00.000Z"]);
    return set;
  }
  const ids = (snapshot: Snapshot) => snapshot.tasks.map((t) => t.id);

  it("shows the live rows, then reads the deleted tasks before a command runs and ends with the full load's snapshot", async () => {
    const { db, runner } = await withDeletedTask();
    await runner.loadLiveFirst();
    expect(runner.readBase.loaded).toBe(true);
    expect(runner.data.loaded).toBe(false);
    expect(ids(runner.readBase.snapshot)).toEqual(["t1"]);
    // A second call reads nothing more; the command waits for the deleted task.
    await runner.loadLiveFirst();
    expect(await runner.run("field.status", { taskId: "t1", status: "done" })).toMatchObject({ ok: true });
    expect(runner.data.loaded).toBe(true);
    const full = new CommandRunner({
      source: { id: "full", snapshot: repositorySnapshotSource(createRepositories(db)), apply: async () => { throw new Error("read only"); } },
      journal: null,
      bus: { emit: () => undefined },
      feedback: new Feedback(),
      ids: deterministicIdGenerator(),
      log: () => undefined,
    });
    await full.load();
    await runner.refresh(["task"]);
    expect(runner.data.snapshot).toEqual(full.data.snapshot);
    expect(ids(runner.data.snapshot)).toEqual(["t1", "t2"]);
  });

  it.each([
    { store: "a deleted task", deleted: true, changes: 1, after: ["t1", "t2"] },
    { store: "live tasks alone", deleted: false, changes: 0, after: ["t1", "t2"] },
  ])("completes the live rows of $store with $changes change(s) told", async ({ deleted, changes, after }) => {
    const { runner } = deleted ? await withDeletedTask() : await setup();
    await runner.loadLiveFirst();
    const live = runner.readBase.snapshot;
    let told = 0;
    runner.onChange(() => told++);
    await runner.load();
    expect(told).toBe(changes);
    expect(ids(runner.data.snapshot)).toEqual(after);
    // Nothing read beyond the live rows: the snapshot the screens were built from stands.
    if (changes === 0) expect(runner.readBase.snapshot).toBe(live);
  });

  it("keeps a newer read of the task part over the deleted tasks' read that follows it", async () => {
    const { db, runner } = await withDeletedTask();
    await runner.loadLiveFirst();
    await db.execute("UPDATE tasks SET title = 'Changed' WHERE id = 't1'");
    await runner.refresh(["task"]);
    expect(runner.readBase.snapshot.tasks.map((t) => [t.id, t.title])).toEqual([
      ["t1", "Changed"],
      ["t2", "Read"],
    ]);
    await runner.load();
    expect(runner.data.snapshot.tasks.map((t) => [t.id, t.title])).toEqual([
      ["t1", "Changed"],
      ["t2", "Read"],
    ]);
  });
});

describe("another window's change before the first load", () => {
  it("reads nothing while the runner has not begun to load, and its load reads the change", async () => {
    const { db } = await setup();
    const snapshot = repositorySnapshotSource(createRepositories(db));
    const asked: string[][] = [];
    const runner = new CommandRunner({
      source: { id: "later", snapshot: { ...snapshot, load: (parts) => (asked.push([...parts]), snapshot.load(parts)) }, apply: async () => { throw new Error("read only"); } },
      journal: null,
      bus: { emit: () => undefined },
      feedback: new Feedback(),
      ids: deterministicIdGenerator(),
      log: () => undefined,
    });
    await db.execute("UPDATE tasks SET title = 'Changed' WHERE id = 't1'");
    await runner.refresh(["task"]);
    expect(asked).toEqual([]);
    expect(runner.readBase.loaded).toBe(false);
    await runner.load();
    expect(task(runner.data.snapshot, "t1").title).toBe("Changed");
    // Once loaded, a change is read again.
    await db.execute("UPDATE tasks SET title = 'Again' WHERE id = 't1'");
    await runner.refresh(["task"]);
    expect(task(runner.data.snapshot, "t1").title).toBe("Again");
  });
});
