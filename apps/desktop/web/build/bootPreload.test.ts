// A window asks early for the modules its boot imports, by role and language, and for nothing else.
import { runInNewContext } from "node:vm";
import { describe, expect, it } from "vitest";
import { planOf, preloadScript, shellPlanOf, type PreloadPlan } from "./bootPreload";
import { LANGUAGE_CHUNK_ID } from "./languageChunks";

const ROOT = "/page";
const chunk = (fileName: string, facadeModuleId: string | null, imports: string[] = []) => ({ type: "chunk", fileName, facadeModuleId, imports });

// The entry imports shared.js itself; openStore and container share util.js; the views import their own pieces.
const BUNDLE = Object.fromEntries(
  [
    chunk("assets/index.js", "/page/src/main.tsx", ["assets/shared.js"]),
    chunk("assets/shared.js", null),
    chunk("assets/util.js", null, ["assets/shared.js"]),
    chunk("assets/openStore.js", "/page/src/boot/openStore.ts", ["assets/util.js"]),
    chunk("assets/container.js", "/page/src/container/container.ts", ["assets/util.js", "assets/services.js"]),
    chunk("assets/services.js", null),
    chunk("assets/mainParts.js", "/page/src/container/mainParts.ts"),
    chunk("assets/MainView.js", "/page/src/ui/MainView.tsx", ["assets/windowData.js"]),
    chunk("assets/windowData.js", null),
    chunk("assets/SatelliteHost.js", "/page/src/ui/SatelliteHost.tsx", ["assets/windowData.js"]),
    chunk("assets/MenuSurfacePage.js", "/page/src/ui/menu/MenuSurfacePage.tsx"),
    chunk("assets/surfaceApi.js", "/page/src/ui/menu/surfaceApi.ts"),
    chunk("assets/en.js", LANGUAGE_CHUNK_ID + "en"),
    chunk("assets/ar.js", LANGUAGE_CHUNK_ID + "ar"),
    chunk("assets/Settings.js", "/page/src/ui/settings/SettingsView.tsx"),
    { type: "asset", fileName: "assets/index.css" },
  ].map((output) => [output.fileName, output]),
);

const STORE_AND_CONTAINER = ["./assets/openStore.js", "./assets/util.js", "./assets/container.js", "./assets/services.js"];

describe("the boot's preload plan", () => {
  it("names each window kind's boot modules with their imports, leaving out what the entry loads itself", () => {
    expect(planOf(BUNDLE, "assets/index.js", ROOT)).toEqual({
      popup: ["./assets/MenuSurfacePage.js", "./assets/surfaceApi.js"],
      main: [...STORE_AND_CONTAINER, "./assets/mainParts.js", "./assets/MainView.js", "./assets/windowData.js"],
      satellite: [...STORE_AND_CONTAINER, "./assets/SatelliteHost.js", "./assets/windowData.js"],
      en: ["./assets/en.js"],
      ar: ["./assets/ar.js"],
    });
  });

  it("fails the build when a boot module has no chunk of its own", () => {
    const { ["assets/openStore.js"]: _gone, ...rest } = BUNDLE;
    expect(() => planOf(rest, "assets/index.js", ROOT)).toThrow("the boot module /page/src/boot/openStore.ts has no chunk of its own");
  });
});

