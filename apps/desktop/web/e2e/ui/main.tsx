// A page for the browser tests of the frame and panels: mounts one panel or service at a time with scripted
// inputs, through `window.__ui`. Built with the program's style sheet.
import "../../src/theme/styles";
import { render } from "solid-js/web";
import { createDesktopPlatform } from "../../src/platform";
import { createCrashLoopGuard } from "../../src/crash/crashLoop";
import { createDiagnostics } from "../../src/crash/diagnostics";
import { MainCrashPanel } from "../../src/crash/MainCrashPanel";
import { FirstSyncPanel, type FirstSyncStatus } from "../../src/ui/panels/FirstSyncPanel";
import { offerMenu, type PageMenu } from "../../src/ui/menu/owner";
import { Icon } from "../../src/theme/Icon";
import { iconMarkup } from "../../src/theme/Icon";
import { ICONS } from "../../src/theme/icons";
import { createTranslator } from "../../src/i18n/translator";
import { mountShell, type ShellFixture } from "./shell";
import { portabilityFixtures } from "./portability";
import { accountFixtures } from "./account";
import { bindingFixtures } from "./binding";
import { sharingFixtures } from "./sharing";
import { mountReminders } from "./reminders";
import { mountSatellite, seedRows, writeLedger, type SatelliteFixture } from "./satellite";
import { mountSettings, type SettingsFixture } from "./settings";
import { onboardingFixtures } from "./onboarding";

const logLines: string[] = [];
const log = (line: string) => void logLines.push(line);
const root = document.getElementById("root")!;
let dispose: (() => void) | null = null;
const mount = (view: () => unknown) => {
  dispose?.();
  root.replaceChildren();
  dispose = render(view as never, root);
};
const platform = () => createDesktopPlatform({ log });

