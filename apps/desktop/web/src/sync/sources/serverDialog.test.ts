import { describe, expect, it } from "vitest";
import { REGISTRY_KEY } from "./registry";
import { createServerDialog } from "./serverDialog";
import { scriptedProbe, sourcesStorage } from "./testing/storage";

const NOW = 1_700_000_000_000;
const home = { id: "ds_home", label: "Home", url: "https://tasks.example.org", kind: "server" as const };

describe("adding a server", () => {
  it("tests a local address over https first, then http, and saves the form that answered", async () => {
    const { storage, stored } = sourcesStorage();
    const { asked, probe } = scriptedProbe({ "http://nas.local:8787": { auth: "accounts" } });
    const dialog = createServerDialog({ storage, probe, now: () => NOW });
    dialog.setAddress("nas.local:8787");
    expect(dialog.state().phase).toBe("typed");
    await dialog.test();
    expect(asked).toEqual(["https://nas.local:8787", "http://nas.local:8787"]);
    expect(dialog.state()).toMatchObject({ phase: "ok", resolved: "http://nas.local:8787", accounts: true });
    dialog.setFork("sync");
    const result = await dialog.connect();
    const entry = { id: `ds_${NOW.toString(36)}`, label: "nas.local:8787", url: "http://nas.local:8787", kind: "server" };
    expect(result).toEqual({ ok: true, entry, fork: "sync", accounts: true, originChanged: false });
    expect(stored(REGISTRY_KEY)).toEqual([entry]);
  });

  it("saves an https address without its default port and trailing slash, under the name given", async () => {
    const { storage, stored } = sourcesStorage();
    const dialog = createServerDialog({ storage, probe: scriptedProbe({ "https://tasks.example.org": { auth: "public" } }).probe, now: () => NOW });
    dialog.setAddress("https://tasks.example.org:443/");
    dialog.setName("  Work ");
    await dialog.test();
    await dialog.connect();
    expect(stored(REGISTRY_KEY)).toEqual([{ id: `ds_${NOW.toString(36)}`, label: "Work", url: "https://tasks.example.org", kind: "server" }]);
  });

  it.each([
    ["the same address again", "tasks.example.org", "duplicate", []],
    ["another spelling of it", "HTTPS://Tasks.Example.org:443//", "duplicate", []],
    ["an address nobody answers", "down.example.org", "unreachable", ["https://down.example.org"]],
    ["another service", "other.example.org", "notNimbra", ["https://other.example.org"]],
    ["an error page", "broken.example.org", "notNimbra", ["https://broken.example.org"]],
  ])("ends %s in %s", async (_name, typed, phase, asked) => {
    const { storage, stored } = sourcesStorage({ [REGISTRY_KEY]: [home] });
    const probe = scriptedProbe({ "https://tasks.example.org": { auth: "public" }, "https://other.example.org": { auth: "public", service: "other" }, "https://broken.example.org": 500 });
    const dialog = createServerDialog({ storage, probe: probe.probe, now: () => NOW });
    dialog.setAddress(typed);
    await dialog.test();
    expect(dialog.state().phase).toBe(phase);
    expect(probe.asked).toEqual(asked);
    expect(await dialog.connect()).toEqual({ ok: false });
    expect(stored(REGISTRY_KEY)).toEqual([home]);
  });

  it("drops the answer of a test the user typed over, and tests nothing that is not an address", async () => {
    const { storage } = sourcesStorage();
    let answer!: (outcome: { status: number; body: string }) => void;
    const asked: string[] = [];
    const dialog = createServerDialog({
      storage,
      probe: (url) => (asked.push(url), new Promise((done) => (answer = done))),
      now: () => NOW,
    });
    dialog.setAddress("first.example.org");
    const running = dialog.test();
    expect(dialog.state().phase).toBe("testing");
    dialog.setAddress("second.example");
    answer({ status: 200, body: '{"service":"nimbra-server","auth":"public"}' });
    await running;
    expect(dialog.state()).toMatchObject({ phase: "typed", resolved: null, address: "second.example" });
    dialog.setAddress("not an address");
    await dialog.test();
    expect(dialog.state().phase).toBe("invalid");
    expect(asked).toEqual(["https://first.example.org"]);
  });

  it("reports a refused write with its reason and keeps the dialog's state", async () => {
    const { storage, device } = sourcesStorage();
    const dialog = createServerDialog({ storage, probe: scriptedProbe({ "https://tasks.example.org": { auth: "public" } }).probe, now: () => NOW });
    dialog.setAddress("tasks.example.org");
    await dialog.test();
    device.state.refuse = "QuotaExceededError";
    expect(await dialog.connect()).toEqual({ ok: false });
    expect(dialog.state()).toMatchObject({ phase: "ok", saveError: { reason: "quota", label: "tasks.example.org" } });
  });
});

