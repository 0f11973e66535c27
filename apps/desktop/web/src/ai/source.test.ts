// The assistant's port over the open source: where it asks, with which credential, when sync says offline, and
// the refresh that many 401s share.
import { describe, expect, it } from "vitest";
import { createMemorySecrets, createSecretsStore } from "../account/secrets";
import { TokenStore } from "../account/tokens";
import type { DataSource } from "../boot/activeSource";
import { createDeviceStorage } from "../platform/storage";
import { memoryDevice } from "../platform/testing/storage";
import { createSyncPort } from "./source";


function world(source: DataSource, options: { online?: string; refreshAnswer?: () => Response } = {}) {
  const device = memoryDevice(options.online ? { "nimbra.pref.onlineServiceUrl": JSON.stringify(options.online) } : {});
  const storage = createDeviceStorage(() => device.backend);
  const timers: unknown[] = [];
  const clock = {
    now: () => 1_000_000,
    setTimeout: (fn: () => void) => (timers.push(fn), timers.length),
    clearTimeout: (id: never) => void (timers[(id as number) - 1] = null),
  };
  const tokens = new TokenStore(createSecretsStore(createMemorySecrets("available"), () => undefined), clock.now);
  const calls: { url: string; body: string }[] = [];
  let state = "synced";
  const lines: string[] = [];
  const port = createSyncPort({
    source,
    storage,
    tokens,
    syncState: () => state,
    fetch: async (url, init) => {
      calls.push({ url, body: String(init?.body) });
      await new Promise((done) => setTimeout(done, 5));
      return options.refreshAnswer?.() ?? new Response(JSON.stringify({ access_token: "access-2", refresh_token: "refresh-2", expires_in: 900 }), { status: 200 });
    },
    clock,
    log: (line) => lines.push(line),
  });
  return { port, tokens, calls, lines, pendingTimers: () => timers.filter(Boolean).length, setState: (s: string) => void (state = s) };
}

const server: DataSource = { id: "srv_1", kind: "server", name: "Home server", url: "http://127.0.0.1:9/" };

describe("the assistant's source port", () => {
  it.each([
    ["a self-hosted server: its own address and label", server, "http://x.test", { kind: "server", label: "Home server", address: "http://127.0.0.1:9" }],
    ["the online service: the online address, no label", { id: "online", kind: "online" } as DataSource, "http://x.test/", { kind: "online", label: null, address: "http://x.test" }],
    ["This device: the online service's address", { id: "local", kind: "device" } as DataSource, "http://x.test", { kind: "device", label: null, address: "http://x.test" }],
    ["This device without an online address", { id: "local", kind: "device" } as DataSource, undefined, { kind: "device", label: null, address: null }],
  ])("%s", (_name, source, online, expected) => {
    expect(world(source, online ? { online } : {}).port.source()).toEqual(expected);
  });

  it("reads the access token, else the source's API key, at every request; This device uses the online sign-in", async () => {
    const w = world(server);
    expect(await w.port.credential()).toBeNull();
    await w.tokens.setApiKey("srv_1", "key-1");
    expect(await w.port.credential()).toBe("key-1");
    await w.tokens.save("srv_1", { access_token: "access-1", refresh_token: "refresh-1", expires_in: 900 });
    expect(await w.port.credential()).toBe("access-1");

    const local = world({ id: "local", kind: "device" }, { online: "http://x.test" });
    expect(await local.port.hasOnlineTokens()).toBe(false);
    await local.tokens.save("online", { access_token: "online-access", refresh_token: "r", expires_in: 900 });
    expect(await local.port.hasOnlineTokens()).toBe(true);
    expect(await local.port.credential()).toBe("online-access");
  });

  it("is offline exactly while sync reports offline", () => {
    const w = world(server);
    const seen = ["synced", "offline", "error", "offline", "syncing"].map((s) => (w.setState(s), w.port.offline()));
    expect(seen).toEqual([false, true, false, true, false]);
  });

  it("shares one refresh among the 401s that arrive while it runs, stores the new token and leaves no timer behind", async () => {
    const w = world(server);
    await w.tokens.save("srv_1", { access_token: "access-1", refresh_token: "refresh-1", expires_in: 900 });
    expect(await Promise.all([w.port.refresh(), w.port.refresh(), w.port.refresh()])).toEqual(["refreshed", "refreshed", "refreshed"]);
    expect(w.calls).toEqual([{ url: "http://127.0.0.1:9/api/auth/refresh", body: JSON.stringify({ refresh_token: "refresh-1" }) }]);
    expect(await w.port.credential()).toBe("access-2");
    expect(w.pendingTimers()).toBe(0);
  });

  it("does not refresh an API key, and a refused refresh clears the sign-in without showing its token", async () => {
    const keyOnly = world(server);
    await keyOnly.tokens.setApiKey("srv_1", "key-1");
    expect(await keyOnly.port.refresh()).not.toBe("refreshed");
    expect(keyOnly.calls).toEqual([]);

    const refused = world(server, { refreshAnswer: () => new Response(JSON.stringify({ error: "invalid" }), { status: 401 }) });
    await refused.tokens.save("srv_1", { access_token: "access-1", refresh_token: "refresh-1", expires_in: 900 });
    expect(await refused.port.refresh()).toBe("invalid");
    expect(await refused.port.credential()).toBeNull();
    expect(refused.lines.join("\n")).not.toMatch(/access-1|refresh-1/);
    expect(refused.pendingTimers()).toBe(0);
  });
});
