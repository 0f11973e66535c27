// Every way of signing in, against the fixture server's accounts, through the dialog's controller: the state the
// dialog ends in, the tokens saved, and that refusals keep the form and send nothing they should not.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { totpCode } from "../../../../../tools/fixture-server/lib/totp.mjs";
import { startFixtureServer, type FixtureServer } from "../sync/testing/fixtureServer";
import { requestJson } from "./http";
import { createMemorySecrets, createSecretsStore } from "./secrets";
import { SignInCalls } from "./signInCalls";
import { SignInController } from "./signInController";
import { initialSnapshot, SignInMachine, type SignInEvent, type SignInSnapshot, type SignInStep } from "./signInMachine";
import { TokenStore } from "./tokens";

vi.setConfig({ testTimeout: 30_000 });

let fixture: FixtureServer;
let totpSecret = "";
const PASSWORD = "correct horse 1";
const plain = { email: "plain@example.org", password: PASSWORD };
const twoStep = { email: "two@example.org", password: PASSWORD };
let recoveryCodes: string[] = [];

const post = (path: string, body: unknown, bearer?: string) => requestJson(fetch, fixture.url + path, "POST", body, { bearer });

beforeAll(async () => {
  fixture = await startFixtureServer(["--auth", "accounts"]);
  for (const user of [plain, twoStep]) expect((await post("/__fixture/users", user)).status).toBe(201);
  const signedIn = (await post("/api/auth/login", { identifier: twoStep.email, password: PASSWORD })).body as { access_token: string };
  const enrolled = (await post("/api/auth/totp/enroll", {}, signedIn.access_token)).body as { secret: string };
  totpSecret = enrolled.secret;
  const activated = await post("/api/auth/totp/activate", { code: totpCode(totpSecret, Math.floor(Date.now() / 30_000)) }, signedIn.access_token);
  recoveryCodes = (activated.body as { recoveryCodes: string[] }).recoveryCodes;
}, 30_000);

afterAll(async () => {
  await fixture?.stop();
});

function dialog(step?: SignInStep) {
  const backend = createMemorySecrets("available");
  const tokens = new TokenStore(createSecretsStore(backend, () => undefined));
  const calls = new SignInCalls({ fetch, origin: `${fixture.url}/`, sourceId: "ds_fixture", tokens, locale: () => "en" });
  const effects: string[] = [];
  const clock = { now: () => Date.now(), setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms), clearTimeout: (h: never) => clearTimeout(h) };
  const controller = new SignInController({
    machine: new SignInMachine(initialSnapshot({ src: "server", step }, Date.now())),
    calls,
    browser: null,
    clock,
    sourceId: "ds_fixture",
    lang: () => "en",
    theme: () => "light",
    onChange: () => undefined,
    onFocus: (field) => effects.push(`focus:${field}`),
    onClearPassword: () => effects.push("clearPassword"),
    onSignedIn: () => effects.push("signedIn"),
    onDismissed: () => effects.push("dismissed"),
  });
  const send = async (event: SignInEvent): Promise<SignInSnapshot> => {
    controller.send(event);
    await controller.settled();
    return controller.snapshot;
  };
  return { backend, tokens, calls, controller, effects, send };
}

const now = () => totpCode(totpSecret, Math.floor(Date.now() / 30_000));

