import { describe, expect, it } from "vitest";
import { probeServer, probeVerdict } from "./probe";

const health = (body: unknown, status = 200) => ({ status, body: typeof body === "string" ? body : JSON.stringify(body) });

describe("the probe's verdict", () => {
  it.each([
    [{ error: "network" as const }, "unreachable"],
    [health({ service: "nimbra-server", auth: "accounts" }), "nimbra-accounts"],
    [health({ service: "nimbra-server", auth: "public" }), "nimbra-public"],
    [health({ service: "nimbra-server", auth: "none" }), "nimbra-public"],
    [health({ service: "nimbra-server", auth: "api-key", version: "2" }), "nimbra-public"],
    [health({ service: "nimbra-server", auth: "oauth" }), "not-nimbra"],
    [health({ service: "nimbra-server", auth: 1 }), "not-nimbra"],
    [health({ service: "nimbra-server" }), "not-nimbra"],
    [health({ service: "other-server", auth: "accounts" }), "not-nimbra"],
    [health({ service: "nimbra-server", auth: "accounts" }, 503), "not-nimbra"],
    [health({ service: "nimbra-server", auth: "accounts" }, 302), "not-nimbra"],
    [health("[1,2]"), "not-nimbra"],
    [health("null"), "not-nimbra"],
    [health("<html>ok</html>"), "not-nimbra"],
  ])("%j is %s", (outcome, verdict) => {
    expect(probeVerdict(outcome)).toBe(verdict);
  });
});

describe("probing an address", () => {
  it("asks /health once, uncached, without credentials or redirects, and reads a failure as the network's", async () => {
    const calls: { url: string; init: RequestInit | undefined }[] = [];
    const answer = await probeServer(async (url, init) => {
      calls.push({ url: String(url), init });
      return new Response('{"service":"nimbra-server","auth":"public"}', { status: 200 });
    }, "https://tasks.example.org/");
    expect(answer).toEqual({ status: 200, body: '{"service":"nimbra-server","auth":"public"}' });
    expect(calls).toHaveLength(1);
    expect(calls[0]!.url).toBe("https://tasks.example.org/health");
    expect(calls[0]!.init).toMatchObject({ method: "GET", cache: "no-store", credentials: "omit", redirect: "manual" });

    const refused = await probeServer(async () => {
      throw new TypeError("Failed to fetch");
    }, "http://127.0.0.1:1");
    expect(refused).toEqual({ error: "network" });
    // A redirect reaches the page as an opaque answer: not a server's.
    const redirected = await probeServer(async () => Response.redirect("https://elsewhere.example/health", 302), "https://tasks.example.org");
    expect(probeVerdict(redirected)).toBe("not-nimbra");
  });
});
