// Runs the sign-in machine's effects for one dialog: the calls, the browser attempt, the lock timer and the guard
// timer of a browser sign-in. Disposing it cancels its timers and ignores late answers.
import type { BrowserSignIn } from "./browserSignIn";
import { LOOP_TIMEOUT_MIN } from "./browserSignIn";
import type { SignInCalls } from "./signInCalls";
import { SignInMachine, type SignInEffect, type SignInEvent, type SignInSnapshot } from "./signInMachine";
import type { TokenClock } from "./tokens";

export interface SignInControllerOptions {
  machine: SignInMachine;
  calls: SignInCalls;
  browser: BrowserSignIn | null;
  clock: TokenClock;
  sourceId: string;
  lang: () => "en" | "ar";
  theme: () => "light" | "dark";
  onChange: (snapshot: SignInSnapshot) => void;
  onFocus?: (field: "email" | "password") => void;
  onClearPassword?: () => void;
  /** The user is signed in: tell the sync service, then close (or offer the next step). */
  onSignedIn: () => void;
  onDismissed: (expired: boolean) => void;
}

export class SignInController {
  private disposed = false;
  private lockTimer: unknown = null;
  private guardTimer: unknown = null;
  /** The last effects run, for tests and for the dialog's focus handling. */
  readonly running = new Set<Promise<void>>();

  constructor(private readonly o: SignInControllerOptions) {}

  get snapshot(): SignInSnapshot {
    return this.o.machine.snapshot;
  }

  send(event: SignInEvent): void {
    if (this.disposed) return;
    const effects = this.o.machine.send(event);
    this.armLock();
    this.o.onChange(this.o.machine.snapshot);
    for (const effect of effects) this.run(effect);
  }

  /** Resolves once every effect started so far has fed its outcome back. */
  async settled(): Promise<void> {
    while (this.running.size > 0) await Promise.all([...this.running]);
  }

  dispose(): void {
    this.disposed = true;
    this.clearTimers();
    this.o.browser?.cancel();
    this.o.calls.forgetMfa();
  }

  private clearTimers() {
    if (this.lockTimer !== null) this.o.clock.clearTimeout(this.lockTimer as never);
    if (this.guardTimer !== null) this.o.clock.clearTimeout(this.guardTimer as never);
    this.lockTimer = this.guardTimer = null;
  }

  private armLock() {
    const until = this.o.machine.snapshot.lockedUntil;
    if (this.lockTimer !== null) this.o.clock.clearTimeout(this.lockTimer as never);
    this.lockTimer = null;
    if (until === null) return;
    this.lockTimer = this.o.clock.setTimeout(() => {
      this.lockTimer = null;
      this.send({ type: "lockElapsed" });
    }, Math.max(0, until - this.o.clock.now()));
  }

  private track(job: Promise<SignInEvent | null>) {
    const done = job.then(
      (event) => {
        if (event) this.send(event);
      },
      () => this.send({ type: "failed", failure: "server" }),
    );
    const tracked = done.finally(() => this.running.delete(tracked));
    this.running.add(tracked);
  }

  private run(effect: SignInEffect) {
    const { calls } = this.o;
    switch (effect.type) {
      case "login":
        this.track(
          calls.login(effect.email, effect.password).then((r) =>
            r.ok === true ? { type: "ok" } : r.ok === "mfa" ? { type: "mfaRequired" } : { type: "failed", ...r.failed },
          ),
        );
        return;
      case "verifyCode":
        this.track(calls.verifyCode(effect.code).then((r) => (r.ok ? { type: "ok" } : { type: "failed", ...r.failed })));
        return;
      case "signUp":
        this.track(calls.signUp(effect).then((r) => (r.ok ? { type: "ok" } : { type: "failed", ...r.failed })));
        return;
      case "openBrowser": {
        const browser = this.o.browser;
        if (!browser) {
          this.track(Promise.resolve({ type: "failed", failure: "server" }));
          return;
        }
        this.guardTimer = this.o.clock.setTimeout(() => {
          this.guardTimer = null;
          this.send({ type: "browserTimeout" });
        }, LOOP_TIMEOUT_MIN * 60_000);
        this.track(
          browser
            .start({ sourceId: this.o.sourceId, origin: calls.address, lang: this.o.lang(), theme: this.o.theme() })
            .then((outcome) => (outcome.type === "stale" ? null : outcome)),
        );
        return;
      }
      case "cancelWaiting":
        if (this.guardTimer !== null) this.o.clock.clearTimeout(this.guardTimer as never);
        this.guardTimer = null;
        this.o.browser?.cancel();
        return;
      case "signedIn":
        this.clearTimers();
        this.o.onSignedIn();
        return;
      case "dismissed":
        this.clearTimers();
        calls.forgetMfa();
        this.o.onDismissed(effect.expired);
        return;
      case "focus":
        this.o.onFocus?.(effect.field);
        return;
      case "clearPassword":
        this.o.onClearPassword?.();
        return;
    }
  }
}
