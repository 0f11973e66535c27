// The assistant against the fixture server: what leaves the program and when, every fault ending in a visible
// state, and the credential never showing up anywhere but in the Authorization header.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { Task } from "../domain/model";
import { startFixtureServer, type FixtureServer, type LoggedRequest } from "../sync/testing/fixtureServer";
import { createAssistant, type AiPrefs, type AiProviderId } from "./assistant";
import { createCloudClient, type Timers } from "./cloudClient";
import { AiError } from "./errors";
import { planRequest, subtasksRequest, summaryRequest } from "./requests";
import type { AiSyncPort } from "./source";
import { createFlow, demoAnswers, withPicks, type Picks } from "./suggest";

vi.setConfig({ testTimeout: 30_000 });

const KEY = "ai-key-7f3c9d2e-DISTINCTIVE";
let fixture: FixtureServer;
const printed: string[] = [];

beforeAll(async () => {
  fixture = await startFixtureServer();
  for (const method of ["log", "warn", "error", "info", "debug"] as const) {
    const original = console[method].bind(console);
    vi.spyOn(console, method).mockImplementation((...args: unknown[]) => {
      printed.push(args.map(String).join(" "));
      original(...args);
    });
  }
});
afterAll(async () => {
  await fixture?.stop();
  vi.restoreAllMocks();
  // The key appears in no line printed by the tests or the code they ran.
  expect(printed.filter((line) => line.includes(KEY))).toEqual([]);
});
beforeEach(async () => {
  await fixture.ai({ apiKey: KEY, available: true, limit: null, used: 0, resetsAt: null });
});

const aiRequests = async (): Promise<LoggedRequest[]> => (await fixture.requests()).filter((r) => r.path.startsWith("/api/ai/"));
const newRequests = async (before: number) => (await aiRequests()).slice(before);

/** Timers the test fires by hand: a bound passes only when the test says so. */
function manualTimers() {
  const pending = new Map<number, () => void>();
  let next = 1;
  const timers: Timers = {
    setTimeout: (run) => {
      pending.set(next, run);
      return next++;
    },
    clearTimeout: (handle) => void pending.delete(handle as number),
  };
  return { timers, fireAll: () => [...pending.values()].forEach((run) => run()), count: () => pending.size };
}

function world(options: { provider?: AiProviderId; consent?: string | null; offline?: boolean; key?: string; timers?: Timers } = {}) {
  const prefs = { provider: options.provider ?? "cloud", consent: options.consent === undefined ? "2025-03-01T00:00:00.000Z" : options.consent };
  const aiPrefs: AiPrefs = { provider: () => prefs.provider, consentAt: () => prefs.consent, setConsent: (at) => void (prefs.consent = at) };
  let offline = options.offline ?? false;
  const port: AiSyncPort = {
    source: () => ({ kind: "server", label: "Home server", address: fixture.url }),
    hasOnlineTokens: async () => false,
    offline: () => offline,
    credential: async () => options.key ?? KEY,
    refresh: async () => "invalid",
  };
  const assistant = createAssistant({ prefs: aiPrefs, port, fetch: (i, o) => fetch(i, o), now: () => Date.parse("2025-03-10T12:00:00.000Z"), ...(options.timers ? { timers: options.timers } : {}) });
  return { assistant, prefs, setOffline: (v: boolean) => void (offline = v) };
}

const task = (over: Partial<Task> = {}): Task =>
  ({ id: "t1", listId: "l1", parentId: null, title: "Plan the party", notes: null, status: "todo", dueDate: null, order: 0, deletedAt: null, ...over }) as Task;

function subtaskFlow(w: ReturnType<typeof world>, t: Task, options: { children?: Task[]; excluded?: Set<string> } = {}) {
  const flow = createFlow<Picks>(w.assistant);
  const privacy = { excluded: options.excluded ?? new Set<string>() };
  const request = {
    locked: () => privacy.excluded.has(t.id),
    demo: () => demoAnswers(t, "en", "2025-03-10").subtasks(),
    cloud: async (signal: AbortSignal) => withPicks(await w.assistant.subtasks(subtasksRequest(t, options.children ?? [], { lang: "en", today: "2025-03-10", privacy })!, signal)),
  };
  return { flow, start: () => flow.start(request) };
}

