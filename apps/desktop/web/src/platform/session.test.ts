import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type { PageBridge } from "./bridge";
import { createSessionMember } from "./session";
import { createDeviceStorage } from "./storage";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

it("twenty activity calls within the quiet period give two reports: the first and the latest", async () => {
  const reports: unknown[] = [];
  const bridge = {
    windowLabel: "main",
    invoke: async (cmd: string, args: Record<string, unknown>) => {
      if (cmd.endsWith("session_activity")) reports.push(args.lastInputAt);
      return null;
    },
  } as unknown as PageBridge;
  const session = createSessionMember({ bridge, storage: createDeviceStorage(() => null, () => undefined), log: () => undefined, throttleMs: 30_000 });
  for (let i = 1; i <= 20; i += 1) {
    session.activity(i);
    await vi.advanceTimersByTimeAsync(1000);
  }
  expect(reports).toEqual([1]);
  await vi.advanceTimersByTimeAsync(10_000);
  expect(reports).toEqual([1, 20]);
  // A period that ends with nothing remembered opens no new one: the next call reports at once.
  await vi.advanceTimersByTimeAsync(30_000);
  session.activity(99);
  await vi.advanceTimersByTimeAsync(0);
  expect(reports).toEqual([1, 20, 99]);
  session.dispose();
});
