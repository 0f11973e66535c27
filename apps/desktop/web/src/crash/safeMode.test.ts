import * as v from "valibot";
import { describe, expect, it } from "vitest";
import { createDeviceStorage } from "../platform";
import { memoryDevice } from "../platform/testing/storage";
import { safeModeStorage, safeModeWindows } from "./safeMode";
import type { WindowsMember } from "../platform/windows";

describe("safe mode", () => {
  it("ignores stored look, view preferences and window memory, but keeps the language and the reductions", () => {
    const device = memoryDevice({
      "nimbra.pref.theme": '"glass"',
      "nimbra.pref.language": '"ar"',
      "nimbra.pref.reduceMotion": "true",
      "nimbra.viewPrefs.local": "{}",
      "nimbra.windowState.main/main": '{"railCollapsed":true}',
      "nimbra.device.id": '"dev_1"',
    });
    const storage = safeModeStorage(createDeviceStorage(() => device.backend, () => undefined));
    const read = (key: string) => storage.read(key, v.unknown(), "fallback");
    expect(["nimbra.pref.theme", "nimbra.pref.language", "nimbra.pref.reduceMotion", "nimbra.viewPrefs.local", "nimbra.windowState.main/main", "nimbra.device.id"].map(read)).toEqual([
      "fallback", "ar", true, "fallback", "fallback", "dev_1",
    ]);
    expect(storage.write("nimbra.pref.theme", "clay")).toEqual({ ok: false, reason: "unavailable" });
    expect(storage.write("nimbra.pref.language", "en")).toEqual({ ok: false, reason: "unavailable" });
    storage.remove("nimbra.windowState.main/main");
    expect(device.map.get("nimbra.pref.theme")).toBe('"glass"');
    expect(device.map.has("nimbra.windowState.main/main")).toBe(true);
    expect(storage.write("nimbra.device.closeNotice", true)).toEqual({ ok: true });
  });

  it("opens only the main and capture windows", async () => {
    const opened: string[] = [];
    const windows = safeModeWindows({ open: async (role: string) => (opened.push(role), { label: role, created: true }) } as unknown as WindowsMember);
    await windows.open("capture");
    await expect(windows.open("compact")).rejects.toMatchObject({ code: "unsupported", nativeCode: "safeMode", message: "window_open: extra windows are off in safe mode" });
    expect(opened).toEqual(["capture"]);
  });
});
