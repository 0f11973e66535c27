// The registry of the replica bindings that run in the main window. It is built with the window's container, long
// before any binding starts, so it holds only the bindings' type: the bindings' own module loads with sync.
import type { ReplicaBinding } from "./replicaBinding";

/** The bindings of the open remote sources, by source id, while each runs. */
export class BindingRegistry {
  private readonly bindings = new Map<string, ReplicaBinding>();

  register(binding: ReplicaBinding): () => void {
    this.bindings.set(binding.sourceId, binding);
    return () => {
      if (this.bindings.get(binding.sourceId) === binding) this.bindings.delete(binding.sourceId);
    };
  }

  get(sourceId: string): ReplicaBinding | null {
    return this.bindings.get(sourceId) ?? null;
  }
}
