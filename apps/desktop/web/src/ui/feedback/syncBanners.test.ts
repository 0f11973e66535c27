import { describe, expect, it } from "vitest";
import { createSyncBanners, type SyncState } from "./syncBanners";

function run(steps: [SyncState, { manual?: boolean; failures?: number }?][]) {
  const log: string[] = [];
  const banners = createSyncBanners(
    {
      raiseBanner: (kind) => void log.push(`+${kind}`),
      clearBanner: (kind) => void log.push(`-${kind}`),
      toast: (input) => (log.push(`toast ${input.key}`), "id"),
    },
    () => undefined,
  );
  for (const [state, facts = {}] of steps) banners.update({ state, manualFailed: facts.manual ?? false, failuresInRow: facts.failures ?? 0, source: "Home server" });
  return log;
}

describe("sync banners", () => {
  it.each([
    ["offline shows its banner until the state changes", [["offline"], ["offline"], ["synced"]], ["+offline", "-offline"]],
    ["one automatic failure shows nothing", [["error", { failures: 1 }]], []],
    ["two failures in a row show sync failed", [["error", { failures: 1 }], ["error", { failures: 2 }]], ["+syncFailed"]],
    ["a failed manual sync shows it at once", [["error", { manual: true, failures: 1 }]], ["+syncFailed"]],
    ["syncing changes neither banner; going offline then takes the failed one's place", [["error", { manual: true }], ["syncing"], ["offline"]], ["+syncFailed", "+offline", "-syncFailed"]],
    ["a cleared failure that ends synced says so", [["error", { failures: 2 }], ["syncing"], ["synced"]], ["+syncFailed", "-syncFailed", "toast sync.synced"]],
    ["a cleared failure that ends pending stays quiet", [["error", { failures: 2 }], ["pending"]], ["+syncFailed", "-syncFailed"]],
  ] as [string, [SyncState, { manual?: boolean; failures?: number }?][], string[]][])("%s", (_name, steps, expected) => {
    expect(run(steps)).toEqual(expected);
  });
});
