// The account client and sign-out against the fixture server: one refresh on 401, older 401s left alone, the
// account state kept consistent, and what a sign-out leaves behind.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { totpCode } from "../../../../../tools/fixture-server/lib/totp.mjs";
import { memoryDevice } from "../platform/testing/storage";
import { createDeviceStorage } from "../platform/storage";
import { startFixtureServer, type FixtureServer } from "../sync/testing/fixtureServer";
import { AccountApi, AccountError } from "./accountApi";
import { AccountStore } from "./accountStore";
import { requestJson } from "./http";
import { createMemorySecrets, createSecretsStore } from "./secrets";
import { refreshExchange, SignInCalls } from "./signInCalls";
import { SIGNED_OUT_TOAST, signOut, takeSignOutToast } from "./signOut";
import { TokenStore } from "./tokens";

vi.setConfig({ testTimeout: 30_000 });

let fixture: FixtureServer;
const PASSWORD = "correct horse 1";
const clock = { now: () => Date.now(), setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms), clearTimeout: (h: never) => clearTimeout(h) };

beforeAll(async () => {
  fixture = await startFixtureServer(["--auth", "accounts"]);
});
afterAll(async () => {
  await fixture?.stop();
});

async function signedIn(email: string) {
  await requestJson(fetch, `${fixture.url}/__fixture/users`, "POST", { email, password: PASSWORD });
  const backend = createMemorySecrets("available");
  const tokens = new TokenStore(createSecretsStore(backend, () => undefined));
  const calls = new SignInCalls({ fetch, origin: fixture.url, sourceId: "ds_a", tokens, locale: () => "en" });
  expect((await calls.login(email, PASSWORD)).ok).toBe(true);
  const invalid: string[] = [];
  const api = new AccountApi({ fetch, origin: fixture.url, sourceId: "ds_a", tokens, clock, exchange: refreshExchange(fetch, fixture.url), onInvalid: (id) => invalid.push(id) });
  const ended: number[] = [];
  const store = new AccountStore({ api, tokens, sourceId: "ds_a", keyringState: async () => "available", onSessionEnded: () => ended.push(1) });
  return { backend, tokens, api, store, invalid, ended };
}

const requestsTo = async (path: string) => (await fixture.requests()).filter((r) => r.path === path).length;

describe("AccountApi and AccountStore", () => {
  it("refreshes an expired access token once and repeats the request", async () => {
    const life = (seconds: number) => requestJson(fetch, `${fixture.url}/__fixture/token-life`, "POST", { seconds });
    await life(1);
    const a = await signedIn("short@example.org").finally(() => life(900));
    await new Promise((done) => setTimeout(done, 1100));
    const before = await requestsTo("/api/auth/refresh");
    await a.store.loadIdentity();
    expect(a.store.state).toMatchObject({ identity: "ready", profile: { email: "short@example.org" }, tokenUser: { username: "short" } });
    expect((await requestsTo("/api/auth/refresh")) - before).toBe(1);
    expect(a.ended).toEqual([]);
  });

  it("ends the session once when the refresh token was revoked elsewhere", async () => {
    const a = await signedIn("older@example.org");
    await a.store.loadIdentity();
    const record = (await a.tokens.load("ds_a"))!;
    // The refresh token is revoked elsewhere: the access token still works until the session is gone.
    await requestJson(fetch, `${fixture.url}/api/auth/logout`, "POST", { refresh_token: record.refreshToken });
    const before = await requestsTo("/api/auth/refresh");
    await a.store.loadSessions();
    await a.store.loadPasskeys();
    expect(a.store.state.sessions.status).toBe("error");
    expect((await requestsTo("/api/auth/refresh")) - before).toBe(1); // no tokens are left to refresh the second
    expect(a.invalid).toEqual(["ds_a"]);
    expect(a.ended).toEqual([1]);
    expect(await a.tokens.load("ds_a")).toBeNull();
  });

  it("keeps the lists and the profile consistent through two-step, sessions and password changes", async () => {
    const a = await signedIn("lists@example.org");
    await signedIn("lists@example.org").catch(() => undefined); // a second session of the same user
    await a.store.loadIdentity();
    await a.store.loadSessions();
    const sessions = a.store.state.sessions;
    expect(sessions.status === "ready" && sessions.items.length).toBe(2);
    expect(sessions.status === "ready" && sessions.items[0]!.current).toBe(true);
    const { secret, uri } = await a.store.enrollTotp();
    expect(uri).toContain(secret);
    await expect(a.store.activateTotp("000000")).rejects.toMatchObject({ failure: "http", status: 400, code: "invalid_code" });
    const codes = await a.store.activateTotp(totpCode(secret, Math.floor(Date.now() / 30_000)));
    expect(codes).toHaveLength(10);
    expect(a.store.state.profile).toMatchObject({ mfaEnabled: true, recoveryCodesLeft: 10 });
    await a.store.changePassword(PASSWORD, "another password");
    const after = a.store.state.sessions;
    expect(after.status === "ready" && after.items.map((s) => s.current)).toEqual([true]);
    await a.store.disableTotp(codes[0]!);
    expect(a.store.state.profile).toMatchObject({ mfaEnabled: false, recoveryCodesLeft: 0 });
    await expect(a.store.changePassword("wrong", "x".repeat(9))).rejects.toBeInstanceOf(AccountError);
  });
});

