import { describe, expect, it } from "vitest";
import { rootAttributes, type AppearancePrefs } from "./root";

const noSignals = { dark: false, reducedMotion: false, reducedTransparency: false };
const attrs = (prefs: AppearancePrefs, context: Partial<Parameters<typeof rootAttributes>[2]> = {}, signals = noSignals) =>
  Object.fromEntries(rootAttributes(prefs, signals, { main: true, safeMode: false, ...context }));

describe("root attributes", () => {
  it.each([
    ["night with mode light is dark with its first accent", { theme: "night", mode: "light" }, { "data-mode": "dark", "data-accent": "lagoon" }],
    ["brutal has no accent even with a stored one", { theme: "brutal", accentByTheme: { brutal: "blue" } }, { "data-accent": null }],
    ["an accent the theme lacks falls back to its first", { theme: "clean", accentByTheme: { clean: "blue" } }, { "data-accent": "azure" }],
    ["an unknown theme is simple", { theme: "neon" }, { "data-theme": "simple", "data-accent": "indigo" }],
    ["compact only when exactly compact", { density: "Compact" }, { "data-density": "comfortable" }],
  ])("%s", (_name, prefs, expected) => {
    expect(attrs(prefs)).toMatchObject(expected);
  });

  it.each([
    ["fr", "ar-EG", "ar", "rtl"],
    ["fr", "arz", "en", "ltr"],
    [undefined, "AR", "ar", "rtl"],
    ["en", "ar-SA", "en", "ltr"],
  ])("language preference %s with a view language %s gives %s", (language, viewLanguage, lang, dir) => {
    expect(attrs({ language }, { viewLanguage })).toMatchObject({ lang, dir });
  });

  it("puts the OS layout direction on the main window only", () => {
    expect(attrs({}, { main: true, osLayoutDir: "rtl" })["data-os-dir"]).toBe("rtl");
    expect(attrs({}, { main: true, osLayoutDir: "sideways" })["data-os-dir"]).toBe("ltr");
    expect(attrs({}, { main: false, osLayoutDir: "rtl" })["data-os-dir"]).toBeNull();
  });

  it("paints the default look in safe mode and keeps the language and the reductions", () => {
    const prefs = { theme: "glass", mode: "dark", density: "compact", language: "ar", reduceMotion: true, accentByTheme: { simple: "teal" } };
    expect(attrs(prefs, { safeMode: true }, { ...noSignals, dark: false })).toMatchObject({
      lang: "ar",
      "data-theme": "simple",
      "data-mode": "light",
      "data-accent": "indigo",
      "data-density": "comfortable",
      "data-reduce-motion": "reduce",
    });
  });

  it("follows the system for mode, motion and transparency", () => {
    expect(attrs({ mode: "system" }, {}, { dark: true, reducedMotion: true, reducedTransparency: true })).toMatchObject({
      "data-mode": "dark",
      "data-reduce-motion": "reduce",
      "data-transparency": "reduce",
    });
  });
});
