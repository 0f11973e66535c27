// The transport against the fixture server: every failure becomes one error kind, the token is refreshed once
// and the protocol is read from /health.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { AuthError, failureClass, HttpError, NetworkError, ParseError } from "./errors";
import { startFixtureServer, type FixtureServer } from "./testing/fixtureServer";
import { testFetch } from "./testing/devices";
import { shareSyncPath, SyncTransport, type SyncAuth } from "./transport";

vi.setConfig({ testTimeout: 20_000 });

let fixture: FixtureServer;

beforeAll(async () => {
  fixture = await startFixtureServer();
});

afterAll(async () => {
  await fixture?.stop();
});

/** A token source; its refresh waits until `gate` says so (by default at once). */
function auth(outcomes: string[] = ["refreshed"], gate: () => boolean = () => true): SyncAuth & { refreshes: number } {
  let token = "tok-1";
  const state = {
    refreshes: 0,
    token: () => token,
    refresh: async () => {
      state.refreshes++;
      while (!gate()) await new Promise((done) => setTimeout(done, 10));
      token = `tok-${state.refreshes + 1}`;
      return outcomes[Math.min(state.refreshes - 1, outcomes.length - 1)]!;
    },
  };
  return state;
}

const transport = (extra: Partial<ConstructorParameters<typeof SyncTransport>[0]> = {}) =>
  new SyncTransport({ base: fixture.url + "/", fetch: testFetch(), timeoutMs: 5000, ...extra });

async function pullsLogged(since: number): Promise<number> {
  return (await fixture.requests()).filter((r) => r.path === "/api/sync/pull" && r.query.since === String(since)).length;
}

describe("failures", () => {
  it.each([
    ["server_error", (e: unknown) => e instanceof HttpError && e.status === 500 && e.kind === "http" && /^req-/.test(e.requestId ?? "")],
    ["hang", (e: unknown) => e instanceof NetworkError && e.message === "sync network error (timeout)"],
    ["not_json", (e: unknown) => e instanceof ParseError && e.message === "sync parse error (/api/sync/pull)"],
    ["bad_shape", (e: unknown) => e instanceof ParseError && e.path === "/api/sync/pull"],
    ["cursor_expired", (e: unknown) => e instanceof HttpError && e.kind === "cursor_expired" && e.message === "sync http 409 cursor_expired" && failureClass(e) === "http"],
    ["share_ended", (e: unknown) => e instanceof HttpError && e.kind === "share_ended"],
    ["redirect", (e: unknown) => e instanceof HttpError && e.status === 307 && e.code === null],
    ["drop", (e: unknown) => e instanceof NetworkError && e.reason === "fetch"],
  ])("%s", async (fault, check) => {
    const t = transport({ timeoutMs: fault === "hang" ? 500 : 5000 });
    await t.protocol();
    // the host's fallback client sends a request that failed in the page once more: a lasting fault hits both
    await fixture.fault(fault, { path: "/api/sync/pull", times: fault === "redirect" || fault === "drop" ? 2 : 1 });
    const failure = await t.pull(0, 10).then(
      () => null,
      (e: unknown) => e,
    );
    expect(check(failure), String(failure)).toBe(true);
  });

  it("refreshes once on a 401 and sends again with the new token; a second 401 is an auth error", async () => {
    const once = auth();
    const t = transport({ auth: once });
    await t.protocol();
    await fixture.fault("unauthorized", { path: "/api/sync/pull" });
    const before = await pullsLogged(7);
    await expect(t.pull(7, 10)).resolves.toMatchObject({ changes: [] });
    expect(once.refreshes).toBe(1);
    expect((await pullsLogged(7)) - before).toBe(2);

    await fixture.fault("unauthorized", { path: "/api/sync/pull", times: 2 });
    const failure = await t.pull(7, 10).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(AuthError);
    expect((failure as AuthError).requestId).toMatch(/^req-/);
    expect(once.refreshes).toBe(2);
  });

  it("shares one refresh among concurrent 401s, and maps the refresh's outcomes", async () => {
    let refused = 0;
    const shared = auth(["refreshed"], () => refused === 3);
    const base = testFetch();
    const counting = async (input: string, init?: RequestInit) => {
      const answer = await base(input, init);
      if (answer.status === 401) refused++;
      return answer;
    };
    const t = transport({ auth: shared, fetch: counting });
    await t.protocol();
    await fixture.fault("unauthorized", { path: "/api/sync/count", times: 3 });
    await Promise.all([t.count(0), t.count(0), t.count(0)]);
    expect(shared.refreshes).toBe(1);

    for (const [outcome, expected] of [
      ["transient", new NetworkError("refresh")],
      ["signed_out", new AuthError(null)],
    ] as const) {
      const t2 = transport({ auth: auth([outcome]) });
      await t2.protocol();
      await fixture.fault("unauthorized", { path: "/api/sync/count" });
      await expect(t2.count(0)).rejects.toEqual(expected);
    }
  });

  it("retries with the renewed token when a 401 comes back after another request's refresh, on share channels too", async () => {
    let refreshes = 0;
    let token = "old";
    let releaseLate!: () => void;
    const lateHeld = new Promise<void>((done) => (releaseLate = done));
    // The server knows only the renewed token; the first request's 401 is held back until the refresh is over.
    const fetchFn = async (url: string, init?: RequestInit) => {
      const sent = (init?.headers as Record<string, string>).Authorization;
      if (url.endsWith("/late") && sent === "Bearer old") await lateHeld;
      return new Response("{}", { status: sent === "Bearer new" ? 200 : 401 });
    };
    const main = new SyncTransport({
      base: "http://127.0.0.1:9",
      fetch: fetchFn,
      timeoutMs: 5000,
      auth: {
        token: () => token,
        refresh: async () => {
          refreshes++;
          token = "new";
          return "refreshed";
        },
      },
    });
    const channel = main.withSyncPath(shareSyncPath("s1"));
    const late = channel.exchange("/late");
    await expect(main.exchange("/early")).resolves.toMatchObject({ status: 200 });
    releaseLate();
    await expect(late).resolves.toMatchObject({ status: 200 });
    expect(refreshes).toBe(1);
  });

  it("sends plain http only to private hosts, before any traffic", async () => {
    const t = new SyncTransport({ base: "http://sync.example.com", fetch: testFetch(), timeoutMs: 500 });
    await expect(t.protocol()).rejects.toEqual(new NetworkError("fetch"));
  });
});

