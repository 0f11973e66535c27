// Writes a setting through the preferences service and reports it: the "Saved" mark whenever the preferences
// change (hidden after a short time, cleared when the page goes), "Couldn't save" with Try again for a refused
// or unstored write (the retry writes the same value), the generic error for an exception.
import { createSignal, onCleanup } from "solid-js";
import { kNumber } from "../../config/k";
import type { Feedback } from "../feedback/feedback";
import type { SettingsServices } from "./settingsServices";

export interface SettingWriter {
  readonly saved: () => boolean;
  /** True when the value was stored; otherwise the control should show the stored value again. */
  write(name: string, value: unknown): boolean;
  /** The stored value of a preference (reactive). */
  value<T>(name: string): T;
}

export function createSettingWriter(services: SettingsServices, feedback: Pick<Feedback, "error" | "genericError">): SettingWriter {
  const prefs = services.prefs;
  const [saved, setSaved] = createSignal(false);
  let timer: ReturnType<typeof setTimeout> | undefined;
  const stop = prefs.subscribe(() => {
    setSaved(true);
    clearTimeout(timer);
    timer = setTimeout(() => setSaved(false), kNumber("settingsSavedMs"));
  });
  onCleanup(() => {
    stop();
    clearTimeout(timer);
  });
  const write = (name: string, value: unknown): boolean => {
    let outcome;
    try {
      outcome = prefs.set(name, value, { durable: true });
    } catch {
      feedback.genericError("settings");
      return false;
    }
    if (outcome.ok && outcome.persisted) return true;
    feedback.error({ key: "set.saveFailed", group: "settings", retry: () => void write(name, value) });
    return false;
  };
  return { saved, write, value: <T,>(name: string) => prefs.store.prefs[name] as T };
}
