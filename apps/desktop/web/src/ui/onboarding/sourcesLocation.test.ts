import { describe, expect, it } from "vitest";
import { ACTIVE_SOURCE_KEY, readServers } from "../../sync/sources/registry";
import { createSourceSwitcher } from "../../sync/sources/switcher";
import { sourcesStorage } from "../../sync/sources/testing/storage";
import { createSourcesLocation, healthVersion } from "./sourcesLocation";

const SERVER = "https://tasks.example.org";

/** The setup's data location over a real switcher and registry; answers are health bodies by URL. */
function harness(answers: Record<string, object>, options: { signInGives?: boolean; online?: string | null } = {}) {
  const { storage, stored } = sourcesStorage();
  const tokens = new Set<string>();
  const events: string[] = [];
  const probe = async (url: string) => {
    events.push(`probe ${url}`);
    const body = answers[url];
    return body ? { status: 200, body: JSON.stringify(body) } : { error: "network" as const };
  };
  const switcher = createSourceSwitcher({
    storage,
    current: "local",
    pendingCount: async () => 0,
    syncNow: async () => ({ ok: false }),
    addressOf: (id) => (id === "online" ? (options.online ?? null) : (readServers(storage).find((s) => s.id === id)?.url ?? null)),
    probe,
    hasTokens: async (id) => tokens.has(id),
    signIn: async (id) => {
      events.push(`sign-in ${id}`);
      if (options.signInGives) tokens.add(id);
    },
    drafts: () => [],
    announceReload: () => events.push("app:reload"),
    relaunch: () => events.push("relaunch"),
  });
  const flow = createSourcesLocation({ storage, probe, now: () => 1_700_000_000_000, switcher, signInRequest: () => null, signInDialog: () => null }, options.online ?? null);
  return { flow, storage, stored, events };
}

const publicServer = { service: "nimbra-server", auth: "public", version: "2.4.0" };

describe("setup's data location over the data sources", () => {
  it.each([
    ["a server that answers, with its version", { [SERVER]: publicServer }, { ok: true, version: "2.4.0" }],
    ["a server that names no version", { [SERVER]: { service: "nimbra-server", auth: "public" } }, { ok: true, version: "" }],
    ["a place that is not a server", { [SERVER]: { service: "web" } }, { ok: false, key: "onb.data.checkFailed" }],
    ["an address nothing answers", {}, { ok: false, key: "onb.data.checkFailed" }],
  ])("checks %s", async (_name, answers, expected) => {
    const { flow, storage } = harness(answers);
    expect(await flow.check(SERVER)).toEqual(expected);
    // Checking saves nothing.
    expect(readServers(storage)).toEqual([]);
  });

  it("saves the server once, even when setup tries again, and switches to it with a reload", async () => {
    const { flow, storage, stored, events } = harness({ [SERVER]: publicServer });
    const first = await flow.prepare({ kind: "server", address: SERVER });
    const again = await flow.prepare({ kind: "server", address: `${SERVER}/` });
    expect(again?.sourceId).toBe(first?.sourceId);
    expect(readServers(storage).map((s) => s.url)).toEqual([SERVER]);
    await again!.commit();
    expect(stored(ACTIVE_SOURCE_KEY)).toBe(first!.sourceId);
    expect(events.slice(-2)).toEqual(["app:reload", "relaunch"]);
  });

  it.each([
    ["signing in", true, "relaunch"],
    ["a sign-in that is dismissed", false, "sign-in"],
  ])("switches to a server that asks for accounts after %s", async (_name, gives, last) => {
    const { flow, stored, events } = harness({ [SERVER]: { service: "nimbra-server", auth: "accounts" } }, { signInGives: gives });
    const prepared = await flow.prepare({ kind: "server", address: SERVER });
    const commit = prepared!.commit();
    if (gives) await commit;
    else await expect(commit).rejects.toThrow();
    expect(events.at(-1)).toContain(last);
    expect(stored(ACTIVE_SOURCE_KEY) !== undefined).toBe(gives);
  });

  it("refuses a server that went away before the switch, keeping this device", async () => {
    const answers: Record<string, object> = { [SERVER]: publicServer };
    const { flow, stored } = harness(answers);
    const prepared = await flow.prepare({ kind: "server", address: SERVER });
    delete answers[SERVER];
    await expect(prepared!.commit()).rejects.toThrow();
    expect(stored(ACTIVE_SOURCE_KEY)).toBeUndefined();
  });

  it("offers the online service only where the build names one, and stays on this device without a switch", async () => {
    expect(harness({}).flow.offers).toEqual({ online: false, server: true });
    const online = harness({}, { online: "https://online.example.org" });
    expect(online.flow.offers.online).toBe(true);
    expect((await online.flow.prepare({ kind: "online" }))?.sourceId).toBe("online");
    expect(await online.flow.prepare({ kind: "device" })).toBeNull();
  });

  it.each([
    ['{"version":"2.4.0-rc.1"}', "2.4.0-rc.1"],
    ['{"version":"<b>2</b>"}', ""],
    [JSON.stringify({ version: "9".repeat(41) }), ""],
    ['{"version":7}', ""],
    ["not json", ""],
  ])("shows the version of %s as %j", (body, shown) => {
    expect(healthVersion(body)).toBe(shown);
  });
});