describe("protocol", () => {
  it("treats a remote without paginated sync as protocol 1 and keeps only a successful probe", async () => {
    await fixture.fault("server_error", { path: "/health" });
    const t = transport();
    await expect(t.protocol()).rejects.toBeInstanceOf(HttpError);
    await fixture.fault("proto1", { path: "/health" });
    expect(await t.protocol()).toBe(1);
    await expect(t.push([])).rejects.toMatchObject({ status: 0, code: "proto_unsupported" });
    await expect(t.pull(0, 1)).rejects.toMatchObject({ status: 0, code: "proto_unsupported" });
    expect(await t.deletions(0, 1)).toEqual({ records: [], next: null });
    expect(await t.count(0)).toBeNull();
  });

  it("reaches a share's own history", async () => {
    const t = transport({ syncPath: shareSyncPath("s/1") });
    const change = { entity: "tag", id: "g", op: "put" as const, data: { id: "g", name: "x" }, updatedAt: "2025-01-01T00:00:00.000Z", origin: "o" };
    await t.push([change]);
    expect((await t.pull(0, 10)).changes).toEqual([change]);
    expect((await transport().pull(0, 10)).changes).not.toContainEqual(change);
    expect((await fixture.requests()).some((r) => r.path === "/api/shares/s%2F1/sync/push")).toBe(true);
  });
});

describe("what the remote refuses", () => {
  const tag = (fields: Record<string, unknown>) => ({ entity: "tag", id: "g", op: "put" as const, data: { id: "g" }, updatedAt: "2025-01-01T00:00:00.000Z", origin: "o", ...fields });
  it.each([
    ["a stamped put without its stamp", [tag({ updatedAt: "" })], 400, "invalid_change"],
    ["an id of the wrong shape", [tag({ entity: "task_tag", id: "only-one" })], 400, "invalid_change"],
    ["an unknown entity", [tag({ entity: "planet" })], 400, "invalid_change"],
    ["a body over 4 MiB", [tag({ data: { id: "g", name: "x".repeat(4 * 1024 * 1024) } })], 413, "body_too_large"],
  ])("%s", async (_name, changes, status, code) => {
    const before = (await transport().pull(0, 5000)).changes.length;
    await expect(transport().push(changes)).rejects.toMatchObject({ status, code });
    expect((await transport().pull(0, 5000)).changes.length).toBe(before);
  });
});