describe("sign-in against the fixture", () => {
  it.each([
    { name: "password", user: plain, code: null as (() => string) | null },
    { name: "two-step code from the secret", user: twoStep, code: now },
    { name: "recovery code", user: twoStep, code: () => recoveryCodes[0]!, recovery: true },
  ])("signs in with $name and keeps the tokens", async ({ user, code, recovery }) => {
    const d = dialog();
    let s = await d.send({ type: "submit", email: ` ${user.email} `, password: user.password });
    if (code) {
      expect(s.state).toBe("two-step");
      if (recovery) s = await d.send({ type: "step", step: "recovery" });
      s = await d.send({ type: "verify", code: code() });
    }
    expect(s).toMatchObject({ state: "signed-in", error: null, email: user.email });
    expect(d.effects).toEqual(["signedIn"]);
    const saved = await d.tokens.load("ds_fixture");
    const me = await requestJson(fetch, `${fixture.url}/api/auth/me`, "GET", undefined, { bearer: saved!.accessToken });
    expect((me.body as { user: { email: string } }).user.email).toBe(user.email);
    const payload = JSON.parse(atob(saved!.accessToken.split(".")[1]!.replace(/-/g, "+").replace(/_/g, "/"))) as Record<string, unknown>;
    expect(payload).toMatchObject({ sub: expect.any(String), username: user.email.split("@")[0] });
  });

  it("refuses wrong answers and keeps the form", async () => {
    const cases: { events: SignInEvent[]; state: string; error: string; effects?: string[] }[] = [
      { events: [{ type: "submit", email: plain.email, password: "wrong password" }], state: "password", error: "credentials", effects: ["clearPassword", "focus:password"] },
      { events: [{ type: "submit", email: "nobody@example.org", password: "whatever1" }], state: "password", error: "credentials" },
      { events: [{ type: "submit", email: "  ", password: "x" }], state: "password", error: "required", effects: ["focus:email"] },
      { events: [{ type: "submit", email: plain.email, password: "" }], state: "password", error: "requiredPassword", effects: ["focus:password"] },
      { events: [{ type: "submit", email: twoStep.email, password: PASSWORD }, { type: "verify", code: "000000" }], state: "two-step", error: "code" },
      {
        events: [{ type: "submit", email: twoStep.email, password: PASSWORD }, { type: "step", step: "recovery" }, { type: "verify", code: "zzzzz-zzzzz" }],
        state: "recovery",
        error: "code",
      },
    ];
    for (const c of cases) {
      const d = dialog();
      const before = (await fixture.requests()).length;
      let s!: SignInSnapshot;
      for (const e of c.events) s = await d.send(e);
      expect({ state: s.state, error: s.error }).toEqual({ state: c.state, error: c.error });
      if (c.effects) expect(d.effects).toEqual(c.effects);
      if (c.error === "required" || c.error === "requiredPassword") expect((await fixture.requests()).length).toBe(before);
      expect(await d.tokens.load("ds_fixture")).toBeNull();
    }
  });

  it("gives a code sent after the dialog was reopened mfaExpired, without a request", async () => {
    const first = dialog();
    expect((await first.send({ type: "submit", email: twoStep.email, password: PASSWORD })).state).toBe("two-step");
    first.controller.dispose();
    const reopened = dialog("twoStep");
    const before = (await fixture.requests()).length;
    expect(await reopened.send({ type: "verify", code: now() })).toMatchObject({ state: "password", error: "mfaExpired" });
    expect((await fixture.requests()).length).toBe(before);
  });

  it("locks the form after the fifth wrong password for the time the server gives", async () => {
    const user = { email: "locked@example.org", password: PASSWORD };
    await post("/__fixture/users", user);
    const d = dialog();
    let s!: SignInSnapshot;
    for (let i = 0; i < 5; i++) s = await d.send({ type: "submit", email: user.email, password: `wrong ${i}` });
    expect(s).toMatchObject({ state: "password", error: "throttled", retryMin: 2 });
    expect(s.lockedUntil! - Date.now()).toBeGreaterThan(85_000);
    const before = (await fixture.requests()).length;
    expect((await d.send({ type: "submit", email: user.email, password: PASSWORD })).state).toBe("password");
    expect((await fixture.requests()).length).toBe(before);
    d.controller.dispose();
  });

  it("signs up, and maps the server's refusals to the sign-up form", async () => {
    const d = dialog("signUp");
    expect(await d.send({ type: "signUp", name: "New One", email: "new@example.org", password: PASSWORD })).toMatchObject({ state: "signed-in" });
    expect(await d.tokens.load("ds_fixture")).not.toBeNull();
    const taken = dialog("signUp");
    expect(await taken.send({ type: "signUp", name: "", email: "new@example.org", password: PASSWORD })).toMatchObject({ state: "sign-up", error: "emailUsed" });
    await post("/__fixture/signups", { open: false });
    const closed = dialog("signUp");
    expect(await closed.send({ type: "signUp", name: "", email: "other@example.org", password: PASSWORD })).toMatchObject({ state: "sign-up", error: "signupsClosed" });
    await post("/__fixture/signups", { open: true });
  });

  it("needs the tokens for sync when the server has accounts, and refreshes them once", async () => {
    const health = await requestJson(fetch, `${fixture.url}/health`, "GET", undefined);
    expect((health.body as { auth: string }).auth).toBe("accounts");
    const d = dialog();
    await d.send({ type: "submit", email: plain.email, password: PASSWORD });
    const saved = (await d.tokens.load("ds_fixture"))!;
    const pull = (bearer?: string) => requestJson(fetch, `${fixture.url}/api/sync/pull?since=0`, "GET", undefined, { bearer });
    expect((await pull()).status).toBe(401);
    expect((await pull(saved.accessToken)).status).toBe(200);
    const refreshed = await post("/api/auth/refresh", { refresh_token: saved.refreshToken });
    expect(refreshed.status).toBe(200);
    expect((await post("/api/auth/refresh", { refresh_token: saved.refreshToken })).status).toBe(401);
  });
});