const ui = {
  ...portabilityFixtures((view) => mount(view)),
  ...accountFixtures((view) => mount(view)),
  ...onboardingFixtures((view) => mount(view)),
  ...bindingFixtures((view) => mount(view)),
  ...sharingFixtures((view) => mount(view)),
  logLines,
  /** The application shell over a scripted workspace; `current` holds its services. */
  shell(fixture: ShellFixture = {}) {
    dispose?.();
    root.replaceChildren();
    const shell = mountShell(root, fixture);
    dispose = shell.dispose;
    ui.current = shell;
    return shell.started.then(() => true);
  },
  current: null as ReturnType<typeof mountShell> | null,
  /** The shell with the main window's reminder services started over it. */
  async reminders(fixture: ShellFixture = {}) {
    await ui.shell(fixture);
    ui.reminderServices = mountReminders(ui.current!, log);
    return ui.reminderServices.attached;
  },
  reminderServices: null as ReturnType<typeof mountReminders> | null,
  /** The shared rows of the satellite pages. */
  seedRows: (fixture: SatelliteFixture) => seedRows(fixture),
  /** A satellite window of the role in this page's address over the shared rows. */
  async satellite(fixture: SatelliteFixture = {}) {
    dispose?.();
    root.replaceChildren();
    const mounted = await mountSatellite(root, fixture, log);
    dispose = mounted.dispose;
    ui.satelliteCalls = mounted.calls;
    ui.satelliteAnnounce = mounted.announce;
    ui.satelliteShow = mounted.show;
    return true;
  },
  /** The satellite asks to be shown (a fixture with `shownLater`). */
  satelliteShow: () => undefined as void,
  satelliteCalls: [] as { name: string; input: unknown }[],
  /** Another window's "data:changed" from this satellite page, and the ledger the main window writes. */
  satelliteAnnounce: (_entities: string[]) => undefined as void,
  writeLedger,
  /** The settings view at a section (and row). */
  settings(fixture: SettingsFixture = {}) {
    dispose?.();
    root.replaceChildren();
    const mounted = mountSettings(root, fixture, log);
    dispose = mounted.dispose;
    ui.opened = mounted.opened;
    ui.sources = mounted.sources;
    return true;
  },
  opened: [] as string[],
  /** What the data sources page probed and restarted. */
  sources: { probed: [], events: [] } as import("./sources").SourcesRecord,
  /** A message of the catalogue in a language, flattened. */
  text: (language: "en" | "ar", key: string, params?: Record<string, number | string>) => createTranslator({ language }).tt(key, params),
  relaunches: [] as unknown[],
  /** The main crash panel for a thrown error, with the crash record of the role "main". */
  crash(message: string) {
    const p = platform();
    const diagnostics = createDiagnostics({
      source: { id: "local", kind: "device" },
      schema: 26,
      userAgent: navigator.userAgent,
      root: () => ({ language: "en", theme: "simple", mode: "light" }),
      now: Date.now,
      log,
      copyText: async () => true,
      openUrl: async () => undefined,
      buildSupportAddress: null,
      genericError: () => log("generic"),
    });
    const crashLoop = createCrashLoopGuard(p.storage, "main", Date.now, () => log("generic"));
    mount(() =>
      MainCrashPanel({
        error: new TypeError(message),
        diagnostics,
        crashLoop,
        windows: null,
        relaunch: (options) => ui.relaunches.push(options ?? {}),
        timers: { setTimeout: (fn, ms) => setTimeout(fn, ms), clearTimeout: (h) => clearTimeout(h) },
        log,
      }),
    );
  },
  firstSync(panel: "sync" | "offline" | "failed", status: FirstSyncStatus, syncAnswers: boolean[] = []) {
    const answers = [...syncAnswers];
    mount(() =>
      FirstSyncPanel({
        panel,
        status,
        sourceName: "Nimbra Online",
        actions: {
          continueWithoutWaiting: () => log("continue"),
          syncNow: async () => answers.shift() ?? false,
          openDataSettings: () => log("settings"),
          copy: async () => true,
        },
        timers: { now: Date.now, setInterval: (fn, ms) => setInterval(fn, ms), clearInterval: (h) => clearInterval(h), setTimeout: (fn, ms) => setTimeout(fn, ms), clearTimeout: (h) => clearTimeout(h) },
        log,
      }),
    );
  },
  /** Icons by name, in a row. */
  icons(names: string[]) {
    mount(() => <div class="icon-row">{names.map((name) => <Icon name={name} />)}</div>);
  },
  iconNames: Object.keys(ICONS),
  /** Custom properties the sheet declares: in rules with exactly this selector, or everywhere; with `valuesOnly`,
   *  only those declared as a value rather than as a pointer to another token. */
  customProperties(selector: string | null, valuesOnly = false): string[] {
    const names = new Set<string>();
    for (const sheet of document.styleSheets)
      for (const rule of sheet.cssRules) {
        if (!(rule instanceof CSSStyleRule) || (selector !== null && rule.selectorText !== selector)) continue;
        for (const name of rule.style) {
          if (!name.startsWith("--")) continue;
          if (valuesOnly && rule.style.getPropertyValue(name).trim().startsWith("var(")) continue;
          names.add(name);
        }
      }
    return [...names];
  },
  sameMarkup: (name: string) => iconMarkup(name) !== null && iconMarkup(name) === iconMarkup(name),
  /** Offers a menu of `rows` items from an anchor in a view container of the window's size. */
  async offerMenu(rows: number, width: number) {
    mount(() => (
      <div class="app">
        <div class="win-body">
          <button type="button" id="anchor">
            menu
          </button>
        </div>
      </div>
    ));
    const menu: PageMenu = { entries: Array.from({ length: rows }, (_v, i) => ({ kind: "item" as const, label: `Item ${i}` })) };
    const anchor = document.getElementById("anchor")!;
    const box = anchor.getBoundingClientRect();
    const opened = await offerMenu(
      platform(),
      menu,
      { element: anchor, rect: { x: box.x, y: box.y, width: box.width, height: box.height } },
      { select: () => log("select"), fallBack: () => log("fallback"), dismiss: (reason) => log(`dismiss ${reason}`) },
      () => ({ width, height: rows * 30 }),
    );
    return opened.where;
  },
};

declare global {
  interface Window {
    __ui: typeof ui;
  }
}
window.__ui = ui;
document.title = "ui ready";
