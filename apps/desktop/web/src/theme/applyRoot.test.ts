import { describe, expect, it } from "vitest";
import { applyRoot } from "./applyRoot";
import { FakeMedia, FakeRoot } from "./testing";

function page() {
  const root = new FakeRoot();
  const media = new FakeMedia();
  const doc = { documentElement: root } as unknown as Document;
  const win = { matchMedia: media.matchMedia, navigator: { language: "en" }, __NIMBRA_OS_DIR__: "ltr" } as never;
  return { root, media, doc, win };
}

describe("applyRoot", () => {
  it("writes only what changed and follows the system with the last preferences", () => {
    const { root, media, doc, win } = page();
    applyRoot({ theme: "clean", mode: "system" }, { main: false, safe: false, doc, win });
    expect(root.snapshot()).toMatchObject({ "data-theme": "clean", "data-mode": "light", "data-accent": "azure" });

    root.writes.length = 0;
    applyRoot({ theme: "clean", mode: "system", accentByTheme: { clean: "teal" } }, { main: false, safe: false, doc, win });
    expect(root.writes).toEqual(["data-accent=teal"]);

    root.writes.length = 0;
    media.set("(prefers-color-scheme: dark)", true);
    expect(root.writes).toEqual(["data-mode=dark"]);
    expect(media.listenerCount()).toBe(3);  // one subscription per document, reused by the second call

    root.writes.length = 0;
    applyRoot({ theme: "brutal" }, { main: false, safe: false, doc, win });
    expect(root.writes).toEqual(["data-theme=brutal", "-data-accent"]);
  });
});

describe("applyRoot with a language whose texts load", () => {
  it("applies the rest at once, and the language with the latest preferences once its texts are there", async () => {
    const { root, doc, win } = page();
    root.setAttribute("lang", "en");
    root.setAttribute("dir", "ltr");
    const loads: { language: string; done: () => void; fail: () => void }[] = [];
    const loaded = new Set(["en"]);
    const languageReady = (language: "en" | "ar") =>
      loaded.has(language)
        ? null
        : new Promise<void>((resolve, reject) =>
            loads.push({ language, done: () => (loaded.add(language), resolve()), fail: () => reject(new Error("offline")) }),
          );
    const options = { main: false, safe: false, languageReady, doc, win };

    applyRoot({ theme: "clean", language: "ar" }, options);
    expect(root.snapshot()).toMatchObject({ lang: "en", dir: "ltr", "data-theme": "clean" });
    applyRoot({ theme: "brutal", language: "ar" }, options);
    loads[0]!.done();
    await Promise.resolve();
    await Promise.resolve();
    expect(root.snapshot()).toMatchObject({ lang: "ar", dir: "rtl", "data-theme": "brutal" });

    // Switching back to a loaded language is at once; a language whose texts fail keeps the page as it is.
    applyRoot({ theme: "brutal", language: "en" }, options);
    expect(root.snapshot()).toMatchObject({ lang: "en", dir: "ltr" });
    loaded.delete("ar");
    applyRoot({ theme: "clean", language: "ar" }, options);
    const failing = loads[loads.length - 1]!;
    failing.fail();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(root.snapshot()).toMatchObject({ lang: "en", dir: "ltr", "data-theme": "clean" });
  });
});
