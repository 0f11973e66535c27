import { describe, expect, it } from "vitest";
import { ariaKeys, displayKeys, isSingleKey, keyMatches, letterOf, parseKeys, rangeIndex, type KeyPress } from "./keys";

const press = (key: string, code: string, mods: Partial<Pick<KeyPress, "ctrlKey" | "altKey" | "shiftKey" | "metaKey">> = {}): KeyPress => ({
  key,
  code,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  metaKey: false,
  ...mods,
});

describe("keyMatches", () => {
  it.each([
    ["X", press("x", "KeyX"), true],
    ["X", press("ء", "KeyX"), true], // the Arabic layout's key in the position of X
    ["X", press("x", "KeyC"), false], // a remapped layout types x elsewhere: position wins
    ["X", press("X", "KeyX", { shiftKey: true }), false],
    ["Ctrl+K", press("ن", "KeyK", { ctrlKey: true }), true],
    ["Mod+K", press("k", "KeyK", { ctrlKey: true }), true],
    ["Cmd+K", press("k", "KeyK", { ctrlKey: true }), true],
    ["Ctrl+K", press("k", "KeyK", { metaKey: true }), false], // Super never stands in for Ctrl
    ["K", press("k", "KeyK", { metaKey: true }), false],
    ["Ctrl+K", press("k", "KeyK", { ctrlKey: true, altKey: true }), false],
    ["Hyper+K", press("k", "KeyK"), false],
    ["Hyper+K", press("k", "KeyK", { ctrlKey: true }), false],
    ["Ctrl+Q+K", press("k", "KeyK", { ctrlKey: true }), false],
    ["?", press("?", "Slash", { shiftKey: true }), true],
    ["?", press("؟", "Slash", { shiftKey: true }), true],
    ["?", press("/", "Slash"), false],
    ["/", press("/", "Slash"), true],
    ["/", press("ظ", "Slash"), true],
    ["Ctrl+,", press("و", "Comma", { ctrlKey: true }), true],
    ["Ctrl+]", press("د", "BracketRight", { ctrlKey: true }), true],
    ["Ctrl++", press("+", "Equal", { ctrlKey: true, shiftKey: true }), true],
    ["Ctrl++", press("+", "NumpadAdd", { ctrlKey: true }), true],
    ["Ctrl+=", press("=", "Equal", { ctrlKey: true, shiftKey: true }), false],
    ["Alt+↑", press("ArrowUp", "ArrowUp", { altKey: true }), true],
    ["Alt+↑", press("ArrowUp", "ArrowUp"), false],
    ["Esc", press("Escape", "Escape"), true],
    ["Del", press("Delete", "Delete"), true],
    ["F2", press("F2", "F2"), true],
    ["F13", press("F13", "F13"), false],
    ["Shift+F10", press("F10", "F10", { shiftKey: true }), true],
    ["Space", press(" ", "Space"), true],
    ["Ctrl+Shift+L", press("L", "KeyL", { ctrlKey: true, shiftKey: true }), true],
    ["Ctrl+Shift+L", press("l", "KeyL", { ctrlKey: true }), false],
    ["Ctrl+5", press("5", "Digit5", { ctrlKey: true }), true],
    ["Ctrl+5", press("٥", "Digit5", { ctrlKey: true }), true],
    ["Ctrl+1…8", press("8", "Digit8", { ctrlKey: true }), true],
    ["Ctrl+1…8", press("9", "Digit9", { ctrlKey: true }), false],
    ["Ctrl+Ctrl+K", press("k", "KeyK", { ctrlKey: true }), false],
  ])("%s against %o is %s", (text, event, expected) => {
    expect(keyMatches(text, event)).toBe(expected);
  });

  it("falls back to the key value when the press names no physical key", () => {
    expect(keyMatches("X", press("x", ""))).toBe(true);
    expect(keyMatches("X", press("ء", ""))).toBe(false);
  });

  it("lets a binding that allows any Shift match both ways", () => {
    expect(keyMatches("F6", press("F6", "F6", { shiftKey: true }), true)).toBe(true);
    expect(keyMatches("F6", press("F6", "F6", { shiftKey: true }))).toBe(false);
  });
});

describe("key texts", () => {
  it("expands digit ranges and drops bindings with an unknown part", () => {
    expect(parseKeys("Alt+1…4").map((c) => c.name)).toEqual(["1", "2", "3", "4"]);
    expect(parseKeys("Hyper+1…4")).toEqual([]);
    expect(parseKeys("G+W")).toEqual([]);
    expect(rangeIndex("Alt+1…4", press("3", "Digit3", { altKey: true }))).toBe(2);
  });

  it.each([
    ["Mod+K", "Ctrl+K", "Control+K"],
    ["Esc", "Esc", "Escape"],
    ["Alt+↓", "Alt+↓", "Alt+ArrowDown"],
    ["?", "?", "?"],
    ["G+W", "G then W", "G+W"],
    ["Ctrl+1…2", "Ctrl+1…2", "Control+1 Control+2"],
    ["Hyper+K", null, null],
  ])("shows %s as %s and says it as %s", (text, shown, spoken) => {
    expect(displayKeys(text, "then")).toBe(shown);
    expect(ariaKeys(text)).toBe(spoken);
  });

  it("tells single keys and reads letters by position", () => {
    expect(["X", "Shift+X", "?", "Ctrl+K", "Alt+↑"].map(isSingleKey)).toEqual([true, true, true, false, false]);
    expect(letterOf(press("ت", "KeyU"))).toBe("U");
    expect(letterOf(press("1", "Digit1"))).toBe(null);
  });
});