describe("editing a server", () => {
  const ports = () => {
    const calls: string[] = [];
    return {
      calls,
      edit: {
        openOrBound: (id: string) => (calls.push(`openOrBound ${id}`), true),
        stopTransport: async (id: string) => void calls.push(`stop ${id}`),
        forgetCredentials: async (id: string) => void calls.push(`forget ${id}`),
      },
    };
  };

  it("moving to another origin flags sign-in, stops the transport and forgets the credentials before saving", async () => {
    const { storage, stored } = sourcesStorage({ [REGISTRY_KEY]: [home] });
    const { calls, edit } = ports();
    const dialog = createServerDialog({ storage, probe: scriptedProbe({ "https://moved.example.org": { auth: "accounts" } }).probe, now: () => NOW, editing: home, edit });
    expect(dialog.state()).toMatchObject({ phase: "typed", name: "Home", address: home.url });
    dialog.setAddress("moved.example.org");
    await dialog.test();
    expect(dialog.originChanged()).toBe(true);
    const result = await dialog.connect();
    expect(result).toMatchObject({ ok: true, originChanged: true, entry: { id: "ds_home", label: "Home", url: "https://moved.example.org" } });
    expect(calls).toEqual(["openOrBound ds_home", "stop ds_home", "forget ds_home"]);
    expect(stored("nimbra.source.addressSignIn.ds_home")).toBe(true);
    expect(stored(REGISTRY_KEY)).toEqual([{ ...home, url: "https://moved.example.org" }]);
  });

  it("a new path on the same origin keeps the sign-in and the credentials; its own address is no duplicate", async () => {
    const { storage, stored } = sourcesStorage({ [REGISTRY_KEY]: [home] });
    const { calls, edit } = ports();
    const probe = scriptedProbe({ "https://tasks.example.org/nimbra": { auth: "accounts" }, "https://tasks.example.org": { auth: "accounts" } });
    const dialog = createServerDialog({ storage, probe: probe.probe, now: () => NOW, editing: home, edit });
    await dialog.test();
    expect(dialog.state().phase).toBe("ok");
    dialog.setAddress("https://tasks.example.org/nimbra/");
    await dialog.test();
    expect(await dialog.connect()).toMatchObject({ ok: true, originChanged: false });
    expect(calls).toEqual([]);
    expect(stored("nimbra.source.addressSignIn.ds_home")).toBeUndefined();
  });

  it("saving a server removed meanwhile is refused as unavailable", async () => {
    const { storage, stored } = sourcesStorage({ [REGISTRY_KEY]: [home] });
    const dialog = createServerDialog({ storage, probe: scriptedProbe({ "https://tasks.example.org": { auth: "public" } }).probe, now: () => NOW, editing: home });
    await dialog.test();
    storage.write(REGISTRY_KEY, []);
    expect(await dialog.connect()).toEqual({ ok: false });
    expect(dialog.state().saveError).toEqual({ reason: "unavailable", label: "Home" });
    expect(stored(REGISTRY_KEY)).toEqual([]);
  });
});
