// The settings' sections, in their groups and order, and every row that search finds and that a "#row" link
// opens: its label, description and keywords as message keys.
import type { SettingsSection } from "../../domain/route";

export interface SectionGroup {
  readonly labelKey: string;
  readonly noteKey: string | null;
  readonly sections: readonly SettingsSection[];
}

export const SECTION_GROUPS: readonly SectionGroup[] = [
  { labelKey: "set.group.prefs", noteKey: "set.group.prefsNote", sections: ["appearance", "language", "notifications", "focus", "keyboard", "desktop", "ai"] },
  { labelKey: "set.group.account", noteKey: "set.group.accountNote", sections: ["account"] },
  { labelKey: "set.group.data", noteKey: "set.group.dataNote", sections: ["data", "backup", "security"] },
  { labelKey: "set.group.about", noteKey: null, sections: ["about"] },
];

export const SECTIONS: readonly SettingsSection[] = SECTION_GROUPS.flatMap((group) => group.sections);

/** The message key of a section's name. */
export const sectionKey = (section: SettingsSection) => `set.s.${section}`;

export interface SettingsRow {
  readonly section: SettingsSection;
  readonly row: string;
  readonly labelKey: string;
  readonly descriptionKey: string | null;
  /** Other words that find the row, both languages. */
  readonly keywordsKey: string | null;
}

const row = (section: SettingsSection, id: string, description = true, keywords = false): SettingsRow => ({
  section,
  row: id,
  labelKey: `set.r.${section}.${id}`,
  descriptionKey: description ? `set.r.${section}.${id}.d` : null,
  keywordsKey: keywords ? `set.r.${section}.${id}.k` : null,
});

export const SETTINGS_ROWS: readonly SettingsRow[] = [
  row("appearance", "theme", true, true),
  row("appearance", "mode", true, true),
  row("appearance", "accent"),
  row("appearance", "density"),
  row("appearance", "motion", true, true),
  row("appearance", "transparency"),
  row("language", "language", true, true),
  row("language", "digits"),
  row("language", "weekStart"),
  row("language", "dateFormat"),
  row("notifications", "due", true, true),
  row("notifications", "notifyFocus"),
  row("notifications", "notifyIdle"),
  row("notifications", "perm"),
  row("focus", "focusLen", true, true),
  row("focus", "idlePause"),
  row("keyboard", "singleKey"),
  row("keyboard", "hotkey", true, true),
  row("keyboard", "allKeys"),
  row("desktop", "closeToTray", true, true),
  row("desktop", "autostart"),
  row("ai", "provider"),
  row("ai", "consent"),
  row("account", "email", false),
  row("account", "password", false),
  row("account", "twoStep", false),
  row("account", "passkeys", false),
  row("account", "sessions", false),
  row("account", "signOut", false),
  row("data", "sources", false),
  row("data", "addServer", false),
  row("data", "syncStatus", false),
  row("data", "resync", false),
  row("backup", "export", false, true),
  row("backup", "restore", false),
  row("security", "pin", false, true),
  row("security", "lockNow", false),
  row("security", "autoLock"),
  row("about", "version", true, true),
  row("about", "licences", false),
];

/** Whether a row id names a row of the section. */
export function rowOfSection(section: SettingsSection, id: string): SettingsRow | null {
  return SETTINGS_ROWS.find((entry) => entry.section === section && entry.row === id) ?? null;
}
