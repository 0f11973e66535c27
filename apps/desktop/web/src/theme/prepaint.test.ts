// The pre-paint script exactly as the page carries it, run against a fake window.
import { beforeAll, describe, expect, it } from "vitest";
import { bundlePrepaint } from "../../build/prepaintInline";
import { FakeMedia, FakeRoot, storageOf } from "./testing";

let script = "";
beforeAll(async () => {
  script = await bundlePrepaint();
}, 30_000);

interface Page {
  search?: string;
  prefs?: Record<string, string>;
  storageThrows?: boolean;
  language?: string;
  osDir?: string;
  media?: FakeMedia;
  root?: FakeRoot;
}

function run(page: Page): FakeRoot {
  const root = page.root ?? new FakeRoot();
  const win: Record<string, unknown> = {
    location: { search: page.search ?? "?win=main" },
    navigator: { language: page.language ?? "en-US" },
    __NIMBRA_OS_DIR__: page.osDir,
  };
  if (page.media) win.matchMedia = page.media.matchMedia;
  Object.defineProperty(win, "localStorage", {
    get: () => {
      if (page.storageThrows) throw new Error("SecurityError");
      return storageOf(page.prefs ?? {});
    },
  });
  new Function("window", "document", script)(win, { documentElement: root });
  return root;
}

describe("the inlined pre-paint script", () => {
  it("is one classic script that fits the page", () => {
    expect(script).not.toMatch(/<\/script|__NIMBRA_(SCRIPT|STYLE)_NONCE__|\bimport\b|\bexport\b/);
    expect(script.length).toBeLessThan(4096);
  });

  it("paints the stored theme and language before anything else runs", () => {
    const root = run({ prefs: { theme: '"night"', mode: '"light"', language: '"ar"' }, osDir: "rtl" });
    expect(root.snapshot()).toEqual({
      lang: "ar",
      dir: "rtl",
      "data-theme": "night",
      "data-mode": "dark",
      "data-accent": "lagoon",
      "data-density": "comfortable",
      "data-platform": "desktop",
      "data-os-dir": "rtl",
    });
    expect(root.writes[0]).toBe("lang=ar");
  });

  it("takes a bare word as no preference and asks the system", () => {
    const media = new FakeMedia();
    media.matches.set("(prefers-color-scheme: dark)", true);
    expect(run({ prefs: { mode: "dark" }, media }).snapshot()["data-mode"]).toBe("dark");
    expect(run({ prefs: { mode: "dark" } }).snapshot()["data-mode"]).toBe("light");
  });

  it("gives a secondary window no layout direction and safe mode the default look", () => {
    const root = run({ search: "?win=task&id=7&safe=1", prefs: { theme: '"glass"', density: '"compact"' }, osDir: "rtl" });
    expect(root.snapshot()).toMatchObject({ "data-theme": "simple", "data-density": "comfortable" });
    expect(root.hasAttribute("data-os-dir")).toBe(false);
  });

  it("falls back to defaults when storage is off and stays silent when the root refuses", () => {
    expect(run({ storageThrows: true, language: "ar-SA" }).snapshot()).toMatchObject({ lang: "ar", "data-theme": "simple" });
    const refusing = new FakeRoot();
    refusing.failOn = "data-theme";
    expect(() => run({ root: refusing, prefs: { language: '"ar"' } })).not.toThrow();
    expect(refusing.snapshot()).toMatchObject({ lang: "ar", dir: "rtl" });
    expect(refusing.hasAttribute("data-mode")).toBe(false);
  });
});
