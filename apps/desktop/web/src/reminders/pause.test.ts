import { describe, expect, it } from "vitest";
import { mirrorPause, togglePause, type PausePreferences } from "./pause";

const AT_1420 = Date.parse("2026-05-04T14:20:00Z");

function prefs(options: { refuse?: boolean; unstored?: boolean } = {}) {
  let values: Record<string, unknown> = { notifPausedUntil: null };
  const listeners = new Set<(p: Record<string, unknown>, changed: readonly string[]) => void>();
  const writes: unknown[] = [];
  const settings: PausePreferences = {
    get: () => values,
    set(name, value) {
      if (options.refuse) return { ok: false };
      writes.push(value);
      values = { ...values, [name]: value };
      for (const listener of listeners) listener(values, [name]);
      return { ok: true, persisted: !options.unstored };
    },
    subscribe: (listener) => (listeners.add(listener), () => listeners.delete(listener)),
  };
  return { settings, writes, values: () => values };
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("pausing notifications", () => {
  it("pauses for an hour, ends the pause at once when chosen again, and mirrors both to the session", async () => {
    const p = prefs();
    const mirrored: (number | null)[] = [];
    let now = AT_1420;
    mirrorPause({ settings: p.settings, pauseNotifications: async (minutes) => void mirrored.push(minutes > 0 ? Math.round(now + minutes * 60_000) : null), now: () => now, failed: () => undefined });
    togglePause(p.settings, now);
    expect(p.values().notifPausedUntil).toBe("2026-05-04T15:20:00.000Z");
    await tick();
    now += 60_000;
    togglePause(p.settings, now);
    expect(p.values().notifPausedUntil).toBeNull();
    await tick();
    expect(mirrored).toEqual([Date.parse("2026-05-04T15:20:00Z"), null]);
  });

  it("a pause whose end has passed counts as none: the toggle starts a new one", () => {
    const p = prefs();
    p.settings.set("notifPausedUntil", "2026-05-04T14:00:00.000Z");
    togglePause(p.settings, AT_1420);
    expect(p.values().notifPausedUntil).toBe("2026-05-04T15:20:00.000Z");
  });

  it.each([
    ["refused", { refuse: true }, [] as unknown[]],
    ["not stored", { unstored: true }, ["2026-05-04T15:20:00.000Z", null]],
  ])("a write that was %s fails the toggle and leaves the old value", (_name, options, writes) => {
    const p = prefs(options);
    expect(() => togglePause(p.settings, AT_1420)).toThrow();
    expect(p.writes).toEqual(writes);
    expect(p.values().notifPausedUntil).toBeNull();
  });

  it("a failed mirror is reported and tried again at the next change", async () => {
    const p = prefs();
    const calls: number[] = [];
    let fail = true;
    const failures: unknown[] = [];
    mirrorPause({
      settings: p.settings,
      pauseNotifications: async (minutes) => {
        calls.push(minutes);
        if (fail) throw new Error("session unavailable");
      },
      now: () => AT_1420,
      failed: (error) => void failures.push(error),
    });
    togglePause(p.settings, AT_1420);
    await tick();
    expect(failures).toHaveLength(1);
    fail = false;
    p.settings.set("unrelated", 1);
    await tick();
    expect(calls).toEqual([60, 60]);
    p.settings.set("unrelated", 2);
    await tick();
    expect(calls).toHaveLength(2);
  });
});