describe("what is sent", () => {
  it("sends exactly the allowed sub-task body, and nothing before Allow or after consent is withdrawn", async () => {
    const w = world({ consent: null });
    const t = task({ title: `  ${"T".repeat(520)} `, notes: "N".repeat(4100), dueDate: "2025-03-10" });
    const children = [task({ id: "c1", parentId: "t1", title: "Shop", order: 1 }), task({ id: "c2", parentId: "t1", title: "Gone", deletedAt: "2025-03-02T00:00:00.000Z" })];
    const before = (await aiRequests()).length;
    const { flow, start } = subtaskFlow(w, t, { children });
    await start();
    expect(flow.state().kind).toBe("consent");
    expect((await newRequests(before)).filter((r) => r.method === "POST")).toEqual([]);
    await flow.allow();
    expect(w.prefs.consent).toBe("2025-03-10T12:00:00.000Z");
    expect(flow.state()).toMatchObject({ kind: "done", result: { picked: [true, true, false] } });
    const sent = (await newRequests(before)).filter((r) => r.method === "POST");
    expect(sent).toHaveLength(1);
    expect(sent[0]).toMatchObject({ path: "/api/ai/subtasks", bearer: true });
    expect(sent[0]!.body).toEqual({ consent: true, lang: "en", task: { title: "T".repeat(500), notes: "N".repeat(4000), subtasks: ["Shop"], due: "today" } });

    w.prefs.consent = null;
    const after = (await aiRequests()).length;
    await start();
    expect(flow.state().kind).toBe("consent");
    expect(await newRequests(after)).toEqual([]);
  });

  it.each([
    ["the demo provider", { provider: "demo" as const }, undefined, "done"],
    ["a task in a locked list", {}, new Set(["t1"]), "locked"],
    ["sync offline", { offline: true }, undefined, "offline"],
    ["the provider off", { provider: "off" as const }, undefined, "off"],
  ])("sends nothing for %s", async (_name, options, excluded, kind) => {
    const before = (await aiRequests()).length;
    const { flow, start } = subtaskFlow(world(options), task({ notes: "Buy milk. Call Sam; Book tickets" }), excluded ? { excluded } : {});
    await start();
    expect(flow.state().kind).toBe(kind);
    expect(await newRequests(before)).toEqual([]);
  });

  it("needs a source for This device without sign-in tokens of the online service, and sends nothing", async () => {
    const prefs: AiPrefs = { provider: () => "cloud", consentAt: () => "2025-03-01T00:00:00.000Z", setConsent: () => undefined };
    const port: AiSyncPort = { source: () => ({ kind: "device", label: null, address: fixture.url }), hasOnlineTokens: async () => false, offline: () => false, credential: async () => KEY, refresh: async () => "invalid" };
    const assistant = createAssistant({ prefs, port, fetch: (i, o) => fetch(i, o), now: () => Date.now() });
    const before = (await aiRequests()).length;
    expect(await assistant.preflight()).toBe("notConfigured");
    expect(assistant.state().availability).toBe("needsSource");
    expect(await newRequests(before)).toEqual([]);
  });

  it("still suggests with the demo for a task in a locked list", async () => {
    const { flow, start } = subtaskFlow(world({ provider: "demo" }), task({ notes: "Buy milk. Call Sam; Book tickets" }), { excluded: new Set(["t1"]) });
    await start();
    expect(flow.state()).toEqual({ kind: "done", result: { titles: ["Buy milk", "Call Sam", "Book tickets"], picked: [true, true, false] } });
  });

  it("sends a plan without names as empty lists and projects and no target, and a week without locked tasks", async () => {
    const w = world();
    const before = (await aiRequests()).length;
    const names = { lists: [{ name: "Home", locked: false }], projects: [{ name: "Garden", locked: false }] };
    await w.assistant.plan(planRequest({ goal: "Move house", today: "2025-03-10", timeZone: "UTC", finishBy: null, target: { kind: "list", name: "Home" }, useNames: false, names }, { lang: "en" })!);
    await w.assistant.summary(summaryRequest({ doneThisWeek: 3, overdue: 1, tasks: [{ id: "a", title: "Open" }, { id: "b", title: "Locked one" }] }, { lang: "ar", privacy: { excluded: new Set(["b"]) } }));
    const [plan, summary] = (await newRequests(before)).filter((r) => r.method === "POST");
    expect((plan!.body as { plan: unknown }).plan).toMatchObject({ lists: [], projects: [], target: null });
    expect(summary!.body).toEqual({ consent: true, lang: "ar", week: { doneThisWeek: 3, overdue: 1, tasks: ["Open"] } });
  });
});

