import { describe, expect, it } from "vitest";
import { translatorFor } from "../i18n/texts";
import type { SyncState } from "../sync/syncState";
import { jumpListModel, systemMenuModel, trayModel, type TrayInput } from "./surfaces";

const NOW = Date.UTC(2026, 5, 1, 9, 0);
const base: TrayInput = { tr: translatorFor("en"), hotkey: "Ctrl+Shift+Space", syncState: "local", pausedUntil: null, now: NOW, safeMode: false };
const item = (model: ReturnType<typeof trayModel>, id: string) => model.items.find((i) => "id" in i && i.id === id);

describe("tray model", () => {
  it("lists the menu in order, with the capture chord as the first item's hint", () => {
    const model = trayModel(base);
    expect(model.tooltip).toBe("Nimbra");
    expect(model.items.map((i) => ("id" in i ? i.id : "-"))).toEqual(["addTask", "show", "compact", "timer", "stickyNext", "-", "pauseNotifications", "-", "about", "quit"]);
    expect(item(model, "addTask")).toMatchObject({ label: "Add task…", hint: "Ctrl+Shift+Space", enabled: true });
    expect(item(model, "quit")).toMatchObject({ label: "Quit", enabled: true });
    expect(item(model, "pauseNotifications")).toMatchObject({ kind: "item", label: "Pause notifications for 1 hour" });
    // The command modifier reads as Control.
    expect(item(trayModel({ ...base, hotkey: "Mod+Alt+N" }), "addTask")).toMatchObject({ hint: "Ctrl+Alt+N" });
  });

  it.each([
    ["in conflict", null],
    ["empty", ""],
  ])("has no hint while the hot key is %s", (_case, hotkey) => {
    expect(item(trayModel({ ...base, hotkey }), "addTask")).not.toHaveProperty("hint");
  });

  it.each<[SyncState, boolean | "absent"]>([
    ["local", "absent"],
    ["offline", false],
    ["syncing", false],
    ["first-sync", false],
    ["signin", false],
    ["synced", true],
    ["pending", true],
    ["error", true],
  ])("sync %s: Sync now %s", (syncState, enabled) => {
    const found = item(trayModel({ ...base, syncState }), "syncNow");
    if (enabled === "absent") expect(found).toBeUndefined();
    else expect(found).toMatchObject({ label: "Sync now", enabled });
  });

  it("disables the three window items in safe mode", () => {
    const model = trayModel({ ...base, safeMode: true });
    const disabled = model.items.filter((i) => i.kind !== "separator" && !i.enabled).map((i) => ("id" in i ? i.id : ""));
    expect(disabled).toEqual(["compact", "timer", "stickyNext"]);
  });

  it("shows a running pause as a checked item with its end, and the plain item once it has ended", () => {
    const until = NOW + 3_600_000;
    const paused = item(trayModel({ ...base, pausedUntil: until }), "pauseNotifications");
    expect(paused).toMatchObject({ kind: "check", checked: true });
    expect((paused as { label: string }).label).toMatch(/^Notifications paused until \S/);
    expect(item(trayModel({ ...base, pausedUntil: until, now: until }), "pauseNotifications")).toMatchObject({ kind: "item" });
  });

  it("rebuilds all three menus in Arabic, right to left", () => {
    const tr = translatorFor("ar");
    const tray = trayModel({ ...base, tr });
    expect(tray).toMatchObject({ dir: "rtl", rtl: true });
    expect(item(tray, "quit")).toMatchObject({ label: "إنهاء" });
    expect(systemMenuModel(tr)).toMatchObject({ dir: "rtl", items: [{ label: tr.tt("about.title") }, { action: "help", hint: "?" }, { kind: "separator" }, { label: "إنهاء" }] });
    expect(jumpListModel(tr).categoryTitle).toBe("المهام");
    expect(jumpListModel(tr).items[0]).toEqual({ id: "capture", title: "إضافة مهمة…", args: "--capture" });
  });

  it("gives the jump list its switches with Quit after a separator", () => {
    expect(jumpListModel(translatorFor("en")).items).toEqual([
      { id: "capture", title: "Add task…", args: "--capture" },
      { id: "compact", title: "Compact window", args: "--compact" },
      { id: "timer", title: translatorFor("en").tt("nav.timerWindow"), args: "--timer" },
      { id: "separator" },
      { id: "quit", title: "Quit", args: "--quit" },
    ]);
  });
});
