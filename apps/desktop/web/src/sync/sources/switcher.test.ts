import { describe, expect, it } from "vitest";
import { SWITCH_DRAFTS_KEY, takeSwitchDrafts } from "./drafts";
import { ACTIVE_SOURCE_KEY } from "./registry";
import { createSourceSwitcher, type SwitcherPorts } from "./switcher";
import { scriptedProbe, sourcesStorage } from "./testing/storage";

const SERVER = "https://tasks.example.org";

function harness(options: { current?: string; answers?: Parameters<typeof scriptedProbe>[0]; tokens?: string[]; seed?: Record<string, unknown>; signInGives?: boolean; sync?: boolean } = {}) {
  const { storage, device, stored } = sourcesStorage({ "nimbra.recentSearches.local": ["milk"], "nimbra.recentSearches.ds_srv": ["x"], "nimbra.pref.mode": "dark", ...options.seed });
  const tokens = new Set(options.tokens ?? []);
  const probe = scriptedProbe(options.answers ?? { [SERVER]: { auth: "public" } });
  const events: string[] = [];
  const relaunchedWith: number[] = [];
  const ports: SwitcherPorts = {
    storage,
    current: options.current ?? "local",
    pendingCount: async () => 3,
    syncNow: async () => (events.push("sync"), { ok: options.sync ?? true }),
    addressOf: (id) => (id === "ds_srv" ? SERVER : null),
    probe: probe.probe,
    hasTokens: async (id) => tokens.has(id),
    signIn: async (id) => {
      events.push(`sign-in ${id}`);
      if (options.signInGives) tokens.add(id);
    },
    drafts: () => [
      { surface: "quickAdd", key: "list_1", text: "Buy bread" },
      { surface: "comment", key: "task_1", text: "  " },
    ],
    announceReload: () => events.push("app:reload"),
    relaunch: (seen) => (events.push("relaunch"), relaunchedWith.push(seen)),
  };
  return { switcher: createSourceSwitcher(ports), storage, device, stored, events, probe, relaunchedWith };
}

