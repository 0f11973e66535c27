import { describe, expect, it } from "vitest";
import {
  CommandRefusedError,
  ConflictError,
  DependencyRefusedError,
  GuardMismatchError,
  NotFoundError,
  StorageError,
  TaskCommandError,
  TooLongError,
  classifyError,
  errorDetails,
  toastKeyFor,
} from "./errors";

describe("errors", () => {
  it("carry their type name, code and message", () => {
    const e = new NotFoundError("task", "task_1");
    expect([e.name, e.code, e.message]).toEqual(["NotFoundError", "not_found", "task task_1 not found"]);
    expect(new GuardMismatchError(3).message).toBe("guard mismatch at statement 3");
    expect(new GuardMismatchError().statementIndex).toBe(-1);
    expect(new TooLongError("notes", 20000).message).toBe("notes is longer than 20000 characters");
    expect(new StorageError("disk_full", new Error("x")).cause).toBeInstanceOf(Error);
    expect(new DependencyRefusedError("cycle").errorKey).toBe("dep.cycle");
    expect(new DependencyRefusedError("duplicate").errorKey).toBeNull();
  });

  it.each<[string, unknown, string]>([
    ["a refused command", new CommandRefusedError("name.empty"), "refused"],
    ["a task command error", new TaskCommandError("derivedStatus", "task_1"), "refused"],
    ["not found", new NotFoundError("task", "t"), "notFound"],
    ["a stale guard", new GuardMismatchError(0), "conflict"],
    ["a conflict", new ConflictError("tag", "t"), "conflict"],
    ["a full disk", new StorageError("disk_full"), "storage"],
    ["a store error record", { code: "unsupported", message: "x" }, "storage"],
    ["an aborted request", Object.assign(new Error("aborted"), { name: "AbortError" }), "unreachable"],
    ["a fetch failure", new TypeError("Failed to fetch"), "unreachable"],
    ["a flagged time-out", { timedOut: true }, "unreachable"],
    ["a cause two levels down", new Error("a", { cause: new Error("b", { cause: new DOMException("x", "TimeoutError") }) }), "unreachable"],
    ["401", { status: 401 }, "credentials"],
    ["403", { status: 403 }, "forbidden"],
    ["410", { status: 410 }, "notFound"],
    ["412", { response: { status: 412 } }, "conflict"],
    ["status 0", { status: 0 }, "unreachable"],
    ["504", { status: 504 }, "unreachable"],
    ["502", { status: 502 }, "server"],
    ["418", { status: 418 }, "unknown"],
    ["a plain error", new Error("boom"), "unknown"],
  ])("%s is classified %s", (_, error, cause) => {
    expect(classifyError(error)).toBe(cause);
  });

  it("survives a cause that points back at itself", () => {
    const e = new Error("loop") as Error & { cause?: unknown };
    e.cause = e;
    expect(classifyError(e)).toBe("unknown");
  });

  it("write details from name, code and message", () => {
    expect(errorDetails(new GuardMismatchError(2))).toBe("GuardMismatchError [guard_mismatch]: guard mismatch at statement 2");
    expect(errorDetails(new Error(""))).toBe("Error");
    expect(errorDetails("plain")).toBe("plain");
    expect(errorDetails({ code: "x" })).toBe('{"code":"x"}');
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(errorDetails(cyclic)).toBe("[object Object]");
    expect(errorDetails(undefined)).toBe("[object Undefined]");
  });

  it("show a refusal's own key before the command's", () => {
    expect(toastKeyFor(new CommandRefusedError("lists.empty", "qa.noLists"), "qa.addFailed")).toBe("qa.noLists");
    expect(toastKeyFor(new CommandRefusedError("lists.empty"), "qa.addFailed")).toBe("qa.addFailed");
    expect(toastKeyFor(new Error("x"), "qa.addFailed")).toBe("qa.addFailed");
  });
});
