// The dialog's state machine: what each event does from each state, locks, and failure handling.
import { describe, expect, it } from "vitest";
import { initialSnapshot, SignInMachine, type SignInEvent, type SignInStep } from "./signInMachine";

function machine(step?: SignInStep, at = 0) {
  let now = at;
  const m = new SignInMachine(initialSnapshot({ src: "online", step }, now), () => now);
  return { m, advance: (ms: number) => (now += ms) };
}

describe("SignInMachine", () => {
  it("starts from a request's step, error and lock", () => {
    expect(initialSnapshot({ src: "server", step: "lockedOut" }, 0).state).toBe("help");
    expect(initialSnapshot({ src: "server", busy: true }, 0).state).toBe("submitting");
    expect(initialSnapshot({ src: "server", error: "required", email: "a@b.c" }, 0).email).toBe("");
    expect(initialSnapshot({ src: "server", error: "throttled" }, 1000)).toMatchObject({ lockedUntil: 61_000, retryMin: 1 });
    expect(initialSnapshot({ src: "server", error: "throttled", retryMin: 3 }, 0)).toMatchObject({ lockedUntil: 180_000, retryMin: 3 });
  });

  it.each<[string, SignInEvent[], object, string[]]>([
    ["login", [{ type: "submit", email: " a@b.c ", password: "p" }], { state: "submitting", email: "a@b.c" }, ["login"]],
    ["two-step asked", [{ type: "submit", email: "a@b.c", password: "p" }, { type: "mfaRequired" }], { state: "two-step" }, []],
    ["empty code ignored", [{ type: "step", step: "twoStep" }, { type: "verify", code: " " }], { state: "two-step" }, []],
    ["code", [{ type: "step", step: "twoStep" }, { type: "verify", code: "123456" }], { state: "verifying" }, ["verifyCode"]],
    ["recovery code", [{ type: "step", step: "recovery" }, { type: "verify", code: "ab-cd" }], { state: "verifying-recovery" }, ["verifyCode"]],
    ["help has no verify", [{ type: "step", step: "lockedOut" }, { type: "verify", code: "1" }], { state: "help" }, []],
    ["wrong code from recovery", [{ type: "step", step: "recovery" }, { type: "verify", code: "x" }, { type: "failed", failure: "code" }], { state: "recovery", error: "code" }, []],
    ["credentials from two-step", [{ type: "step", step: "twoStep" }, { type: "verify", code: "1" }, { type: "failed", failure: "credentials" }], { state: "password", error: "credentials" }, ["clearPassword", "focus"]],
    ["network keeps the form", [{ type: "step", step: "signUp" }, { type: "signUp", name: "", email: "a@b.c", password: "p" }, { type: "failed", failure: "network" }], { state: "sign-up", error: "network", lockedUntil: null }, []],
    ["sign-up refusal", [{ type: "submit", email: "a@b.c", password: "p" }, { type: "failed", failure: "emailUsed" }], { state: "sign-up" }, []],
    ["signed in", [{ type: "submit", email: "a@b.c", password: "p" }, { type: "ok" }], { state: "signed-in", expired: false }, ["signedIn"]],
    ["close", [{ type: "close" }], { state: "closed" }, ["dismissed"]],
    ["browser", [{ type: "startBrowser" }], { state: "browser" }, ["openBrowser"]],
    ["browser timeout", [{ type: "startBrowser" }, { type: "browserTimeout" }], { state: "password", error: "browserTimeout" }, ["cancelWaiting"]],
    ["browser cancel", [{ type: "startBrowser" }, { type: "cancel" }], { state: "password", error: null }, ["cancelWaiting"]],
    ["browser close", [{ type: "startBrowser" }, { type: "close" }], { state: "closed" }, ["cancelWaiting", "dismissed"]],
    ["browser ok", [{ type: "startBrowser" }, { type: "ok" }], { state: "signed-in" }, ["signedIn"]],
    ["open ignored while waiting", [{ type: "submit", email: "a@b.c", password: "p" }, { type: "open", source: "server", step: "signUp" }], { state: "submitting" }, []],
    ["ignored once signed in", [{ type: "submit", email: "a@b.c", password: "p" }, { type: "ok" }, { type: "close" }], { state: "signed-in" }, []],
  ])("%s", (_name, events, want, lastEffects) => {
    const { m } = machine();
    let effects: string[] = [];
    for (const e of events) effects = m.send(e).map((x) => x.type);
    expect(m.snapshot).toMatchObject(want);
    expect(effects).toEqual(lastEffects);
  });

  it("locks submission for the server's time and rounds it up to minutes", () => {
    const { m, advance } = machine();
    m.send({ type: "submit", email: "a@b.c", password: "p" });
    m.send({ type: "failed", failure: "throttled", retryAfterSec: 90 });
    expect(m.snapshot).toMatchObject({ state: "password", error: "throttled", lockedUntil: 90_000, retryMin: 2 });
    expect(m.send({ type: "submit", email: "a@b.c", password: "p" })).toEqual([]);
    m.send({ type: "step", step: "twoStep" });
    expect(m.snapshot.error).toBe("throttled");
    advance(89_999);
    m.send({ type: "lockElapsed" });
    expect(m.snapshot.lockedUntil).toBe(90_000);
    advance(1);
    m.send({ type: "lockElapsed" });
    expect(m.snapshot).toMatchObject({ error: null, lockedUntil: null, retryMin: null });
    expect(m.send({ type: "verify", code: "1" }).map((e) => e.type)).toEqual(["verifyCode"]);
  });

  it("treats a throttled answer without retry_after as no wait", () => {
    const { m } = machine();
    m.send({ type: "submit", email: "a@b.c", password: "p" });
    m.send({ type: "failed", failure: "throttled" });
    expect(m.snapshot).toMatchObject({ lockedUntil: 0, retryMin: 1 });
    expect(m.send({ type: "submit", email: "a@b.c", password: "p" }).map((e) => e.type)).toEqual(["login"]);
  });
});