describe("the preload script", () => {
  const PLAN: PreloadPlan = { popup: ["./p.js"], main: ["./m.js"], satellite: ["./s.js"], en: ["./en.js"], ar: ["./ar.js"] };

  /** Runs the script on a page with `search` and root language `lang`; returns the links it added. */
  const run = (search: string, lang: string | null) => {
    const added: Record<string, string>[] = [];
    const document = {
      documentElement: { getAttribute: (name: string) => (name === "lang" ? lang : null) },
      createElement: () => ({}) as Record<string, string>,
      head: { appendChild: (link: Record<string, string>) => added.push({ ...link }) },
    };
    runInNewContext(preloadScript(PLAN, ["sticky", "task"]), { document, location: { search }, URLSearchParams });
    return added;
  };

  it.each([
    ["?win=main", "en", ["./m.js", "./en.js"]],
    ["", "en", ["./m.js", "./en.js"]],
    ["?win=unknown", "ar", ["./m.js", "./ar.js"]],
    ["?win=task&id=task_1", "ar", ["./s.js", "./ar.js"]],
    ["?win=sticky&list=l", null, ["./s.js", "./en.js"]],
    ["?win=popup-surface", "en", ["./p.js", "./en.js"]],
  ])("for %j in %s fetches %j, each as a module preload of the page's origin", (search, lang, expected) => {
    const links = run(search, lang);
    expect(links.map((link) => link.href)).toEqual(expected);
    expect(links.every((link) => link.rel === "modulepreload" && link.crossOrigin === "")).toBe(true);
  });

  it("cannot close the script element it is inlined in", () => {
    expect(preloadScript({ ...PLAN, main: ["./</script><script>x.js"] }, [])).not.toContain("</script");
  });
});

describe("the main window's shell", () => {
  // The shell shares windowData.js with the main view and has a piece of its own.
  const WITH_SHELL = {
    ...BUNDLE,
    ...Object.fromEntries(
      [
        chunk("assets/MainShell.js", "/page/src/ui/shell/MainShell.tsx", ["assets/windowData.js", "assets/workspace.js", "assets/shared.js"]),
        chunk("assets/workspace.js", null),
      ].map((output) => [output.fileName, output]),
    ),
  };
  const PLAN: PreloadPlan = { popup: ["./p.js"], main: ["./m.js"], satellite: ["./s.js"], en: ["./en.js"], ar: ["./ar.js"] };

  it("is planned as its own chunks, leaving out what the entry and the main window's boot load", () => {
    const main = planOf(WITH_SHELL, "assets/index.js", ROOT).main;
    expect(shellPlanOf(WITH_SHELL, "assets/index.js", main, ROOT)).toEqual(["./assets/MainShell.js", "./assets/workspace.js"]);
    expect(() => shellPlanOf(BUNDLE, "assets/index.js", main, ROOT)).toThrow("the boot module /page/src/ui/shell/MainShell.tsx has no chunk of its own");
  });

  /** The links the script adds on a page with `search` whose local storage holds `stored` (null: none; "throws"). */
  const links = (search: string, stored: Record<string, string> | null | "throws") => {
    const added: string[] = [];
    const document = {
      documentElement: { getAttribute: () => "en" },
      createElement: () => ({}) as Record<string, string>,
      head: { appendChild: (link: Record<string, string>) => added.push(link.href!) },
    };
    const context: Record<string, unknown> = { document, location: { search }, URLSearchParams };
    if (stored === "throws") {
      Object.defineProperty(context, "localStorage", {
        get() {
          throw new Error("denied");
        },
      });
    } else if (stored) context.localStorage = { getItem: (key: string) => stored[key] ?? null };
    runInNewContext(preloadScript(PLAN, ["sticky"], ["./shell.js"]), context);
    return added;
  };

  it.each([
    ["main, started before", "?win=main", { "nimbra.device.id": "dev_1" }, ["./m.js", "./shell.js", "./en.js"]],
    ["main, a very first start", "?win=main", {}, ["./m.js", "./en.js"]],
    ["main without local storage", "", null, ["./m.js", "./en.js"]],
    ["main whose local storage refuses", "", "throws", ["./m.js", "./en.js"]],
    ["a satellite, started before", "?win=sticky&list=l", { "nimbra.device.id": "dev_1" }, ["./s.js", "./en.js"]],
    ["the menu surface, started before", "?win=popup-surface", { "nimbra.device.id": "dev_1" }, ["./p.js", "./en.js"]],
  ] as const)("is fetched early by %s: %j", (_name, search, stored, expected) => {
    expect(links(search, stored as Record<string, string> | null | "throws")).toEqual(expected);
  });
});
