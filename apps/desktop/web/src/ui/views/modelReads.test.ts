import { describe, expect, it } from "vitest";
import { buildReadModel } from "../../domain/readModel";
import { computedOncePerModel, identityOf, readOncePerModel } from "./modelReads";

const emptyModel = () => buildReadModel({ lists: [], projects: [], listProjects: [], tasks: [], memberships: [], locks: [], shares: [] }, { hasPin: false, unlocked: false });

describe("the views' reads kept for one state of the model", () => {
  it("reads once per model and key, and again for a new model or another key", async () => {
    const first = emptyModel();
    const second = emptyModel();
    let reads = 0;
    const read = async () => ++reads;
    expect(await readOncePerModel(first, "completions", read)).toBe(1);
    expect(await readOncePerModel(first, "completions", read)).toBe(1);
    expect(await readOncePerModel(first, "timeEntries:2026-12-01", read)).toBe(2);
    expect(await readOncePerModel(second, "completions", read)).toBe(3);
  });

  it("hands back the answer itself once it has come, so a view opened again draws it at once", async () => {
    const model = emptyModel();
    const first = readOncePerModel(model, "completions", async () => ["evt_1"]);
    expect(first).toBeInstanceOf(Promise);
    const answer = await first;
    expect(readOncePerModel(model, "completions", async () => ["read again"])).toBe(answer);
  });

  it("forgets a failed read, so the next one asks the store again", async () => {
    const model = emptyModel();
    const failed = readOncePerModel(model, "completions", () => Promise.reject(new Error("storage")));
    await expect(failed).rejects.toThrow("storage");
    expect(await readOncePerModel(model, "completions", async () => "read again")).toBe("read again");
  });

  it("works a view's answer out once per model and key; a read and a value of one name stay apart", async () => {
    const first = emptyModel();
    const second = emptyModel();
    let runs = 0;
    const compute = () => ({ run: ++runs });
    const answer = computedOncePerModel(first, "board|status", compute);
    expect(computedOncePerModel(first, "board|status", compute)).toBe(answer);
    expect(computedOncePerModel(first, "board|priority", compute)).toEqual({ run: 2 });
    expect(computedOncePerModel(second, "board|status", compute)).toEqual({ run: 3 });
    expect(await readOncePerModel(first, "board|status", async () => "read")).toBe("read");
    expect(computedOncePerModel(first, "board|status", compute)).toBe(answer);
  });

  it("names an object by identity: the same array keeps its number, an equal new one gets another", () => {
    const read: string[] = ["evt_1"];
    const failedRead: string[] = [];
    const again: string[] = [];
    expect(identityOf(read)).toBe(identityOf(read));
    expect(new Set([identityOf(read), identityOf(failedRead), identityOf(again)]).size).toBe(3);
  });
});
