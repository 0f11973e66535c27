import { describe, expect, it } from "vitest";
import type { PageBridge } from "./bridge";
import { createIncomingLinks } from "./links";

const LAUNCH = { identity: "release", scheme: "nimbra", hidden: false, opener: null, quit: false, safeMode: false, url: null };

/** A bridge whose host events the test sends by hand. */
function fakeBridge(startUrl: string | null = null) {
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const bridge: PageBridge = {
    windowLabel: "main",
    invoke: async (cmd) => (cmd === "launch_args" ? { ...LAUNCH, url: startUrl } : null),
    listen(event, handler) {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event)!.add(handler);
      return () => handlers.get(event)!.delete(handler);
    },
    emitTo: async () => undefined,
  };
  const send = (event: string, payload: unknown) => handlers.get(event)?.forEach((handler) => handler(payload));
  return {
    bridge,
    secondStart: (url: string) => send("app:second-instance", { ...LAUNCH, url }),
    deepLink: (url: string) => send("deep-link://new-url", [url]),
    listening: () => [...handlers.values()].reduce((n, set) => n + set.size, 0),
  };
}

const A = "nimbra://lists/L1";
const B = "nimbra://lists/L2";

describe("links from outside", () => {
  it.each([
    ["arguments first", (h: ReturnType<typeof fakeBridge>) => (h.secondStart(A), h.deepLink(A)), [A]],
    ["deep link first", (h: ReturnType<typeof fakeBridge>) => (h.deepLink(A), h.secondStart(A)), [A]],
    ["two starts, twins interleaved", (h: ReturnType<typeof fakeBridge>) => (h.secondStart(A), h.secondStart(B), h.deepLink(B), h.deepLink(A)), [A, B]],
    ["the same link started twice", (h: ReturnType<typeof fakeBridge>) => (h.secondStart(A), h.deepLink(A), h.deepLink(A), h.secondStart(A)), [A, A]],
    ["a link with no twin", (h: ReturnType<typeof fakeBridge>) => (h.deepLink(A), h.deepLink(A)), [A, A]],
  ])("acts once on each link of a second start: %s", async (_name, events, expected) => {
    const host = fakeBridge();
    const seen: string[] = [];
    createIncomingLinks(host.bridge, () => undefined)((url) => seen.push(url));
    await Promise.resolve();
    events(host);
    expect(seen).toEqual(expected);
  });

  it("delivers to every listener once, counts a twin that comes too late as a new link, and stops listening with the last listener", async () => {
    let clock = 0;
    const host = fakeBridge(A);
    const incoming = createIncomingLinks(host.bridge, () => undefined, () => clock);
    const first: string[] = [];
    const second: string[] = [];
    const stopFirst = incoming((url) => first.push(url));
    const stopSecond = incoming((url) => second.push(url));
    await new Promise((resolve) => setTimeout(resolve, 0));
    host.deepLink(A);
    host.secondStart(B);
    clock = 60_000;
    host.deepLink(B);
    expect(first).toEqual([A, B, B]);
    expect(second).toEqual(first);
    stopFirst();
    stopSecond();
    expect(host.listening()).toBe(0);
  });

  it("gives the start's own link to a listener that comes after it was delivered, and only once", async () => {
    const host = fakeBridge(A);
    const incoming = createIncomingLinks(host.bridge, () => undefined);
    const early: string[] = [];
    const late: string[] = [];
    incoming((url) => early.push(url));
    await new Promise((resolve) => setTimeout(resolve, 0));
    incoming((url) => late.push(url));
    await new Promise((resolve) => setTimeout(resolve, 0));
    host.secondStart(B);
    expect(early).toEqual([A, B]);
    expect(late).toEqual([A, B]);
  });
});
