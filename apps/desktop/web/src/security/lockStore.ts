// The PIN lock of one window, kept equal with the other windows over the window bus. The stored PIN record is
// the single source of the counters: a window adopting another's state reads it again. A record that is
// present but damaged, or missing while lists are locked, keeps the lock closed and refuses every PIN until
// the user resets it with "Forgot your PIN?" (which clears the locks).
import * as v from "valibot";
import { kNumber, kValue } from "../config/k";
import type { DeviceStorage } from "../platform/storage";
import {
  newPinRecord,
  normalisePin,
  PIN_RECORD_KEY,
  PIN_RECORD_SCHEMA,
  hashPin,
  sameInConstantTime,
  secondsToWait,
  triesLeft,
  withFailure,
  type PinRecord,
} from "./pin";

export type LockStateName = "no-pin" | "locked" | "locked-waiting" | "unlocked";

export interface LockState {
  state: LockStateName;
  failedCount: number;
  waitUntil: string | null;
  hasPin: boolean;
  unlocked: boolean;
  /** The auto-lock deadline while unlocked. */
  until: string | null;
  /** The stored record cannot be read: no PIN is accepted until the PIN is reset. */
  damaged: boolean;
}

/** What a correct PIN returns: the key to the operations that need the PIN. */
export interface PinProof {
  readonly proof: true;
}

export type VerifyOutcome =
  | { outcome: "correct"; proof: PinProof }
  | { outcome: "wrong"; triesLeft: number }
  | { outcome: "waiting"; seconds: number }
  | { outcome: "format" | "no-pin" | "not-saved" | "unavailable" | "damaged" | "failed" };

export type SessionMessage =
  | { kind: "state"; unlocked: boolean; until: string | null; notificationsPausedUntil: null }
  | { kind: "hello" }
  | { kind: "activity"; at: string }
  | { kind: "focus"; focused: boolean; label?: string };

const MESSAGE_SCHEMA = v.variant("kind", [
  v.object({ kind: v.literal("state"), unlocked: v.boolean(), until: v.nullable(v.pipe(v.string(), v.isoTimestamp())), notificationsPausedUntil: v.null() }),
  v.object({ kind: v.literal("hello") }),
  v.object({ kind: v.literal("activity"), at: v.pipe(v.string(), v.isoTimestamp()) }),
  v.object({ kind: v.literal("focus"), focused: v.boolean(), label: v.optional(v.string()) }),
]);

export interface LockStoreOptions {
  storage: DeviceStorage;
  bus: { emit(event: "session:changed", fields: Record<string, unknown>): void; on(event: "session:changed", handler: (payload: Record<string, unknown>) => void): () => void };
  /** This window's label. */
  label: string;
  crypto: Crypto | null;
  /** The `autoLock` preference in minutes, or null for never. */
  autoLock(): number | null | undefined;
  /** Whether lock rows exist; a missing record with locks keeps them closed. */
  hasLocks?: () => Promise<boolean>;
  /** Tells the host which windows have focus. */
  focusReport?: (label: string, focused: boolean) => void;
  now(): number;
  log(line: string): void;
  setTimeout?: (run: () => void, ms: number) => unknown;
  clearTimeout?: (handle: unknown) => void;
}

const FLUSH_LIMIT_MS = 1500;

export class LockStore {
  private current: LockState;
  private readonly listeners = new Set<(state: LockState) => void>();
  private readonly proofs = new WeakSet<PinProof>();
  private readonly flushes = new Set<() => Promise<void> | void>();
  private readonly focused = new Map<string, boolean>();
  private readonly stopBus: () => void;
  private lastActivity = 0;
  private autoLockHandle: unknown = null;
  private waitHandle: unknown = null;
  private blurHandle: unknown = null;
  private activitySentAt = -Infinity;
  private activityPending: number | null = null;
  private activityHandle: unknown = null;
  private invalidLogged = false;
  private disposed = false;
  private readonly later: (run: () => void, ms: number) => unknown;
  private readonly cancel: (handle: unknown) => void;

