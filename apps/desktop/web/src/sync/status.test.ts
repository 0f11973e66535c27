import { describe, expect, it } from "vitest";
import {
  firstSyncGate,
  firstSyncPercent,
  initialSyncStatus,
  pollDelaySec,
  readStatusSnapshot,
  reduceSyncStatus,
  syncBannerOf,
  syncNowAvailability,
  type SyncEvent,
  type SyncStatus,
} from "./status";

const synced = (over: Partial<SyncStatus> = {}): SyncStatus => ({ ...initialSyncStatus({ lastSyncedAt: 1000, pending: 0 }), ...over });
const run = (status: SyncStatus, ...events: SyncEvent[]) => events.reduce(reduceSyncStatus, status);

describe("the sync status", () => {
  it.each([
    ["unbound", undefined, "local"],
    ["never synced", { lastSyncedAt: null, pending: 4 }, "first-sync"],
    ["synced with changes waiting", { lastSyncedAt: 5, pending: 2 }, "pending"],
    ["synced with nothing waiting", { lastSyncedAt: 5, pending: 0 }, "synced"],
  ] as const)("starts %s as %s", (_name, bound, state) => {
    const status = initialSyncStatus(bound);
    expect(status.state).toBe(state);
    expect(status.pending).toBe(bound?.pending ?? 0);
  });

  it("ignores everything but bind while unbound, and bind only there", () => {
    const local = initialSyncStatus();
    for (const event of [
      { type: "start", at: 1, manual: true },
      { type: "fail", cause: "network", at: 1, nextTryAt: 2 },
      { type: "ok", at: 1, pending: 0, nextTryAt: 2 },
      { type: "localWrite", pending: 3 },
      { type: "authInvalid" },
    ] as SyncEvent[])
      expect(reduceSyncStatus(local, event)).toBe(local);
    expect(reduceSyncStatus(local, { type: "bind" }).state).toBe("first-sync");
    const bound = synced();
    expect(reduceSyncStatus(bound, { type: "bind" })).toBe(bound);
  });

  it.each<[string, SyncStatus, SyncEvent[], Partial<SyncStatus>]>([
    ["start of a synced store", synced({ nextTryAt: 9 }), [{ type: "start", at: 50, manual: true }], { state: "syncing", lastTriedAt: 50, manual: true, nextTryAt: null }],
    ["start of a never-synced store", initialSyncStatus({ lastSyncedAt: null, pending: 0 }), [{ type: "start", at: 50, manual: false }], { state: "first-sync", lastTriedAt: 50 }],
    ["start while syncing is ignored", synced({ state: "syncing", lastTriedAt: 7 }), [{ type: "start", at: 50, manual: true }], { state: "syncing", lastTriedAt: 7, manual: false }],
    ["start while waiting for sign-in is ignored", synced({ state: "signin" }), [{ type: "start", at: 50, manual: false }], { state: "signin", lastTriedAt: null }],
    ["progress outside a round is ignored", synced(), [{ type: "progress", phase: "push", done: 1, total: 2 }], { phase: null, done: 0 }],
    [
      "ok with changes left is pending and clears the failure",
      synced({ state: "syncing", failures: 3, cause: "http", phase: "push", done: 2, total: 5 }),
      [{ type: "ok", at: 90, pending: 2, nextTryAt: 100 }],
      { state: "pending", pending: 2, lastSyncedAt: 90, failures: 0, cause: null, phase: null, done: 0, total: 0, nextTryAt: 100 },
    ],
    ["a network failure is offline", synced({ state: "syncing" }), [{ type: "fail", cause: "network", at: 5, nextTryAt: 20 }], { state: "offline", failures: 1, cause: "network", nextTryAt: 20 }],
    ["a parse failure is an error", synced({ state: "syncing", failures: 1 }), [{ type: "fail", cause: "parse", at: 5, nextTryAt: 20 }], { state: "error", failures: 2 }],
    ["an auth failure waits for sign-in with no next try", synced({ state: "syncing" }), [{ type: "fail", cause: "auth", at: 5, nextTryAt: 20 }], { state: "signin", nextTryAt: null }],
    ["a local write makes synced pending", synced(), [{ type: "localWrite", pending: 3 }], { state: "pending", pending: 3 }],
    ["a local write of nothing leaves synced alone", synced(), [{ type: "localWrite", pending: 0 }], { state: "synced", pending: 0 }],
    ["a local write elsewhere only counts", synced({ state: "offline" }), [{ type: "localWrite", pending: 4 }], { state: "offline", pending: 4 }],
    ["authInvalid moves to sign-in", synced({ state: "pending", nextTryAt: 9 }), [{ type: "authInvalid" }], { state: "signin", cause: "auth", nextTryAt: null }],
    ["signedIn from sign-in starts afresh", synced({ state: "signin", failures: 4, cause: "auth" }), [{ type: "signedIn", at: 70 }], { state: "syncing", failures: 0, cause: null, lastTriedAt: 70, manual: false }],
    ["signedIn elsewhere is ignored", synced({ failures: 1 }), [{ type: "signedIn", at: 70 }], { state: "synced", failures: 1 }],
    [
      "slow then continue during a first sync",
      initialSyncStatus({ lastSyncedAt: null, pending: 0 }),
      [{ type: "continueWithoutWaiting" }, { type: "slow" }, { type: "continueWithoutWaiting" }],
      { slow: true, continued: true },
    ],
    ["continuing before it is slow is ignored", initialSyncStatus({ lastSyncedAt: null, pending: 0 }), [{ type: "continueWithoutWaiting" }], { continued: false }],
    ["slow outside a first sync is ignored", synced({ state: "syncing" }), [{ type: "slow" }], { slow: false }],
    ["unbind goes back to local", synced({ failures: 2 }), [{ type: "unbind" }], initialSyncStatus()],
  ])("%s", (_name, from, events, expected) => {
    expect(run(from, ...events)).toMatchObject(expected);
  });

  it("backs off 15, 15, 30, 60 ... up to 300 s", () => {
    expect([0, 1, 2, 3, 4, 5, 6, 7, 40].map(pollDelaySec)).toEqual([15, 15, 30, 60, 120, 240, 300, 300, 300]);
  });

  it.each([
    ["local", { kind: "hidden" }],
    ["offline", { kind: "disabled", reason: "pal.offline" }],
    ["syncing", { kind: "busy" }],
    ["first-sync", { kind: "busy" }],
    ["signin", { kind: "signIn" }],
    ["synced", { kind: "ready" }],
    ["pending", { kind: "ready" }],
    ["error", { kind: "ready" }],
  ] as const)("Sync now in %s is %o", (state, expected) => {
    expect(syncNowAvailability(state)).toEqual(expected);
  });
});

