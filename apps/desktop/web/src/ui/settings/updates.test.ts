import { describe, expect, it } from "vitest";
import { checkForUpdates, compareVersions } from "./updates";

describe("compareVersions", () => {
  it.each([
    ["2.0.0", "1.9.9", 1],
    ["1.10.0", "1.9.0", 1],
    ["2.0.0", "2.0.0", 0],
    ["2.0.0", "2.0.0-rc.1", 1],
    ["2.0.0-alpha", "2.0.0-alpha.1", -1],
    ["2.0.0-alpha.1", "2.0.0-alpha.beta", -1],
    ["2.0.0-beta.2", "2.0.0-beta.11", -1],
    ["2.0.0-beta", "2.0.0-alpha", 1],
    ["2.0.0+build.5", "2.0.0", 0],
  ])("%s against %s is %i", (a, b, expected) => {
    expect(compareVersions(a, b)).toBe(expected);
    expect(compareVersions(b, a)).toBe(-expected || 0);
  });
});

describe("checkForUpdates", () => {
  const answering = (body: unknown, status = 200) => {
    const seen: { url: string; init: RequestInit }[] = [];
    const fetch = async (url: string, init: RequestInit) => {
      seen.push({ url, init });
      return new Response(typeof body === "string" ? body : JSON.stringify(body), { status });
    };
    return { fetch, seen };
  };
  const endpoint = "https://updates.example.test/manifest.json";

  it("answers available with the manifest's https address, fetched without cache or credentials", async () => {
    const { fetch, seen } = answering({ version: "2.1.0", url: "https://example.test/get", releaseNotes: [] });
    expect(await checkForUpdates({ endpoint, current: "2.0.0", fetch })).toEqual({ state: "available", version: "2.1.0", url: "https://example.test/get" });
    expect(seen[0]!.init).toMatchObject({ cache: "no-store", credentials: "omit" });
  });

  it.each([
    ["the same version", { version: "2.0.0", url: "https://example.test/get" }, 200, "upToDate"],
    ["an older version", { version: "1.9.0", url: "https://example.test/get" }, 200, "upToDate"],
    ["a plain-http download address", { version: "9.0.0", url: "http://example.test/get" }, 200, "failed"],
    ["a manifest without a version", { url: "https://example.test/get" }, 200, "failed"],
    ["an unreadable version", { version: "nine", url: "https://example.test/get" }, 200, "failed"],
    ["a server error", { version: "9.0.0", url: "https://example.test/get" }, 500, "failed"],
    ["text that is not JSON", "<html>", 200, "failed"],
  ])("%s: %s", async (_name, body, status, state) => {
    expect((await checkForUpdates({ endpoint, current: "2.0.0", fetch: answering(body, status).fetch })).state).toBe(state);
  });

  it("refuses an endpoint that is not https or missing without fetching", async () => {
    for (const bad of ["http://updates.example.test/m.json", null, "not a url"]) {
      const { fetch, seen } = answering({ version: "9.0.0", url: "https://example.test/get" });
      expect(await checkForUpdates({ endpoint: bad, current: "2.0.0", fetch })).toEqual({ state: "failed" });
      expect(seen).toEqual([]);
    }
  });
});