describe("switching the open source", () => {
  it("to a server that answers: writes the choice and the drafts, clears recent searches, reloads and relaunches", async () => {
    const { switcher, stored, events, storage } = harness();
    await switcher.open("ds_srv");
    expect(switcher.state()).toMatchObject({ phase: "confirm", target: "ds_srv", pending: 0 });
    expect(await switcher.accept()).toBe(true);
    expect(switcher.state().phase).toBe("reloading");
    expect(stored(ACTIVE_SOURCE_KEY)).toBe("ds_srv");
    expect(stored(SWITCH_DRAFTS_KEY)).toEqual({ v: 1, from: "local", to: "ds_srv", drafts: [{ surface: "quickAdd", key: "list_1", text: "Buy bread" }] });
    expect(storage.keys("nimbra.recentSearches.")).toEqual([]);
    expect(stored("nimbra.pref.mode")).toBe("dark");
    expect(events).toEqual(["app:reload", "relaunch"]);
    // The next start reads the drafts once.
    expect(takeSwitchDrafts(storage, "ds_srv")).toEqual([{ surface: "quickAdd", key: "list_1", text: "Buy bread" }]);
    expect(takeSwitchDrafts(storage, "ds_srv")).toEqual([]);
  });

  it("to a server that is down: the unreachable phase, and Stay keeps the open source", async () => {
    const { switcher, stored, events, probe } = harness({ current: "local", answers: {} });
    await switcher.open("ds_srv");
    expect(await switcher.accept()).toBe(false);
    expect(switcher.state()).toMatchObject({ phase: "unreachable", verdict: "unreachable" });
    expect(await switcher.retry()).toBe(false);
    expect(probe.asked).toEqual([SERVER, SERVER]);
    switcher.cancel();
    expect(switcher.state().phase).toBe("closed");
    expect(stored(ACTIVE_SOURCE_KEY)).toBeUndefined();
    expect(stored(SWITCH_DRAFTS_KEY)).toBeUndefined();
    expect(events).toEqual([]);
  });

  it.each([
    ["a server that asks for sign-in, signed in in the dialog", { answers: { [SERVER]: { auth: "accounts" } }, signInGives: true }, true, ["sign-in ds_srv", "app:reload", "relaunch"], undefined],
    ["a server that asks for sign-in, the dialog closed without it", { answers: { [SERVER]: { auth: "accounts" } } }, false, ["sign-in ds_srv"], undefined],
    ["a server that asks for sign-in, with tokens stored", { answers: { [SERVER]: { auth: "accounts" } }, tokens: ["ds_srv"] }, true, ["app:reload", "relaunch"], undefined],
    ["a public server whose address moved, signed in (the flag clears)", { seed: { "nimbra.source.addressSignIn.ds_srv": true }, signInGives: true }, true, ["sign-in ds_srv", "app:reload", "relaunch"], undefined],
    ["a public server whose address moved, not signed in (the flag stays)", { seed: { "nimbra.source.addressSignIn.ds_srv": true } }, false, ["sign-in ds_srv"], true],
  ])("to %s", async (_name, options, switched, events, flag) => {
    const h = harness(options);
    await h.switcher.open("ds_srv");
    expect(await h.switcher.accept()).toBe(switched);
    expect(h.events).toEqual(events);
    expect(h.stored(ACTIVE_SOURCE_KEY)).toBe(switched ? "ds_srv" : undefined);
    expect(h.switcher.state().phase).toBe(switched ? "reloading" : "closed");
    expect(h.stored("nimbra.source.addressSignIn.ds_srv")).toBe(flag);
  });

  it("back to this device: no probe; a deferred reload announces without relaunching", async () => {
    const { switcher, stored, events, probe } = harness({ current: "ds_srv" });
    await switcher.open("local");
    expect(switcher.state().pending).toBe(3);
    expect(await switcher.accept({ deferReload: true })).toBe(true);
    expect(probe.asked).toEqual([]);
    expect(stored(ACTIVE_SOURCE_KEY)).toBe("local");
    expect(events).toEqual(["app:reload"]);
  });

  it("syncing first: a failure returns to confirm, a success goes on", async () => {
    const failing = harness({ current: "ds_srv", sync: false });
    await failing.switcher.open("local");
    await failing.switcher.syncFirst();
    expect(failing.switcher.state()).toMatchObject({ phase: "confirm", syncFailed: true });
    expect(failing.stored(ACTIVE_SOURCE_KEY)).toBeUndefined();
    const working = harness({ current: "ds_srv" });
    await working.switcher.open("local");
    await working.switcher.syncFirst();
    expect(working.events).toEqual(["sync", "app:reload", "relaunch"]);
  });

  it("the relaunch carries the pending count the user confirmed, so quitting does not ask about it again", async () => {
    const { switcher, relaunchedWith } = harness({ current: "ds_srv" });
    await switcher.open("local");
    expect(switcher.state().pending).toBe(3);
    expect(await switcher.accept()).toBe(true);
    expect(relaunchedWith).toEqual([3]);
  });

  it("a refused write removes the drafts and returns to confirm with writeFailed", async () => {
    const { switcher, device, stored, events } = harness();
    await switcher.open("ds_srv");
    device.state.refuse = "QuotaExceededError";
    expect(await switcher.accept()).toBe(false);
    expect(switcher.state()).toMatchObject({ phase: "confirm", writeFailed: true });
    device.state.refuse = null;
    expect(stored(SWITCH_DRAFTS_KEY)).toBeUndefined();
    expect(stored(ACTIVE_SOURCE_KEY)).toBeUndefined();
    expect(events).toEqual([]);
  });

  it("a probe answer after a cancel or a newer open changes nothing", async () => {
    const { storage } = sourcesStorage();
    let answer!: () => void;
    const events: string[] = [];
    const switcher = createSourceSwitcher({
      storage,
      current: "local",
      pendingCount: async () => 0,
      syncNow: async () => ({ ok: true }),
      addressOf: () => SERVER,
      probe: () => new Promise((done) => (answer = () => done({ status: 200, body: '{"service":"nimbra-server","auth":"public"}' }))),
      hasTokens: async () => false,
      signIn: async () => undefined,
      drafts: () => [],
      announceReload: () => events.push("app:reload"),
      relaunch: () => events.push("relaunch"),
    });
    await switcher.open("ds_a");
    const accepted = switcher.accept();
    expect(switcher.state().phase).toBe("checking");
    switcher.cancel();
    answer();
    expect(await accepted).toBe(false);
    expect(switcher.state().phase).toBe("closed");
    expect(events).toEqual([]);
  });
});
