// The secrets store's name rule and the move of secrets that older versions kept in local storage in the clear.
import { describe, expect, it } from "vitest";
import { memoryDevice } from "../platform/testing/storage";
import { createMemorySecrets, createSecretsStore, moveLegacySecrets } from "./secrets";

describe("SecretsStore", () => {
  it("refuses names outside the rule before the host sees them", async () => {
    const backend = createMemorySecrets("available");
    const store = createSecretsStore(backend, () => undefined);
    for (const name of ["", "9a", "a..b", "a.b c", "a.", "a.\u2028"]) await expect(store.set(name, "v")).rejects.toThrow("invalid secret name");
    expect(await store.set("source.ds_1%2Eb.tokens", "v")).toBe(true);
  });

  it("moves secrets out of local storage and deletes them there, whatever their name", async () => {
    const device = memoryDevice({
      "nimbra-secret:source.online.tokens": '{"accessToken":"a"}',
      "nimbra-secret:bad name": "x",
      "nimbra.pref.mode": '"dark"',
    });
    const backend = createMemorySecrets("available");
    expect(await moveLegacySecrets(device.backend, createSecretsStore(backend, () => undefined))).toBe(1);
    expect([...device.map.keys()]).toEqual(["nimbra.pref.mode"]);
    expect([...backend.values.entries()]).toEqual([["source.online.tokens", '{"accessToken":"a"}']]);
  });
});
