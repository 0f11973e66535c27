import { describe, expect, it } from "vitest";
import { createWindowBus } from "./bus";
import { createPreferencesService } from "./settings";
import { createDeviceStorage } from "./storage";
import { channelHub } from "./testing/channels";
import { memoryDevice } from "./testing/storage";

function service(device = memoryDevice(), osLocales = ["ar-EG"]) {
  const log: string[] = [];
  const hub = channelHub();
  const bus = createWindowBus("main", hub.open, (l) => log.push(l));
  const peer = createWindowBus("compact", hub.open, () => undefined);
  const announced: unknown[] = [];
  peer.on("settings:changed", (p) => announced.push(p.keys));
  const settings = createPreferencesService({
    storage: createDeviceStorage(() => device.backend, (l) => log.push(l)),
    bus,
    themes: [{ id: "simple", accents: ["blue"], default: true }, { id: "night", accents: ["violet"], darkOnly: true }],
    osLocales,
    autostartDefault: true,
    log: (l) => log.push(l),
  });
  return { settings, device, log, announced };
}
const tick = () => new Promise((r) => setTimeout(r, 0));

describe("preferences", () => {
  it("a stored value the registry refuses reads as the fallback; setting it is refused and nothing is written", () => {
    const { settings, device, log } = service(memoryDevice({ "nimbra.pref.language": '"fr"', "nimbra.pref.hotkey": '"Mod+Shift+K"' }));
    expect(settings.get().language).toBe("ar");
    expect(settings.get().hotkey).toBe("Mod+Shift+K");
    expect(settings.setMany({ mode: "dark", language: "fr" })).toEqual({ ok: false, key: "language", reason: "invalid" });
    expect(settings.set("colour", "red")).toEqual({ ok: false, key: "colour", reason: "unknown-key" });
    expect(device.map.get("nimbra.pref.mode")).toBeUndefined();
    expect(log).toContain('[settings] refused invalid preference "language"; nothing written');
    expect(log).toContain('[storage] invalid value for nimbra.pref.language; default used');
  });

  it("writes and announces only what changed", async () => {
    const { settings, device, announced } = service();
    expect(settings.setMany({ theme: "simple", mode: "dark" })).toEqual({ ok: true, keys: ["mode"], persisted: true });
    expect([...device.map.keys()]).toEqual(["nimbra.pref.mode"]);
    expect(settings.set("mode", "dark")).toEqual({ ok: true, keys: [], persisted: true });
    await tick();
    expect(announced).toEqual([["mode"]]);
  });

  it("accents the theme does not offer are dropped on read", () => {
    const { settings } = service(memoryDevice({ "nimbra.pref.accentByTheme": '{"simple":"blue","night":"blue","gone":"x"}' }));
    expect(settings.get().accentByTheme).toEqual({ simple: "blue" });
  });

  it("a durable change that cannot be written leaves the preferences as they were; a plain one still applies", () => {
    const { settings, device } = service();
    device.state.refuse = "QuotaExceededError";
    expect(settings.set("density", "compact", { durable: true })).toEqual({ ok: true, keys: [], persisted: false });
    expect(settings.get().density).toBe("comfortable");
    expect(settings.set("density", "compact")).toEqual({ ok: true, keys: ["density"], persisted: false });
    expect(settings.get().density).toBe("compact");
  });

  it("reset keeps the notification pause and the tour progress", () => {
    const { settings, device } = service(
      memoryDevice({
        "nimbra.pref.mode": '"dark"',
        "nimbra.pref.notifPausedUntil": '"2030-01-01T00:00:00.000Z"',
        "nimbra.pref.tour.progress": '{"views":3}',
      }),
    );
    settings.reset();
    expect(settings.get()).toMatchObject({ mode: "system", notifPausedUntil: "2030-01-01T00:00:00.000Z", "tour.progress": { views: 3 } });
    expect(device.map.has("nimbra.pref.mode")).toBe(false);
  });

  it("the region comes from the OS locales, else the fallback, else the language", () => {
    expect(service(undefined, ["en-GB"]).settings.region()).toBe("GB");
    const { settings } = service(undefined, ["ar"]);
    expect(settings.region()).toBe("SA");
    settings.setRegionFallback("AE");
    expect(settings.region()).toBe("AE");
    settings.setRegionFallback("auto");
    expect(settings.region()).toBe("SA");
  });
});

describe("device storage", () => {
  it("refuses keys outside the rule and values that are not JSON", () => {
    const log: string[] = [];
    const storage = createDeviceStorage(() => memoryDevice().backend, (l) => log.push(l));
    expect(storage.write("nimbra.pref.", 1)).toEqual({ ok: false, reason: "invalid-key" });
    expect(storage.write("other.pref.x", 1)).toEqual({ ok: false, reason: "invalid-key" });
    expect(storage.write("nimbra.pref.x", undefined)).toEqual({ ok: false, reason: "unserializable" });
    expect(storage.write("nimbra.pref.x", 1n)).toEqual({ ok: false, reason: "unserializable" });
    expect(log).toEqual([
      '[storage] refused key "nimbra.pref." (expected nimbra.<store>.<key>)',
      '[storage] refused key "other.pref.x" (expected nimbra.<store>.<key>)',
      "[storage] value for nimbra.pref.x is not JSON; not written",
      "[storage] value for nimbra.pref.x is not JSON; not written",
    ]);
  });

  it("without a device, values live in the session map and the storage is not persistent; logged once", () => {
    const log: string[] = [];
    const storage = createDeviceStorage(() => null, (l) => log.push(l));
    expect(storage.write("nimbra.device.id", "dev_1")).toEqual({ ok: false, reason: "unavailable" });
    expect(storage.read("nimbra.device.id", { kind: "schema" } as never, null)).toBeNull();
    expect(storage.keys("nimbra.device.")).toEqual(["nimbra.device.id"]);
    expect(storage.persistent).toBe(false);
    expect(log.filter((l) => l.includes("device storage unavailable"))).toHaveLength(1);
  });

  it("a write that fails for another reason than the quota marks the storage not persistent", () => {
    const device = memoryDevice();
    device.state.refuse = "SecurityError";
    const storage = createDeviceStorage(() => device.backend, () => undefined);
    expect(storage.write("nimbra.device.id", "x")).toEqual({ ok: false, reason: "unavailable" });
    expect(storage.persistent).toBe(false);
  });
});

describe("appearance", () => {
  it("accents are checked against the theme; a dark-only theme has no mode to toggle", () => {
    const { settings } = service();
    expect(settings.appearance.setAccent("violet")).toEqual({ ok: false, key: "accentByTheme", reason: "invalid" });
    expect(settings.appearance.setAccent("blue")).toMatchObject({ ok: true, keys: ["accentByTheme"] });
    expect(settings.get().accentByTheme).toEqual({ simple: "blue" });
    expect(settings.appearance.toggleMode()).toMatchObject({ ok: true, keys: ["mode"] });
    expect(settings.get().mode).toBe("dark");
    settings.appearance.setTheme("night");
    expect(settings.appearance.toggleMode()).toBeNull();
  });
});
