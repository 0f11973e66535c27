// The data section's binding acts: what each dialog is asked with, and each act's outcome over the running
// bindings, a failure answering false with the dialog left to say so.
import * as v from "valibot";
import { describe, expect, it } from "vitest";
import { SOURCE_KEYS } from "../../boot/activeSource";
import { createDeviceStorage } from "../../platform/storage";
import { memoryDevice } from "../../platform/testing/storage";
import { BindingRegistry, type ReplicaBinding } from "../../sync/binding/replicaBinding";
import { createSourceActions, type SourceActionsOptions } from "./sourceActions";

function setup(current: string, over: Partial<SourceActionsOptions> = {}, bound: Record<string, Partial<ReplicaBinding>> = {}) {
  const device = memoryDevice();
  const storage = createDeviceStorage(() => device.backend, () => undefined);
  storage.write(SOURCE_KEYS.servers, [{ id: "ds_nas", label: "NAS", url: "http://10.0.0.2:8787", kind: "server" }]);
  const bindings = new BindingRegistry();
  for (const [sourceId, binding] of Object.entries(bound)) bindings.register({ sourceId, ...binding } as ReplicaBinding);
  const events: string[] = [];
  const actions = createSourceActions({
    storage,
    current,
    db: { select: async () => [] } as never,
    rowOrigin: "dev_t",
    fetch: async () => new Response("", { status: 404 }),
    tokens: null,
    bindings,
    journal: { list: async () => [], remove: async () => undefined },
    removeReplica: async (id) => void events.push(`remove replica ${id}`),
    now: () => 0,
    pendingOf: async (id) => (id === "ds_nas" ? 3 : 0),
    signIn: async () => false,
    switchToDevice: async () => void events.push("switch to device"),
    relaunch: (announce, seen) => void events.push(`relaunch ${announce}${seen === undefined ? "" : ` after ${seen} seen`}`),
    log: (line) => void events.push(line),
    ...over,
  });
  return { actions, storage, events };
}

const settle = () => new Promise((done) => setTimeout(done, 0));

describe("the binding acts of the data section", () => {
  it("asks removing and resync with the source's name and pending count, unbinding only when bound", async () => {
    const s = setup("ds_nas");
    s.actions.ports.remove("ds_nas");
    await settle();
    expect(s.actions.request()).toEqual({ kind: "remove", serverId: "ds_nas", name: "NAS", pending: 3 });
    s.actions.close();
    s.actions.ports.unbind();
    await settle();
    expect(s.actions.request()).toBeNull();
    s.storage.write(SOURCE_KEYS.localTarget, "ds_nas");
    s.actions.ports.unbind();
    await settle();
    expect(s.actions.request()).toMatchObject({ kind: "unbind", serverId: "ds_nas", name: "NAS" });
  });

  it.each<{ name: string; current: string; bound: Record<string, Partial<ReplicaBinding>>; kind: "resync" | "unbind"; ok: boolean }>([
    { name: "resync resets the open binding", current: "ds_nas", bound: { ds_nas: { reset: async () => true } }, kind: "resync", ok: true },
    { name: "resync without a running binding fails", current: "ds_nas", bound: {}, kind: "resync", ok: false },
    { name: "a reset that fails answers false", current: "ds_nas", bound: { ds_nas: { reset: async () => false } }, kind: "resync", ok: false },
    { name: "unbinding without the device's binding fails", current: "local", bound: {}, kind: "unbind", ok: false },
  ])("$name", async ({ current, bound, kind, ok }) => {
    const s = setup(current, {}, bound);
    expect(await s.actions.run({ kind, serverId: "ds_nas", name: "NAS", pending: 0 })).toBe(ok);
  });

  it("removing the open server leaves for This device, removes its copy and relaunches without announcing", async () => {
    const removed: string[] = [];
    const s = setup("ds_nas", {}, { ds_nas: { removeCopy: async () => void removed.push("copy") } });
    expect(await s.actions.run({ kind: "remove", serverId: "ds_nas", name: "NAS", pending: 3 })).toBe(true);
    expect(removed).toEqual(["copy"]);
    // The 3 changes the dialog showed as lost are not asked about again when the relaunch quits.
    expect(s.events).toEqual(["switch to device", "relaunch false after 3 seen"]);
    expect(s.storage.read(SOURCE_KEYS.servers, v.array(v.unknown()), [])).toEqual([]);
  });

  it.each<[number | null, string]>([
    [2, "relaunch true after 2 seen"],
    [null, "relaunch true"],
  ])("unbinding with %s pending shown relaunches with that count accepted", async (pending, relaunch) => {
    const s = setup("local", {}, { local: { keepCopy: async () => (s.events.push("keep"), null) } });
    s.storage.write(SOURCE_KEYS.localTarget, "ds_nas");
    expect(await s.actions.run({ kind: "unbind", serverId: "ds_nas", name: "NAS", pending })).toBe(true);
    expect(s.events).toEqual(["keep", relaunch]);
  });

  it("binding to a server that does not answer as one fails and changes nothing", async () => {
    const s = setup("local");
    expect(await s.actions.run({ kind: "bind", serverId: "ds_nas", name: "NAS", needsSignIn: false })).toBe(false);
    expect(s.storage.read(SOURCE_KEYS.localTarget, v.string(), null)).toBeNull();
    expect(s.events.some((line) => line.startsWith("[sources] bind failed"))).toBe(true);
  });
});
