// The guided tour's steps and the progress kept in the preferences: "guide" in `tour.progress` is absent for a
// tour never started, 0 once finished, and the step reached when it was stopped; each page's tips are marked
// seen with 0 under "s:" and the view id.
import type { LocalDate } from "../../domain/dates";
import type { View } from "../../domain/route";

/** The preferences the onboarding pieces read and write. */
export interface OnboardingPrefs {
  get(): Readonly<Record<string, unknown>>;
  set(name: string, value: unknown): { ok: boolean; persisted?: boolean };
}

export interface TourStep {
  readonly id: string;
  /** The view the step visits first; null keeps the current one. */
  readonly view: View | null;
  /** The control the coach mark points at (its data-tour value). */
  readonly anchor: string;
}

export const TOUR_STEPS: readonly TourStep[] = Object.freeze([
  { id: "views", view: null, anchor: "nav" },
  { id: "add", view: null, anchor: "quick-add" },
  { id: "search", view: null, anchor: "search" },
  { id: "lists", view: "workspace", anchor: "new-list" },
  { id: "task", view: "workspace", anchor: "page-title" },
  { id: "upcoming", view: "upcoming", anchor: "scope" },
  { id: "calendar", view: "calendar", anchor: "period" },
  { id: "board", view: "board", anchor: "group-by" },
  { id: "timeline", view: "timeline", anchor: "zoom" },
  { id: "data", view: null, anchor: "sync" },
] as const);

export const TOUR_ID = "guide";
const PAGE_TIP_PREFIX = "s:";

/** The page tips of each view, in the order they show. */
export const PAGE_TIPS: Readonly<Record<string, readonly string[]>> = Object.freeze({
  workspace: ["filter", "sort", "select", "keys"],
  upcoming: ["scope", "drag", "options"],
  calendar: ["drag", "spans"],
  board: ["add", "keys"],
  timeline: ["drag", "options"],
  matrix: ["tray", "add", "marks"],
  dashboard: ["period", "capacity", "export"],
  activity: ["filter"],
  templates: ["main"],
  sharing: ["main"],
  summary: ["main"],
  focus: ["main"],
  ai: ["main"],
});

export type TourEntry = { kind: "start" } | { kind: "resume"; step: number } | { kind: "restart" };

const progressOf = (prefs: OnboardingPrefs): Record<string, number> => ({ ...((prefs.get()["tour.progress"] as Record<string, number> | undefined) ?? {}) });

/** What the tour's entry offers: a first start, resuming at the stopped step, or a restart after finishing. */
export function tourEntry(prefs: OnboardingPrefs): TourEntry {
  const at = progressOf(prefs)[TOUR_ID];
  if (at === undefined) return { kind: "start" };
  if (at === 0) return { kind: "restart" };
  return { kind: "resume", step: at };
}

/** The tour entry's wording: "Take a quick tour", "Resume tour ({n} of {total})" or "Restart tour". */
export function tourEntryMessage(prefs: OnboardingPrefs): { key: string; params?: Record<string, number> } {
  const entry = tourEntry(prefs);
  if (entry.kind === "resume") return { key: "tour.resume", params: { n: entry.step, total: TOUR_STEPS.length } };
  return { key: entry.kind === "restart" ? "tour.restart" : "onb.next.tour" };
}

export type TourWriteFailure = (startedBy: "user" | "self") => void;

/**
 * The tour's progress over the preferences. A write that cannot be kept is handed to `failed`, which tells a
 * user who started the tour and only logs one that started by itself.
 */
export function createTourProgress(prefs: OnboardingPrefs, failed: TourWriteFailure) {
  const write = (progress: Record<string, number>, by: "user" | "self"): boolean => {
    const result = prefs.set("tour.progress", progress);
    if (result.ok && result.persisted !== false) return true;
    failed(by);
    return false;
  };
  return {
    /** The step the tour opens at: the stopped step, or 1 (a restart clears every page-tip mark first). */
    start(by: "user" | "self" = "user"): number {
      const progress = progressOf(prefs);
      const at = progress[TOUR_ID];
      if (at !== undefined && at > 0) return at;
      const next = Object.fromEntries(Object.entries(progress).filter(([id]) => !id.startsWith(PAGE_TIP_PREFIX)));
      next[TOUR_ID] = 1;
      write(next, by);
      return 1;
    },
    /** Keeps the step reached so that the next start resumes there. */
    stop(step: number, by: "user" | "self" = "user"): boolean {
      return write({ ...progressOf(prefs), [TOUR_ID]: Math.min(TOUR_STEPS.length, Math.max(1, Math.trunc(step))) }, by);
    },
    /** Marks the tour done and checks its next step. */
    finish(by: "user" | "self" = "user"): boolean {
      if (!write({ ...progressOf(prefs), [TOUR_ID]: 0 }, by)) return false;
      const steps = (prefs.get()["onb.nextSteps"] as Record<string, boolean> | undefined) ?? {};
      if (steps.tour !== true) prefs.set("onb.nextSteps", { ...steps, tour: true });
      return true;
    },
  };
}

/** A very first run (the tour never started) lets the tour start by itself, with today's daily tip hidden. */
export function mayStartByItself(prefs: OnboardingPrefs): boolean {
  return progressOf(prefs)[TOUR_ID] === undefined;
}

export function hideDailyTipFor(prefs: OnboardingPrefs, today: LocalDate): void {
  const stored = prefs.get()["tour.dailyTip"] as { day: string; n: number } | null | undefined;
  prefs.set("tour.dailyTip", { day: today, n: stored?.day === today ? stored.n : (stored?.n ?? 0), hidden: true });
}

/**
 * The tips a view shows now: none with page tips off, once its page was seen, or for a view without tips. Tips
 * the user asked for ("Tips for this page") show whatever the preference and the mark say.
 */
export function pageTipsFor(prefs: OnboardingPrefs, view: string, asked = false): readonly string[] {
  if (!asked && prefs.get()["tour.pageTips"] === false) return [];
  if (!asked && progressOf(prefs)[PAGE_TIP_PREFIX + view] === 0) return [];
  return PAGE_TIPS[view] ?? [];
}

export const hasPageTips = (view: string): boolean => (PAGE_TIPS[view]?.length ?? 0) > 0;

/** Seeing the last tip of a page marks it seen. */
export function markPageTipsSeen(prefs: OnboardingPrefs, view: string): boolean {
  const result = prefs.set("tour.progress", { ...progressOf(prefs), [PAGE_TIP_PREFIX + view]: 0 });
  return result.ok && result.persisted !== false;
}

/** "Show all tips again": every page's mark goes; the tour's own progress stays. */
export function showAllPageTipsAgain(prefs: OnboardingPrefs): boolean {
  const kept = Object.fromEntries(Object.entries(progressOf(prefs)).filter(([id]) => !id.startsWith(PAGE_TIP_PREFIX)));
  const result = prefs.set("tour.progress", kept);
  return result.ok && result.persisted !== false;
}
