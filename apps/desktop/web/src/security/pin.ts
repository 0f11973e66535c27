// The device PIN: its text rule, the slow hash kept in place of the PIN, the stored record with its failure
// counter, and the wait after repeated wrong PINs. The PIN itself is never stored, logged or sent anywhere.
import * as v from "valibot";
import { kNumber } from "../config/k";
import { asciiDigitOf } from "../domain/digits";

export const PIN_RECORD_KEY = "nimbra.pin.record";

/** The stored record: the hash, its salt and iteration count, and the consecutive wrong PINs. */
export interface PinRecord {
  pin_hash: string;
  salt: string;
  iterations: number;
  failed_count: number;
  wait_until: string | null;
}

const hex = (length: number) => v.pipe(v.string(), v.regex(new RegExp(`^[0-9a-f]{${length}}$`)));

export const PIN_RECORD_SCHEMA = v.strictObject({
  pin_hash: hex(64),
  salt: hex(32),
  iterations: v.pipe(v.number(), v.integer(), v.minValue(1)),
  failed_count: v.pipe(v.number(), v.integer(), v.minValue(0)),
  wait_until: v.nullable(v.pipe(v.string(), v.isoTimestamp())),
});

/**
 * The PIN as ASCII digits (Arabic-Indic digits read as their ASCII value), or null unless 4 to 8 digits.
 *
 * @example normalisePin("٤٨٢٦") // "4826"
 */
export function normalisePin(text: string): string | null {
  if (typeof text !== "string") return null;
  let out = "";
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    const digit = c >= 0x30 && c <= 0x39 ? text[i]! : asciiDigitOf(c);
    if (digit === null) return null;
    out += digit;
  }
  return out.length >= kNumber("pinMin") && out.length <= kNumber("pinMax") ? out : null;
}

/** The wait in seconds that `failures` consecutive wrong PINs start: none before the fifth, then doubling to 300 s. */
export function pinWaitSeconds(failures: number): number {
  const before = kNumber("pinAttemptsBeforeWait");
  if (!Number.isFinite(failures) || failures < before) return 0;
  return Math.min(kNumber("pinWaitFirstSec") * 2 ** Math.min(failures - before, 16), kNumber("pinWaitMaxSec"));
}

/** Tries left before a wait. */
export const triesLeft = (failures: number) => Math.max(0, kNumber("pinAttemptsBeforeWait") - failures);

/** The Web Crypto the PIN needs, or null where the page has none. */
export function pinCrypto(): Crypto | null {
  const c = (globalThis as { crypto?: Crypto }).crypto;
  return c && c.subtle && typeof c.getRandomValues === "function" ? c : null;
}

const toHex = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
const fromHex = (text: string) => new Uint8Array((text.match(/../g) ?? []).map((pair) => parseInt(pair, 16)));

/**
 * PBKDF2-HMAC-SHA256 of the PIN's UTF-8 bytes over the salt, 256 bits as lowercase hex.
 *
 * @example await hashPin("4826", "00112233445566778899aabbccddeeff", 600_000)
 */
export async function hashPin(pin: string, saltHex: string, iterations: number, crypto: Crypto | null = pinCrypto()): Promise<string> {
  if (!crypto) throw new Error("unavailable");
  const key = await crypto.subtle.importKey("raw", new TextEncoder().encode(pin), "PBKDF2", false, ["deriveBits"]);
  const bits = await crypto.subtle.deriveBits({ name: "PBKDF2", hash: "SHA-256", salt: fromHex(saltHex), iterations }, key, 256);
  return toHex(new Uint8Array(bits));
}

/** Equal texts compared without an early exit. */
export function sameInConstantTime(a: string, b: string): boolean {
  if (a.length !== b.length) return false;
  let diff = 0;
  for (let i = 0; i < a.length; i++) diff |= a.charCodeAt(i) ^ b.charCodeAt(i);
  return diff === 0;
}

/** A new record for a PIN: a fresh 16-byte salt, the iteration count in force, counters at zero. */
export async function newPinRecord(pin: string, crypto: Crypto | null = pinCrypto()): Promise<PinRecord> {
  if (!crypto) throw new Error("unavailable");
  const salt = toHex(crypto.getRandomValues(new Uint8Array(16)));
  const iterations = kNumber("pinHashIterations");
  return { pin_hash: await hashPin(pin, salt, iterations, crypto), salt, iterations, failed_count: 0, wait_until: null };
}

/** The record with one more failure counted and the wait it starts. */
export function withFailure(record: PinRecord, now: number): PinRecord {
  const failures = record.failed_count + 1;
  const wait = pinWaitSeconds(failures);
  return { ...record, failed_count: failures, wait_until: wait > 0 ? new Date(now + wait * 1000).toISOString() : null };
}

/**
 * Whole seconds (rounded up) until an attempt may be checked; 0 when there is no wait. A wait ending further
 * ahead than the longest wait (a clock set back) counts as the longest wait from now.
 */
export function secondsToWait(record: Pick<PinRecord, "wait_until">, now: number): number {
  if (!record.wait_until) return 0;
  const until = Date.parse(record.wait_until);
  if (!Number.isFinite(until) || until <= now) return 0;
  return Math.ceil(Math.min(until - now, kNumber("pinWaitMaxSec") * 1000) / 1000);
}
