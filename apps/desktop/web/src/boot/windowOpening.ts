// Opening windows by role from any window. Concurrent requests for the same role and instance share one call.
import type { DesktopPlatform } from "../platform";
import { ROLE_SPECS, type WindowRole } from "./roles";

const pending = new Map<string, Promise<{ label: string; created: boolean }>>();

/**
 * Opens (or raises) the window of a role.
 *
 *     await openRoleWindow(container, "compact", null, { keyboard: true, safeMode: false });
 */
export function openRoleWindow(
  container: { platform: Pick<DesktopPlatform, "windows" | "capabilities"> },
  role: WindowRole,
  instance: string | null,
  flags: { keyboard: boolean; safeMode: boolean },
): Promise<{ label: string; created: boolean }> {
  if (!container.platform.capabilities.windows) return Promise.reject(new Error(`windows are not available on this platform (${role})`));
  const key = `${role}\u0000${instance ?? ""}`;
  const running = pending.get(key);
  if (running) return running;
  const focus = flags.keyboard || (role !== "main" && ROLE_SPECS[role].focusByPointer);
  const call = container.platform.windows
    .open(role, instance !== null ? { id: instance } : {}, { focus })
    .finally(() => pending.delete(key));
  pending.set(key, call);
  return call;
}