describe("status snapshots from other windows", () => {
  it("takes a whole snapshot with the bus envelope fields", () => {
    const status = synced({ state: "pending", pending: 2, phase: "push", cause: "http" });
    expect(readStatusSnapshot({ ...status, v: 1, from: "main" })).toEqual(status);
  });

  it.each([
    ["an unknown state", { state: "asleep" }],
    ["a negative count", { pending: -1 }],
    ["a fractional count", { failures: 1.5 }],
    ["an unknown cause", { cause: "boom" }],
    ["an instant that is text", { lastSyncedAt: "yesterday" }],
    ["an extra field", { token: "x" }],
  ])("drops a snapshot with %s", (_name, change) => {
    expect(readStatusSnapshot({ ...synced(), ...change })).toBeNull();
  });

  it("drops a snapshot that lacks a field or is not an object", () => {
    const { slow: _slow, ...partial } = synced();
    for (const payload of [partial, null, [], "synced"]) expect(readStatusSnapshot(payload)).toBeNull();
  });
});

describe("what the windows show", () => {
  it.each([
    [0, 0, null],
    [5, -1, null],
    [0, 200, 0],
    [199, 200, 99],
    [1999, 2000, 99],
    [200, 200, 100],
    [250, 200, 100],
  ])("%i of %i is %s percent", (done, total, percent) => {
    expect(firstSyncPercent(done, total)).toBe(percent);
  });

  const firstSync = initialSyncStatus({ lastSyncedAt: null, pending: 0 });
  it.each<[string, SyncStatus, boolean, boolean, ReturnType<typeof firstSyncGate>]>([
    ["a first sync into an empty store blocks", firstSync, false, false, { kind: "panel", panel: "sync" }],
    ["a first sync beside local tasks does not", firstSync, true, false, { kind: "none" }],
    ["a first sync continued streams, with placeholders when empty", { ...firstSync, slow: true, continued: true }, false, false, { kind: "stream", placeholders: true }],
    ["offline before the first sync", { ...firstSync, state: "offline" }, false, false, { kind: "panel", panel: "offline" }],
    ["failed before the first sync", { ...firstSync, state: "error" }, false, false, { kind: "panel", panel: "failed" }],
    ["offline after continuing there", { ...firstSync, state: "offline" }, false, true, { kind: "none" }],
    ["a first sync after continuing while offline streams", firstSync, true, true, { kind: "stream", placeholders: false }],
    ["waiting for sign-in", { ...firstSync, state: "signin" }, false, false, { kind: "none" }],
    ["once synced", synced({ state: "error" }), false, false, { kind: "none" }],
    ["unbound", initialSyncStatus(), false, false, { kind: "none" }],
  ])("first-sync gate: %s", (_name, status, hasTasks, continuedHere, gate) => {
    expect(firstSyncGate(status, hasTasks, continuedHere)).toEqual(gate);
  });

  it.each<[string, Partial<SyncStatus>, ReturnType<typeof syncBannerOf>]>([
    ["offline", { state: "offline", failures: 1 }, "offline"],
    ["one automatic failure", { state: "error", failures: 1 }, null],
    ["two failures in a row", { state: "error", failures: 2 }, "syncFailed"],
    ["a failed Sync now", { state: "error", failures: 1, manual: true }, "syncFailed"],
    ["syncing after failures", { state: "syncing", failures: 3 }, null],
  ])("banner when %s", (_name, over, banner) => {
    expect(syncBannerOf(synced(over))).toBe(banner);
  });
});
