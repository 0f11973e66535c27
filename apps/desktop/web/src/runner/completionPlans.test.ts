// A completion's statements, as the bridge receives them, each read through the store's query plan: every table
// is reached by a key the statement names, so that the cost of a completion does not grow with the store.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { WriteOp } from "../domain/writeOps";
import { startDriver, type Driver } from "../store/testing/driverHarness";
import { storeRunners } from "./testing/storeRunners";

let driver: Driver;
beforeAll(async () => {
  driver = await startDriver();
});
afterAll(async () => {
  await driver.stop();
});

const seed: WriteOp[] = [
  { kind: "list.insert", row: { id: "list_a", title: "Home", order: 0 } },
  { kind: "tag.insert", row: { id: "tag_a", name: "errand", color: null, isSample: false, extra: null, updatedAt: "2025-03-01T00:00:00.000Z", deletedAt: null } },
  { kind: "task.insert", row: { id: "t1", listId: "list_a", title: "Post the letter" } },
  { kind: "task.insert", row: { id: "t2", listId: "list_a", title: "Water the plants" } },
  { kind: "taskTag.add", taskId: "t1", tagId: "tag_a" },
];

/** The plan's steps that reach a table other than by a key the statement names. */
function unkeyedSteps(details: readonly string[]): string[] {
  const keyed = /^SEARCH \S+ USING (?:COVERING )?(?:INTEGER PRIMARY KEY|INDEX \S+) \((?:\S+=\? AND )*(?:id|task_id|key|rowid)=\?/;
  return details.filter((d) => (/^SCAN /.test(d) && !/^SCAN (?:json_each|CONSTANT ROW)/.test(d)) || (/^SEARCH /.test(d) && !keyed.test(d)));
}

describe("a completion's statements", () => {
  it("reach every table by a key they name", async () => {
    const { db, runner } = await storeRunners(driver, "plans", seed);
    const from = driver.sent.length;
    expect(await runner.run("view.toggleDone", { taskId: "t1" })).toMatchObject({ ok: true });
    await runner.idle();
    const statements = driver.sent.slice(from).flatMap(({ cmd, args }) => {
      if (cmd.endsWith("|batch")) return (args.statements as { sql: string; params?: unknown[] }[]).map((s) => ({ sql: s.sql, params: s.params ?? [] }));
      if (cmd.endsWith("|select") || cmd.endsWith("|execute")) return [{ sql: String(args.sql), params: (args.params as unknown[] | undefined) ?? [] }];
      return [];
    });
    expect(statements.some((s) => s.sql.includes("task_tags"))).toBe(true);
    const scans: Record<string, string[]> = {};
    for (const { sql, params } of statements) {
      const plan = await db.select(`EXPLAIN QUERY PLAN ${sql}`, params);
      const steps = unkeyedSteps(plan.map((row) => String(row.detail)));
      if (steps.length > 0) scans[sql] = steps;
    }
    expect(scans).toEqual({});
  });
});