describe("signOut", () => {
  it.each(["keep", "remove"] as const)("with %s: clears the credentials, revokes the refresh token and reopens This device", async (choice) => {
    const a = await signedIn(`out-${choice}@example.org`);
    await a.tokens.setApiKey("ds_a", "key-1");
    const refresh = (await a.tokens.load("ds_a"))!.refreshToken;
    const device = memoryDevice();
    const storage = createDeviceStorage(() => device.backend);
    const done: string[] = [];
    await signOut({
      sourceId: "ds_a",
      origin: fixture.url,
      choice,
      toast: SIGNED_OUT_TOAST,
      tokens: a.tokens,
      replica: { keepCopy: async () => void done.push("keep"), removeCopy: async () => void done.push("remove") },
      fetch,
      storage,
      log: (line) => done.push(line),
      reload: () => done.push("reload"),
    });
    expect(done).toEqual([choice, "reload"]);
    expect(await a.tokens.load("ds_a")).toBeNull();
    expect([...a.backend.values.keys()]).toEqual(choice === "keep" ? ["source.ds_a.apiKey"] : []);
    const logouts = (await requestJson(fetch, `${fixture.url}/__fixture/logouts`, "GET", undefined)).body as string[];
    expect(logouts).toContain(refresh);
    expect((await requestJson(fetch, `${fixture.url}/api/auth/refresh`, "POST", { refresh_token: refresh })).status).toBe(401);
    expect(storage.read("nimbra.pref.activeSourceId", (await import("valibot")).string(), "")).toBe("local");
    expect(takeSignOutToast(storage)).toBe("signedOut");
    expect(takeSignOutToast(storage)).toBeNull();
  });

  it("does not wait on a source that does not answer for more than the revoke wait", async () => {
    const a = await signedIn("hang@example.org");
    await fixture.fault("accept_then_hang", { path: "/api/auth/logout" });
    const waits: number[] = [];
    let reloaded = false;
    await signOut({
      sourceId: "ds_a",
      origin: fixture.url,
      choice: "keep",
      toast: SIGNED_OUT_TOAST,
      tokens: a.tokens,
      replica: { keepCopy: async () => undefined, removeCopy: async () => undefined },
      fetch,
      storage: createDeviceStorage(() => memoryDevice().backend),
      log: () => undefined,
      reload: () => (reloaded = true),
      wait: async (ms) => void waits.push(ms),
    });
    expect(waits).toEqual([3000]);
    expect(reloaded).toBe(true);
  });
});
