import { describe, expect, it } from "vitest";
import { chordToShortcut, HOTKEY_CHORD_RULE } from "./hotkey";

describe("hot-key chords", () => {
  it("every chord the stored form accepts with a key the shortcut service knows converts; Mod is Control", () => {
    const cases: [string, string | null][] = [
      ["Ctrl+Shift+Space", "Control+Shift+Space"],
      ["Mod+Shift+K", "Control+Shift+K"],
      ["Shift+Mod+k", "Control+Shift+K"],
      ["Meta+Alt+F12", "Alt+Super+F12"],
      ["Ctrl+ArrowUp", "Control+Up"],
      ["Alt+7", "Alt+7"],
      // the same modifier twice, under either name
      ["Ctrl+Mod+K", null],
      ["Shift+Shift+K", null],
      // keys outside the service's set
      ["Ctrl+F13", null],
      ["Ctrl+Banana", null],
      ["K", null],
    ];
    for (const [chord, shortcut] of cases) expect(chordToShortcut(chord), chord).toBe(shortcut);
  });

  it("the stored form accepts Mod, so a stored Mod chord is never refused later", () => {
    expect(HOTKEY_CHORD_RULE.test("Mod+Shift+K")).toBe(true);
    expect(HOTKEY_CHORD_RULE.test("Hyper+K")).toBe(false);
    expect(HOTKEY_CHORD_RULE.test("Ctrl+Alt+Shift+Meta+Mod+K")).toBe(false);
  });
});
