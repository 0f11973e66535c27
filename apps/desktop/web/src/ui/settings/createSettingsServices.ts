// The settings pages' services over the main window's container.
import { createSignal } from "solid-js";
import type { AppContainer } from "../../container/container";
import { BUILD } from "../../crash/diagnostics";
import { pageLanguage, translatorFor } from "../../i18n/texts";
import type { Logger } from "../../platform/bridge";
import type { SecurityActions } from "../security/securityActions";
import type { Feedback } from "../feedback/feedback";
import { createAccountSectionServices } from "./accountSectionServices";
import { createBackupPageServices } from "./backupServices";
import { createSourcesServices, type SourcesPorts } from "../sources/createSourcesServices";
import type { SwitchDraft } from "../../sync/sources/drafts";
import { loadLicences } from "./licences";
import { RELEASE_NOTES } from "./releaseNotes";
import type { SettingsServices } from "./settingsServices";
import { checkForUpdates } from "./updates";

export interface SettingsBuildOptions {
  /** The update manifest's address (a build setting, or a driven program's); none turns the check into "Couldn't check". */
  readonly updateEndpoint: () => Promise<string | null>;
  readonly changed: (entities: string[]) => void;
  /** The unsaved texts of the window's draft fields, carried over a switch of the data source. */
  readonly drafts?: () => readonly SwitchDraft[];
  /** What the running sync and the replica binding lend the data section. */
  readonly sources?: Omit<SourcesPorts, "drafts">;
  readonly log: Logger;
  /** The window's PIN and locking actions. */
  readonly security?: SecurityActions | null;
}

export function createSettingsServices(container: AppContainer, feedback: Feedback, options: SettingsBuildOptions): { services: SettingsServices; dispose(): void } {
  const platform = container.platform;
  const [hotkeyStatus, setHotkeyStatus] = createSignal<{ binding: string; status: "ok" | "conflict" } | null>(null);
  const stop = platform.bus.on("hotkey:status", ({ binding, status }) => setHotkeyStatus({ binding, status }));
  const source = container.source as { kind: string; id: string; url?: string };
  const hotkey = container.services.os?.hotkey ?? null;
  const toast = (key: string, params?: Record<string, string | number>) => void feedback.toast({ key, ...(params ? { params } : {}) });
  const sources = createSourcesServices(container, {
    log: options.log,
    formatTime: (at) => translatorFor(pageLanguage()).fmt.relTime(at),
    ports: { ...options.sources, ...(options.drafts ? { drafts: options.drafts } : {}) },
  });
  // The account section opens the online service through the same switcher as the data section.
  const switchTo = {
    async switchTo(sourceId: "online") {
      await sources.switcher.open(sourceId);
      await sources.switcher.accept();
    },
  };
  const services: SettingsServices = {
    prefs: container.settings,
    backup: createBackupPageServices(container, { toast, changed: options.changed }),
    account: container.accounts ? createAccountSectionServices(container, container.accounts, toast, options.log, switchTo) : null,
    sources,
    notifyState: async () => ((await platform.notifications.permission()) === "granted" ? "enabled" : "disabled"),
    testNotification: () =>
      platform.notifications.show({ tag: "settings-test", group: "test", title: translatorFor(pageLanguage()).tt("set.notif.testTitle"), body: "", launch: "nimbra://action/test?from=settings", actions: [] }),
    setAutostart: (on) => platform.lifecycle.setAutostart(on),
    hotkeyStatus,
    ...(hotkey ? { changeHotkey: async (chord: string) => (await hotkey.change(chord)).status } : {}),
    openExternal: (url) => platform.opener.openExternal(url),
    copyText: async (text) => (await platform.clipboard.writeText(text)).ok,
    checkUpdates: async () => checkForUpdates({ endpoint: await options.updateEndpoint(), current: BUILD.version, fetch: (url, init) => platform.fetch(url, init) }),
    version: BUILD.version,
    sourceLabel: source.kind === "server" ? (source.url ?? source.id) : source.kind,
    releaseNotes: RELEASE_NOTES,
    licences: loadLicences,
    links: {},
    security: options.security ?? null,
    toast: (key) => toast(key),
  };
  return { services, dispose: stop };
}
