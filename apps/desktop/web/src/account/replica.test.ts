// Which copy a sign-out keeps or removes: through the source's running replica binding (sync stopped before the
// files go), else directly on disk.
import { describe, expect, it } from "vitest";
import { BindingRegistry, type ReplicaBinding } from "../sync/binding/replicaBinding";
import { replicaCopy } from "./replica";

function fakes() {
  const calls: string[] = [];
  const platform = {
    replicas: { remove: async (id: string) => void calls.push(`files ${id}`) },
    journal: {
      list: async () => [{ id: "j1", sourceId: "ds_a" }, { id: "j2", sourceId: "ds_b" }],
      remove: async (id: string) => void calls.push(`journal ${id}`),
    },
  };
  const binding = {
    sourceId: "ds_a",
    keepCopy: async () => void calls.push("binding keep"),
    stopTransport: async () => void calls.push("binding stop"),
    removeCopy: async () => void calls.push("binding remove"),
  } as unknown as ReplicaBinding;
  const registry = new BindingRegistry();
  registry.register(binding);
  return { calls, platform: platform as never, registry };
}

describe("replicaCopy", () => {
  it.each([
    { source: "ds_a", keep: ["binding keep"], remove: ["binding stop", "binding remove"] },
    { source: "ds_b", keep: [], remove: ["files ds_b", "journal j2"] },
  ])("keeps and removes the copy of $source", async ({ source, keep, remove }) => {
    const kept = fakes();
    await replicaCopy(kept.platform, source, kept.registry).keepCopy();
    expect(kept.calls).toEqual(keep);
    const removed = fakes();
    await replicaCopy(removed.platform, source, removed.registry).removeCopy();
    expect(removed.calls).toEqual(remove);
  });
});
