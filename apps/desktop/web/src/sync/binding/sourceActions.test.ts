// Unbinding and removing a server when a step fails: the device's binding is put back, nothing is announced,
// and the failure names what went wrong.
import * as v from "valibot";
import { describe, expect, it } from "vitest";
import { SOURCE_KEYS } from "../../boot/activeSource";
import { createDeviceStorage } from "../../platform/storage";
import { memoryDevice } from "../../platform/testing/storage";
import { SOURCE_ACTION_TOAST, unbindDevice } from "./deviceBinding";
import { ONLY_SERVERS, removeServer, SWITCH_FAILED, type RemoveServerOptions } from "./removeServer";
import { REMOVAL_UNAVAILABLE } from "./replicaBinding";

function bound() {
  const device = memoryDevice();
  const storage = createDeviceStorage(() => device.backend, () => undefined);
  storage.write(SOURCE_KEYS.localTarget, "ds_srv");
  storage.write(SOURCE_KEYS.servers, [{ id: "ds_srv", label: "NAS", url: "http://10.0.0.2:8787", kind: "server" }]);
  return { storage, target: () => storage.read(SOURCE_KEYS.localTarget, v.string(), null), servers: () => storage.read(SOURCE_KEYS.servers, v.array(v.unknown()), []) };
}

const failingKeep = (storage: ReturnType<typeof bound>["storage"]) => async () => {
  storage.write(SOURCE_KEYS.localTarget, null);
  throw new Error("capture could not be dropped");
};

describe("unbinding This device", () => {
  it("writes the old target back when keeping the copy fails after clearing it", async () => {
    const s = bound();
    const reloads: number[] = [];
    await expect(unbindDevice({ storage: s.storage, keepCopy: failingKeep(s.storage), serverName: "NAS", reload: () => reloads.push(1) })).rejects.toThrow("capture could not be dropped");
    expect(s.target()).toBe("ds_srv");
    expect(s.storage.read(SOURCE_ACTION_TOAST, v.unknown(), null)).toBeNull();
    expect(reloads).toEqual([]);
  });
});

describe("removing a server", () => {
  const base = (s: ReturnType<typeof bound>, over: Partial<RemoveServerOptions> = {}): RemoveServerOptions => ({
    serverId: "ds_srv",
    openSourceId: "local",
    storage: s.storage,
    journal: { list: async () => [], remove: async () => undefined },
    switchToDevice: async () => undefined,
    removeReplica: async () => undefined,
    openBinding: null,
    deviceBinding: null,
    forgetCredentials: async () => undefined,
    relaunch: () => undefined,
    ...over,
  });

  it.each([
    { name: "the online service", over: { serverId: "online" }, error: ONLY_SERVERS },
    { name: "no replica-removal capability", over: { removeReplica: null }, error: REMOVAL_UNAVAILABLE },
    { name: "a failed switch away from it", over: { openSourceId: "ds_srv", switchToDevice: async () => Promise.reject(new Error("x")) }, error: SWITCH_FAILED },
    { name: "files that cannot be removed", over: { removeReplica: async () => Promise.reject(new Error("busy")) }, error: "busy" },
  ])("stops with $name and leaves the registry and the binding as they were", async ({ over, error }) => {
    const s = bound();
    const relaunches: boolean[] = [];
    await expect(removeServer(base(s, { ...over, relaunch: (a) => relaunches.push(a) }))).rejects.toThrow(error);
    expect(s.target()).toBe("ds_srv");
    expect(s.servers()).toHaveLength(1);
    expect(relaunches).toEqual([]);
  });

  it("keeps This device's copy when it was bound to the removed server, and relaunches announcing it", async () => {
    const s = bound();
    const calls: string[] = [];
    await removeServer(
      base(s, {
        deviceBinding: { keepCopy: async () => void calls.push("keep") },
        removeReplica: async (id) => void calls.push(`remove ${id}`),
        forgetCredentials: async (id) => void calls.push(`forget ${id}`),
        relaunch: (announce) => calls.push(`relaunch ${announce}`),
      }),
    );
    expect(calls).toEqual(["keep", "remove ds_srv", "forget ds_srv", "relaunch true"]);
    expect(s.target()).toBeNull();
    expect(s.servers()).toEqual([]);
  });
});