  constructor(private readonly options: LockStoreOptions) {
    this.later = options.setTimeout ?? ((run, ms) => setTimeout(run, ms));
    this.cancel = options.clearTimeout ?? ((handle) => clearTimeout(handle as ReturnType<typeof setTimeout>));
    this.current = this.startState();
    this.stopBus = options.bus.on("session:changed", (payload) => this.receive(payload));
    this.armWait();
    options.bus.emit("session:changed", { kind: "hello" });
    if (this.current.state === "no-pin" && options.hasLocks) {
      options.hasLocks().then(
        (locked) => {
          if (locked && this.current.state === "no-pin" && this.readRecord().kind === "none") this.publish({ ...this.closed(), damaged: true });
        },
        () => this.publish({ ...this.closed(), damaged: true }),
      );
    }
  }

  // ---- reading and writing the record ----

  private readRecord(): { kind: "none" } | { kind: "damaged" } | { kind: "ok"; record: PinRecord } {
    const raw = this.options.storage.read(PIN_RECORD_KEY, v.unknown(), undefined);
    // A stored text that is not even JSON reads as nothing, but its key is still there.
    const present = raw !== undefined || this.options.storage.keys(PIN_RECORD_KEY).includes(PIN_RECORD_KEY);
    if (!present) return { kind: "none" };
    const parsed = v.safeParse(PIN_RECORD_SCHEMA, raw);
    if (!parsed.success) {
      if (!this.invalidLogged) this.options.log("[security] the stored PIN record is invalid; the locked lists stay hidden");
      this.invalidLogged = true;
      return { kind: "damaged" };
    }
    const record = parsed.output;
    // A wait ending further ahead than the longest one (the clock was set back) is cut to the longest from now.
    const now = this.options.now();
    const until = record.wait_until ? Date.parse(record.wait_until) : NaN;
    if (Number.isFinite(until) && until - now > kNumber("pinWaitMaxSec") * 1000) {
      const fixed = { ...record, wait_until: new Date(now + kNumber("pinWaitMaxSec") * 1000).toISOString() };
      this.options.storage.write(PIN_RECORD_KEY, fixed);
      return { kind: "ok", record: fixed };
    }
    return { kind: "ok", record };
  }

  private writeRecord(record: PinRecord): boolean {
    return this.options.storage.write(PIN_RECORD_KEY, record).ok;
  }

  private closed(record?: PinRecord): LockState {
    const now = this.options.now();
    const waiting = record ? secondsToWait(record, now) > 0 : false;
    return {
      state: waiting ? "locked-waiting" : "locked",
      failedCount: record?.failed_count ?? 0,
      waitUntil: record?.wait_until ?? null,
      hasPin: true,
      unlocked: false,
      until: null,
      damaged: !record,
    };
  }

  private static readonly NO_PIN: LockState = { state: "no-pin", failedCount: 0, waitUntil: null, hasPin: false, unlocked: false, until: null, damaged: false };

  private startState(): LockState {
    const read = this.readRecord();
    if (read.kind === "none") return LockStore.NO_PIN;
    return read.kind === "damaged" ? this.closed() : this.closed(read.record);
  }

  // ---- state ----

  get(): LockState {
    return this.current;
  }

