import { describe, expect, it } from "vitest";
import type { AppContainer } from "../container/container";
import { firstRunStart } from "./firstRun";

function container(over: { kind?: "device" | "online" | "server"; initialised?: boolean; rows?: number; prefs?: readonly string[]; safeMode?: boolean }): AppContainer {
  return {
    source: { id: over.kind === "server" ? "ds_home" : over.kind === "online" ? "online" : "local", kind: over.kind ?? "device" },
    options: { safeMode: over.safeMode ?? false },
    platform: { storage: { keys: () => over.prefs ?? [] } },
    repos: {
      deviceMeta: { get: async () => (over.initialised ? "2026-01-01T00:00:00.000Z" : null) },
      context: { executor: { select: async () => [{ n: over.rows ?? 0 }] } },
    },
  } as unknown as AppContainer;
}

describe("the first-run check", () => {
  it.each([
    ["an empty store of this device on a fresh device", {}, "onboarding"],
    ["an empty store in safe mode", { safeMode: true }, "shell"],
    ["a store with data", { rows: 3 }, "shell"],
    ["a store that was set up", { initialised: true }, "shell"],
    ["a device with preferences", { prefs: ["nimbra.pref.language"] }, "shell"],
    ["a server's replica before its first sync", { kind: "server" }, "shell"],
    ["the online replica before its first sync", { kind: "online" }, "shell"],
  ] as const)("%s starts the %s", async (_name, over, start) => {
    expect(await firstRunStart(container(over))).toBe(start);
  });
});
