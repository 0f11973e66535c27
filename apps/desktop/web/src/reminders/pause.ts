// Pausing notifications for an hour from the notification area, and ending the pause early. The pause lives in
// the preference `notifPausedUntil` (read by the reminder planner and the tray menu) and is mirrored to the
// session plug-in (read by the notification service), which ends its copy by itself when the time comes.
import { kNumber } from "../config/k";
import { MS_PER_MINUTE } from "../domain/dates";

export interface PausePreferences {
  get(): Readonly<Record<string, unknown>>;
  set(name: string, value: unknown): { ok: true; persisted: boolean } | { ok: false };
  subscribe(listener: (prefs: Readonly<Record<string, unknown>>, changed: readonly string[]) => void): () => void;
}

/** The end of the pause in ms when notifications are paused at `now`, else null. */
export function pauseEnd(prefs: Readonly<Record<string, unknown>>, now: number): number | null {
  const value = prefs.notifPausedUntil;
  if (typeof value !== "string") return null;
  const end = Date.parse(value);
  return Number.isFinite(end) && end > now ? end : null;
}

/**
 * Pauses notifications for `notifPauseMin` minutes, or ends a pause that lasts. Throws when the preference could
 * not be stored (an accepted value that was not stored is taken back).
 *
 *     togglePause(container.settings, Date.now()); // at 14:20: paused until 15:20
 */
export function togglePause(settings: PausePreferences, now: number): void {
  const old = settings.get().notifPausedUntil ?? null;
  const next = pauseEnd(settings.get(), now) === null ? new Date(now + kNumber("notifPauseMin") * MS_PER_MINUTE).toISOString() : null;
  const result = settings.set("notifPausedUntil", next);
  if (!result.ok) throw new Error("the notification pause could not be changed");
  if (!result.persisted) {
    settings.set("notifPausedUntil", old);
    throw new Error("the notification pause could not be stored");
  }
}

export interface PauseMirrorOptions {
  settings: PausePreferences;
  /** The session plug-in's pause: that many minutes from now, or none (0). */
  pauseNotifications(minutes: number): Promise<void>;
  now(): number;
  /** A mirror that failed; the next change tries again. */
  failed(error: unknown): void;
}

/**
 * Keeps the session plug-in's pause equal to the preference: after every preference change whose pause end
 * differs from the one mirrored last, the new end is handed on.
 *
 *     const stop = mirrorPause({ settings, pauseNotifications: (m) => platform.session.pauseNotifications(m), now, failed });
 */
export function mirrorPause(options: PauseMirrorOptions): () => void {
  const { settings, now } = options;
  let last = pauseEnd(settings.get(), now());
  let stopped = false;
  const check = () => {
    if (stopped) return;
    const at = now();
    const current = pauseEnd(settings.get(), at);
    if (current === last) return;
    const previous = last;
    last = current;
    const minutes = current === null ? 0 : (current - at) / MS_PER_MINUTE;
    options.pauseNotifications(minutes).catch((error) => {
      last = previous;
      options.failed(error);
    });
  };
  const unsubscribe = settings.subscribe(() => queueMicrotask(check));
  return () => {
    stopped = true;
    unsubscribe();
  };
}
