import { describe, expect, it } from "vitest";
import { recordKey } from "./hotkeyRecorder";

const press = (code: string, mods: string = "") => ({ code, ctrlKey: mods.includes("c"), altKey: mods.includes("a"), shiftKey: mods.includes("s"), metaKey: mods.includes("m") });

describe("recording a shortcut", () => {
  it.each([
    [press("KeyK", "cs"), { kind: "chord", chord: "Ctrl+Shift+K" }],
    [press("Space", "msac"), { kind: "chord", chord: "Ctrl+Alt+Shift+Meta+Space" }],
    [press("Digit4", "a"), { kind: "chord", chord: "Alt+4" }],
    [press("F12", "s"), { kind: "chord", chord: "Shift+F12" }],
    [press("KeyK"), { kind: "listen" }],
    [press("ControlLeft", "c"), { kind: "listen" }],
    [press("Semicolon", "c"), { kind: "listen" }],
    [press("Escape"), { kind: "cancel" }],
    [press("Escape", "c"), { kind: "chord", chord: "Ctrl+Escape" }],
  ])("%j gives %j", (key, step) => {
    expect(recordKey(key)).toEqual(step);
  });
});
