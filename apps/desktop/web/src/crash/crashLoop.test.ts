import { describe, expect, it } from "vitest";
import { createDeviceStorage } from "../platform";
import { memoryDevice } from "../platform/testing/storage";
import { createCrashLoopGuard } from "./crashLoop";

function guard() {
  const device = memoryDevice();
  let now = 1_000_000;
  const failures: string[] = [];
  const g = createCrashLoopGuard(createDeviceStorage(() => device.backend, () => undefined), "main", () => now, () => failures.push("generic"));
  return { g, device, failures, advance: (ms: number) => (now += ms) };
}

describe("crash loop", () => {
  it("is a loop when a crash follows a reload within 60 s, and not later", () => {
    const { g, advance } = guard();
    expect(g.recordCrash().loop).toBe(false);
    g.recordReload();
    advance(30_000);
    expect(g.recordCrash().loop).toBe(true);
    g.recordReload();
    advance(120_000);
    expect(g.recordCrash()).toMatchObject({ loop: false, state: { count: 3 } });
  });

  it("reads a record of another shape as none, and a failed save as no loop with the generic error", () => {
    const { g, device, failures } = guard();
    device.map.set("nimbra.crash_state.main", JSON.stringify({ lastCrashAt: 1, lastReloadAt: 999_999, count: 1, extra: true }));
    expect(g.peek()).toBeNull();
    g.recordReload();
    device.state.refuse = "QuotaExceededError";
    expect(g.recordCrash().loop).toBe(false);
    expect(failures).toEqual(["generic"]);
  });
});
