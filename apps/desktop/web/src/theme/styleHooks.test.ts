import { describe, expect, it } from "vitest";
import { protoStyle } from "./styleHooks";

const dev = { strict: true };
const prod = { strict: false };

describe("style hooks", () => {
  it.each([
    ["virt-spacer", [1200], { blockSize: "1200px" }],
    ["swipe-offset", [-48], { transform: "translateX(-48px)" }],
    ["popover-anchor", [10, "", 4, 200, "auto", ""], { top: "10px", insetInlineEnd: "4px", maxHeight: "200px", overflowY: "auto" }],
    ["drop-depth", [3], { "--drop-depth": "3" }],
    ["timer-window-fill", ["linear-gradient(to left, var(--accent-subtle-bg) 37%, transparent 37%)"], { backgroundImage: "linear-gradient(to left, var(--accent-subtle-bg) 37%, transparent 37%)" }],
    ["ui.2f60a8", ["var(--accent)"], { color: "var(--accent)", borderColor: "var(--accent)" }],
    ["ui.2f60a8", ["#4F4CDA"], { color: "#4F4CDA", borderColor: "#4F4CDA" }],
    ["ui.7ad315", ["teal"], { backgroundColor: "var(--slot-teal-tint)", color: "var(--slot-teal-tint-fg)" }],
  ] as const)("%s with %j", (name, params, style) => {
    expect(protoStyle(name, params as never, dev)).toEqual(style);
  });

  it.each([
    ["virt-spacer", [Infinity], "protoStyle: block-size of virt-spacer is not a finite number", {}],
    ["popover-anchor", [0, 0, 0, 0, "auto", 0], "protoStyle: left of popover-anchor takes no number", { top: "0px", insetInlineStart: "0px", insetInlineEnd: "0px", maxHeight: "0px", overflowY: "auto" }],
    ["timer-window-fill", ["linear-gradient(to left, var(--accent-subtle-bg) 37.5%, transparent 37.5%)"], 'protoStyle: "linear-gradient(to left, var(--accent-subtle-bg) 37.5%, transparent 37.5%)" is not a value of background-image in timer-window-fill', {}],
    ["ui.2f60a8", ["#123456"], "protoStyle: css param 0 of ui.2f60a8 is not a token reference", {}],
    ["ui.7ad315", ["var(--accent)"], "protoStyle: css param 0 of ui.7ad315 is not a token reference", {}],
  ] as const)("%s with %j fails in development and drops the value in production", (name, params, message, production) => {
    expect(() => protoStyle(name, params as never, dev)).toThrow(message);
    expect(protoStyle(name, params as never, prod)).toEqual(production);
  });

  it.each([
    ["no-such-hook", [], "protoStyle: unknown style hook no-such-hook"],
    ["virt-spacer", [1, 2], "protoStyle: virt-spacer takes 1 values, got 2"],
    ["ui.9c1e07", ["x"], "protoStyle: ui.9c1e07 is a pass-through hook"],
  ] as const)("%s fails in every build", (name, params, message) => {
    expect(() => protoStyle(name, params as never, dev)).toThrow(message);
    expect(() => protoStyle(name, params as never, prod)).toThrow(message);
  });

  it("refuses a template hook given fewer values only in development", () => {
    expect(() => protoStyle("ui.2f60a8", [], dev)).toThrow("protoStyle: ui.2f60a8 takes 1 values, got 0");
    expect(protoStyle("ui.2f60a8", [], prod)).toEqual({});
  });
});
