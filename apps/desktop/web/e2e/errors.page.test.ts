// Native failures and malformed results, as a page sees them through its DesktopPlatform in Chromium.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openHarness, startSession, type PageSession } from "./browser";

let session: PageSession;
let page: Page;

beforeAll(async () => {
  session = await startSession();
  page = await openHarness(session);
});
afterAll(async () => {
  await session?.close();
});

interface Outcome {
  ok?: unknown;
  name?: string;
  code?: string;
  nativeCode?: string;
  message?: string;
  reason?: string;
  cause?: unknown;
}

/** Scripts the fake bridge's answer to `cmd`, makes a fresh platform run `call`, and reports how it ended. */
async function run(cmd: string, answer: { ok: unknown } | { err: unknown }, call: string): Promise<Outcome> {
  return page.evaluate(
    async ({ cmd, answer, call }) => {
      (window as unknown as { __fakeBridge: { answer(c: string, a: unknown): void } }).__fakeBridge.answer(cmd, answer);
      const platform = window.__harness.create();
      try {
        const ok = await (new Function("platform", `return (${call})(platform)`)(platform) as Promise<unknown>);
        return { ok };
      } catch (e) {
        const error = e as Outcome;
        return { name: error.name, code: error.code, nativeCode: error.nativeCode, message: error.message, reason: error.reason, cause: error.cause };
      }
    },
    { cmd, answer, call },
  );
}

describe("a native failure becomes a platform error of the command's table", () => {
  const cases = [
    {
      what: "a store disk_full",
      cmd: "plugin:nimbra-db|journal_read",
      err: { code: "disk_full", message: "database or disk is full" },
      call: "(p) => p.journal.list()",
      want: { code: "io_error", nativeCode: "disk_full", message: "database or disk is full" },
    },
    {
      what: "a store code the table does not list",
      cmd: "plugin:nimbra-db|journal_read",
      err: { code: "brand_new", message: "m" },
      call: "(p) => p.journal.list()",
      want: { code: "internal", nativeCode: "brand_new", message: "m" },
    },
    {
      what: "a store failure without a message",
      cmd: "plugin:nimbra-db|remove_replica",
      err: { code: "outside_scope" },
      call: "(p) => p.replicas.remove('online')",
      want: { code: "permission_blocked", nativeCode: "outside_scope", message: "nimbra-db call failed" },
    },
    {
      what: "a window command rejected with plain text",
      cmd: "snap_to_edge",
      err: "the window manager went away",
      call: "(p) => p.windows.snapToEdge('snap')",
      want: { code: "internal", nativeCode: "internal", message: "the window manager went away" },
    },
    {
      what: "window_open refused in safe mode",
      cmd: "window_open",
      err: { code: "safeMode", message: "window_open: extra windows are off in safe mode" },
      call: "(p) => p.windows.open('compact')",
      want: { code: "unsupported", nativeCode: "safeMode", message: "window_open: extra windows are off in safe mode" },
    },
    {
      what: "a window command the host has not built yet",
      cmd: "window_open",
      err: { code: "internal", message: "window_open is not available yet" },
      call: "(p) => p.windows.open('compact')",
      want: { code: "internal", nativeCode: "internal", message: "window_open is not available yet" },
    },
    {
      what: "a refused unlock proof",
      cmd: "plugin:nimbra-session|session_unlock",
      err: "invalid_proof",
      call: "(p) => p.session.unlock('')",
      want: { code: "permission_blocked", nativeCode: "invalid_proof", message: "the unlock proof was refused" },
    },
    {
      what: "any other session failure",
      cmd: "plugin:nimbra-session|session_lock_now",
      err: "the session lock was poisoned",
      call: "(p) => p.session.lockNow()",
      want: { code: "internal", nativeCode: "internal", message: "the session command failed" },
    },
    {
      what: "a sign-in that timed out",
      cmd: "oauth_flow",
      err: { code: "timedOut" },
      call: "(p) => p.auth.signIn({ state: 's' })",
      want: { code: "timeout", nativeCode: "timedOut", reason: "timedOut", message: "oauth_flow: timedOut" },
    },
    {
      what: "a sign-in code the table does not list",
      cmd: "oauth_flow",
      err: { code: "exploded", message: "boom" },
      call: "(p) => p.auth.signIn({})",
      want: { code: "internal", nativeCode: "exploded", reason: "internal", message: "boom" },
    },
    {
      what: "a shell failure",
      cmd: "plugin:nimbra-winos|notify_setting",
      err: { code: "bad_uri", message: "unknown action id" },
      call: "(p) => p.notifications.permission()",
      want: { code: "unsupported_scheme", nativeCode: "bad_uri", message: "unknown action id" },
    },
    {
      what: "a tray refusal",
      cmd: "tray_set_model",
      err: { code: "invalidArgument", message: "the tray model needs between 1 and 32 items" },
      call: "(p) => p.tray.setModel({ tooltip: 't', rtl: false, dir: 'ltr', items: [{ kind: 'separator' }] })",
      want: { code: "internal", nativeCode: "invalidArgument", message: "the tray model needs between 1 and 32 items" },
    },
  ];
  for (const c of cases) {
    it(c.what, async () => {
      const outcome = await run(c.cmd, { err: c.err }, c.call);
      expect(outcome).toMatchObject({ name: "PlatformError", ...c.want });
      expect(outcome.cause).toEqual(c.err);
    });
  }
});

