import { describe, expect, it } from "vitest";
import { INSECURE_DISMISSED_KEY, insecureOrigin, showInsecureBanner } from "./insecure";
import { sourcesStorage } from "./testing/storage";

describe("the insecure-connection banner", () => {
  it.each([
    ["http://192.168.1.20:8787/sub", "http://192.168.1.20:8787"],
    ["http://nas.local", "http://nas.local"],
    ["http://[fd00::1]:80", "http://[fd00::1]"],
    ["https://nas.local", null],
    ["http://localhost:8787", null],
    ["http://dev.localhost", null],
    ["http://127.8.9.10", null],
    ["http://[::1]:9000", null],
    ["http://[::ffff:127.0.0.1]", null],
    ["http://[::ffff:192.168.0.1]", "http://[::ffff:c0a8:1]"],
    ["", null],
    ["not a url", null],
  ])("%s → %s", (address, origin) => {
    expect(insecureOrigin(address)).toBe(origin);
  });

  it("is raised until dismissed; a dismissal is kept per origin, the 50 newest", () => {
    const { storage, stored } = sourcesStorage({ [INSECURE_DISMISSED_KEY]: Array.from({ length: 50 }, (_, i) => `http://10.0.0.${i}`) });
    const raised: { key: string; action?: { run: () => void } }[] = [];
    const cleared: string[] = [];
    const banners = { raiseBanner: (_kind: "insecureHttp", input: (typeof raised)[number]) => void raised.push(input), clearBanner: (kind: string) => void cleared.push(kind) };
    expect(showInsecureBanner(banners, storage, "https://tasks.example.org")).toBe(false);
    expect(showInsecureBanner(banners, storage, "http://10.0.0.3:80")).toBe(false);
    expect(showInsecureBanner(banners, storage, "http://nas.local:8787")).toBe(true);
    expect(raised.map((r) => r.key)).toEqual(["banner.insecureHttp"]);
    raised[0]!.action!.run();
    expect(cleared).toEqual(["insecureHttp"]);
    const kept = stored(INSECURE_DISMISSED_KEY) as string[];
    expect(kept).toHaveLength(50);
    expect(kept.at(-1)).toBe("http://nas.local:8787");
    expect(kept[0]).toBe("http://10.0.0.1");
    expect(showInsecureBanner(banners, storage, "http://nas.local:8787/other")).toBe(false);
  });
});
