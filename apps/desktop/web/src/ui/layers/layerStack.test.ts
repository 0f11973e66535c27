import { createEffect, createRoot, createSignal } from "solid-js";
import { describe, expect, it } from "vitest";
import { createLayerStack, closesFor, type CloseReason, type LayerKind, type LayerSpec } from "./layerStack";

const layer = (id: string, kind: LayerKind, closed: string[], extra: Partial<LayerSpec> = {}): LayerSpec => ({
  id,
  kind,
  close: (reason) => closed.push(`${id}:${reason}`),
  ...extra,
});
const escape = { key: "Escape", isComposing: false, defaultPrevented: false };

describe("the layer stack", () => {
  it("closes only the menu when Escape is pressed in a menu inside a dialog", () => {
    const closed: string[] = [];
    const layers = createLayerStack();
    layers.push(layer("dialog", "dialog", closed));
    layers.push(layer("menu", "menu", closed, { child: true }));
    expect(layers.handleKeyDown(escape)).toBe(true);
    expect(closed).toEqual(["menu:escape"]);
    expect(layers.entries().map((l) => l.id)).toEqual(["dialog"]);
    layers.handleKeyDown(escape);
    expect(closed).toEqual(["menu:escape", "dialog:escape"]);
  });

  it("replaces an open layer of the same family, and leaves other families open", () => {
    const closed: string[] = [];
    const layers = createLayerStack();
    layers.push(layer("sheet", "sheet", closed));
    layers.push(layer("menu1", "menu", closed));
    layers.push(layer("tip", "tooltip", closed));
    layers.push(layer("pop", "popover", closed));
    expect(closed).toEqual(["menu1:replaced"]);
    expect(layers.entries().map((l) => l.id)).toEqual(["sheet", "tip", "pop"]);
    expect(layers.topModal()?.id).toBe("sheet");
  });

  it("lets an effect push and remove its layer without re-running on the stack's change", () => {
    const layers = createLayerStack();
    const [shown, setShown] = createSignal(false);
    let runs = 0;
    const dispose = createRoot((dispose) => {
      createEffect(() => {
        runs += 1;
        if (shown()) layers.push(layer("tip", "tooltip", []));
      });
      return dispose;
    });
    setShown(true);
    layers.push(layer("menu", "menu", []));
    expect(runs).toBe(2);
    expect(layers.entries().map((l) => l.id)).toEqual(["tip", "menu"]);
    dispose();
  });

  it("ignores Escape during composition or when already handled", () => {
    const closed: string[] = [];
    const layers = createLayerStack();
    layers.push(layer("menu", "menu", closed));
    expect(layers.handleKeyDown({ ...escape, isComposing: true })).toBe(false);
    expect(layers.handleKeyDown({ ...escape, defaultPrevented: true })).toBe(false);
    expect(closed).toEqual([]);
  });

  it.each<[LayerKind, CloseReason, boolean]>([
    ["menu", "outside", true],
    ["menu", "scrim", false],
    ["popover", "select", false],
    ["dialog", "scrim", true],
    ["alertdialog", "scrim", false],
    ["alertdialog", "close-button", true],
    ["palette", "outside", false],
    ["tooltip", "tab-out", true],
  ])("a %s closes for %s: %s", (kind, reason, closes) => {
    expect(closesFor(layer("x", kind, []), reason)).toBe(closes);
  });

  it("keeps a busy layer and a dialog with unsaved changes open where they ask to be", () => {
    expect(closesFor(layer("d", "dialog", [], { busy: () => true }), "escape")).toBe(false);
    expect(closesFor(layer("d", "dialog", [], { busy: () => true }), "replaced")).toBe(true);
    expect(closesFor(layer("d", "dialog", [], { formWithChanges: () => true }), "scrim")).toBe(false);
    expect(closesFor(layer("p", "popover", [], { closeOnSelect: true }), "select")).toBe(true);
  });
});
