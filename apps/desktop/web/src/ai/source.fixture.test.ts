// The assistant over the window's source port against the fixture server, signed in as a user: an access token that
// ran out is refreshed once for every request that met the 401, and the requests then go through.
import { afterAll, beforeAll, expect, it, vi } from "vitest";
import { requestJson } from "../account/http";
import { createMemorySecrets, createSecretsStore } from "../account/secrets";
import { SignInCalls } from "../account/signInCalls";
import { TokenStore } from "../account/tokens";
import { createDeviceStorage } from "../platform/storage";
import { memoryDevice } from "../platform/testing/storage";
import { startFixtureServer, type FixtureServer } from "../sync/testing/fixtureServer";
import { createAssistant } from "./assistant";
import { createSyncPort } from "./source";

vi.setConfig({ testTimeout: 30_000 });

const PASSWORD = "correct horse battery";
let fixture: FixtureServer;
beforeAll(async () => {
  fixture = await startFixtureServer(["--auth", "accounts"]);
});
afterAll(async () => {
  await fixture?.stop();
});

it("refreshes a run-out access token once for three requests that met the 401, then answers all three", async () => {
  const clock = { now: () => Date.now(), setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms), clearTimeout: (h: never) => clearTimeout(h) };
  const life = (seconds: number) => requestJson(fetch, `${fixture.url}/__fixture/token-life`, "POST", { seconds });
  await requestJson(fetch, `${fixture.url}/__fixture/users`, "POST", { email: "ai@example.org", password: PASSWORD });
  const tokens = new TokenStore(createSecretsStore(createMemorySecrets("available"), () => undefined));
  await life(1);
  const signIn = new SignInCalls({ fetch, origin: fixture.url, sourceId: "ds_a", tokens, locale: () => "en" });
  expect((await signIn.login("ai@example.org", PASSWORD).finally(() => life(900))).ok).toBe(true);
  const first = (await tokens.load("ds_a"))!.accessToken;
  await new Promise((done) => setTimeout(done, 1100));

  const lines: string[] = [];
  const port = createSyncPort({
    source: { id: "ds_a", kind: "server", name: "Home", url: fixture.url },
    storage: createDeviceStorage(() => memoryDevice().backend),
    tokens,
    syncState: () => "synced",
    fetch: (input, init) => fetch(input, init),
    clock,
    log: (line) => lines.push(line),
  });
  const assistant = createAssistant({
    prefs: { provider: () => "cloud", consentAt: () => "2026-01-01T00:00:00.000Z", setConsent: () => undefined },
    port,
    fetch: (input, init) => fetch(input, init),
    now: () => Date.now(),
  });
  const before = (await fixture.requests()).length;
  const body = (title: string) => ({ consent: true as const, lang: "en" as const, task: { title, notes: null, subtasks: [], due: null } });
  const answers = await Promise.all(["One", "Two", "Three"].map((title) => assistant.subtasks(body(title))));
  expect(answers.map((titles) => titles[0])).toEqual(["Outline One", "Outline Two", "Outline Three"]);
  const sent = (await fixture.requests()).slice(before);
  expect(sent.filter((r) => r.path === "/api/auth/refresh")).toHaveLength(1);
  expect(sent.filter((r) => r.path === "/api/ai/subtasks" && r.method === "POST")).toHaveLength(6);
  expect((await tokens.load("ds_a"))!.accessToken).not.toBe(first);
  expect(lines).toEqual([]);
});
