// Whether this PC holds a 1.x store: setup asks as its first step shows, so this stays apart from the import itself.
import type { PageBridge } from "../../platform/bridge";
import { callNative } from "../../platform/commands";

export interface V1Store {
  path: string;
  sizeBytes: number;
  modifiedAt: number;
}

/** An error's message, for the setup step's text. */
export const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** Whether a 1.x store is there to import. */
export async function detectV1Store(bridge: PageBridge): Promise<{ found: boolean; store: V1Store | null; error: string | null }> {
  try {
    const store = await callNative(bridge, "plugin:nimbra-db|probe_v1_store", {});
    return { found: store !== null, store: store ? { path: store.path, sizeBytes: store.sizeBytes, modifiedAt: store.modifiedAt } : null, error: null };
  } catch (error) {
    return { found: false, store: null, error: messageOf(error) };
  }
}
