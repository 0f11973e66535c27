// The palette's commands: each shows only while what runs it exists and its condition holds. Labels are
// catalogue keys; keywords are searched in both languages, so "سمة" finds "Change theme…" in English too.
import type { MessageParams, Translator } from "../../i18n/translator";
import { DESTINATIONS, type DestinationId } from "../shell/destinations";
import { commandScore } from "./search";

export type CommandGroup = "goTo" | "create" | "places" | "appearance" | "windows" | "data" | "help";
export const GROUP_ORDER: readonly CommandGroup[] = ["goTo", "create", "places", "appearance", "windows", "data", "help"];

/** What the window can do for the palette; a command whose action is absent is not offered. */
export interface PaletteActions {
  go(id: DestinationId): void;
  quickCapture?(text?: string): void;
  newList?(): void;
  newProject?(): void;
  newSmartList?(): void;
  planWithAi?(): void;
  toggleMode?(): void;
  themes?(): readonly { id: string; name: readonly [string, string]; accents: readonly string[] }[];
  currentTheme?(): string;
  setTheme?(id: string): void;
  setAccent?(id: string): void;
  openShortcuts?(): void;
  syncNow?(): Promise<unknown> | void;
  online?(): boolean;
  openWindow?(role: "compact" | "timer"): void;
  showNextTask?(): void;
  setLanguage?(language: "en" | "ar"): void;
  canBack?(): boolean;
  back?(): void;
  tour?(): void;
  pageHasTips?(): boolean;
  pageTips?(): void;
  nextSteps?(): void;
  scopeSet?(): boolean;
  showAllProjects?(): void;
  hasPin?(): boolean;
  lockNow?(): Promise<unknown> | void;
  signedIn?(): boolean;
  signOut?(): void;
  openList(id: string): void;
  openProject(id: string): void;
  openSmart?(id: string): void;
  openSticky?(kind: "task" | "list" | "smart", id: string): void;
  addListToProject?(listId: string, projectId: string): void;
}

export interface PaletteCommand {
  readonly id: string;
  readonly labelKey: string;
  readonly labelParams?: (tr: Translator) => MessageParams;
  readonly group: CommandGroup;
  /** Keywords in English and Arabic. */
  readonly keywords: readonly string[];
  /** Shown with an empty query. */
  readonly isDefault: boolean;
  /** The binding id whose keys the row shows. */
  readonly binding?: string;
  /** A key text shown as is ("G then W" comes from the binding of the go letter). */
  readonly hint?: string;
  /** Why the row cannot run now (a catalogue key); the row is then shown disabled. */
  readonly disabledKey?: string;
  /** Opens a sub-list instead of running. */
  readonly sub?: "themes" | "accents";
  run(): unknown;
}

/** Where the palette runs: the window's facts the conditions read. */
export interface PaletteContext {
  readonly desktop: boolean;
  readonly stickyWindows: boolean;
  readonly aiOn: boolean;
  /** The data lives on a server (sync is offered). */
  readonly syncs: boolean;
  readonly language: "en" | "ar";
}

const cmd = (command: Omit<PaletteCommand, "keywords"> & { keywords?: readonly string[] }): PaletteCommand => ({ keywords: [], ...command });

