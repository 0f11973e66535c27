// The probe and the add-server dialog against the fixture server: what its /health says with and without
// accounts, a redirect that is not followed, and an address typed as a user would ("127.0.0.1:PORT").
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { startFixtureServer, type FixtureServer } from "../testing/fixtureServer";
import { probeServer, probeVerdict } from "./probe";
import { REGISTRY_KEY } from "./registry";
import { createServerDialog } from "./serverDialog";
import { sourcesStorage } from "./testing/storage";

vi.setConfig({ testTimeout: 30_000 });

let open: FixtureServer;
let accounts: FixtureServer;
beforeAll(async () => {
  [open, accounts] = await Promise.all([startFixtureServer(), startFixtureServer(["--auth", "accounts"])]);
});
afterAll(async () => {
  await Promise.all([open?.stop(), accounts?.stop()]);
});

const verdictOf = async (url: string) => probeVerdict(await probeServer((input, init) => fetch(input, init), url));

describe("probing the fixture server", () => {
  it("reads an open server as public and one with accounts as asking for sign-in", async () => {
    expect(await verdictOf(open.url)).toBe("nimbra-public");
    expect(await verdictOf(`${accounts.url}/`)).toBe("nimbra-accounts");
  });

  it.each([
    ["redirect", "not-nimbra"],
    ["not_json", "not-nimbra"],
    ["bad_shape", "not-nimbra"],
    ["drop", "unreachable"],
  ])("with the %s fault on /health: %s, asked once and never followed", async (fault, verdict) => {
    const before = (await open.requests()).filter((r) => r.path === "/health").length;
    await open.fault(fault, { path: "/health", times: 1 });
    expect(await verdictOf(open.url)).toBe(verdict);
    const asked = (await open.requests()).filter((r) => r.path === "/health").length - before;
    expect(asked).toBe(1);
  });

  it("reads a stopped server as unreachable", async () => {
    const gone = await startFixtureServer();
    await gone.stop();
    expect(await verdictOf(gone.url)).toBe("unreachable");
  });
});

describe("adding the fixture as a user types it", () => {
  it("tries https first, falls back to the http the fixture speaks, and saves that address", async () => {
    const port = new URL(accounts.url).port;
    const { storage, stored } = sourcesStorage();
    const asked: string[] = [];
    const dialog = createServerDialog({
      storage,
      probe: (url, signal) => (asked.push(url), probeServer((input, init) => fetch(input, init), url, signal)),
      now: () => Date.now(),
    });
    dialog.setAddress(`127.0.0.1:${port}`);
    await dialog.test();
    expect(asked).toEqual([`https://127.0.0.1:${port}`, `http://127.0.0.1:${port}`]);
    expect(dialog.state()).toMatchObject({ phase: "ok", accounts: true, resolved: `http://127.0.0.1:${port}` });
    const result = await dialog.connect();
    expect(result.ok).toBe(true);
    expect(stored(REGISTRY_KEY)).toEqual([expect.objectContaining({ label: `127.0.0.1:${port}`, url: `http://127.0.0.1:${port}`, kind: "server" })]);
  });
});
