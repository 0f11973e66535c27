// The mapping of refused sign-in answers to the dialog's errors, the token answer's shape and the sign-up checks.
import { describe, expect, it } from "vitest";
import { failureOf, signUpProblems, tokenAnswer } from "./signInCalls";

describe("failureOf", () => {
  it.each([
    [401, { error: "invalid_credentials" }, { failure: "credentials" }],
    [400, { error: "invalid_grant" }, { failure: "credentials" }],
    [400, { error: "invalid_password" }, { failure: "credentials" }],
    [429, { error: "locked", retry_after: 90 }, { failure: "throttled", retryAfterSec: 90 }],
    [423, { error: "locked", retry_after: -1 }, { failure: "throttled" }],
    [429, { error: "locked", retry_after: "90" }, { failure: "throttled" }],
    [403, { error: "account_disabled" }, { failure: "disabled" }],
    [401, { error: "invalid_mfa_token" }, { failure: "mfaExpired" }],
    [400, { error: "invalid_code" }, { failure: "code" }],
    [400, { error: "invalid_passkey" }, { failure: "passkeyFailed" }],
    [409, { error: "email_taken" }, { failure: "emailUsed" }],
    [400, { error: "weak_password" }, { failure: "tooShort" }],
    [403, { error: "signups_disabled" }, { failure: "signupsClosed" }],
    [429, null, { failure: "throttled" }],
    [429, { error: "slow_down", retry_after: 0 }, { failure: "throttled", retryAfterSec: 0 }],
    [401, null, { failure: "credentials" }],
    [401, { error: "Invalid_Credentials" }, { failure: "credentials" }], // not a code: 401 without one
    [401, { error: "unknown_thing" }, { failure: "server" }],
    [500, { error: "internal" }, { failure: "server" }],
    [404, "<html>", { failure: "server" }],
    [400, { error: "toString" }, { failure: "server" }],
    [400, { error: "__proto__" }, { failure: "server" }],
  ])("%i %j → %j", (status, body, want) => {
    expect(failureOf({ status, body })).toEqual(want);
  });
});

describe("tokenAnswer", () => {
  const good = { access_token: "a", refresh_token: "r", token_type: "Bearer", expires_in: 900, user: { id: "u1" } };
  it.each([
    [good, true],
    [{ ...good, expires_in: undefined }, true],
    [{ ...good, access_token: "" }, false],
    [{ ...good, refresh_token: 5 }, false],
    [{ ...good, token_type: "MAC" }, false],
    [{ ...good, expires_in: 1.5 }, false],
    [{ ...good, expires_in: 0 }, false],
    [{ ...good, user: null }, false],
    [{ ...good, user: [] }, false],
    [null, false],
  ])("%j → %s", (body, ok) => {
    expect(tokenAnswer(body) !== null).toBe(ok);
  });
});

describe("signUpProblems", () => {
  const form = { name: "Sam", email: "sam@example.org", password: "12345678", confirm: "12345678" };
  it.each([
    [{}, {}],
    [{ name: "x".repeat(129) }, { name: "tooLong" }],
    [{ name: ` ${"ع".repeat(128)} ` }, {}],
    [{ email: "  " }, { email: "required" }],
    [{ email: "sam@localhost" }, { email: "format" }],
    [{ email: "s am@example.org" }, { email: "format" }],
    [{ email: `${"a".repeat(250)}@b.cd` }, { email: "format" }],
    [{ password: "1234567", confirm: "1234567" }, { password: "tooShort" }],
    [{ password: "😀".repeat(129), confirm: "😀".repeat(129) }, { password: "tooLong" }],
    [{ password: "😀".repeat(8), confirm: "😀".repeat(8) }, {}],
    [{ confirm: "12345679" }, { confirm: "mismatch" }],
  ])("%j → %j", (patch, want) => {
    expect(signUpProblems({ ...form, ...patch })).toEqual(want);
  });
});
