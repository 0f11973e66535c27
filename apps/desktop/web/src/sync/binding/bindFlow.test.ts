// The bind dialog's act: which probe verdicts and sign-in outcomes let This device be bound to a server.
import { describe, expect, it } from "vitest";
import { DEVICE_BINDING_UNAVAILABLE, runBindFlow, type ProbeVerdict } from "./deviceBinding";

describe("binding This device from the dialog", () => {
  it.each([
    { verdict: "nimbra-public", flag: false, tokens: false, signIn: false, available: true, result: "bound", signInAsked: false },
    { verdict: "nimbra-public", flag: true, tokens: false, signIn: true, available: true, result: "bound", signInAsked: true },
    { verdict: "nimbra-accounts", flag: false, tokens: true, signIn: false, available: true, result: "bound", signInAsked: false },
    { verdict: "nimbra-accounts", flag: false, tokens: false, signIn: true, available: true, result: "bound", signInAsked: true },
    { verdict: "nimbra-accounts", flag: false, tokens: false, signIn: false, available: true, result: DEVICE_BINDING_UNAVAILABLE, signInAsked: true },
    { verdict: "nimbra-public", flag: false, tokens: false, signIn: false, available: false, result: DEVICE_BINDING_UNAVAILABLE, signInAsked: false },
    { verdict: "unreachable", flag: false, tokens: true, signIn: true, available: true, result: "server probe: unreachable", signInAsked: false },
    { verdict: "not-nimbra", flag: false, tokens: true, signIn: true, available: true, result: "server probe: not-nimbra", signInAsked: false },
  ] as const)("$verdict, flag $flag, tokens $tokens, sign-in $signIn, available $available: $result", async (c) => {
    const asked: string[] = [];
    const outcome = await runBindFlow({
      probe: async () => c.verdict as ProbeVerdict,
      addressSignIn: c.flag,
      hasTokens: async () => c.tokens,
      signIn: async () => (asked.push("signIn"), c.signIn),
      available: () => c.available,
      bind: async () => void asked.push("bind"),
    }).then(
      () => "bound",
      (e: Error) => e.message,
    );
    expect(outcome).toBe(c.result);
    expect(asked.includes("signIn")).toBe(c.signInAsked);
    expect(asked.includes("bind")).toBe(c.result === "bound");
  });
});
