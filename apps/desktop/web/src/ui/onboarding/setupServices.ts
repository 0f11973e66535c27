// Setup's services over the main window's container: the look shown through the root attributes, kept as
// preferences, the data-location flow, and skipping with this device's default list.
import type { AppContainer } from "../../container/container";
import { THEMES } from "../../theme/catalogue";
import { deviceOnlyLocation, type DataLocationFlow } from "./dataLocation";
import { takePendingStart, writePendingStart } from "./pendingStart";
import type { SetupLook, SetupServices } from "./SetupFlow";
import { startEmpty, startSample } from "./startChoices";

export function createSetupServices(
  container: AppContainer,
  input: { log(line: string): void; skipped(): void; dataLocation?: DataLocationFlow },
): SetupServices {
  const settings = container.settings;
  const prefs = settings.get() as { language?: string; theme?: string; mode?: string };
  const initial: SetupLook = {
    language: prefs.language === "ar" ? "ar" : "en",
    theme: typeof prefs.theme === "string" ? prefs.theme : "simple",
    mode: prefs.mode === "light" || prefs.mode === "dark" ? prefs.mode : "system",
  };
  return {
    initial,
    themes: THEMES.map((theme) => ({ id: theme.id, name: theme.name })),
    preview: (look) => container.options.applyRoot({ ...settings.get(), ...look }),
    keep(look) {
      const result = settings.setMany({ language: look.language, theme: look.theme, mode: look.mode }, { durable: true });
      if (result.ok && result.persisted) return true;
      input.log("[onboarding] the setup choices could not be kept");
      return false;
    },
    dataLocation: input.dataLocation ?? deviceOnlyLocation,
    writePendingStart: (pending) => writePendingStart(container.platform.storage, pending),
    async skip() {
      await startEmpty(container);
      input.skipped();
    },
    log: input.log,
  };
}

/**
 * Applies the start that waited for this source's reload (a record for another source is dropped). Answers
 * whether one waited: the reload then ends the very first run.
 */
export async function applyPendingStart(container: AppContainer, log: (line: string) => void): Promise<boolean> {
  const start = takePendingStart(container.platform.storage, container.source.id);
  if (start === null) return false;
  try {
    await (start === "sample" ? startSample(container) : startEmpty(container));
  } catch (error) {
    log(`[onboarding] the waiting start could not be applied ${error instanceof Error ? error.name : "error"}`);
  }
  return true;
}
