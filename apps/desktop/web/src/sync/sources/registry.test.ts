import { describe, expect, it } from "vitest";
import { newServerId, readServers, renameServer, REGISTRY_KEY, saveServer, serverLabel, syncAddress } from "./registry";
import { sourcesStorage as storageOf } from "./testing/storage";

const stored = (device: ReturnType<typeof storageOf>["device"]) => JSON.parse(device.map.get(REGISTRY_KEY) ?? "null") as unknown;

describe("the server registry", () => {
  const home = { id: "ds_a1", label: "Home", url: "https://tasks.example", kind: "server" };
  const broken = [{ id: "", url: "https://x.example" }, { id: "ds_b", url: "ftp://x" }, { id: "ds_c", url: "https:///path" }, 7, null];

  it("reads valid entries in order and skips the rest", () => {
    const { storage } = storageOf({ [REGISTRY_KEY]: [broken[0], home, ...broken.slice(1), { id: "ds_d", url: "HTTP://nas.local:8787" }] });
    expect(readServers(storage)).toEqual([home, { id: "ds_d", label: "", url: "HTTP://nas.local:8787", kind: "server" }]);
    expect(readServers(storageOf({ [REGISTRY_KEY]: { not: "a list" } }).storage)).toEqual([]);
  });

  it("appends a new server, replaces one by id, and keeps entries it cannot read", () => {
    const { storage, device } = storageOf({ [REGISTRY_KEY]: [broken[1], home] });
    expect(saveServer(storage, { id: "ds_n", label: "", url: "http://nas.local:8787", kind: "server" })).toEqual({ ok: true });
    expect(saveServer(storage, { ...home, url: "https://moved.example" } as never)).toEqual({ ok: true });
    expect(stored(device)).toEqual([broken[1], { ...home, url: "https://moved.example" }, { id: "ds_n", label: "", url: "http://nas.local:8787", kind: "server" }]);
  });

  it("renames with the trimmed label and ignores an empty name or an unknown id", () => {
    const { storage, device } = storageOf({ [REGISTRY_KEY]: [home] });
    expect(renameServer(storage, "ds_a1", "   ")).toBeNull();
    expect(renameServer(storage, "ds_none", "X")).toBeNull();
    expect(renameServer(storage, "ds_a1", "  Office  ")).toEqual({ ok: true });
    expect(stored(device)).toEqual([{ ...home, label: "Office" }]);
  });

  it("reports a refused write with its reason", () => {
    const { storage, device } = storageOf({});
    device.state.refuse = "QuotaExceededError";
    expect(saveServer(storage, home as never)).toMatchObject({ ok: false, reason: "quota" });
  });

  it("makes new ids from the time, counting up past taken ones", () => {
    expect(newServerId(1_700_000_000_000, new Set())).toBe(`ds_${(1_700_000_000_000).toString(36)}`);
    expect(newServerId(35, new Set(["ds_z", "ds_10"]))).toBe("ds_11");
    expect(newServerId(-5.5, new Set())).toBe("ds_0");
  });

  it.each([
    [{ label: "  Office ", url: "https://x.example" }, "Office"],
    [{ label: " ", url: "https://tasks.example.org/" }, "tasks.example.org"],
    [{ label: "", url: "http://nas.local:8787/sub//" }, "nas.local:8787/sub"],
  ])("labels %j as %s", (entry, label) => {
    expect(serverLabel(entry)).toBe(label);
  });
});

describe("the address the open store syncs with", () => {
  const servers = [
    { id: "ds_a", label: "", url: "http://nas.local:8787", kind: "server" },
    { id: "ds_b", label: "", url: "https://b.example", kind: "server" },
  ];
  it.each([
    ["a server", {}, "ds_b", "https://b.example"],
    ["this device, unbound", {}, "local", null],
    ["this device, bound", { "nimbra.pref.localSyncTargetId": "ds_a" }, "local", "http://nas.local:8787"],
    ["this device, bound to a removed server", { "nimbra.pref.localSyncTargetId": "ds_gone" }, "local", null],
    ["the online service", {}, "online", "https://online.example"],
  ])("%s", (_name, seed, open, address) => {
    const { storage } = storageOf({ [REGISTRY_KEY]: servers, ...seed });
    expect(syncAddress(storage, open, "https://online.example")).toBe(address);
  });
});