/** The fixed commands for the window, in table order. */
export function fixedCommands(actions: PaletteActions, context: PaletteContext): PaletteCommand[] {
  const out: PaletteCommand[] = [];
  const add = (when: unknown, command: PaletteCommand) => void (when ? out.push(command) : undefined);
  add(context.desktop && context.stickyWindows && actions.showNextTask, cmd({ id: "showNextTask", labelKey: "pal.c.showNextTask", group: "windows", isDefault: false, keywords: ["sticky", "ملصقة"], run: () => actions.showNextTask!() }));
  add(actions.quickCapture, cmd({ id: "quickCapture", labelKey: "pal.c.addTask", group: "create", isDefault: true, binding: "addTask", keywords: ["new task", "create", "مهمة جديدة", "إضافة"], run: () => actions.quickCapture!() }));
  add(actions.newList, cmd({ id: "palNewList", labelKey: "pal.c.newList", group: "create", isDefault: true, keywords: ["create list", "قائمة جديدة"], run: () => actions.newList!() }));
  add(actions.newProject, cmd({ id: "palNewProject", labelKey: "pal.c.newProject", group: "create", isDefault: true, keywords: ["create project", "مشروع جديد"], run: () => actions.newProject!() }));
  add(context.aiOn && actions.planWithAi, cmd({ id: "planWithAi", labelKey: "pal.c.planWithAi", group: "create", isDefault: true, keywords: ["ai", "plan", "ذكاء", "خطة"], run: () => actions.planWithAi!() }));
  for (const destination of DESTINATIONS) {
    if (destination.group !== "views" && destination.group !== "tools") continue;
    out.push(
      cmd({
        id: `go:${destination.id}`,
        labelKey: "pal.c.goTo",
        labelParams: (tr) => ({ view: tr.tt(destination.nameKey) }),
        group: "goTo",
        isDefault: true,
        keywords: [destination.id],
        ...(destination.goLetter ? { hint: `G+${destination.goLetter}` } : {}),
        run: () => actions.go(destination.id),
      }),
    );
  }
  out.push(cmd({ id: "go:settings", labelKey: "pal.c.settings", group: "goTo", isDefault: true, binding: "settings", keywords: ["preferences", "options", "تفضيلات", "خيارات"], run: () => actions.go("settings") }));
  add(actions.setTheme && actions.themes, cmd({ id: "palThemes", labelKey: "pal.c.themes", group: "appearance", isDefault: true, keywords: ["theme", "colors", "سمة", "ألوان"], sub: "themes", run: () => undefined }));
  add(actions.toggleMode, cmd({ id: "toggleMode", labelKey: "pal.c.toggleMode", group: "appearance", isDefault: true, binding: "toggleMode", keywords: ["dark", "light", "mode", "داكن", "فاتح", "الوضع"], run: () => actions.toggleMode!() }));
  add(actions.openShortcuts, cmd({ id: "openShortcuts", labelKey: "pal.c.shortcuts", group: "help", isDefault: true, binding: "shortcuts", keywords: ["keys", "keyboard", "مفاتيح", "لوحة المفاتيح"], run: () => actions.openShortcuts!() }));
  add(
    context.syncs && actions.syncNow,
    cmd({ id: "syncNow", labelKey: "pal.c.syncNow", group: "data", isDefault: true, keywords: ["sync", "مزامنة"], ...(actions.online?.() === false ? { disabledKey: "pal.offline" } : {}), run: () => actions.syncNow!() }),
  );
  add(context.desktop && actions.openWindow, cmd({ id: "openWindow:compact", labelKey: "pal.c.compact", group: "windows", isDefault: true, keywords: ["window", "نافذة"], run: () => actions.openWindow!("compact") }));
  add(context.desktop && actions.openWindow, cmd({ id: "openWindow:timer", labelKey: "pal.c.timer", group: "windows", isDefault: true, keywords: ["window", "timer", "نافذة", "مؤقت"], run: () => actions.openWindow!("timer") }));
  add(actions.newSmartList, cmd({ id: "newSmartList", labelKey: "pal.c.newSmartList", group: "create", isDefault: false, keywords: ["filter", "saved search", "تصفية"], run: () => actions.newSmartList!() }));
  const theme = actions.themes?.().find((t) => t.id === actions.currentTheme?.());
  add(actions.setAccent && theme && theme.accents.length > 0, cmd({ id: "palAccents", labelKey: "pal.c.accents", group: "appearance", isDefault: false, keywords: ["accent", "color", "لون"], sub: "accents", run: () => undefined }));
  add(
    actions.setLanguage,
    context.language === "en"
      ? cmd({ id: "setLanguage:ar", labelKey: "pal.c.toArabic", group: "appearance", isDefault: false, keywords: ["arabic", "language", "عربي", "اللغة"], run: () => actions.setLanguage!("ar") })
      : cmd({ id: "setLanguage:en", labelKey: "pal.c.toEnglish", group: "appearance", isDefault: false, keywords: ["english", "language", "إنجليزي", "اللغة"], run: () => actions.setLanguage!("en") }),
  );
  add(actions.back && actions.canBack?.(), cmd({ id: "back", labelKey: "pal.c.back", group: "goTo", isDefault: false, binding: "back", keywords: ["history", "رجوع"], run: () => actions.back!() }));
  add(actions.tour, cmd({ id: "tour", labelKey: "pal.c.tour", group: "help", isDefault: true, keywords: ["help", "guide", "مساعدة", "جولة"], run: () => actions.tour!() }));
  add(actions.pageTips && actions.pageHasTips?.(), cmd({ id: "pageTips", labelKey: "pal.c.pageTips", group: "help", isDefault: true, keywords: ["help", "مساعدة", "تلميحات"], run: () => actions.pageTips!() }));
  add(actions.nextSteps, cmd({ id: "nextSteps", labelKey: "pal.c.nextSteps", group: "help", isDefault: false, keywords: ["getting started", "البدء"], run: () => actions.nextSteps!() }));
  out.push(cmd({ id: "allLists", labelKey: "pal.c.allLists", group: "goTo", isDefault: false, keywords: ["everything", "الكل"], run: () => actions.go("workspace") }));
  add(actions.showAllProjects && actions.scopeSet?.(), cmd({ id: "showAllProjects", labelKey: "pal.c.allProjects", group: "places", isDefault: false, keywords: ["scope", "نطاق"], run: () => actions.showAllProjects!() }));
  add(actions.lockNow && actions.hasPin?.(), cmd({ id: "lockNow", labelKey: "pal.c.lockNow", group: "data", isDefault: false, keywords: ["pin", "lock", "قفل", "رمز"], run: () => actions.lockNow!() }));
  add(actions.signOut && actions.signedIn?.(), cmd({ id: "signOut", labelKey: "pal.c.signOut", group: "data", isDefault: false, keywords: ["account", "log out", "الحساب", "خروج"], run: () => actions.signOut!() }));
  return out;
}

