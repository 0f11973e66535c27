import { describe, expect, it } from "vitest";
import { formatInviteCode, formatTypedCode, inviteExpiresAt, readJoinCode } from "./codes";
import { answerError, shareDialogFailure, sharingPageFailure } from "./failures";
import { memberColourSlot, memberInitials, memberName } from "./members";

describe("join codes", () => {
  it.each([
    ["abcd efgh", "ABCDEFGH"],
    ["  ABCD-EFGH ", "ABCDEFGH"],
    ["iolk mnpq", "101KMNPQ"],
    ["0a1b2c3d4e", "0a1b2c3d4e"],
    ["nimbra://join/abcd-efgh", "ABCDEFGH"],
    ["nimbra:join/ABCDEFGH", "ABCDEFGH"],
    ["/join/ABCD-EFGH/?from=mail#top", "ABCDEFGH"],
    ["https://example.test/app/i/ABCD%20EFGH", "ABCDEFGH"],
    ["https://example.test/join/abcdefgh?ref=1", "ABCDEFGH"],
    ["ABCDEFG", null],
    ["ABCDEFGHJ", null],
    ["ABCDEFGU", null],
    ["", null],
    ["https://example.test/other/ABCDEFGH", null],
    ["https://example.test/join/%E0%A4", null],
    ["0A1B2C3D4E", null],
  ])("%j reads as %j", (text, code) => {
    expect(readJoinCode(text)).toBe(code);
  });

  it.each([
    ["abc", "ABC"],
    ["iolk m", "101K-M"],
    ["ab cd-ef gh", "ABCD-EFGH"],
    ["0a1b2c3d4e", "0a1b2c3d4e"],
    ["https://example.test/join/abc", "https://example.test/join/abc"],
  ])("shows %j as %j while it is typed", (typed, shown) => {
    expect(formatTypedCode(typed)).toBe(shown);
  });

  it("shows eight-character codes as two groups of four and leaves others alone", () => {
    expect(formatInviteCode("ABCDEFGH")).toBe("ABCD-EFGH");
    expect(formatInviteCode("0a1b2c3d4e")).toBe("0a1b2c3d4e");
  });

  it("lets a code expire at the end of the chosen local day, or never", () => {
    const now = new Date(2026, 11, 31, 8, 30);
    expect(inviteExpiresAt(null, now)).toBeNull();
    for (const [days, date] of [
      [0, new Date(2026, 11, 31, 23, 59, 59, 999)],
      [1, new Date(2027, 0, 1, 23, 59, 59, 999)],
      [30, new Date(2027, 0, 30, 23, 59, 59, 999)],
    ] as const) {
      expect(inviteExpiresAt(days, now)).toBe(date.toISOString());
    }
  });
});

describe("members", () => {
  it("gives a user the same colour slot from the sum of its id's code units", () => {
    expect(memberColourSlot("")).toBe(0);
    expect(memberColourSlot("u1")).toBe((117 + 49) % 12);
    expect(memberColourSlot("u1")).toBe(memberColourSlot("1u"));
  });

  it.each([
    ["Ana Maria Lopez", "AM"],
    ["badr", "B"],
    ["  ana   lopez ", "AL"],
    ["بدر سالم", "بس"],
    ["", ""],
  ])("%j has the initials %j", (name, initials) => {
    expect(memberInitials(name)).toBe(initials);
  });

  it("names a member by display name, else e-mail, else username", () => {
    expect(memberName({ displayName: "Ana", email: "a@x.test", username: "ana" })).toBe("Ana");
    expect(memberName({ displayName: null, email: "a@x.test", username: "ana" })).toBe("a@x.test");
    expect(memberName({ displayName: "", email: null, username: "ana" })).toBe("ana");
  });
});

describe("failures of share requests", () => {
  const err = (status: number, error?: string) => ({ status, body: error === undefined ? null : { error } });
  it.each([
    [null, "offline", "offline"],
    [err(200), null, null],
    [err(204), null, null],
    [err(409, "already_member"), "duplicate", "failed"],
    [err(409, "code_exhausted"), "duplicate", "notFound"],
    [err(403, "email_unverified"), "emailUnverified", "failed"],
    [err(403, "forbidden"), "readOnly", "failed"],
    [err(404), "notFound", "notFound"],
    [err(410), "notFound", "notFound"],
    [err(429), "failed", "throttled"],
    [err(500, "internal"), "failed", "failed"],
  ])("%j is %j in the dialog and %j on the page", (answer, dialog, page) => {
    expect(shareDialogFailure(answer)).toBe(dialog);
    expect(sharingPageFailure(answer)).toBe(page);
  });

  it("reads the error code only from an object body", () => {
    expect(answerError({ status: 403, body: ["email_unverified"] })).toBeNull();
    expect(answerError({ status: 403, body: { error: 7 } })).toBeNull();
  });
});
