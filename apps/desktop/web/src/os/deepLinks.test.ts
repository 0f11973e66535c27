import { describe, expect, it } from "vitest";
import { normaliseInviteCode, parseDeepLink } from "./deepLinks";

const opts = { scheme: "nimbra" };

describe("parseDeepLink", () => {
  it.each([
    ["nimbra://lists/list_1", { kind: "navigate", entry: { view: "workspace", list: "list_1" } }],
    ["NIMBRA://lists/list_1#ignored", { kind: "navigate", entry: { view: "workspace", list: "list_1" } }],
    ["nimbra://upcoming?task=t1", { kind: "navigate", entry: { view: "upcoming", panel: { taskId: "t1" } } }],
    ["nimbra://tasks/t%201", { kind: "navigate", entry: { view: "task", taskId: "t 1" } }],
    ["nimbra://join/abcd-efgh", { kind: "join", code: "ABCDEFGH", entry: { view: "join", code: "ABCDEFGH" } }],
    ["nimbra://Join/io1o%20zzzz/", { kind: "join", code: "1010ZZZZ" }],
  ])("opens %s", (link, expected) => {
    expect(parseDeepLink(link, opts)).toMatchObject(expected);
  });

  const hostile: [string, string, string][] = [
    ["2,049 characters", `nimbra://lists/${"a".repeat(2049 - "nimbra://lists/".length)}`, "too-long"],
    ["another identity's scheme", "nimbra-dev://lists/list_1", "scheme"],
    ["a look-alike scheme", "nimbrax://lists/list_1", "scheme"],
    ["a web link", "https://example.com/nimbra://lists/x", "scheme"],
    ["nothing after the scheme", "nimbra://", "malformed"],
    ["only a fragment", "nimbra://#x", "malformed"],
    ["a control character", "nimbra://lists/a\u0000b", "malformed"],
    ["a newline", "nimbra://lists/a\nb", "malformed"],
    ["an encoded control character", "nimbra://lists/a%0Ab", "malformed"],
    ["a backslash", "nimbra://lists\\..\\x", "malformed"],
    ["an encoded backslash", "nimbra://lists/a%5Cb", "malformed"],
    ["an encoded backslash in the query", "nimbra://upcoming?task=a%5cb", "malformed"],
    ["broken percent encoding", "nimbra://lists/%E0%A4%A", "malformed"],
    ["broken encoding in the query", "nimbra://upcoming?task=%ZZ", "malformed"],
    ["an empty path", "nimbra://?task=1", "malformed"],
    ["a dot-dot segment", "nimbra://lists/../settings", "traversal"],
    ["a segment decoding to dot-dot", "nimbra://lists/%2e%2E", "traversal"],
    ["a segment decoding to one dot", "nimbra://lists/%2e", "traversal"],
    ["a join without a code", "nimbra://join/", "malformed"],
    ["a join with two codes", "nimbra://join/ABCDEFGH/ABCDEFGH", "malformed"],
    ["a join with an invalid code", "nimbra://join/ABC", "malformed"],
    ["an activation link", "nimbra://action/open?k=secret&task=t1&n=0", "action-token"],
    ["an unknown place", "nimbra://etc/passwd", "unknown-route"],
    ["a list path that is too deep", "nimbra://lists/a/b", "unknown-route"],
  ];
  it.each(hostile)("refuses %s", (_name, link, reason) => {
    expect(parseDeepLink(link, opts)).toEqual({ kind: "reject", reason });
  });

  it("refuses what is not text", () => {
    expect(parseDeepLink(42 as unknown as string, opts)).toEqual({ kind: "reject", reason: "malformed" });
  });

  it("accepts an activation link only with the token and an allowed action", () => {
    const actions = { scheme: "nimbra", actionToken: "tok", allowedActions: ["done", "open"] };
    expect(parseDeepLink("nimbra://action/done?k=tok&task=t1&n=3", actions)).toEqual({ kind: "action", actionId: "done", taskId: "t1", n: 3 });
    expect(parseDeepLink("nimbra://action/done?k=tox&task=t1&n=3", actions)).toEqual({ kind: "reject", reason: "action-token" });
    expect(parseDeepLink("nimbra://action/done?k=to&task=t1&n=3", actions)).toEqual({ kind: "reject", reason: "action-token" });
    for (const bad of ["action/rm?k=tok&task=t1&n=3", "action/done?k=tok&n=3", "action/done?k=tok&task=t1&n=-1", "action/done?k=tok&task=t1&n=99999999999999999999"]) {
      expect(parseDeepLink(`nimbra://${bad}`, actions)).toEqual({ kind: "reject", reason: "action-invalid" });
    }
  });
});

describe("normaliseInviteCode", () => {
  it.each([
    [" abcd efgh ", "ABCDEFGH"],
    ["ioL0-2345", "10102345"],
    ["0123abcdef", "0123abcdef"],
    ["ABCDEFGU", null],
    ["ABCDEFG", null],
    ["", null],
  ])("%j → %j", (text, code) => {
    expect(normaliseInviteCode(text)).toBe(code);
  });
});
