// Opening windows by role from any window, snapping and keep-on-top by role, and opening a task in a window or in
// the main window's side panel. Concurrent requests for the same role and instance share one call.
import type { DesktopPlatform } from "../platform";
import { readWindowMemory, writeWindowMemory } from "../platform";
import { ROLE_SPECS, type SatelliteRole, type WindowRole } from "./roles";

type WindowsPlatform = Pick<DesktopPlatform, "windows" | "capabilities" | "storage" | "bus">;

const pending = new Map<string, Promise<{ label: string; created: boolean }>>();

/** The remembered keep-on-top of a role's window (never in safe mode), else the role's default. */
function keepOnTopOf(platform: WindowsPlatform, role: SatelliteRole, instance: string | null, safeMode: boolean): boolean {
  const behaviour = ROLE_SPECS[role];
  if (safeMode || !behaviour.keepOnTopRemembered || behaviour.stateKind === null) return behaviour.keepOnTop;
  const key = behaviour.instanceKey === null ? "main" : instance;
  if (key === null) return behaviour.keepOnTop;
  return readWindowMemory(platform.storage, behaviour.stateKind, key).keepOnTop ?? behaviour.keepOnTop;
}

/**
 * Opens (or raises) the window of a role.
 *
 *     await openRoleWindow(container, "compact", null, { keyboard: true, safeMode: false });
 */
export function openRoleWindow(
  container: { platform: WindowsPlatform },
  role: WindowRole,
  instance: string | null,
  flags: { keyboard: boolean; safeMode: boolean },
): Promise<{ label: string; created: boolean }> {
  const { platform } = container;
  if (!platform.capabilities.windows) return Promise.reject(new Error(`windows are not available on this platform (${role})`));
  const key = `${role}\u0000${instance ?? ""}`;
  const running = pending.get(key);
  if (running) return running;
  const satellite = role === "main" ? null : ROLE_SPECS[role];
  const focus = flags.keyboard || (satellite?.focusByPointer ?? false);
  const request = {
    ...(instance !== null ? { id: instance } : {}),
    ...(role !== "main" ? { keepOnTop: keepOnTopOf(platform, role, instance, flags.safeMode) } : {}),
  };
  const call = platform.windows.open(role, request, { focus }).finally(() => pending.delete(key));
  pending.set(key, call);
  return call;
}

/** Snaps the current window by its role's rule: once, docked (following moves), or not at all; or releases it. */
export async function snapByRole(platform: Pick<DesktopPlatform, "windows">, role: SatelliteRole, release = false) {
  const mode = ROLE_SPECS[role].snap;
  if (release) return platform.windows.snapToEdge("release");
  if (mode === null) return { edge: null };
  return platform.windows.snapToEdge("snap", mode === "docked");
}

/** Stores keep-on-top in the window memory (outside safe mode, for roles that remember it), then applies it. */
export async function setKeepOnTop(platform: WindowsPlatform, role: SatelliteRole, instance: string | null, on: boolean, safeMode: boolean) {
  const behaviour = ROLE_SPECS[role];
  const key = behaviour.instanceKey === null ? "main" : instance;
  if (!safeMode && behaviour.keepOnTopRemembered && behaviour.stateKind !== null && key !== null) writeWindowMemory(platform.storage, behaviour.stateKind, key, { keepOnTop: on });
  await platform.windows.setAlwaysOnTop(on);
}

/**
 * Opens a task: in the main window's side panel when windows are unavailable or the caller asks for main (or when
 * safe mode refuses the window), else in a task window. Answers where it opened.
 */
export async function openTask(
  container: { platform: WindowsPlatform; role: WindowRole; openInPanel?: (taskId: string) => void },
  taskId: string,
  options: { target?: "main" | "window"; keyboard?: boolean; safeMode: boolean },
): Promise<"panel" | "window"> {
  const inPanel = (): "panel" => {
    if (container.role === "main") container.openInPanel?.(taskId);
    else container.platform.bus.emit("nav:open", { path: `/tasks/${taskId}` });
    return "panel";
  };
  if (!container.platform.capabilities.windows || options.target === "main") return inPanel();
  try {
    await openRoleWindow(container, "task", taskId, { keyboard: options.keyboard ?? false, safeMode: options.safeMode });
    return "window";
  } catch (error) {
    if ((error as { nativeCode?: unknown } | null)?.nativeCode === "safeMode") return inPanel();
    throw error;
  }
}
