import { describe, expect, it } from "vitest";
import type { SqlExecutor } from "./executor";
import { queueWrite } from "./writeQueue";

describe("the write queue of an executor", () => {
  it("starts each job after the previous one finished, even when that one failed", async () => {
    const executor = {} as SqlExecutor;
    const other = {} as SqlExecutor;
    const log: string[] = [];
    let release!: () => void;
    const first = queueWrite(executor, async () => {
      log.push("first starts");
      await new Promise<void>((resolve) => (release = resolve));
      log.push("first fails");
      throw new Error("refused");
    });
    const second = queueWrite(executor, async () => {
      log.push("second runs");
      return 2;
    });
    const elsewhere = queueWrite(other, async () => {
      log.push("other executor runs");
    });
    await elsewhere;
    await Promise.resolve();
    expect(log).toEqual(["first starts", "other executor runs"]);
    release();
    await expect(first).rejects.toThrow("refused");
    await expect(second).resolves.toBe(2);
    expect(log).toEqual(["first starts", "other executor runs", "first fails", "second runs"]);
  });
});