  subscribe(listener: (state: LockState) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  isUnlocked(): boolean {
    return this.current.state === "unlocked";
  }

  private publish(next: LockState): void {
    const wasUnlocked = this.current.unlocked;
    this.current = next;
    if (next.unlocked && !wasUnlocked) {
      this.lastActivity = this.options.now();
      this.armAutoLock();
    } else if (!next.unlocked) this.stopAutoLock();
    this.armWait();
    for (const listener of [...this.listeners]) listener(this.current);
  }

  private broadcast(): void {
    this.options.bus.emit("session:changed", { kind: "state", unlocked: this.current.unlocked, until: this.current.until, notificationsPausedUntil: null });
  }

  private requireProof(proof: unknown): void {
    if (proof === true) return;
    if (!proof || typeof proof !== "object" || !this.proofs.has(proof as PinProof)) throw new Error("PinProof required");
  }

  // ---- verify, unlock, lock ----

  /**
   * Checks a PIN. The failure is counted in the stored record before the hash is computed, so a crash or a
   * second window meanwhile cannot leave an attempt uncounted.
   */
  async verifyPin(text: string, options: { syncThrottle?: boolean } = {}): Promise<VerifyOutcome> {
    if (!this.options.crypto) return { outcome: "unavailable" };
    const read = this.readRecord();
    if (read.kind === "none") return this.current.damaged ? { outcome: "damaged" } : { outcome: "no-pin" };
    if (read.kind === "damaged" || this.current.damaged) return { outcome: "damaged" };
    const record = read.record;
    const now = this.options.now();
    const wait = secondsToWait(record, now);
    if (wait > 0) return { outcome: "waiting", seconds: wait };
    const pin = normalisePin(text);
    if (pin === null) return { outcome: "format" };
    const counted = withFailure(record, now);
    if (!this.writeRecord(counted)) return { outcome: "not-saved" };
    let hash: string;
    try {
      hash = await hashPin(pin, record.salt, record.iterations, this.options.crypto);
    } catch {
      return { outcome: "failed" };
    }
    if (sameInConstantTime(hash, record.pin_hash)) {
      // Another window's failures counted meanwhile are forgiven by the correct PIN, as a reset should.
      const latest = this.readRecord();
      const base = latest.kind === "ok" ? latest.record : record;
      if (!this.writeRecord({ ...base, failed_count: 0, wait_until: null })) this.options.log("[security] the PIN counter could not be reset on this device");
      if (options.syncThrottle && this.current.state !== "unlocked") this.publish({ ...this.current, state: "locked", failedCount: 0, waitUntil: null });
      else if (options.syncThrottle) this.publish({ ...this.current, failedCount: 0, waitUntil: null });
      const proof: PinProof = Object.freeze({ proof: true as const });
      this.proofs.add(proof);
      return { outcome: "correct", proof };
    }
    const latest = this.readRecord();
    const stored = latest.kind === "ok" ? latest.record : counted;
    const waiting = secondsToWait(stored, this.options.now()) > 0;
    if (this.current.state !== "no-pin") {
      this.publish({
        ...this.current,
        state: this.current.state === "unlocked" ? "unlocked" : waiting ? "locked-waiting" : "locked",
        failedCount: stored.failed_count,
        waitUntil: stored.wait_until,
      });
    }
    return { outcome: "wrong", triesLeft: triesLeft(stored.failed_count) };
  }

  /** Opens the lock with the proof of a correct PIN. */
  unlock(proof: PinProof): void {
    this.requireProof(proof);
    if (this.current.state !== "locked" && this.current.state !== "locked-waiting") return;
    const read = this.readRecord();
    if (read.kind !== "ok") return;
    this.publish({ state: "unlocked", failedCount: 0, waitUntil: null, hasPin: true, unlocked: true, until: null, damaged: false });
    this.armAutoLock();
    this.broadcast();
  }

  /** Registers an edit flush that runs before the lock closes; returns its removal. */
  beforeLock(flush: () => Promise<void> | void): () => void {
    this.flushes.add(flush);
    return () => this.flushes.delete(flush);
  }

  /** Runs every registered flush, waiting at most 1.5 s; a failure or the time limit never stops the lock. */
  async flushPendingEdits(): Promise<void> {
    if (this.flushes.size === 0) return;
    let handle: unknown = null;
    const limit = new Promise<"late">((resolve) => (handle = this.later(() => resolve("late"), FLUSH_LIMIT_MS)));
    const all = Promise.all(
      [...this.flushes].map(async (flush) => {
        try {
          await flush();
        } catch {
          this.options.log("[security] a beforeLock flush failed; locking anyway");
        }
      }),
    ).then(() => "done" as const);
    if ((await Promise.race([all, limit])) === "late") this.options.log("[security] a beforeLock flush timed out; locking anyway");
    this.cancel(handle);
  }

  private async close(): Promise<void> {
    if (this.current.state !== "unlocked") return;
    await this.flushPendingEdits();
    if (this.current.state !== "unlocked" || this.disposed) return;
    const read = this.readRecord();
    this.publish(read.kind === "ok" ? this.closed(read.record) : this.closed());
    this.broadcast();
  }

  lockNow(): Promise<void> {
    return this.close();
  }

  // ---- setting and removing the PIN ----

  /** Sets the first PIN: "set" (and unlocked), "unavailable" when a PIN exists, "not-saved", "format" or "failed". */
  async setPin(text: string): Promise<"set" | "format" | "unavailable" | "not-saved" | "failed"> {
    const pin = normalisePin(text);
    if (pin === null) return "format";
    if (!this.options.crypto || this.readRecord().kind !== "none" || this.current.state !== "no-pin") return "unavailable";
    const stored = await this.storeNewRecord(pin);
    if (stored !== "stored") return stored;
    this.publish({ state: "unlocked", failedCount: 0, waitUntil: null, hasPin: true, unlocked: true, until: null, damaged: false });
    this.armAutoLock();
    this.broadcast();
    return "set";
  }

  /** Stores a record for a new PIN after a correct current one. */
  async changePin(proof: PinProof, text: string): Promise<"changed" | "format" | "not-saved" | "failed"> {
    this.requireProof(proof);
    const pin = normalisePin(text);
    if (pin === null) return "format";
    const stored = await this.storeNewRecord(pin);
    return stored === "stored" ? "changed" : stored;
  }

  /** Hashes a new PIN and stores its record. */
  private async storeNewRecord(pin: string): Promise<"stored" | "failed" | "not-saved"> {
    let record: PinRecord;
    try {
      record = await newPinRecord(pin, this.options.crypto);
    } catch {
      return "failed";
    }
    if (!this.writeRecord(record)) {
      this.options.log("[security] the PIN could not be saved on this device");
      return "not-saved";
    }
    return "stored";
  }

  /** Removes the record and checks that it is gone; the state becomes "no-pin" everywhere. */
  clearPinDurably(proof: PinProof | true): boolean {
    this.requireProof(proof);
    this.options.storage.remove(PIN_RECORD_KEY);
    if (this.readRecord().kind !== "none") return false;
    this.publish(LockStore.NO_PIN);
    this.broadcast();
    return true;
  }

  // ---- auto-lock, activity and focus ----

  private autoLockMinutes(): number | null {
    const value = this.options.autoLock();
    const allowed = kValue("autoLockOptions") as readonly (number | null)[];
    return value === undefined || !allowed.includes(value) ? kNumber("autoLockDefaultMin") : value;
  }

  private stopAutoLock(): void {
    if (this.autoLockHandle !== null) this.cancel(this.autoLockHandle);
    this.autoLockHandle = null;
  }

  private armAutoLock(): void {
    this.stopAutoLock();
    if (this.current.state !== "unlocked") return;
    const minutes = this.autoLockMinutes();
    const until = minutes !== null && minutes > 0 ? new Date(this.lastActivity + minutes * 60_000).toISOString() : null;
    if (until !== this.current.until) {
      this.current = { ...this.current, until };
      for (const listener of [...this.listeners]) listener(this.current);
    }
    if (until === null) return;
    const fire = () => {
      this.autoLockHandle = null;
      const deadline = this.lastActivity + (this.autoLockMinutes() ?? Infinity) * 60_000;
      if (this.options.now() < deadline) this.armAutoLock();
      else void this.close();
    };
    this.autoLockHandle = this.later(fire, Math.max(0, Date.parse(until) - this.options.now()));
  }

  private armWait(): void {
    if (this.waitHandle !== null) this.cancel(this.waitHandle);
    this.waitHandle = null;
    if (this.current.state !== "locked-waiting" || !this.current.waitUntil) return;
    const ms = Math.max(0, Math.min(Date.parse(this.current.waitUntil) - this.options.now(), kNumber("pinWaitMaxSec") * 1000));
    this.waitHandle = this.later(() => {
      this.waitHandle = null;
      if (this.current.state !== "locked-waiting") return;
      const read = this.readRecord();
      if (read.kind === "ok" && secondsToWait(read.record, this.options.now()) > 0) return this.publish(this.closed(read.record));
      this.publish({ ...this.current, state: "locked" });
    }, ms);
  }

  /** User input in this window at `at` (ms): postpones the auto-lock here and in the other windows. */
  activity(at: number = this.options.now()): void {
    this.noteActivity(at);
    const throttle = kNumber("activityReportThrottleSec") * 1000;
    if (at - this.activitySentAt >= throttle && this.activityHandle === null) {
      this.activitySentAt = at;
      this.options.bus.emit("session:changed", { kind: "activity", at: new Date(at).toISOString() });
      return;
    }
    this.activityPending = at;
    if (this.activityHandle !== null) return;
    this.activityHandle = this.later(() => {
      this.activityHandle = null;
      if (this.activityPending === null) return;
      const latest = this.activityPending;
      this.activityPending = null;
      this.activitySentAt = this.options.now();
      this.options.bus.emit("session:changed", { kind: "activity", at: new Date(latest).toISOString() });
    }, Math.max(0, this.activitySentAt + throttle - this.options.now()));
  }

  private noteActivity(at: number): void {
    if (at <= this.lastActivity) return;
    this.lastActivity = at;
    if (this.current.state === "unlocked") this.armAutoLock();
  }

  /** This window gained or lost focus (hiding counts as losing it). */
  focusChanged(focused: boolean): void {
    this.recordFocus(this.options.label, focused);
    this.options.bus.emit("session:changed", { kind: "focus", focused, label: this.options.label });
    this.options.focusReport?.(this.options.label, focused);
  }

  private recordFocus(label: string, focused: boolean): void {
    this.focused.set(label, focused);
    if (focused) {
      if (this.blurHandle !== null) this.cancel(this.blurHandle);
      this.blurHandle = null;
      return;
    }
    this.blurCheck();
  }

  private blurCheck(): void {
    if (this.autoLockMinutes() !== 0 || this.current.state !== "unlocked") return;
    if (this.blurHandle !== null) this.cancel(this.blurHandle);
    this.blurHandle = this.later(() => {
      this.blurHandle = null;
      if (![...this.focused.values()].some(Boolean) && this.autoLockMinutes() === 0) void this.close();
    }, 0);
  }

  /** The `autoLock` preference changed. */
  autoLockChanged(): void {
    this.armAutoLock();
    this.blurCheck();
  }

  // ---- other windows ----

  private receive(payload: Record<string, unknown>): void {
    const { v: _v, from, ...fields } = payload;
    const parsed = v.safeParse(MESSAGE_SCHEMA, fields);
    if (!parsed.success) {
      this.options.log("[security] ignored an invalid session:changed payload");
      return;
    }
    const message = parsed.output;
    switch (message.kind) {
      case "hello":
        if (this.current.state === "unlocked") this.broadcast();
        return;
      case "activity":
        this.noteActivity(Date.parse(message.at));
        return;
      case "focus":
        this.recordFocus(message.label ?? String(from ?? "peer"), message.focused);
        return;
      case "state": {
        const read = this.readRecord();
        if (read.kind === "none") return this.publish(LockStore.NO_PIN);
        if (read.kind === "damaged") return this.publish(this.closed());
        if (message.unlocked) {
          this.publish({ state: "unlocked", failedCount: read.record.failed_count, waitUntil: read.record.wait_until, hasPin: true, unlocked: true, until: message.until, damaged: false });
          return;
        }
        if (this.current.state === "unlocked") {
          void this.flushPendingEdits().then(() => {
            const again = this.readRecord();
            this.publish(again.kind === "ok" ? this.closed(again.record) : this.closed());
          });
          return;
        }
        this.publish(this.closed(read.record));
      }
    }
  }

  dispose(): void {
    this.disposed = true;
    this.stopBus();
    this.stopAutoLock();
    for (const handle of [this.waitHandle, this.blurHandle, this.activityHandle]) if (handle !== null) this.cancel(handle);
    this.listeners.clear();
  }
}
