import { describe, expect, it } from "vitest";
import type { SharingService } from "../../sharing/service";
import { createSharingSlot } from "../../sharing/slot";
import { followSharingSummary, sharingSummary, type SharingSummary } from "./accountSharing";

describe("the sharing summary", () => {
  it.each([
    ["no shares", [], { joined: 0, owned: 0 }],
    [
      "owned, joined as editor or viewer, and ended ones left out",
      [
        { role: "owner", status: "active" },
        { role: "owner", status: "ended" },
        { role: "editor", status: "active" },
        { role: "viewer", status: "active" },
        { role: "viewer", status: "ended" },
      ],
      { joined: 2, owned: 1 },
    ],
  ] as const)("counts %s", (_name, shares, expected) => {
    expect(sharingSummary(shares)).toEqual(expected);
  });
});

const serviceOf = (cachedShares: () => Promise<{ role: "owner" | "editor" | "viewer"; status: "active" | "ended" }[]>) => ({ cachedShares }) as unknown as SharingService;
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("following the summary", () => {
  it("has none without sharing, reads once a service starts, and drops it when the service stops", async () => {
    const seen: (SharingSummary | null)[] = [];
    followSharingSummary(null, (s) => seen.push(s), () => undefined);
    expect(seen).toEqual([null]);

    const slot = createSharingSlot();
    const states: (SharingSummary | null)[] = [];
    const stop = followSharingSummary(slot, (s) => states.push(s), () => undefined);
    slot.set(serviceOf(async () => [{ role: "owner", status: "active" }]));
    await settle();
    slot.set(null);
    expect(states).toEqual([null, { joined: 0, owned: 1 }, null]);
    stop();
    slot.set(serviceOf(async () => []));
    await settle();
    expect(states).toHaveLength(3);
  });

  it("hides the summary and logs when the cache cannot be read, and keeps only the latest read", async () => {
    const slot = createSharingSlot();
    const lines: string[] = [];
    const states: (SharingSummary | null)[] = [];
    let release!: (shares: { role: "owner"; status: "active" }[]) => void;
    slot.set(serviceOf(() => new Promise((resolve) => (release = resolve))));
    followSharingSummary(slot, (s) => states.push(s), (line) => lines.push(line));
    slot.set(serviceOf(async () => Promise.reject(new Error("store closed"))));
    await settle();
    release([{ role: "owner", status: "active" }]);
    await settle();
    expect(states).toEqual([null]);
    expect(lines).toEqual(["[account] the shares could not be read"]);
  });
});