/**
 * The commands a typed query adds: open a list, set a project scope, open a smart list, stick a task or list, add
 * the current list to a project it is not in.
 */
export interface NamedItems {
  readonly lists: readonly { id: string; name: string }[];
  readonly projects: readonly { id: string; name: string }[];
  readonly smartLists: readonly { id: string; name: string }[];
  /** Editable tasks (for "Stick … to the screen"). */
  readonly tasks: readonly { id: string; title: string }[];
  /** The list the window shows now, if any, with the projects it is in. */
  readonly currentList: { id: string; name: string; projectIds?: readonly string[] } | null;
}

export function typedCommands(actions: PaletteActions, context: PaletteContext, items: NamedItems, query: string): PaletteCommand[] {
  const out: PaletteCommand[] = [];
  const near = (name: string) => commandScore([name], query) !== null;
  for (const list of items.lists)
    if (near(list.name)) out.push(cmd({ id: `list:${list.id}`, labelKey: "pal.c.list", labelParams: (tr) => ({ name: tr.U(list.name) }), group: "places", isDefault: false, keywords: [list.name], run: () => actions.openList(list.id) }));
  for (const project of items.projects)
    if (near(project.name)) out.push(cmd({ id: `project:${project.id}`, labelKey: "pal.c.project", labelParams: (tr) => ({ name: tr.U(project.name) }), group: "places", isDefault: false, keywords: [project.name], run: () => actions.openProject(project.id) }));
  if (actions.openSmart)
    for (const smart of items.smartLists)
      if (near(smart.name)) out.push(cmd({ id: `smart:${smart.id}`, labelKey: "pal.c.smart", labelParams: (tr) => ({ name: tr.U(smart.name) }), group: "places", isDefault: false, keywords: [smart.name], run: () => actions.openSmart!(smart.id) }));
  if (context.desktop && actions.openSticky) {
    for (const task of items.tasks)
      if (near(task.title)) out.push(cmd({ id: `stickTask:${task.id}`, labelKey: "pal.c.stickTask", labelParams: (tr) => ({ name: tr.U(task.title) }), group: "windows", isDefault: false, keywords: [task.title], run: () => actions.openSticky!("task", task.id) }));
    const stickable = [
      ...items.smartLists.map((list) => ({ ...list, kind: "smart" as const })),
      ...(items.currentList ? [{ ...items.currentList, kind: "list" as const }] : []),
    ];
    for (const list of stickable)
      if (near(list.name)) out.push(cmd({ id: `stickList:${list.id}`, labelKey: "pal.c.stickList", labelParams: (tr) => ({ list: tr.U(list.name) }), group: "windows", isDefault: false, keywords: [list.name], run: () => actions.openSticky!(list.kind, list.id) }));
  }
  const current = items.currentList;
  if (current && actions.addListToProject) {
    for (const project of items.projects)
      if (!current.projectIds?.includes(project.id) && near(project.name))
        out.push(cmd({ id: `addToProject:${project.id}`, labelKey: "pal.c.addListToProject", labelParams: (tr) => ({ project: tr.U(project.name) }), group: "places", isDefault: false, keywords: [project.name], run: () => actions.addListToProject!(current.id, project.id) }));
  }
  return out;
}

/** A command's label as plain text (user text without its isolation marks). */
export function commandLabel(command: PaletteCommand, tr: Translator): string {
  return tr.tt(command.labelKey, command.labelParams?.(tr)).replace(/[\u2066-\u2069]/g, "");
}

export interface ScoredCommand {
  readonly command: PaletteCommand;
  readonly score: 0 | 1;
}

/** The commands that match a query, by score and then group order (table order within a group). */
export function rankCommands(commands: readonly PaletteCommand[], query: string, tr: Translator): ScoredCommand[] {
  const scored: (ScoredCommand & { at: number })[] = [];
  commands.forEach((command, at) => {
    const score = commandScore([commandLabel(command, tr), ...command.keywords], query);
    if (score !== null) scored.push({ command, score, at });
  });
  return scored.sort((a, b) => a.score - b.score || GROUP_ORDER.indexOf(a.command.group) - GROUP_ORDER.indexOf(b.command.group) || a.at - b.at);
}