describe("a result that fails its check is refused, never passed on", () => {
  const cases = [
    { cmd: "window_open", ok: { label: "x" }, call: "(p) => p.windows.open('compact')", message: "window_open returned an invalid result" },
    { cmd: "launch_args", ok: { identity: "release", hidden: "no" }, call: "(p) => p.launchArgs()", message: "launch_args returned an invalid result" },
    { cmd: "plugin:nimbra-winos|os_idle_seconds", ok: -3, call: "(p) => p.idle.idleSeconds()", message: "os_idle_seconds returned an unexpected value" },
    { cmd: "plugin:nimbra-session|session_state", ok: { unlocked: "yes" }, call: "(p) => p.session.state()", message: "nimbra-session returned an invalid state" },
    { cmd: "app_quit", ok: true, call: "(p) => p.lifecycle.finishQuit()", message: "invalid native quit acknowledgement" },
    { cmd: "plugin:nimbra-db|journal_read", ok: [{ id: "" }], call: "(p) => p.journal.list()", message: "nimbra-db returned an invalid journal entry" },
  ];
  for (const c of cases) {
    it(`${c.cmd} answering ${JSON.stringify(c.ok)}`, async () => {
      expect(await run(c.cmd, { ok: c.ok }, c.call)).toMatchObject({ name: "PlatformError", code: "internal", nativeCode: "internal", message: c.message });
    });
  }

  it("a well-formed answer passes with its checked value", async () => {
    const record = { identity: "release", scheme: "nimbra", hidden: false, opener: null, quit: false, safeMode: false, url: null, linkRejected: false, osLayoutDir: "ltr" };
    expect(await run("launch_args", { ok: record }, "(p) => p.launchArgs()")).toEqual({ ok: record });
  });

  it("an unknown notification setting counts as unavailable, hence denied", async () => {
    expect(await run("plugin:nimbra-winos|notify_setting", { ok: "sometimes" }, "(p) => p.notifications.permission()")).toEqual({ ok: "denied" });
    expect(await run("plugin:nimbra-winos|notify_setting", { ok: "enabled" }, "(p) => p.notifications.permission()")).toEqual({ ok: "granted" });
  });
});

describe("arguments refused before any native call", () => {
  it("a toast model with three actions and an unknown window role never reach the host", async () => {
    const sent = await page.evaluate(async () => {
      const fake = (window as unknown as { __fakeBridge: { calls: { cmd: string }[] } }).__fakeBridge;
      const platform = window.__harness.create();
      const before = fake.calls.length;
      const action = { label: "a", uri: "nimbra://action/done?n=1&k=x" };
      const outcomes = await Promise.allSettled([
        platform.notifications.show({ tag: "t", group: "reminder", title: "t", body: "b", launch: "l", actions: [action, action, action] }),
        platform.windows.open("dialog"),
        platform.windows.open("task", {}),
      ]);
      return {
        calls: fake.calls.slice(before).filter((c) => !c.cmd.startsWith("plugin:event|")).length,
        errors: outcomes.map((o) => (o.status === "rejected" ? [o.reason.code, o.reason.nativeCode, o.reason.message] : null)),
      };
    });
    expect(sent.calls).toBe(0);
    expect(sent.errors).toEqual([
      ["internal", "invalidArgument", "invalid toast model"],
      ["internal", "invalidArgument", "unknown window role: dialog"],
      ["internal", "invalidArgument", "a task window needs an id"],
    ]);
  });
});
