// The sign-in dialog's state machine: events in, a new snapshot and the effects to run out. It knows no network;
// the dialog runs the effects and feeds their outcomes back as events. A transition not listed is ignored.
import type { SignInFailure } from "./signInCalls";

export type SignInState =
  | "password"
  | "submitting"
  | "two-step"
  | "verifying"
  | "recovery"
  | "verifying-recovery"
  | "help"
  | "sign-up"
  | "signing-up"
  | "browser"
  | "signed-in"
  | "closed";

export type SignInStep = "password" | "twoStep" | "recovery" | "lockedOut" | "browser" | "signUp";
export type SignInSource = "online" | "server";

export interface SignInSnapshot {
  state: SignInState;
  source: SignInSource;
  error: SignInFailure | null;
  email: string;
  expired: boolean;
  lockedUntil: number | null;
  retryMin: number | null;
}

export type SignInEvent =
  | { type: "open"; source: SignInSource; step?: SignInStep; email?: string; expired?: boolean }
  | { type: "submit" | "retry"; email: string; password: string }
  | { type: "step"; step: SignInStep }
  | { type: "startBrowser" }
  | { type: "close" }
  | { type: "lockElapsed" }
  | { type: "ok" }
  | { type: "mfaRequired" }
  | { type: "failed"; failure: SignInFailure; retryAfterSec?: number }
  | { type: "verify"; code: string }
  | { type: "signUp"; name: string; email: string; password: string }
  | { type: "browserTimeout" }
  | { type: "cancel" };

export type SignInEffect =
  | { type: "login"; email: string; password: string }
  | { type: "verifyCode"; code: string; recovery: boolean }
  | { type: "signUp"; name: string; email: string; password: string }
  | { type: "openBrowser" }
  | { type: "cancelWaiting" }
  | { type: "signedIn" }
  | { type: "dismissed"; expired: boolean }
  | { type: "focus"; field: "email" | "password" }
  | { type: "clearPassword" };

const STEP_STATE: Readonly<Record<SignInStep, SignInState>> = {
  password: "password",
  twoStep: "two-step",
  recovery: "recovery",
  lockedOut: "help",
  browser: "browser",
  signUp: "sign-up",
};

const WAITING: ReadonlySet<SignInState> = new Set(["submitting", "verifying", "verifying-recovery", "signing-up"]);
const FORM_OF_WAITING: Partial<Record<SignInState, SignInState>> = {
  verifying: "two-step",
  "verifying-recovery": "recovery",
  "signing-up": "sign-up",
  submitting: "password",
};
const SIGN_UP_FAILURES: ReadonlySet<SignInFailure> = new Set(["emailUsed", "pwMismatch", "tooShort", "signupsClosed"]);

export const DEFAULT_RETRY_MIN = 1;

/** The snapshot a dialog request starts from. */
export function initialSnapshot(
  request: { src: SignInSource; step?: SignInStep; error?: SignInFailure; busy?: boolean; expired?: boolean; email?: string; retryMin?: number },
  now: number,
): SignInSnapshot {
  const state = request.busy ? "submitting" : STEP_STATE[request.step ?? "password"];
  const throttled = request.error === "throttled";
  const retryMin = throttled ? (request.retryMin && request.retryMin > 0 ? request.retryMin : DEFAULT_RETRY_MIN) : null;
  return {
    state,
    source: request.src,
    error: request.error ?? null,
    email: request.error === "required" ? "" : (request.email ?? ""),
    expired: request.expired === true,
    lockedUntil: retryMin !== null ? now + retryMin * 60_000 : null,
    retryMin,
  };
}

export class SignInMachine {
  private snap: SignInSnapshot;

  constructor(
    initial: SignInSnapshot,
    private readonly now: () => number = () => Date.now(),
  ) {
    this.snap = initial;
  }

  get snapshot(): SignInSnapshot {
    return this.snap;
  }

  private locked(): boolean {
    return this.snap.lockedUntil !== null && this.now() < this.snap.lockedUntil;
  }

  private set(patch: Partial<SignInSnapshot>) {
    this.snap = { ...this.snap, ...patch };
  }

  private toStep(step: SignInStep) {
    this.set({ state: STEP_STATE[step], error: this.snap.error === "throttled" ? "throttled" : null });
  }

  private unlock() {
    if (this.snap.lockedUntil === null || this.now() < this.snap.lockedUntil) return;
    this.set({ lockedUntil: null, retryMin: null, error: this.snap.error === "throttled" ? null : this.snap.error });
  }

