import { describe, expect, it } from "vitest";
import { accountMenuState, type AccountPerson } from "./accountMenu";

const ANA: AccountPerson = { userId: "u1", name: "Ana Lopez", email: "ana@example.org" };

describe("who the account menu names", () => {
  it.each([
    ["This device never has an account", "device", ANA, "synced", "signedOut"],
    ["a signed-in online account", "online", ANA, "synced", "signedIn"],
    ["a signed-in server account", "server", ANA, "offline", "signedIn"],
    ["a session that ended asks to sign in again", "online", ANA, "signin", "signedOut"],
    ["a server's ended session is not a server without accounts", "server", null, "signin", "signedOut"],
    ["the online service with no stored sign-in", "online", null, "synced", "signedOut"],
    ["a server with no stored sign-in that lets the program in", "server", null, "synced", "noAccounts"],
    ["a server whose sign-in is still being read", "server", undefined, "synced", "signedOut"],
  ] as const)("%s", (_name, source, person, syncState, kind) => {
    const state = accountMenuState({ source, person, syncState });
    expect(state.kind).toBe(kind);
    if (state.kind === "signedIn") expect(state).toMatchObject(ANA);
  });
});
