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
