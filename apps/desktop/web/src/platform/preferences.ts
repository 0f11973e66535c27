// The registry of the user's preferences: storage key "nimbra.pref." + the name, the check every stored value must
// pass (cleaning it where the rule drops entries), and the fallback of a missing or invalid value.
import * as v from "valibot";
import kDocument from "../../../constants/k.json";
import { kNumber, kValue } from "../config/k";
import { HOTKEY_CHORD_RULE } from "./hotkey";

/** A theme of the theme catalogue, as far as preferences need it. */
export interface ThemeInfo {
  readonly id: string;
  readonly accents: readonly string[];
  readonly default?: boolean;
  readonly darkOnly?: boolean;
}

export interface PreferenceContext {
  readonly themes: readonly ThemeInfo[];
  /** The OS locales, first preferred first. */
  readonly osLocales: readonly string[];
  /** The platform's start-at-login default. */
  readonly autostartDefault: boolean;
}

export interface PreferenceDefinition {
  readonly name: string;
  readonly schema: v.GenericSchema;
  readonly fallback: unknown;
}

export const PREF_KEY_PREFIX = "nimbra.pref.";

/** Preferences that `reset` leaves alone. */
export const NOT_RESETTABLE: ReadonlySet<string> = new Set([
  "notifPausedUntil",
  "doneExpanded",
  "onb.nextSteps",
  "onb.nextStepsHidden",
  "tour.progress",
  "tour.dailyTip",
]);

export const ROOT_ATTRIBUTE_PREFS = ["theme", "mode", "accentByTheme", "density", "reduceMotion", "reduceTransparency", "language"];
export const FORMATTING_PREFS = ["language", "digits", "weekStart", "dateFormat"];

const bool = v.boolean();
const isoDateTime = v.pipe(v.string(), v.isoTimestamp());
const localDate = v.pipe(v.string(), v.regex(/^\d{4}-\d{2}-\d{2}$/));
const wholeIn = (range: { min: number; max: number }) => v.pipe(v.number(), v.integer(), v.minValue(range.min), v.maxValue(range.max));

/** Keeps the entries of an object that pass `keep`; anything but an object is refused. */
function filteredRecord(keep: (key: string, value: unknown) => boolean) {
  return v.pipe(
    v.record(v.string(), v.unknown()),
    v.transform((entries) => Object.fromEntries(Object.entries(entries).filter(([key, value]) => keep(key, value)))),
  );
}

function defaultTheme(themes: readonly ThemeInfo[]): string {
  return (themes.find((t) => t.default) ?? themes[0])?.id ?? "simple";
}

/** "ar" when the first non-empty OS locale is Arabic, else "en". */
export function osLanguage(osLocales: readonly string[]): "en" | "ar" {
  const first = osLocales.find((l) => l.trim() !== "");
  return first !== undefined && first.split(/[-_]/)[0]!.toLowerCase() === "ar" ? "ar" : "en";
}

// The constants document keeps the allowed range beside the default.
export function rangeOf(name: "focusDefaultMin" | "idleDefaultMin"): { min: number; max: number } {
  return kDocument[name].range;
}

/** Every preference in registry order. */
export function preferenceRegistry(context: PreferenceContext): readonly PreferenceDefinition[] {
  const themeIds = context.themes.map((t) => t.id);
  const accentsOf = new Map(context.themes.map((t) => [t.id, t.accents]));
  const autoLockOptions = kValue("autoLockOptions") as readonly (number | null)[];
  const focusRange = rangeOf("focusDefaultMin");
  const idleRange = rangeOf("idleDefaultMin");
  const defs: [string, v.GenericSchema, unknown][] = [
    ["theme", v.picklist(themeIds.length > 0 ? themeIds : [defaultTheme(context.themes)]), defaultTheme(context.themes)],
    ["mode", v.picklist(["light", "dark", "system"]), "system"],
    [
      "accentByTheme",
      filteredRecord((theme, accent) => typeof accent === "string" && (accentsOf.get(theme) ?? []).includes(accent)),
      {},
    ],
    ["density", v.picklist(["comfortable", "compact"]), "comfortable"],
    ["reduceMotion", bool, false],
    ["reduceTransparency", bool, false],
    ["language", v.picklist(["en", "ar"]), osLanguage(context.osLocales)],
    ["digits", v.picklist(["latn", "arab"]), "latn"],
    ["weekStart", v.picklist(["auto", "sat", "sun", "mon"]), "auto"],
    ["dateFormat", v.picklist(["auto", "dmy", "mdy", "ymd", "text"]), "auto"],
    ["dueReminders", bool, true],
    ["notifyFocus", bool, true],
    ["notifyIdle", bool, true],
    ["allDayReminderTime", v.pipe(v.string(), v.regex(/^(?:[01]\d|2[0-3]):[0-5]\d$/)), kValue("allDayReminderTime")],
    ["closeToTray", v.picklist(["tray", "quit"]), kValue("closeToTrayDefault") === "quit" ? "quit" : "tray"],
    ["autostart", bool, context.autostartDefault],
    ["focusLen", wholeIn(focusRange), kNumber("focusDefaultMin")],
    ["idlePause", bool, true],
    ["idleAfter", wholeIn(idleRange), kNumber("idleDefaultMin")],
    ["singleKey", bool, true],
    ["hotkey", v.pipe(v.string(), v.regex(HOTKEY_CHORD_RULE)), kValue("captureHotkeyDefault")],
    ["aiProvider", v.picklist(["off", "demo", "local", "cloud"]), "off"],
    ["aiConsentAt", v.nullable(isoDateTime), null],
    [
      "autoLock",
      v.custom<number | null>((value) => autoLockOptions.includes(value as number | null)),
      kNumber("autoLockDefaultMin"),
    ],
    ["notifPausedUntil", v.nullable(isoDateTime), null],
    ["doneExpanded", filteredRecord((_key, value) => typeof value === "boolean"), {}],
    [
      "onb.nextSteps",
      v.pipe(
        v.record(v.string(), v.unknown()),
        v.transform((stored) => ({
          task: stored.task === true,
          list: stored.list === true,
          project: stored.project === true,
          import: stored.import === true,
          tour: stored.tour === true,
        })),
      ),
      { task: false, list: false, project: false, import: false, tour: false },
    ],
    ["onb.nextStepsHidden", bool, false],
    ["tour.pageTips", bool, true],
    ["tour.progress", v.record(v.string(), wholeIn({ min: 0, max: 10 })), {}],
    ["tour.dailyTips", bool, true],
    [
      "tour.dailyTip",
      v.nullable(v.strictObject({ day: localDate, n: v.pipe(v.number(), v.integer(), v.minValue(0)), hidden: bool })),
      null,
    ],
  ];
  return defs.map(([name, schema, fallback]) => ({ name, schema, fallback }));
}
