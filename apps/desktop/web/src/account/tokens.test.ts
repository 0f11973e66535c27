// The token store's records, late writes of abandoned browser sign-ins, and the refresher's timing.
import { describe, expect, it } from "vitest";
import { createMemorySecrets, createSecretsStore, type SecretsStore } from "./secrets";
import { TokenRefresher, TokenStore, retryDelaySec, type ExchangeAnswer } from "./tokens";

const quiet = () => undefined;

class FakeClock {
  time = 1_000_000;
  timers: { at: number; fn: () => void; id: number }[] = [];
  private next = 1;
  now = () => this.time;
  setTimeout = (fn: () => void, ms: number) => {
    const id = this.next++;
    this.timers.push({ at: this.time + ms, fn, id });
    return id;
  };
  clearTimeout = (id: never) => {
    this.timers = this.timers.filter((t) => t.id !== (id as number));
  };
  /** The delay of the one pending timer, in ms from now. */
  pending(): number {
    expect(this.timers).toHaveLength(1);
    return this.timers[0]!.at - this.time;
  }
  async fire() {
    const t = this.timers.shift()!;
    this.time = t.at;
    t.fn();
    await new Promise((done) => setTimeout(done, 0));
  }
}

function setup() {
  const backend = createMemorySecrets("available");
  const secrets = createSecretsStore(backend, quiet);
  const clock = new FakeClock();
  return { backend, secrets, clock, tokens: new TokenStore(secrets, clock.now) };
}

describe("TokenStore", () => {
  it("names a source's secrets with its id encoded, dots included, and forgets them all", async () => {
    const { backend, tokens } = setup();
    await tokens.save("ds_1.b/c", { access_token: "a", refresh_token: "r" });
    await tokens.setApiKey("ds_1.b/c", "k");
    await tokens.save("online", { access_token: "a2", refresh_token: "r2" });
    expect([...backend.values.keys()].sort()).toEqual(["source.ds_1%2Eb%2Fc.apiKey", "source.ds_1%2Eb%2Fc.tokens", "source.online.tokens"]);
    await tokens.clear("ds_1.b/c");
    expect(await tokens.apiKey("ds_1.b/c")).toBe("k");
    await tokens.forget("ds_1.b/c");
    expect([...backend.values.keys()]).toEqual(["source.online.tokens"]);
  });

  it("gives an answer without a valid expires_in fifteen minutes", async () => {
    const { tokens, clock } = setup();
    for (const expires_in of [undefined, 0, -5, "60", Number.NaN]) {
      const r = await tokens.save("online", { access_token: "a", refresh_token: "r", expires_in });
      expect(r.expiresAt - clock.time).toBe(15 * 60_000);
    }
    expect((await tokens.save("online", { access_token: "a", refresh_token: "r", expires_in: 120 })).expiresAt - clock.time).toBe(120_000);
  });

  it("counts a record missing a field as absent", async () => {
    const { backend, tokens } = setup();
    for (const text of ['{"accessToken":"a","refreshToken":"r"}', '{"accessToken":"","refreshToken":"r","expiresAt":1}', "not json", "null"]) {
      backend.values.set("source.online.tokens", text);
      expect(await tokens.load("online")).toBeNull();
    }
  });

  it("releases an abandoned browser attempt's write", async () => {
    const { backend, tokens } = setup();
    // written by the attempt, then released: cleared
    await tokens.save("online", { access_token: "a", refresh_token: "r" }, { token: "w1", live: () => true });
    expect(await tokens.release("online", "w1")).toBe("cleared");
    expect(await tokens.load("online")).toBeNull();
    // another writer's record stays
    await tokens.save("online", { access_token: "b", refresh_token: "r" });
    expect(await tokens.release("online", "w2")).toBe("kept");
    expect((await tokens.load("online"))?.accessToken).toBe("b");
    // a dead attempt writes nothing
    await tokens.save("online", { access_token: "c", refresh_token: "r" }, { token: "w3", live: () => false });
    expect((await tokens.load("online"))?.accessToken).toBe("b");
  });

  it("discards a record written by a tag that another page revoked", async () => {
    const { backend, secrets, tokens } = setup();
    await tokens.save("online", { access_token: "a", refresh_token: "r" }, { token: "w1", live: () => true });
    backend.values.set("source.online.revoked", JSON.stringify(["w1"]));
    const elsewhere = new TokenStore(createSecretsStore(backend, quiet));
    expect(await elsewhere.load("online")).toBeNull();
    expect(backend.values.has("source.online.tokens")).toBe(false);
    expect(backend.values.has("source.online.revoked")).toBe(false);
  });

  it("marks the tag revoked when the record cannot be read, and still discards it in this page", async () => {
    const backend = createMemorySecrets("available");
    let failReads = false;
    const flaky: SecretsStore = createSecretsStore(
      { ...backend, get: async (name) => (failReads && name.endsWith(".tokens") ? Promise.reject(new Error("x")) : backend.get(name)) },
      quiet,
    );
    // The store's get answers null on a read failure, so the page's own write decides.
    const tokens = new TokenStore(flaky);
    await tokens.save("online", { access_token: "a", refresh_token: "r" }, { token: "w1", live: () => true });
    failReads = true;
    expect(await tokens.release("online", "w1")).toBe("revoked");
    expect(JSON.parse(backend.values.get("source.online.revoked")!)).toEqual(["w1"]);
    failReads = false;
    expect(await tokens.load("online")).toBeNull();
  });

  it("keeps tokens usable for the run when the keyring takes nothing", async () => {
    const backend = createMemorySecrets("unavailable");
    const lines: string[] = [];
    const tokens = new TokenStore(createSecretsStore(backend, (line) => lines.push(line)));
    await tokens.save("online", { access_token: "a", refresh_token: "r" });
    expect((await tokens.load("online"))?.refreshToken).toBe("r");
    expect(lines).toEqual(["[secrets] write failed; kept for this session only"]);
  });
});

