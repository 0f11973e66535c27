import { describe, expect, it } from "vitest";
import { readPayload, selectionIsValid, type MenuPayload } from "./payload";
import { decideMenuPlacement } from "./placement";

const base = { requestId: "timer:1:1", locale: "en", dir: "ltr", theme: "simple", mode: "light" };
const item = (label: string, extra: Record<string, unknown> = {}) => ({ kind: "item", label, ...extra });

describe("menu payload", () => {
  it.each([
    ["129 entries", { ...base, entries: Array.from({ length: 129 }, (_v, i) => item(`i${i}`)) }],
    ["an extra field", { ...base, entries: [], extra: 1 }],
    ["an entry with an extra field", { ...base, entries: [item("a", { colour: "red" })] }],
    ["a separator with a label", { ...base, entries: [{ kind: "separator", label: "" }] }],
    ["a submenu entry without its submenu", { ...base, entries: [item("more", { sub: true, submenuId: "more" })] }],
    ["initialSubmenu on a header", { ...base, entries: [{ kind: "header", label: "h" }], initialSubmenu: 0 }],
    ["a submenu that opens another", { ...base, entries: [item("more", { sub: true })], submenu: { entries: [item("deeper", { sub: true })] } }],
    ["more than 65,536 characters", { ...base, entries: [item("x".repeat(2000))], label: "y".repeat(2048), submenus: Object.fromEntries(Array.from({ length: 40 }, (_v, i) => [`s${i}`, { entries: [item("z".repeat(2000))] }])) }],
  ])("refuses %s", (_name, payload) => {
    expect(readPayload(payload)).toBeNull();
  });

  it("accepts a disabled submenu entry without a submenu, and checks selections against the payload", () => {
    const payload = readPayload({
      ...base,
      entries: [item("a"), { kind: "separator" }, item("gone", { disabled: true }), item("more", { sub: true }), item("later", { sub: true, disabled: true, submenuId: "x" })],
      submenu: { entries: [item("s0"), item("s1", { disabled: true })] },
    }) as MenuPayload;
    expect(payload).not.toBeNull();
    expect(selectionIsValid(payload, { index: 0, level: "parent" })).toBe(true);
    expect(selectionIsValid(payload, { index: 1, level: "parent" })).toBe(false);
    expect(selectionIsValid(payload, { index: 2, level: "parent" })).toBe(false);
    expect(selectionIsValid(payload, { index: 3, level: "parent" })).toBe(false);
    expect(selectionIsValid(payload, { index: 0, level: "sub" })).toBe(true);
    expect(selectionIsValid(payload, { index: 1, level: "sub" })).toBe(false);
  });

  it.each([
    [{ width: 200, height: 150 }, { width: 360, height: 480 }, "page"],
    [{ width: 200, height: 300 }, { width: 300, height: 132 }, "surface"],
    [{ width: 344, height: 100 }, { width: 360, height: 480 }, "page"],
    [{ width: 345, height: 100 }, { width: 360, height: 480 }, "surface"],
  ] as const)("a %j menu in a %j viewport opens in the %s", (menu, viewport, where) => {
    expect(decideMenuPlacement(menu, viewport)).toBe(where);
  });
});
