// The window's sharing service as it comes and goes (set while the source syncs with accounts).
import { createSignal, onCleanup, type Accessor } from "solid-js";
import type { SharingService } from "../../sharing/service";
import type { SharingShell } from "../../sharing/shell";

export function createRunningService(sharing: SharingShell | undefined): Accessor<SharingService | null> {
  const [service, setService] = createSignal(sharing?.slot.get() ?? null);
  if (sharing) onCleanup(sharing.slot.subscribe((next) => setService(() => next)));
  return service;
}
