import { describe, expect, it } from "vitest";
import { createDeviceStorage } from "../platform";
import { memoryDevice } from "../platform/testing/storage";
import { resolveActiveSource, SourceChoiceError } from "./activeSource";
import { ensureDeviceId } from "./deviceId";
import { isBrowserKey } from "./guards";
import { readIdentity, windowStateKey } from "./roles";

const storageOf = (entries: Record<string, unknown>) => {
  const device = memoryDevice(Object.fromEntries(Object.entries(entries).map(([k, v]) => [k, JSON.stringify(v)])));
  return { device, storage: createDeviceStorage(() => device.backend, () => undefined) };
};

describe("window identity", () => {
  it.each([
    ["", "main", null],
    ["?win=nonsense", "main", null],
    ["?win=popup-surface", "popup-surface", null],
    ["?win=sticky&list=", "sticky", null],
    ["?win=sticky&list=list_1", "sticky", "list_1"],
    ["?win=task&id=task_9", "task", "task_9"],
    ["?win=compact&id=x", "compact", null],
  ])("%s is %s / %s", (query, role, instance) => {
    expect(readIdentity(query)).toEqual({ role, instance });
  });

  it("keeps no window state for a per-item role without its item", () => {
    expect(windowStateKey(readIdentity("?win=sticky&list="))).toBeNull();
    expect(windowStateKey(readIdentity("?win=timer"))).toEqual({ kind: "timer", key: "main" });
    expect(windowStateKey(readIdentity("?win=capture"))).toBeNull();
  });
});

describe("device identity", () => {
  it("keeps a stored id, replaces a damaged one and fails when it cannot be kept", () => {
    expect(ensureDeviceId(storageOf({ "nimbra.device.id": "dev_kept" }).storage, () => "task_x")).toBe("dev_kept");
    const { storage, device } = storageOf({ "nimbra.device.id": 7 });
    expect(ensureDeviceId(storage, () => "task_1234")).toBe("dev_1234");
    expect(device.map.get("nimbra.device.id")).toBe('"dev_1234"');
    const refusing = storageOf({});
    refusing.device.state.refuse = "SecurityError";
    expect(() => ensureDeviceId(refusing.storage, () => "task_1")).toThrow("Device identity could not be persisted: unavailable");
  });
});

describe("active data source", () => {
  const server = { id: "ds_a1", label: "Home", url: "https://tasks.example", kind: "server" };
  it.each([
    ["nothing stored", {}, { id: "local", file: "nimbra.db", origin: "dev_1", target: null }],
    ["a removed server", { "nimbra.pref.activeSourceId": "ds_gone" }, { id: "local", file: "nimbra.db", origin: "dev_1", target: null }],
    ["a server", { "nimbra.pref.dataSources": [server], "nimbra.pref.activeSourceId": "ds_a1" }, { id: "ds_a1", file: "nimbra-src-ds_a1.db", origin: "dev_1:ds_a1", target: "ds_a1" }],
    ["this device bound to a server", { "nimbra.pref.dataSources": [server], "nimbra.pref.localSyncTargetId": "ds_a1" }, { id: "local", file: "nimbra.db", origin: "dev_1", target: "ds_a1" }],
  ])("%s", (_name, stored, expected) => {
    const active = resolveActiveSource(storageOf(stored).storage, "dev_1");
    expect({ id: active.source.id, file: active.storeFile, origin: active.rowOrigin, target: active.target?.id ?? null }).toEqual(expected);
  });

  it.each([
    ["a sync target naming this device", { "nimbra.pref.localSyncTargetId": "local" }, "bound source unavailable", "nimbra.pref.localSyncTargetId"],
    ["a sync target naming no source", { "nimbra.pref.localSyncTargetId": "ds_none" }, "bound source unavailable", "nimbra.pref.localSyncTargetId"],
    ["an active server with a bad id", { "nimbra.pref.dataSources": [{ ...server, id: "DS-Bad" }], "nimbra.pref.activeSourceId": "DS-Bad" }, "invalid active source id", "nimbra.pref.activeSourceId"],
    ["a malformed stored id that names no source", { "nimbra.pref.activeSourceId": "../other" }, "invalid active source id", "nimbra.pref.activeSourceId"],
    ["an empty stored id", { "nimbra.pref.activeSourceId": "" }, "invalid active source id", "nimbra.pref.activeSourceId"],
    ["a stored id that is no text", { "nimbra.pref.activeSourceId": 7 }, "invalid active source id", "nimbra.pref.activeSourceId"],
    ["an id one character too long", { "nimbra.pref.activeSourceId": "ds_0123456789abcd" }, "invalid active source id", "nimbra.pref.activeSourceId"],
  ])("fails for %s, naming the key the way out clears", (_name, stored, message, key) => {
    let caught: unknown;
    try {
      resolveActiveSource(storageOf(stored).storage, "dev_1");
    } catch (error) {
      caught = error;
    }
    expect(caught).toBeInstanceOf(SourceChoiceError);
    expect(caught).toMatchObject({ message, key });
  });
});

describe("browser keys", () => {
  const key = (k: string, code: string, mods: Partial<Record<"ctrlKey" | "shiftKey" | "altKey" | "metaKey", boolean>> = {}) => ({
    key: k,
    code,
    ctrlKey: false,
    shiftKey: false,
    altKey: false,
    metaKey: false,
    ...mods,
  });
  it.each([
    [key("BrowserBack", "BrowserBack"), true],
    [key("r", "KeyR", { ctrlKey: true }), true],
    [key("F5", "F5"), true],
    [key("I", "KeyI", { ctrlKey: true, shiftKey: true }), true],
    [key("ArrowLeft", "ArrowLeft", { altKey: true }), true],
    [key("ArrowLeft", "ArrowLeft", { altKey: true, shiftKey: true }), false],
    [key("r", "KeyR", { ctrlKey: true, altKey: true }), false],
    [key("F12", "F12", { metaKey: true }), false],
    [key("k", "KeyK", { ctrlKey: true }), false],
    [key("F5", "", {}), false],
  ])("%j is a browser key: %s", (event, expected) => {
    expect(isBrowserKey(event)).toBe(expected);
  });
});