describe("TokenRefresher", () => {
  function refresher(answers: (ExchangeAnswer | Error)[]) {
    const env = setup();
    const sent: string[] = [];
    const invalid: string[] = [];
    const r = new TokenRefresher({
      sourceId: "online",
      tokenStore: env.tokens,
      clock: env.clock,
      exchange: async (token) => {
        sent.push(token);
        const next = answers.shift() ?? { status: 500, body: null };
        if (next instanceof Error) throw next;
        return next;
      },
      onInvalid: (id) => invalid.push(id),
    });
    return { ...env, r, sent, invalid };
  }

  it("does not start without tokens and fires a minute before expiry", async () => {
    const env = refresher([{ status: 200, body: { access_token: "a2", refresh_token: "r2", expires_in: 600 } }]);
    expect(await env.r.start()).toBe(false);
    await env.tokens.save("online", { access_token: "a", refresh_token: "r" });
    expect(await env.r.start()).toBe(true);
    expect(env.clock.pending()).toBe(14 * 60_000);
    await env.clock.fire();
    expect(env.sent).toEqual(["r"]);
    expect((await env.tokens.load("online"))?.refreshToken).toBe("r2");
    expect(env.clock.pending()).toBe(9 * 60_000);
  });

  it("backs off transient failures 8, 16, 32 then every 60 seconds, and starts over after a success", async () => {
    const ok = { status: 200, body: { access_token: "a2", refresh_token: "r2", expires_in: 3600 } };
    const env = refresher([
      { status: 500, body: null },
      new Error("offline"),
      { status: 200, body: { access_token: "", refresh_token: "r" } },
      { status: 503, body: null },
      { status: 429, body: null },
      ok,
      { status: 500, body: null },
    ]);
    await env.tokens.save("online", { access_token: "a", refresh_token: "r" });
    await env.r.start();
    await env.clock.fire();
    const waits: number[] = [];
    for (let i = 0; i < 5; i++) {
      waits.push(env.clock.pending() / 1000);
      await env.clock.fire();
    }
    expect(waits).toEqual([8, 16, 32, 60, 60]);
    expect(env.clock.pending()).toBe(59 * 60_000);
    await env.clock.fire();
    expect(env.clock.pending()).toBe(8_000);
    expect([retryDelaySec(0), retryDelaySec(3), retryDelaySec(10)]).toEqual([8, 60, 60]);
  });

  it("drops the tokens and reports the source on 401, and answers signed-out without tokens", async () => {
    const env = refresher([{ status: 401, body: { error: "invalid_refresh" } }]);
    await env.tokens.save("online", { access_token: "a", refresh_token: "r" });
    await env.r.start();
    expect(await env.r.refreshNow()).toBe("invalid");
    expect(env.invalid).toEqual(["online"]);
    expect(env.r.running()).toBe(false);
    expect(env.clock.timers).toEqual([]);
    expect(await env.tokens.load("online")).toBeNull();
    expect(await env.r.refreshNow()).toBe("signed-out");
  });

  it("joins a refresh already under way", async () => {
    let release!: (a: ExchangeAnswer) => void;
    const env = setup();
    let calls = 0;
    const r = new TokenRefresher({
      sourceId: "online",
      tokenStore: env.tokens,
      clock: env.clock,
      exchange: () => {
        calls++;
        return new Promise((done) => (release = done));
      },
      onInvalid: quiet,
    });
    await env.tokens.save("online", { access_token: "a", refresh_token: "r" });
    const first = r.refreshNow();
    const second = r.refreshNow();
    await new Promise((done) => setTimeout(done, 0));
    release({ status: 200, body: { access_token: "a2", refresh_token: "r2" } });
    expect(await Promise.all([first, second])).toEqual(["refreshed", "refreshed"]);
    expect(calls).toBe(1);
  });
});
