import { webcrypto } from "node:crypto";
import { describe, expect, it } from "vitest";
import { createWindowBus } from "../platform/bus";
import { createDeviceStorage } from "../platform/storage";
import { channelHub } from "../platform/testing/channels";
import { memoryDevice } from "../platform/testing/storage";
import { TestClock } from "../store/testing/testClock";
import { forgotPinFlow, removePinFlow, setPinFlow, type FlowDeps } from "./flows";
import { LockStore } from "./lockStore";
import { hashPin, normalisePin, PIN_RECORD_KEY, pinWaitSeconds, sameInConstantTime, type PinRecord } from "./pin";

const crypto = webcrypto as unknown as Crypto;
const SALT = "00112233445566778899aabbccddeeff";
const ITERATIONS = 1000;

async function recordFor(pin: string, fields: Partial<PinRecord> = {}): Promise<PinRecord> {
  return { pin_hash: await hashPin(pin, SALT, ITERATIONS, crypto), salt: SALT, iterations: ITERATIONS, failed_count: 0, wait_until: null, ...fields };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

/** Windows of one program sharing one device storage and one window bus. */
async function program(record: PinRecord | string | null, options: { autoLock?: number | null } = {}) {
  const device = memoryDevice(record === null ? {} : { [PIN_RECORD_KEY]: typeof record === "string" ? record : JSON.stringify(record) });
  const hub = channelHub();
  const clock = new TestClock("2026-04-01T10:00:00.000Z");
  const logs: string[] = [];
  const prefs = { autoLock: options.autoLock === undefined ? 15 : options.autoLock };
  const open = (label: string, hasLocks?: () => Promise<boolean>) =>
    new LockStore({
      storage: createDeviceStorage(() => device.backend, () => undefined),
      bus: createWindowBus(label, hub.open, () => undefined) as never,
      label,
      crypto,
      autoLock: () => prefs.autoLock,
      ...(hasLocks ? { hasLocks } : {}),
      now: () => Date.parse(clock.now()),
      log: (line) => logs.push(line),
      setTimeout: (run, ms) => clock.setTimeout(run, ms),
      clearTimeout: (handle) => clock.clearTimeout(handle),
    });
  return { device, clock, logs, prefs, open };
}

/** The proof of a correct PIN (the test fails when the PIN was not accepted). */
async function proofOf(lock: LockStore, pin = "4826") {
  const result = await lock.verifyPin(pin);
  if (result.outcome !== "correct") throw new Error(`expected a correct PIN, got ${result.outcome}`);
  return result.proof;
}

const stored = (device: ReturnType<typeof memoryDevice>) => JSON.parse(device.map.get(PIN_RECORD_KEY)!) as PinRecord;

describe("the PIN", () => {
  it.each([
    ["4826", "4826"],
    ["٤٨٢٦", "4826"],
    ["۴۸۲۶", "4826"],
    ["12345678", "12345678"],
    ["123", null],
    ["123456789", null],
    ["48 26", null],
    ["４８２６", null],
  ])("%s normalises to %s", (text, pin) => {
    expect(normalisePin(text)).toBe(pin);
  });

  it.each([
    [0, 0],
    [4, 0],
    [5, 30],
    [6, 60],
    [7, 120],
    [8, 240],
    [9, 300],
    [40, 300],
  ])("%i failures wait %i s", (failures, seconds) => {
    expect(pinWaitSeconds(failures)).toBe(seconds);
  });

  it("hashes to the known PBKDF2-HMAC-SHA256 value and compares only equal texts equal", async () => {
    // RFC 7914's PBKDF2-HMAC-SHA-256 vector: P = "passwd", S = "salt", c = 1, first 32 bytes.
    expect(await hashPin("passwd", "73616c74", 1, crypto)).toBe("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
    expect(sameInConstantTime("abcd", "abcd")).toBe(true);
    expect(sameInConstantTime("abcd", "abce")).toBe(false);
    expect(sameInConstantTime("abcd", "abc")).toBe(false);
  });
});

describe("the lock store", () => {
  it("counts each wrong PIN before checking it, waits 30 s after the fifth without counting, then 60 s", async () => {
    const { device, clock, open } = await program(await recordFor("4826"));
    const lock = open("main");
    for (let n = 1; n <= 4; n++) expect(await lock.verifyPin("1111")).toEqual({ outcome: "wrong", triesLeft: 5 - n });
    expect(await lock.verifyPin("1111")).toEqual({ outcome: "wrong", triesLeft: 0 });
    expect(lock.get().state).toBe("locked-waiting");
    expect(await lock.verifyPin("4826")).toEqual({ outcome: "waiting", seconds: 30 });
    expect(stored(device).failed_count).toBe(5);
    await clock.advance(30_000);
    expect(lock.get().state).toBe("locked");
    expect(await lock.verifyPin("2222")).toEqual({ outcome: "wrong", triesLeft: 0 });
    expect(await lock.verifyPin("4826")).toEqual({ outcome: "waiting", seconds: 60 });
  });

  it("a correct PIN after four wrong ones resets the counter and unlocks; Arabic-Indic digits are the same PIN", async () => {
    const { device, open } = await program(await recordFor("4826"));
    const lock = open("main");
    for (let n = 0; n < 4; n++) await lock.verifyPin("0000");
    const proof = await proofOf(lock, "٤٨٢٦");
    expect(stored(device)).toMatchObject({ failed_count: 0, wait_until: null });
    lock.unlock(proof);
    expect(lock.get()).toMatchObject({ state: "unlocked", unlocked: true });
  });

  it("an unwritable record checks nothing and says not-saved; a fake proof opens nothing", async () => {
    const { device, open } = await program(await recordFor("4826"));
    const lock = open("main");
    device.state.refuse = "QuotaExceededError";
    expect(await lock.verifyPin("4826")).toEqual({ outcome: "not-saved" });
    expect(() => lock.unlock({ proof: true })).toThrow("PinProof required");
    expect(lock.get().state).toBe("locked");
  });

  it.each([
    ["a damaged record", "{not json"],
    ["a record of the wrong shape", JSON.stringify({ pin_hash: "00", salt: SALT, iterations: 1, failed_count: 0, wait_until: null })],
  ])("%s keeps the locked lists hidden and refuses every PIN", async (_name, raw) => {
    const { open, logs } = await program(raw);
    const lock = open("main");
    expect(lock.get()).toMatchObject({ state: "locked", hasPin: true, unlocked: false, damaged: true });
    expect(await lock.verifyPin("4826")).toEqual({ outcome: "damaged" });
    expect(logs.join("\n")).not.toContain("4826");
  });

  it("a missing record while lists are locked keeps them hidden", async () => {
    const { open } = await program(null);
    const lock = open("main", async () => true);
    await flush();
    expect(lock.get()).toMatchObject({ hasPin: true, unlocked: false, damaged: true });
  });

  it("a wait set far ahead by a clock set back counts as 300 s from now", async () => {
    const { open } = await program(await recordFor("4826", { failed_count: 5, wait_until: "2027-01-01T00:00:00.000Z" }));
    expect(await open("main").verifyPin("4826")).toEqual({ outcome: "waiting", seconds: 300 });
  });

  it("wrong PINs in two windows at once count two", async () => {
    const { device, open } = await program(await recordFor("4826"));
    const [a, b] = [open("main"), open("task-1")];
    await Promise.all([a.verifyPin("1111"), b.verifyPin("2222")]);
    expect(stored(device).failed_count).toBe(2);
  });

  it("unlocking in one window unlocks the others; a window opened later joins by hello; locking closes all", async () => {
    const { open } = await program(await recordFor("4826"));
    const a = open("main");
    const b = open("task-1");
    a.unlock(await proofOf(a));
    await flush();
    expect(b.get().unlocked).toBe(true);
    const c = open("timer");
    await flush();
    await flush();
    expect(c.get().unlocked).toBe(true);
    await b.lockNow();
    await flush();
    expect([a.get().unlocked, b.get().unlocked, c.get().unlocked]).toEqual([false, false, false]);
  });

  it("autoLock 5 locks 5 min after the last activity in any window", async () => {
    const { clock, open } = await program(await recordFor("4826"), { autoLock: 5 });
    const a = open("main");
    const b = open("task-1");
    a.unlock(await proofOf(a));
    await flush();
    await clock.advance(4 * 60_000);
    b.activity(Date.parse(clock.now()));
    await flush();
    await clock.advance(4 * 60_000);
    expect(a.get().unlocked).toBe(true);
    await clock.advance(60_000);
    await flush();
    expect([a.get().unlocked, b.get().unlocked]).toEqual([false, false]);
  });

  it("autoLock 0 locks when focus leaves every window, not while one keeps it", async () => {
    const { clock, open } = await program(await recordFor("4826"), { autoLock: 0 });
    const a = open("main");
    const b = open("task-1");
    a.focusChanged(true);
    a.unlock(await proofOf(a));
    await flush();
    b.focusChanged(true);
    a.focusChanged(false);
    await flush();
    await clock.advance(0);
    expect(a.get().unlocked).toBe(true);
    b.focusChanged(false);
    await flush();
    await clock.advance(0);
    await flush();
    expect([a.get().unlocked, b.get().unlocked]).toEqual([false, false]);
  });

  it("Forgot PIN clears every lock and the PIN; a removal whose record stays puts the locks back", async () => {
    const { device, open } = await program(await recordFor("4826"));
    const lock = open("main");
    const ran: [string, Record<string, unknown>][] = [];
    const deps: FlowDeps = { lock, run: async (name, input) => (ran.push([name, input]), true), readLocks: async () => [{ entityType: "list", entityId: "list_a" }] };
    expect(await forgotPinFlow(deps)).toBe("reset");
    expect(ran).toEqual([["security.clearLocks", { confirmed: true }]]);
    expect(device.map.has(PIN_RECORD_KEY)).toBe(false);
    expect(lock.get().state).toBe("no-pin");

    expect(await setPinFlow(deps, "4826", "4827")).toBe("mismatch");
    expect(await setPinFlow(deps, "12", "12")).toBe("format");
    expect(await setPinFlow(deps, "4826", "٤٨٢٦")).toBe("set");
    expect(lock.get().unlocked).toBe(true);
    ran.length = 0;
    device.backend.removeItem = () => undefined;
    expect(await removePinFlow(deps, "4826")).toEqual({ outcome: "failed" });
    expect(ran.map(([name]) => name)).toEqual(["security.clearLocks", "security.restoreLocks"]);
    expect(ran[1]![1]).toEqual({ locks: [{ entityType: "list", entityId: "list_a" }] });
    expect(lock.get().state).toBe("locked");
  });
});
