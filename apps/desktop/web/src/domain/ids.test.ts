import { describe, expect, it } from "vitest";
import { InvalidIdError } from "./errors";
import { assertId, dependencyIdOf, deterministicIdGenerator, isValidId, randomIdGenerator } from "./ids";

describe("ids", () => {
  it.each<[unknown, boolean]>([
    ["task_1", true],
    ["a.b-c_D9", true],
    ["x".repeat(64), true],
    ["x".repeat(65), false],
    ["", false],
    ["task:1", false],
    ["tâche", false],
    [42, false],
  ])("%j is an id: %s", (value, valid) => {
    expect(isValidId(value)).toBe(valid);
  });

  it("refuses a bad id with its JSON in the message", () => {
    expect(() => assertId("a:b")).toThrow(InvalidIdError);
    expect(() => assertId("a:b")).toThrow('invalid id: "a:b"');
    expect(() => assertId(null)).toThrow("invalid id: null");
  });

  it("generates random and repeatable ids of the right form", () => {
    expect(randomIdGenerator.next("task")).toMatch(
      /^task_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/,
    );
    const ids = deterministicIdGenerator();
    expect([ids.next("list"), ids.next("task")]).toEqual([
      "list_00000000-0000-4000-8000-000000000001",
      "task_00000000-0000-4000-8000-000000000002",
    ]);
  });

  it("derives dependency ids from the ordered pair", () => {
    expect(dependencyIdOf("task_a", "task_b")).toMatch(/^dep_[0-9a-f]{24}$/);
    expect(dependencyIdOf("task_a", "task_b")).not.toBe(dependencyIdOf("task_b", "task_a"));
  });
});