describe("faults end in a visible state", () => {
  const planTasks = Array.from({ length: 41 }, (_, i) => ({ ref: `t${i}`, title: "T", notes: null, importance: "none", urgency: "none", due: null, start: null, estimateMinutes: null, listRef: "l1", parentRef: null }));
  it.each([
    ["not JSON", { path: "/api/ai/subtasks", raw: "<html>maintenance</html>" }, "error"],
    ["six sub-tasks", { path: "/api/ai/subtasks", body: { subtasks: ["a", "b", "c", "d", "e", "f"] } }, "error"],
    ["a 201-character title", { path: "/api/ai/subtasks", body: { subtasks: ["x".repeat(201)] } }, "error"],
    ["a 401 for a refused key", { path: "/api/ai/subtasks", status: 401, body: { error: "unauthorized" } }, "notConfigured"],
    ["a 429 ai_quota", { path: "/api/ai/subtasks", status: 429, body: { error: "ai_quota", resetsAt: "2030-01-01T00:00:00.000Z" } }, "quota"],
    ["a 503", { path: "/api/ai/subtasks", status: 503, body: { error: "unavailable" } }, "provider"],
  ])("%s", async (_name, queued, kind) => {
    await fixture.ai({ queue: [queued] });
    const w = world();
    const { flow, start } = subtaskFlow(w, task());
    await start();
    expect(flow.state().kind).toBe(kind);
    if (kind === "quota") expect(flow.state()).toEqual({ kind: "quota", resetsAt: "2030-01-01T00:00:00.000Z" });
    if (kind === "notConfigured") expect(w.assistant.state().availability).toBe("unavailable");
  });

  it.each([
    ["importance urgent", "priority", { importance: "urgent", urgency: "low", reason: "r" }],
    ["a summary of 1,201 characters", "summary", { summary: "s".repeat(1201) }],
    ["a plan of 41 tasks", "plan", { projects: [], lists: [], tasks: planTasks }],
  ])("rejects %s as failed", async (_name, feature, body) => {
    await fixture.ai({ queue: [{ path: `/api/ai/${feature}`, body }] });
    const client = createCloudClient({ baseUrl: fixture.url, fetch: (i, o) => fetch(i, o), auth: { token: () => KEY, refresh: async () => "invalid" } });
    const call = { priority: () => client.priority({} as never), summary: () => client.summary({} as never), plan: () => client.plan({} as never) }[feature as "plan"];
    await expect(call()).rejects.toMatchObject({ kind: "failed" });
  });

  it("fails an answer above 256 KiB", async () => {
    await fixture.fault("big_body", { path: "/api/ai/summary" });
    const client = createCloudClient({ baseUrl: fixture.url, fetch: (i, o) => fetch(i, o), auth: { token: () => KEY, refresh: async () => "invalid" } });
    await expect(client.summary(summaryRequest({ doneThisWeek: 0, overdue: 0, tasks: [] }, { lang: "en", privacy: { excluded: new Set() } }))).rejects.toMatchObject({ kind: "failed" });
  });

  it("ends a slow answer in the error state at the limit and never shows the late answer", async () => {
    const clock = manualTimers();
    const w = world({ timers: clock.timers });
    await w.assistant.check().catch(() => undefined);
    // The status check above was answered; now the feature request stalls past its bound.
    await fixture.fault("stall_next", { path: "/api/ai/subtasks", ms: 600 });
    const { flow, start } = subtaskFlow(w, task());
    const before = (await aiRequests()).length;
    const running = start();
    await vi.waitFor(() => expect(flow.state().kind).toBe("thinking"));
    await vi.waitFor(async () => expect((await newRequests(before)).map((r) => r.path)).toContain("/api/ai/subtasks"));
    clock.fireAll();
    await running;
    expect(flow.state().kind).toBe("error");
    await new Promise((done) => setTimeout(done, 800));
    expect(flow.state().kind).toBe("error");
  });

  it("goes idle at once on Cancel while hanging, and the fixture sees the connection closed", async () => {
    await fixture.fault("hang", { path: "/api/ai/subtasks" });
    const w = world();
    const { flow, start } = subtaskFlow(w, task());
    const before = (await aiRequests()).length;
    const sent = async () => (await newRequests(before)).filter((r) => r.path === "/api/ai/subtasks");
    const running = start();
    await vi.waitFor(async () => expect(await sent()).toHaveLength(1));
    flow.cancel();
    expect(flow.state().kind).toBe("idle");
    await running;
    expect(flow.state().kind).toBe("idle");
    await vi.waitFor(async () => expect((await sent())[0]).toMatchObject({ closedByClient: true }));
  });

  it("turns a hanging status check into unavailable, never checking for ever", async () => {
    await fixture.fault("hang", { path: "/api/ai/status" });
    const clock = manualTimers();
    const w = world({ timers: clock.timers });
    const checking = w.assistant.check();
    await vi.waitFor(() => expect(w.assistant.state().availability).toBe("checking"));
    await vi.waitFor(() => expect(clock.count()).toBe(1));
    clock.fireAll();
    expect((await checking).availability).toBe("unavailable");
    expect(await w.assistant.preflight()).toBe("notConfigured");
  });

  it("shows the quota's reset time from the status check and clears it after a success", async () => {
    await fixture.ai({ limit: 5, used: 5, resetsAt: "2030-02-01T00:00:00.000Z" });
    const w = world();
    expect(await w.assistant.check()).toEqual({ availability: "available", quotaResetsAt: "2030-02-01T00:00:00.000Z" });
    await fixture.ai({ limit: null });
    await w.assistant.priority({ consent: true, lang: "en", task: { title: "x", notes: null, due: null } });
    expect(w.assistant.state().quotaResetsAt).toBeNull();
  });
});

