// The settings view for the page tests: the real pages over a real preferences service on this page's storage
// and window bus, a scripted desktop (notifications, start at sign-in, the update check) and a router that
// only keeps the settings route.
import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { createDesktopPlatform, createPreferencesService } from "../../src/platform";
import { THEMES } from "../../src/theme/catalogue";
import { createFeedback } from "../../src/ui/feedback/feedback";
import { ToastRegion } from "../../src/ui/feedback/ToastRegion";
import { LayerContext } from "../../src/ui/layers/layerContext";
import { createLayerStack } from "../../src/ui/layers/layerStack";
import { RELEASE_NOTES } from "../../src/ui/settings/releaseNotes";
import type { SettingsServices } from "../../src/ui/settings/settingsServices";
import { createWindowLock } from "../../src/security/windowLock";
import { securityActions } from "../../src/ui/security/bindActions";
import { SettingsView } from "../../src/ui/settings/SettingsView";
import type { UpdateCheck } from "../../src/ui/settings/updates";
import type { Route, SettingsSection } from "../../src/domain/route";
import type { Router } from "../../src/ui/shell/router";
import { scriptedSources, type SourcesFixture, type SourcesRecord } from "./sources";

export interface SettingsFixture {
  section?: SettingsSection;
  row?: string;
  update?: UpdateCheck;
  /** Writes to device storage fail. */
  storageFull?: boolean;
  /** A hot-key service stands behind the page; the desktop refuses "Ctrl+Alt+C". */
  hotkeyService?: boolean;
  /** The page's own lock store behind the security rows (the lock commands always succeed). */
  security?: boolean;
  /** The data sources page's scripted services; without them the page names this device only. */
  sources?: SourcesFixture;
}

export function mountSettings(root: HTMLElement, fixture: SettingsFixture, log: (line: string) => void) {
  const platform = createDesktopPlatform({ log });
  if (fixture.storageFull) {
    const write = platform.storage.write.bind(platform.storage);
    (platform.storage as { write: typeof write }).write = (key, value) => (key.startsWith("nimbra.pref.") ? { ok: false, reason: "quota" } : write(key, value));
  }
  const prefs = createPreferencesService({ storage: platform.storage, bus: platform.bus, themes: THEMES, osLocales: ["en-US"], autostartDefault: true, log });
  const feedback = createFeedback({ timers: { now: () => Date.now(), setTimeout: (fn, ms) => setTimeout(fn, ms), clearTimeout: (h) => clearTimeout(h as number) }, log });
  const layers = createLayerStack();
  const [route, setRoute] = createSignal<Extract<Route, { view: "settings" }>>({ view: "settings", section: fixture.section ?? "appearance", ...(fixture.row ? { row: fixture.row } : {}) });
  const router = { route, navigate: (next: Route) => next.view === "settings" && setRoute(next) } as unknown as Router;
  const opened: string[] = [];
  const [hotkeyStatus, setHotkeyStatus] = createSignal<{ binding: string; status: "ok" | "conflict" } | null>(null);
  const changeHotkey = async (chord: string) => {
    opened.push(`hotkey ${chord}`);
    const status = chord === "Ctrl+Alt+C" ? "conflict" : "ok";
    prefs.set("hotkey", chord);
    setHotkeyStatus({ binding: chord, status });
    return status;
  };
  const sources: SourcesRecord = { probed: [], events: [] };
  const services: SettingsServices = {
    prefs,
    backup: null,
    account: null,
    notifyState: async () => "enabled",
    testNotification: async () => undefined,
    setAutostart: async () => undefined,
    hotkeyStatus,
    ...(fixture.hotkeyService ? { changeHotkey } : {}),
    openExternal: async (url) => void opened.push(url),
    copyText: async () => true,
    checkUpdates: async () => fixture.update ?? { state: "upToDate" },
    version: "2.0.0",
    sourceLabel: "device",
    releaseNotes: RELEASE_NOTES,
    licences: async () => [{ name: "solid-js", text: "MIT" }],
    links: {},
    ...(fixture.sources ? { sources: scriptedSources(platform, fixture.sources, sources) } : {}),
  };
  const lock = fixture.security ? createWindowLock(platform, { autoLock: () => null, log }) : null;
  if (lock) {
    Object.assign(services, {
      security: securityActions(lock.store, async () => true, async () => []),
      toast: (key: string) => void feedback.toast({ key }),
    });
  }
  const dispose = render(
    () => (
      <LayerContext.Provider value={layers}>
        <div class="app" style={{ height: "100vh" }}>
          <SettingsView route={route()} router={router} feedback={feedback} services={services} now={Date.now} />
        </div>
        <ToastRegion feedback={feedback} />
      </LayerContext.Provider>
    ),
    root,
  );
  return { opened, prefs, dispose, sources };
}
