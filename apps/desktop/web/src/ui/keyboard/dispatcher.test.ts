import { describe, expect, it } from "vitest";
import { createShortcutDispatcher, G_SEQUENCE_MS, type KeyEvent } from "./dispatcher";

const field = { tagName: "INPUT", getAttribute: (name: string) => (name === "type" ? "text" : null), blur() {} } as unknown as EventTarget;
const row = { tagName: "DIV", getAttribute: () => null } as unknown as EventTarget;

const key = (k: string, code: string, extra: Partial<KeyEvent> = {}): KeyEvent => ({ key: k, code, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, target: row, ...extra });

function setup(opts: { singleKey?: boolean; desktop?: boolean; layerOpen?: boolean } = {}) {
  let now = 1000;
  const ran: string[] = [];
  let layerOpen = opts.layerOpen ?? false;
  const keys = createShortcutDispatcher({
    layers: { hasOpenLayer: () => layerOpen, closeTop: () => (layerOpen ? ((layerOpen = false), ran.push("closeLayer"), true) : false) },
    singleKey: () => opts.singleKey ?? true,
    desktop: () => opts.desktop ?? true,
    now: () => now,
  });
  for (const id of ["search", "settings", "toggleMode", "shortcuts", "back", "undo", "regions", "addTask", "done", "goByPosition", "go"])
    keys.on(id, (_event, arg) => (ran.push(arg === undefined ? id : `${id}:${arg}`), true));
  return { keys, ran, advance: (ms: number) => (now += ms) };
}

describe("the dispatcher", () => {
  it.each([
    ["Ctrl+K in a text field", [key("k", "KeyK", { ctrlKey: true, target: field })], ["search"]],
    ["C in a text field types", [key("c", "KeyC", { target: field })], []],
    ["C on a row adds", [key("c", "KeyC")], ["addTask"]],
    ["X with the Arabic layout", [key("ء", "KeyX")], ["done"]],
    ["/ opens search", [key("/", "Slash")], ["search"]],
    ["/ in a text field types", [key("/", "Slash", { target: field })], []],
    ["? opens the shortcuts", [key("?", "Slash", { shiftKey: true })], ["shortcuts"]],
    ["Ctrl+, in a text field", [key(",", "Comma", { ctrlKey: true, target: field })], ["settings"]],
    ["Ctrl+Z in a text field keeps the field's undo", [key("z", "KeyZ", { ctrlKey: true, target: field })], []],
    ["Ctrl+5 goes by position", [key("5", "Digit5", { ctrlKey: true })], ["goByPosition:4"]],
    ["Super+K does nothing", [key("k", "KeyK", { metaKey: true })], []],
    ["F6 and Shift+F6", [key("F6", "F6"), key("F6", "F6", { shiftKey: true, target: field })], ["regions", "regions"]],
    ["G then W", [key("g", "KeyG"), key("w", "KeyW")], ["go:W"]],
    ["G then U with the Arabic layout", [key("ل", "KeyG"), key("ع", "KeyU")], ["go:U"]],
    ["G then Ctrl+K ends the sequence", [key("g", "KeyG"), key("k", "KeyK", { ctrlKey: true }), key("w", "KeyW")], ["search"]],
    ["a marked key is left alone", [key("x", "KeyX", { defaultPrevented: true })], []],
    ["a composing key is left alone", [key("k", "KeyK", { ctrlKey: true, isComposing: true })], []],
    ["a bare modifier keeps a sequence", [key("g", "KeyG"), key("Shift", "ShiftLeft", { shiftKey: true }), key("w", "KeyW")], ["go:W"]],
  ])("%s", (_name, presses, expected) => {
    const { keys, ran } = setup();
    for (const press of presses) keys.handleKeyDown(press);
    expect(ran).toEqual(expected);
  });

  it("drops the G letter after the sequence's time", () => {
    const { keys, ran, advance } = setup();
    expect(keys.handleKeyDown(key("g", "KeyG"))).toBe(true);
    advance(G_SEQUENCE_MS - 1);
    expect(keys.sequencePending()).toBe(true);
    keys.handleKeyDown(key("w", "KeyW"));
    keys.handleKeyDown(key("g", "KeyG"));
    advance(G_SEQUENCE_MS + 1);
    expect(keys.sequencePending()).toBe(false);
    expect(keys.handleKeyDown(key("w", "KeyW"))).toBe(false);
    expect(ran).toEqual(["go:W"]);
  });

  it.each([
    ["single keys off", { singleKey: false }, [key("x", "KeyX"), key("g", "KeyG"), key("w", "KeyW"), key("k", "KeyK", { ctrlKey: true })], ["search"]],
    ["not on the desktop", { desktop: false }, [key("5", "Digit5", { ctrlKey: true })], []],
    ["a layer is open", { layerOpen: true }, [key("x", "KeyX"), key("k", "KeyK", { ctrlKey: true })], ["search"]],
  ])("holds back keys with %s", (_name, opts, presses, expected) => {
    const { keys, ran } = setup(opts);
    for (const press of presses) keys.handleKeyDown(press);
    expect(ran).toEqual(expected);
  });

  it("runs the newest handler first and falls through on false", () => {
    const { keys, ran } = setup();
    const off = keys.on("done", () => (ran.push("newest"), false));
    keys.handleKeyDown(key("x", "KeyX"));
    off();
    keys.handleKeyDown(key("x", "KeyX"));
    expect(ran).toEqual(["newest", "done", "done"]);
  });

  it("starts no G sequence without a go handler", () => {
    const keys = createShortcutDispatcher({ layers: { hasOpenLayer: () => false, closeTop: () => false }, singleKey: () => true, desktop: () => true, now: () => 0 });
    expect(keys.handleKeyDown(key("g", "KeyG"))).toBe(false);
    expect(keys.sequencePending()).toBe(false);
  });
});

describe("Escape", () => {
  it("takes one step of its chain at a time: rename, layer, field, selection, panel", () => {
    const { keys, ran } = setup({ layerOpen: true });
    let renaming = true;
    let selecting = true;
    keys.setEscape("rename", () => (renaming ? ((renaming = false), ran.push("cancelRename"), true) : false));
    keys.setEscape("selection", () => (selecting ? ((selecting = false), ran.push("leaveSelection"), true) : false));
    keys.setEscape("panel", () => (ran.push("closePanel"), true));
    let blurred = 0;
    const input = { tagName: "INPUT", getAttribute: () => null, blur: () => void blurred++ } as unknown as EventTarget;
    keys.handleKeyDown(key("Escape", "Escape", { target: input }));
    expect(ran).toEqual(["cancelRename"]);
    keys.handleKeyDown(key("Escape", "Escape", { target: input }));
    keys.handleKeyDown(key("Escape", "Escape", { target: input }));
    expect(blurred).toBe(1);
    keys.handleKeyDown(key("Escape", "Escape"));
    keys.handleKeyDown(key("Escape", "Escape"));
    expect(ran).toEqual(["cancelRename", "closeLayer", "leaveSelection", "closePanel"]);
  });

  it("leaves an Escape another handler took", () => {
    const { keys, ran } = setup({ layerOpen: true });
    expect(keys.handleKeyDown(key("Escape", "Escape", { defaultPrevented: true }))).toBe(false);
    expect(ran).toEqual([]);
  });
});
