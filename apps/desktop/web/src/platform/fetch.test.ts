import { describe, expect, it } from "vitest";
import type { PageBridge } from "./bridge";
import { cleartextAllowed, createPlatformFetch } from "./fetch";

describe("plain HTTP goes only to this machine and private networks", () => {
  it("by host", () => {
    const allowed = ["localhost", "app.localhost", "nas.local", "127.0.0.1", "10.1.2.3", "172.16.0.1", "172.31.255.255", "192.168.1.10", "169.254.0.9", "[::1]", "[fd00::1]", "[fe80::1]", "[::ffff:192.168.0.1]", "[::ffff:c0a8:1]"];
    const refused = ["example.com", "172.32.0.1", "192.169.0.1", "8.8.8.8", "[2001:db8::1]", "[::ffff:8.8.8.8]", "localhost.example.com", "300.1.1.1"];
    for (const host of allowed) expect(cleartextAllowed(host), host).toBe(true);
    for (const host of refused) expect(cleartextAllowed(host), host).toBe(false);
  });

  it("a refused address fails before any traffic", async () => {
    const sent: string[] = [];
    const bridge = { invoke: async (cmd: string) => void sent.push(cmd) } as unknown as PageBridge;
    const platformFetch = createPlatformFetch(bridge, () => undefined, async (request) => {
      sent.push(String(request));
      return new Response("");
    });
    await expect(platformFetch("http://example.com/api")).rejects.toMatchObject({ name: "CleartextNotAllowed", message: "cleartext_not_allowed" });
    expect(sent).toEqual([]);
  });

  it("a network failure is repeated once through the HTTP plug-in, without redirects", async () => {
    const calls: { cmd: string; args: Record<string, unknown> }[] = [];
    const log: string[] = [];
    const bridge = {
      invoke: async (cmd: string, args: Record<string, unknown>) => {
        calls.push({ cmd, args });
        return { status: 201, headers: { "x-a": "1" }, body: { bytes: [111, 107] } };
      },
    } as unknown as PageBridge;
    const platformFetch = createPlatformFetch(bridge, (l) => log.push(l), async () => {
      throw new TypeError("Failed to fetch");
    });
    const response = await platformFetch("https://sync.example.com/api", { method: "POST", body: "hi" });
    expect([response.status, await response.text()]).toEqual([201, "ok"]);
    expect(calls).toEqual([
      { cmd: "plugin:http|fetch", args: expect.objectContaining({ url: "https://sync.example.com/api", method: "POST", body: { bytes: [104, 105] }, followRedirects: false }) },
    ]);
    expect(log).toEqual(["[platform] HTTP transport fallback"]);
  });
});
