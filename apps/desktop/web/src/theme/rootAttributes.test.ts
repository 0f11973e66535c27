import { describe, expect, it } from "vitest";
import { THEMES } from "./catalogue";
import { computeRootAttributes, readStoredPrefs, writeRootAttributes, type RootContext } from "./rootAttributes";
import { FakeRoot, storageOf } from "./testing";

const main: RootContext = {
  main: true,
  safe: false,
  webLanguage: "en-US",
  prefersDark: false,
  prefersReducedMotion: false,
  prefersReducedTransparency: false,
  osDir: "rtl",
};
const secondary: RootContext = { ...main, main: false };

describe("computeRootAttributes", () => {
  it.each([
    ["a dark-only theme wins over a light mode", { theme: "night", mode: "light" }, main, { "data-mode": "dark", "data-accent": "lagoon" }],
    ["a fixed-accent theme has no accent", { theme: "brutal", accentByTheme: { brutal: "blue" } }, main, { "data-accent": undefined }],
    ["an accent of another theme falls back to the first", { theme: "clean", accentByTheme: { clean: "blue" } }, main, { "data-accent": "azure" }],
    ["a stored accent of the theme is kept", { theme: "clean", accentByTheme: { clean: "teal" } }, main, { "data-accent": "teal" }],
    ["an unknown theme is the default", { theme: "sepia" }, main, { "data-theme": "simple", "data-accent": "indigo" }],
    ["an unknown language follows the web view", { language: "fr" }, { ...main, webLanguage: "ar-EG" }, { lang: "ar", dir: "rtl" }],
    ["a tag that only begins with ar is not Arabic", {}, { ...main, webLanguage: "arz" }, { lang: "en", dir: "ltr" }],
    ["the web view's language is read without case", {}, { ...main, webLanguage: "AR" }, { lang: "ar", dir: "rtl" }],
    ["ar ends its word at any separator", {}, { ...main, webLanguage: "ar_EG" }, { lang: "ar", dir: "rtl" }],
    ["the stored language wins", { language: "en" }, { ...main, webLanguage: "ar" }, { lang: "en" }],
    ["system mode follows the colour scheme", { mode: "system" }, { ...main, prefersDark: true }, { "data-mode": "dark" }],
    ["a secondary window has no layout direction", {}, secondary, { "data-os-dir": undefined }],
    ["the main window reads the host's direction", {}, { ...main, osDir: "sideways" }, { "data-os-dir": "ltr" }],
    ["accessibility follows the preference or the system", { reduceMotion: true }, { ...main, prefersReducedTransparency: true },
      { "data-reduce-motion": "reduce", "data-transparency": "reduce" }],
    ["accessibility follows the system alone", {}, { ...main, prefersReducedMotion: true }, { "data-reduce-motion": "reduce" }],
    ["density is compact only when exactly so", { density: "Compact" }, main, { "data-density": "comfortable" }],
  ])("%s", (_, prefs, context, expected) => {
    expect(computeRootAttributes(prefs, context)).toMatchObject(expected);
  });

  it("paints the default look in safe mode but keeps language and accessibility", () => {
    const prefs = { theme: "glass", mode: "dark", density: "compact", language: "ar", reduceMotion: true, accentByTheme: { simple: "teal" } };
    expect(computeRootAttributes(prefs, { ...main, safe: true })).toEqual({
      lang: "ar",
      dir: "rtl",
      "data-theme": "simple",
      "data-mode": "light",
      "data-accent": "indigo",
      "data-density": "comfortable",
      "data-platform": "desktop",
      "data-reduce-motion": "reduce",
      "data-transparency": undefined,
      "data-os-dir": "rtl",
    });
  });

  it("knows every theme of the catalogue", () => {
    for (const t of THEMES) expect(computeRootAttributes({ theme: t.id }, main)["data-theme"]).toBe(t.id);
  });
});

describe("readStoredPrefs", () => {
  it("reads JSON values and drops what is null or not JSON, one preference at a time", () => {
    const prefs = readStoredPrefs(storageOf({ theme: '"night"', mode: "dark", density: "null", language: '"ar"' }));
    expect(prefs).toEqual({ theme: "night", language: "ar" });
    const throwing = { getItem: (k: string) => { if (k.endsWith("theme")) throw new Error("corrupt"); return '"compact"'; } };
    expect(readStoredPrefs(throwing)).toMatchObject({ density: "compact" });
    expect(readStoredPrefs(undefined)).toEqual({});
  });
});

describe("writeRootAttributes", () => {
  it("writes what differs, removes what is undefined and leaves an attribute it is not given", () => {
    const root = new FakeRoot({ lang: "en", dir: "ltr", "data-accent": "indigo", "data-density": "compact" });
    writeRootAttributes(root as unknown as Element, { lang: "ar", dir: "rtl", "data-theme": "night", "data-accent": undefined });
    expect(root.writes).toEqual(["lang=ar", "dir=rtl", "data-theme=night", "-data-accent"]);
    expect(root.snapshot()).toMatchObject({ "data-density": "compact" });
  });
});
