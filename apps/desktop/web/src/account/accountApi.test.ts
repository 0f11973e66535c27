// The account client's single refresh: which 401s refresh, which pass through, and how answers map to errors.
import { describe, expect, it } from "vitest";
import { AccountApi, AccountError } from "./accountApi";
import { createMemorySecrets, createSecretsStore } from "./secrets";
import { TokenStore } from "./tokens";

type Reply = { status: number; body?: unknown };

async function client(exchange: Reply = { status: 200, body: { access_token: "a2", refresh_token: "r2" } }) {
  const tokens = new TokenStore(createSecretsStore(createMemorySecrets("available"), () => undefined));
  await tokens.save("ds_a", { access_token: "a1", refresh_token: "r1" });
  const waiting = new Map<string, (reply: Reply) => void>();
  const sent: string[] = [];
  let refreshes = 0;
  const fetchFn = (url: string, init?: RequestInit) => {
    const path = new URL(url).pathname;
    sent.push(`${path} ${(init?.headers as Record<string, string>).authorization ?? ""}`);
    return new Promise<Response>((done) => waiting.set(path, (r) => done(new Response(r.body === undefined ? null : JSON.stringify(r.body), { status: r.status }))));
  };
  const api = new AccountApi({
    fetch: fetchFn,
    origin: "https://tasks.example.org/",
    sourceId: "ds_a",
    tokens,
    clock: { now: Date.now, setTimeout: () => 0, clearTimeout: () => undefined },
    exchange: async () => {
      refreshes++;
      return { status: exchange.status, body: exchange.body ?? null };
    },
    onInvalid: () => undefined,
  });
  const answer = async (path: string, reply: Reply) => {
    for (let i = 0; i < 50 && !waiting.has(path); i++) await new Promise((done) => setTimeout(done, 0));
    const send = waiting.get(path)!;
    waiting.delete(path);
    send(reply);
  };
  return { api, answer, sent, refreshes: () => refreshes };
}

describe("AccountApi", () => {
  it("leaves a 401 older than a success alone, and refreshes a newer one once", async () => {
    const c = await client();
    const older = c.api.listSessions().catch((e: unknown) => e);
    const newer = c.api.me();
    await c.answer("/api/auth/me", { status: 200, body: { user: { id: "u1", username: "sam", email: null, displayName: null, mfaEnabled: false, recoveryCodesLeft: 0 } } });
    await newer;
    await c.answer("/api/auth/sessions", { status: 401, body: { error: "invalid_token" } });
    expect(await older).toMatchObject({ failure: "auth", status: 401 });
    expect(c.refreshes()).toBe(0);
    const third = c.api.listPasskeys();
    await c.answer("/api/auth/passkeys", { status: 401 });
    await c.answer("/api/auth/passkeys", { status: 200, body: { passkeys: [] } });
    expect(await third).toEqual([]);
    expect(c.refreshes()).toBe(1);
    expect(c.sent.slice(-2)).toEqual(["/api/auth/passkeys Bearer a1", "/api/auth/passkeys Bearer a2"]);
  });

  it.each<[Reply, Reply | null, object]>([
    [{ status: 401, body: { error: "mfa_required" } }, null, { failure: "http", status: 401, code: "mfa_required" }],
    [{ status: 403, body: { error: "forbidden" } }, null, { failure: "http", status: 403, code: "forbidden" }],
    [{ status: 200, body: { unexpected: true } }, null, { failure: "http", status: null }],
    [{ status: 401 }, { status: 503 }, { failure: "network" }],
    [{ status: 401 }, { status: 401 }, { failure: "auth", status: 401 }],
  ])("%j with the refresh answering %j fails with %j", async (reply, exchange, want) => {
    const c = await client(exchange ?? undefined);
    const call = c.api.me().catch((e: unknown) => e);
    await c.answer("/api/auth/me", reply);
    const error = await call;
    expect(error).toBeInstanceOf(AccountError);
    expect(error).toMatchObject(want);
    expect((error as Error).message).toMatch(/^account request failed: (network|auth|http)( \d+)?$/);
  });
});