describe("the credential", () => {
  it("appears in no error text, in no request log and is only sent as the bearer, whatever fails", async () => {
    const failures: unknown[] = [];
    const client = createCloudClient({ baseUrl: fixture.url, fetch: (i, o) => fetch(i, o), auth: { token: () => KEY, refresh: async () => "invalid" } });
    const body = { consent: true as const, lang: "en" as const, task: { title: "x", notes: null, due: null, subtasks: [] } };
    for (const fault of ["unauthorized", "ai_quota", "service_unavailable", "not_json", "bad_shape", "redirect", "drop", "server_error", "big_body"]) {
      await fixture.fault(fault, { path: "/api/ai/subtasks" });
      await client.subtasks(body).catch((error: unknown) => failures.push(error));
    }
    expect(failures).toHaveLength(9);
    for (const failure of failures) {
      expect(failure).toBeInstanceOf(AiError);
      expect(`${String(failure)} ${JSON.stringify(failure)} ${(failure as Error).stack ?? ""}`).not.toContain(KEY);
    }
    expect(JSON.stringify(await fixture.requests())).not.toContain(KEY);
  });

  it("refreshes once on a 401 and sends the new token", async () => {
    let token = "stale-token";
    let refreshes = 0;
    const client = createCloudClient({
      baseUrl: fixture.url,
      fetch: (i, o) => fetch(i, o),
      auth: { token: () => token, refresh: async () => ((token = KEY), refreshes++, "refreshed") },
    });
    expect(await client.summary({ consent: true, lang: "en", week: { doneThisWeek: 1, overdue: 0, tasks: [] } })).toContain("1 tasks");
    expect(refreshes).toBe(1);
  });
});
