import { describe, expect, it } from "vitest";
import { initialSyncStatus, type FirstSyncGate, type SyncStatus } from "../../sync/status";
import { createSyncNotices, type SyncState } from "./syncBanners";

type Step = [SyncState, { manual?: boolean; failures?: number; done?: number; total?: number; gate?: FirstSyncGate }?];

function run(steps: Step[]) {
  const log: string[] = [];
  const notices = createSyncNotices(
    {
      raiseBanner: (kind, input) => void log.push(kind === "firstSync" ? `+${kind} ${input.key}` : `+${kind}`),
      clearBanner: (kind) => void log.push(`-${kind}`),
      toast: (input) => (log.push(`toast ${input.key}`), "id"),
      announce: (text) => void log.push(`say ${text}`),
    },
    { retry: () => undefined, sourceName: () => "Home server", text: (key, params) => (params ? `${key}(${Object.values(params).join()})` : key) },
  );
  const base = initialSyncStatus({ lastSyncedAt: 1, pending: 0 });
  for (const [state, facts = {}] of steps) {
    const status: SyncStatus = { ...base, state, manual: facts.manual ?? false, failures: facts.failures ?? 0, done: facts.done ?? 0, total: facts.total ?? 0 };
    notices.update(status, facts.gate);
  }
  return log.filter((line) => !line.startsWith("say"));
}

function said(steps: Step[]) {
  const log: string[] = [];
  const notices = createSyncNotices(
    { raiseBanner: () => undefined, clearBanner: () => undefined, toast: () => "id", announce: (text) => void log.push(text) },
    { retry: () => undefined, sourceName: () => "Home server", text: (key, params) => (params ? `${key}(${Object.values(params).join()})` : key) },
  );
  for (const [state, facts = {}] of steps) notices.update({ ...initialSyncStatus({ lastSyncedAt: 1, pending: 0 }), state, failures: facts.failures ?? 0 });
  return log;
}

describe("sync banners", () => {
  it.each<[string, Step[], string[]]>([
    ["offline shows its banner until the state changes", [["offline"], ["offline"], ["synced"]], ["+offline", "-offline"]],
    ["one automatic failure shows nothing", [["synced"], ["error", { failures: 1 }]], []],
    ["two failures in a row show sync failed", [["error", { failures: 1 }], ["error", { failures: 2 }]], ["+syncFailed"]],
    ["a failed manual sync shows it at once", [["error", { manual: true, failures: 1 }]], ["+syncFailed"]],
    ["syncing changes neither banner; going offline then takes the failed one's place", [["error", { manual: true }], ["syncing"], ["offline"]], ["+syncFailed", "+offline", "-syncFailed"]],
    ["a cleared failure that ends synced says so", [["error", { failures: 2 }], ["syncing"], ["synced"]], ["+syncFailed", "-syncFailed", "toast sync.synced"]],
    ["a cleared failure that ends pending stays quiet", [["error", { failures: 2 }], ["pending"]], ["+syncFailed", "-syncFailed"]],
    [
      "a first sync streaming in the background counts, then shows its progress, and goes when done",
      [["first-sync", { gate: { kind: "stream", placeholders: true } }], ["first-sync", { done: 3, total: 10, gate: { kind: "stream", placeholders: true } }], ["synced"]],
      ["+firstSync boot.counting", "+firstSync boot.stream", "-firstSync"],
    ],
  ])("%s", (_name, steps, expected) => {
    expect(run(steps)).toEqual(expected);
  });

  it.each<[string, Step[], string[]]>([
    ["the first status is not announced", [["offline"]], []],
    ["going offline and coming back", [["synced"], ["syncing"], ["offline"], ["syncing"], ["synced"]], ["sync.changedAnnounce(sync.offline)", "sync.changedAnnounce(sync.synced)"]],
    ["an error, then sign-in needed", [["pending"], ["error"], ["signin"]], ["sync.changedAnnounce(sync.error)", "sync.changedAnnounce(sync.signIn)"]],
    ["synced after nothing wrong is quiet", [["pending"], ["syncing"], ["synced"]], []],
  ])("announces: %s", (_name, steps, expected) => {
    expect(said(steps)).toEqual(expected);
  });
});
