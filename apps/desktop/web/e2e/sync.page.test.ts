// The sync transport in a real page against the fixture server on another origin: the preflight admits the
// bearer token, and a request that hangs is cut off.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startFixtureServer, type FixtureServer } from "../src/sync/testing/fixtureServer";
import { openHarness, startSession, type PageSession } from "./browser";

let session: PageSession;
let page: Page;
let fixture: FixtureServer;

beforeAll(async () => {
  fixture = await startFixtureServer();
  session = await startSession();
  page = await openHarness(session);
});
afterAll(async () => {
  await session?.close();
  await fixture?.stop();
});

/** Runs count(0) through a transport made in the page; answers its result or the error's name and message. */
function countInPage(timeoutMs: number): Promise<unknown> {
  return page.evaluate(
    async ({ base, timeoutMs }) => {
      const t = new window.__harness.SyncTransport({
        base,
        fetch: (input, init) => fetch(input, init),
        auth: { token: () => "tok-page", refresh: async () => "refreshed" },
        timeoutMs,
      });
      try {
        return { ok: await t.count(0) };
      } catch (e) {
        return { name: (e as Error).name, message: (e as Error).message };
      }
    },
    { base: fixture.url, timeoutMs },
  );
}

describe("the transport in a page", () => {
  it("passes the preflight with Authorization and sends the bearer token", async () => {
    expect(await countInPage(10_000)).toEqual({ ok: { changes: 0, tasks: 0 } });
    const requests = await fixture.requests();
    const preflight = requests.find((r) => r.method === "OPTIONS" && r.path === "/api/sync/count") as { asked?: string } | undefined;
    expect(preflight?.asked).toMatch(/authorization/i);
    expect(requests.find((r) => r.method === "GET" && r.path === "/api/sync/count")?.bearer).toBe(true);
  });

  it.each([
    ["hang", "sync network error (timeout)"],
    ["no_cors", "sync network error (fetch)"],
  ])("%s ends as a network error", async (fault, message) => {
    await fixture.fault(fault, { path: "/api/sync/count" });
    expect(await countInPage(1_000)).toEqual({ name: "NetworkError", message });
  });
});
