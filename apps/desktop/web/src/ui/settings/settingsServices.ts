// What the settings pages read and do, built over the main window's container (or scripted by page tests).
import type { Accessor } from "solid-js";
import type { PreferencesService } from "../../platform";
import type { AccountSectionServices } from "./accountSectionServices";
import type { BackupPageServices } from "./BackupPage";
import type { UpdateCheck } from "./updates";
import type { SourcesServices } from "../sources/sourcesServices";
import type { Release } from "./releaseNotes";
import type { SecurityActions } from "../security/securityActions";

export type NotifyState = "enabled" | "disabled" | "unavailable";

export interface SettingsServices {
  readonly prefs: Pick<PreferencesService, "get" | "set" | "subscribe" | "store" | "themes" | "region">;
  readonly backup: BackupPageServices | null;
  /** The data sources page; absent where the window has none. */
  readonly sources?: SourcesServices | null;
  /** The account page and sign-in; null where the window keeps no accounts. */
  readonly account: AccountSectionServices | null;
  /** The device PIN and locking; absent where the window has no lock. */
  readonly security?: SecurityActions | null;
  /** A short success notice. */
  toast?(key: string): void;
  /** The desktop's notification setting for this program. */
  notifyState(): Promise<NotifyState>;
  testNotification(): Promise<void>;
  setAutostart(on: boolean): Promise<void>;
  /**
   * Registers a new global shortcut and stores it (the main window's hot-key service); absent where no such
   * service runs, and the page then stores the preference alone.
   */
  readonly changeHotkey?: (chord: string) => Promise<"ok" | "conflict" | "invalid">;
  /** The global shortcut's last reported state; null until one is reported. */
  readonly hotkeyStatus: Accessor<{ binding: string; status: "ok" | "conflict" } | null>;
  openExternal(url: string): Promise<void>;
  copyText(text: string): Promise<boolean>;
  checkUpdates(): Promise<UpdateCheck>;
  readonly version: string;
  /** What "Details for support" names as the data source ("This device", a server's address). */
  readonly sourceLabel: string;
  readonly releaseNotes: readonly Release[];
  licences(): Promise<readonly { name: string; text: string }[]>;
  /** The external help, privacy and terms addresses; absent ones are not offered. */
  readonly links: { readonly guide?: string; readonly privacy?: string; readonly terms?: string; readonly changeLog?: string };
}
