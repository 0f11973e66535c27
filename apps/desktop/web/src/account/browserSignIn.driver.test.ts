// Browser sign-in through the host's loopback flow (the driver) against the fixture server, with a stand-in
// browser that follows the authorize redirect: the tokens are saved, and a write that lands after the attempt was
// cancelled is released.
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startDriver, type Driver } from "../store/testing/driverHarness";
import { startFixtureServer, type FixtureServer } from "../sync/testing/fixtureServer";
import { BrowserSignIn, type BrowserAuth } from "./browserSignIn";
import { requestJson } from "./http";
import { createMemorySecrets, createSecretsStore } from "./secrets";
import { TokenStore, type TokenAnswer, type TokenRecord, type WriteAttempt } from "./tokens";

let fixture: FixtureServer;
let driver: Driver;
let folder: string;

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), "nimbra-browser-"));
  const opener = join(folder, "browser");
  // Follows the authorize redirect to the loopback listener and on to the result page, as a browser would.
  writeFileSync(opener, '#!/bin/sh\nexec curl -s -L -o /dev/null --max-time 30 "$1"\n');
  chmodSync(opener, 0o755);
  [fixture, driver] = await Promise.all([startFixtureServer(["--auth", "accounts"]), startDriver({ env: { NIMBRA_OPENER: opener } })]);
  await requestJson(fetch, `${fixture.url}/__fixture/users`, "POST", { email: "browser@example.org", password: "correct horse 1" });
}, 30_000);

afterAll(async () => {
  await Promise.all([fixture?.stop(), driver?.stop()]);
  rmSync(folder, { recursive: true, force: true });
});

const hostAuth = (): BrowserAuth => ({
  async signIn(request) {
    const { onLink: _link, onLaunchFailed: _failed, ...req } = request;
    try {
      return (await driver.bridge().invoke("oauth_flow", { req })) as Record<string, unknown>;
    } catch (error) {
      throw { reason: (error as { code?: unknown })?.code ?? "failed" };
    }
  },
  cancel: async () => void (await driver.bridge().invoke("oauth_cancel", {})),
});

describe("BrowserSignIn through the host", () => {
  it("saves the tokens of a sign-in in the browser", async () => {
    const tokens = new TokenStore(createSecretsStore(createMemorySecrets("available"), () => undefined));
    const browser = new BrowserSignIn({ auth: hostAuth(), tokens, now: Date.now, reportGeneric: () => undefined });
    expect(await browser.start({ sourceId: "ds_b", origin: fixture.url, lang: "en", theme: "light" })).toEqual({ type: "ok" });
    const saved = (await tokens.load("ds_b"))!;
    const me = await requestJson(fetch, `${fixture.url}/api/auth/me`, "GET", undefined, { bearer: saved.accessToken });
    expect((me.body as { user: { email: string } }).user.email).toBe("browser@example.org");
    const authorize = (await fixture.requests()).find((r) => r.path === "/authorize")!;
    expect(Object.keys(authorize.query)).toEqual([
      "response_type", "client_id", "scope", "state", "code_challenge", "code_challenge_method", "ui_locales", "theme", "redirect_uri",
    ]);
    expect(authorize.query).toMatchObject({ client_id: "nimbra-desktop", scope: "openid profile email nimbra.sync offline_access", code_challenge_method: "S256" });
    expect(authorize.query.code_challenge).toMatch(/^[A-Za-z0-9_-]{43}$/);
  }, 60_000);

  it("releases the tokens of an attempt cancelled after they were written", async () => {
    const reports: string[] = [];
    let browser!: BrowserSignIn;
    // The attempt is cancelled (the dialog closed) right after its write went through.
    class CancelAfterWrite extends TokenStore {
      override async save(id: string, answer: TokenAnswer, attempt?: WriteAttempt): Promise<TokenRecord> {
        const record = await super.save(id, answer, attempt);
        if (attempt) browser.cancel();
        return record;
      }
    }
    const tokens = new CancelAfterWrite(createSecretsStore(createMemorySecrets("available"), () => undefined));
    browser = new BrowserSignIn({ auth: hostAuth(), tokens, now: Date.now, reportGeneric: () => reports.push("generic") });
    expect(await browser.start({ sourceId: "ds_b", origin: fixture.url, lang: "ar", theme: "dark" })).toEqual({ type: "stale", release: "cleared" });
    expect(await tokens.load("ds_b")).toBeNull();
    expect(reports).toEqual([]);
  }, 60_000);
});
