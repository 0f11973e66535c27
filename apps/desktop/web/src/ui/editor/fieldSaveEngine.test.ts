import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFieldSaveEngine } from "./fieldSaveEngine";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const timers = { setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms), clearTimeout: (h: unknown) => clearTimeout(h as never) };

function setup(answers: boolean[] = [], delayMs = 0) {
  const writes: [string, unknown][] = [];
  const engine = createFieldSaveEngine({
    timers,
    write: (field, value) => {
      writes.push([field, value]);
      const ok = answers.length ? answers.shift()! : true;
      return new Promise((resolve) => setTimeout(() => resolve(ok), delayMs));
    },
  });
  return { engine, writes };
}

describe("the field save engine", () => {
  it("writes twice for A, a 700 ms pause, then B, and ends saved", async () => {
    const { engine, writes } = setup();
    engine.type("title", "A");
    await vi.advanceTimersByTimeAsync(700);
    engine.type("title", "AB");
    await vi.advanceTimersByTimeAsync(700);
    expect(writes).toEqual([
      ["title", "A"],
      ["title", "AB"],
    ]);
    expect(engine.getSnapshot().indicator).toBe("saved");
    expect(engine.getSnapshot().kept.size).toBe(0);
  });

  it("keeps showing text typed since focus after the store took it, until the field is left", async () => {
    const { engine, writes } = setup();
    engine.type("title", "Pay ");
    await vi.advanceTimersByTimeAsync(700);
    // The store may hold "Pay": the field still shows the space, so the next keystroke follows it.
    expect(writes).toEqual([["title", "Pay "]]);
    expect(engine.getSnapshot()).toMatchObject({ indicator: "saved", kept: new Map(), held: new Map([["title", "Pay "]]) });
    engine.type("title", "Pay r");
    expect(engine.getSnapshot().held.size).toBe(0);
    engine.blur("title");
    await vi.advanceTimersByTimeAsync(0);
    // Left, the field shows what the store holds.
    expect(engine.getSnapshot()).toMatchObject({ kept: new Map(), held: new Map() });
    engine.type("notes", "a ");
    await vi.advanceTimersByTimeAsync(700);
    engine.blur("notes");
    expect(engine.getSnapshot().held.size).toBe(0);
  });

  it("writes once for typing without a pause, and at once on blur", async () => {
    const { engine, writes } = setup();
    engine.type("notes", "a");
    await vi.advanceTimersByTimeAsync(300);
    engine.type("notes", "ab");
    engine.blur("notes");
    await vi.advanceTimersByTimeAsync(0);
    expect(writes).toEqual([["notes", "ab"]]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(writes).toHaveLength(1);
  });

  it("counts only the answer to a field's newest write", async () => {
    const { engine } = setup([false, true], 50);
    engine.choose("importance", "high");
    engine.choose("importance", "low");
    await vi.advanceTimersByTimeAsync(100);
    expect(engine.getSnapshot().indicator).toBe("saved");
  });

  it("shows saving only after 300 ms in flight, keeps a failed value and retries it", async () => {
    const { engine, writes } = setup([false, true], 400);
    engine.choose("effort", 3);
    await vi.advanceTimersByTimeAsync(299);
    expect(engine.getSnapshot()).toMatchObject({ indicator: "saving", spinnerShown: false });
    await vi.advanceTimersByTimeAsync(1);
    expect(engine.getSnapshot().spinnerShown).toBe(true);
    await vi.advanceTimersByTimeAsync(200);
    expect(engine.getSnapshot().indicator).toBe("failed");
    expect(engine.getSnapshot().kept.get("effort")).toBe(3);
    engine.retry();
    await vi.advanceTimersByTimeAsync(400);
    expect(writes).toEqual([
      ["effort", 3],
      ["effort", 3],
    ]);
    expect(engine.getSnapshot().indicator).toBe("saved");
  });

  it("never writes a blank title; closing drops it", async () => {
    const { engine, writes } = setup();
    engine.type("title", "   ");
    await vi.advanceTimersByTimeAsync(1000);
    expect(engine.getSnapshot().titleError).toBe(true);
    expect(await engine.close()).toEqual([]);
    expect(writes).toEqual([]);
    expect(engine.getSnapshot().titleError).toBe(false);
  });

  it("waits at most 2 s for a failing write on close, then writes the failed value once more", async () => {
    const { engine, writes } = setup([false, false, false], 3000);
    engine.type("notes", "x");
    engine.blur("notes");
    const closing = engine.beginClose();
    await vi.advanceTimersByTimeAsync(2000);
    expect(await closing).toBe(false);
    await vi.advanceTimersByTimeAsync(1000);
    const closed = engine.close();
    await vi.advanceTimersByTimeAsync(3000);
    expect(await closed).toEqual(["notes"]);
    expect(writes).toEqual([
      ["notes", "x"],
      ["notes", "x"],
    ]);
  });
});