  private fail(event: { failure: SignInFailure; retryAfterSec?: number }): SignInEffect[] {
    const form = FORM_OF_WAITING[this.snap.state] ?? "password";
    const { failure } = event;
    if (failure === "credentials") {
      this.set({ state: "password", error: failure });
      return [{ type: "clearPassword" }, { type: "focus", field: "password" }];
    }
    if (failure === "throttled") {
      const sec = event.retryAfterSec ?? 0;
      this.set({ state: form, error: failure, lockedUntil: this.now() + sec * 1000, retryMin: Math.max(1, Math.ceil(sec / 60)) });
      return [];
    }
    if (failure === "mfaExpired") this.set({ state: "password", error: failure });
    else if (failure === "code") this.set({ state: form === "recovery" ? "recovery" : "two-step", error: failure });
    else if (SIGN_UP_FAILURES.has(failure)) this.set({ state: "sign-up", error: failure });
    else this.set({ state: form, error: failure });
    return [];
  }

  /** Applies an event; answers the effects to run. */
  send(event: SignInEvent): SignInEffect[] {
    const state = this.snap.state;
    if (state === "signed-in" || state === "closed") return [];
    if (event.type === "open") {
      if (WAITING.has(state)) return [];
      this.snap = {
        state: STEP_STATE[event.step ?? "password"],
        source: event.source,
        error: null,
        email: event.email ?? this.snap.email,
        expired: event.expired === true,
        lockedUntil: null,
        retryMin: null,
      };
      return [];
    }
    if (event.type === "lockElapsed") {
      this.unlock();
      return [];
    }
    const form = state === "password" || state === "two-step" || state === "recovery" || state === "help" || state === "sign-up";
    if (form && event.type === "step") {
      this.toStep(event.step);
      return [];
    }
    if (form && event.type === "close") {
      this.set({ state: "closed" });
      return [{ type: "dismissed", expired: this.snap.expired }];
    }
    switch (state) {
      case "password":
        if (event.type === "submit" || event.type === "retry") {
          if (this.locked()) return [];
          const email = event.email.trim();
          if (email === "") {
            this.set({ error: "required", email: "" });
            return [{ type: "focus", field: "email" }];
          }
          if (event.password === "") {
            this.set({ error: "requiredPassword", email });
            return [{ type: "focus", field: "password" }];
          }
          this.set({ state: "submitting", email, error: this.snap.error === "throttled" ? null : this.snap.error });
          return [{ type: "login", email, password: event.password }];
        }
        if (event.type === "startBrowser") {
          this.set({ state: "browser", error: null });
          return [{ type: "openBrowser" }];
        }
        return [];
      case "submitting":
        if (event.type === "ok") return this.signedIn();
        if (event.type === "mfaRequired") {
          this.set({ state: "two-step", error: null });
          return [];
        }
        if (event.type === "failed") return this.fail(event);
        return [];
      case "two-step":
      case "recovery":
        if (event.type === "verify") {
          if (event.code.trim() === "" || this.locked()) return [];
          this.set({ state: state === "two-step" ? "verifying" : "verifying-recovery" });
          return [{ type: "verifyCode", code: event.code.trim(), recovery: state === "recovery" }];
        }
        return [];
      case "verifying":
      case "verifying-recovery":
      case "signing-up":
        if (event.type === "ok") return this.signedIn();
        if (event.type === "failed") return this.fail(event);
        return [];
      case "sign-up":
        if (event.type === "signUp") {
          if (this.locked()) return [];
          this.set({ state: "signing-up", email: event.email.trim() });
          return [{ type: "signUp", name: event.name, email: event.email, password: event.password }];
        }
        return [];
      case "browser":
        switch (event.type) {
          case "ok":
            return this.signedIn();
          case "browserTimeout":
            this.set({ state: "password", error: "browserTimeout" });
            return [{ type: "cancelWaiting" }];
          case "failed":
            this.set({ state: "password", error: event.failure });
            return [{ type: "cancelWaiting" }];
          case "cancel":
            this.set({ state: "password", error: this.snap.error === "throttled" ? "throttled" : null });
            return [{ type: "cancelWaiting" }];
          case "step":
            this.toStep("password");
            return [{ type: "cancelWaiting" }];
          case "close":
            this.set({ state: "closed" });
            return [{ type: "cancelWaiting" }, { type: "dismissed", expired: this.snap.expired }];
        }
        return [];
    }
    return [];
  }

  private signedIn(): SignInEffect[] {
    this.set({ state: "signed-in", error: null, expired: false });
    return [{ type: "signedIn" }];
  }
}
