// The feedback service of a window: toasts, banners and screen-reader announcements. Everything runs on the
// page's event loop; its timers are the only asynchrony, and they come from the caller so tests drive them.
//
// Toasts:
//  1. errors stay until dismissed; an undo toast and a warning stay `toastUndoMs` / `toastWarnMs`; others `toastMs`;
//  2. a new toast replaces one of the same group, the same dedupe key, or the id it names; otherwise it is added
//     and toasts beyond the newest three are removed;
//  3. timers pause while the pointer is over a toast, while it has focus and while the window is hidden; a timer
//     that resumes with less than `toastRestartMinMs` left restarts at that;
//  4. an error that a shown banner already explains (offline, sync failed, safe mode) raises no toast.
import { createSignal, type Accessor } from "solid-js";
import { kNumber } from "../../config/k";
import type { MessageParams } from "../../i18n/translator";
import type { RunnerFeedback, Toast as RunnerToast } from "../../runner/ports";

export type Tone = "success" | "info" | "warning" | "error";

export interface ToastAction {
  readonly labelKey: string;
  readonly labelParams?: MessageParams;
  readonly run: () => void;
}

export interface ToastInput {
  readonly tone?: Tone;
  readonly key: string;
  readonly params?: MessageParams;
  readonly action?: ToastAction;
  readonly group?: string;
  readonly dedupe?: string;
  readonly replaces?: string;
  readonly icon?: string;
  readonly details?: string;
  /** A line shown under the message (the body of an in-app notice). */
  readonly inlineDetail?: string;
  /** Further buttons after the action. */
  readonly extras?: readonly ToastAction[];
  /** The undo duration: only an undo action keeps it (another action gets the ordinary duration). */
  readonly undoDuration?: boolean;
}

export interface ShownToast extends ToastInput {
  readonly id: string;
  readonly tone: Tone;
  readonly politeness: "polite" | "assertive";
}

export type BannerKind = "safeMode" | "syncFailed" | "offline" | "update" | "shareEnded" | "hotkeyConflict" | "insecureHttp" | (string & {});

export interface BannerInput {
  readonly key: string;
  readonly params?: MessageParams;
  readonly tone?: Tone | "danger";
  readonly dismissible?: boolean;
  readonly action?: ToastAction;
  /** A progress bar under the text; null while the amount is unknown (an indeterminate track). */
  readonly progress?: { readonly value: number; readonly max: number } | null;
}

export interface ShownBanner extends BannerInput {
  readonly kind: BannerKind;
}

export interface Announcement {
  readonly seq: number;
  readonly text: string;
  readonly politeness: "polite" | "assertive";
}

/** A region of the window that could not load: the rest of the window still works. */
export interface SectionError {
  readonly id: string;
  readonly retry?: () => void;
  readonly details?: string;
}

/** What went wrong for the whole window. */
export interface WindowError {
  readonly details?: string;
}

/** How an outcome reaches the user: a toast, a banner, a section error or the window error. */
export type ReportInput =
  | { kind: "transient"; toast: ToastInput }
  | { kind: "condition"; banner: BannerKind; input: BannerInput }
  | { kind: "region"; section: string; retry?: () => void; details?: string }
  | { kind: "window"; details?: string };

export interface FeedbackTimers {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface Feedback extends RunnerFeedback {
  readonly toasts: Accessor<readonly ShownToast[]>;
  readonly banner: Accessor<ShownBanner | null>;
  readonly announcements: Accessor<readonly Announcement[]>;
  toast(input: ToastInput): string;
  undoToast(input: Omit<ToastInput, "action"> & { undo: () => void }): string;
  error(input: { key: string; params?: MessageParams; retry?: () => void; group?: string; replaces?: string; details?: string }): string | null;
  /** The generic error "Couldn’t complete that. Try again.", logged with the group and three lines of the stack. */
  genericError(group: string): void;
  dismiss(id: string): void;
  dismissGroup(group: string): void;
  raiseBanner(kind: BannerKind, input: BannerInput): void;
  clearBanner(kind: BannerKind): void;
  /** The user closed a closable banner: it stays away until raised again. */
  closeBanner(kind: BannerKind): void;
  announce(text: string, politeness?: "polite" | "assertive"): void;
  readonly sections: Accessor<ReadonlyMap<string, SectionError>>;
  sectionError(id: string, input?: { retry?: () => void; details?: string }): void;
  clearSection(id: string): void;
  readonly windowFailure: Accessor<WindowError | null>;
  windowError(input?: WindowError): void;
  /** Routes an outcome by its kind; an unknown kind is a programming error. */
  report(input: ReportInput): void;
  /** Pointer over or focus in a toast (`held` true), or out again. */
  hold(id: string, held: boolean): void;
  windowHidden(hidden: boolean): void;
  dispose(): void;
}

const BANNER_ORDER = ["safeMode", "syncFailed", "offline", "update"];
const BANNER_DEFAULTS: Readonly<Record<string, { tone: BannerInput["tone"]; dismissible: boolean }>> = {
  safeMode: { tone: "warning", dismissible: false },
  syncFailed: { tone: "danger", dismissible: false },
  offline: { tone: "warning", dismissible: false },
  update: { tone: "info", dismissible: true },
  shareEnded: { tone: "info", dismissible: true },
  hotkeyConflict: { tone: "info", dismissible: true },
  insecureHttp: { tone: "warning", dismissible: false },
};
const COVERING_BANNERS = new Set(["offline", "syncFailed", "safeMode"]);
const MAX_TOASTS = 3;
// Parameters of runner toasts that carry text a user typed.
const USER_TEXT_PARAMS = new Set(["title", "name", "list", "parent", "project", "q", "text", "tag", "template"]);

// A toast's time runs from when it was shown; holding it only keeps it from going. When the hold ends, what is
// left of its time (at least `toastRestartMinMs`) runs again.
interface Timer {
  handle: unknown;
  duration: number;
  shownAt: number;
  holds: number;
}

/**
 * The feedback service of one window.
 *
 *     const feedback = createFeedback({ timers: { now: Date.now, setTimeout, clearTimeout }, log });
 *     feedback.undoToast({ key: "toast.done", params: { title: tr.U("Pay rent") }, undo: () => runner.undo() });
 */
export function createFeedback(options: { timers: FeedbackTimers; log: (line: string) => void }): Feedback {
  const { timers, log } = options;
  const [toasts, setToasts] = createSignal<readonly ShownToast[]>([]);
  const [banners, setBanners] = createSignal<readonly ShownBanner[]>([]);
  const [announcements, setAnnouncements] = createSignal<readonly Announcement[]>([]);
  const [sections, setSections] = createSignal<ReadonlyMap<string, SectionError>>(new Map());
  const [windowFailure, setWindowFailure] = createSignal<WindowError | null>(null);
  const closed = new Set<string>();
  const timersById = new Map<string, Timer>();
  let hidden = false;
  let nextId = 1;
  let nextSeq = 1;

  const durationOf = (toast: ShownToast): number | null => {
    if (toast.tone === "error") return null;
    if (toast.undoDuration && toast.action?.labelKey === "common.undo") return kNumber("toastUndoMs");
    if (toast.tone === "warning") return kNumber("toastWarnMs");
    return kNumber("toastMs");
  };

  function stopTimer(id: string): void {
    const timer = timersById.get(id);
    if (timer) timers.clearTimeout(timer.handle);
    timersById.delete(id);
  }

  function remove(id: string): void {
    stopTimer(id);
    setToasts((list) => list.filter((toast) => toast.id !== id));
  }

  function runTimer(id: string, timer: Timer, atLeast: number): void {
    const left = Math.max(timer.duration - (timers.now() - timer.shownAt), atLeast);
    timer.handle = timers.setTimeout(() => remove(id), left);
  }

  function startTimer(toast: ShownToast): void {
    const duration = durationOf(toast);
    if (duration === null) return;
    const timer: Timer = { handle: null, duration, shownAt: timers.now(), holds: 0 };
    timersById.set(toast.id, timer);
    if (!hidden) runTimer(toast.id, timer, 0);
  }

  function pauseTimer(timer: Timer): void {
    timers.clearTimeout(timer.handle);
    timer.handle = null;
  }

  function resumeTimer(id: string, timer: Timer): void {
    runTimer(id, timer, kNumber("toastRestartMinMs"));
  }

  function toast(input: ToastInput): string {
    const id = `toast-${nextId++}`;
    const shown: ShownToast = { ...input, id, tone: input.tone ?? "info", politeness: input.tone === "error" ? "assertive" : "polite" };
    const replaced = toasts().filter(
      (other) =>
        (input.group !== undefined && other.group === input.group) ||
        (input.dedupe !== undefined && other.dedupe === input.dedupe) ||
        (input.replaces !== undefined && other.id === input.replaces),
    );
    for (const other of replaced) stopTimer(other.id);
    let next = toasts().filter((other) => !replaced.includes(other));
    next = [...next, shown];
    for (const dropped of next.slice(0, Math.max(0, next.length - MAX_TOASTS))) stopTimer(dropped.id);
    setToasts(next.slice(-MAX_TOASTS));
    startTimer(shown);
    return id;
  }

  const bannerCovers = () => banners().some((banner) => COVERING_BANNERS.has(banner.kind) && !closed.has(banner.kind));

  const shownBanner = (): ShownBanner | null => {
    const open = banners().filter((banner) => !closed.has(banner.kind));
    const rank = (kind: string) => (BANNER_ORDER.includes(kind) ? BANNER_ORDER.indexOf(kind) : BANNER_ORDER.length);
    return [...open].sort((a, b) => rank(a.kind) - rank(b.kind))[0] ?? null;
  };

  const userParams = (params: Record<string, unknown> | undefined): MessageParams | undefined => {
    if (!params) return undefined;
    const out: Record<string, MessageParams[string]> = {};
    for (const [name, value] of Object.entries(params)) {
      if (typeof value === "number") out[name] = value;
      else if (typeof value === "string") out[name] = USER_TEXT_PARAMS.has(name) ? { user: value } : value;
      else if (value !== null && typeof value === "object") out[name] = value as MessageParams[string];
      else out[name] = String(value);
    }
    return out;
  };

  const service: Feedback = {
    toasts,
    banner: shownBanner,
    announcements,
    toast,
    undoToast: ({ undo, ...input }) => toast({ ...input, tone: input.tone ?? "success", action: { labelKey: "common.undo", run: undo }, undoDuration: true }),
    error(input) {
      if (bannerCovers()) return null;
      return toast({
        tone: "error",
        key: input.key,
        ...(input.params ? { params: input.params } : {}),
        ...(input.group !== undefined ? { group: input.group } : {}),
        ...(input.replaces !== undefined ? { replaces: input.replaces } : {}),
        ...(input.details !== undefined ? { details: input.details } : {}),
        ...(input.retry ? { action: { labelKey: "common.tryAgain", run: input.retry } } : {}),
      });
    },
    genericError(group) {
      const stack = (new Error().stack ?? "").split("\n").slice(2, 5).join("\n");
      log(`[feedback] generic error toast; operation: ${group}\n${stack}`);
      service.error({ key: "errors.generic", group });
    },
    dismiss: remove,
    dismissGroup(group) {
      for (const shown of toasts()) if (shown.group === group) remove(shown.id);
    },
    // The command runner's toasts: an undo action keeps the undo duration; typed text is isolated.
    show(input: RunnerToast) {
      const params = userParams(input.params);
      const base = {
        key: input.key,
        ...(params ? { params } : {}),
        ...(input.group !== undefined ? { group: input.group } : {}),
        ...(input.replaces !== undefined ? { replaces: input.replaces } : {}),
        ...(input.icon !== undefined ? { icon: input.icon } : {}),
        ...(input.details !== undefined ? { details: input.details } : {}),
      };
      if (input.kind === "error") {
        if (bannerCovers()) return "";
        const action = input.action;
        return toast({ ...base, tone: "error", ...(action ? { action: { labelKey: action.key === "common.retry" ? "common.tryAgain" : action.key, run: action.run } } : {}) });
      }
      const action = input.action;
      return toast({ ...base, tone: action?.key === "common.undo" ? "success" : "info", ...(action ? { action: { labelKey: action.key, run: action.run }, undoDuration: action.key === "common.undo" } : {}) });
    },
    raiseBanner(kind, input) {
      closed.delete(kind);
      const defaults = BANNER_DEFAULTS[kind] ?? { tone: "info", dismissible: false };
      const shown: ShownBanner = { kind, tone: defaults.tone, dismissible: defaults.dismissible, ...input };
      setBanners((list) => [...list.filter((banner) => banner.kind !== kind), shown]);
    },
    clearBanner(kind) {
      setBanners((list) => list.filter((banner) => banner.kind !== kind));
    },
    closeBanner(kind) {
      const banner = banners().find((b) => b.kind === kind);
      if (!banner?.dismissible) return;
      closed.add(kind);
      setBanners((list) => [...list]);
    },
    announce(text, politeness = "polite") {
      setAnnouncements((list) => [...list.slice(-9), { seq: nextSeq++, text, politeness }]);
    },
    sections,
    sectionError(id, input = {}) {
      setSections((all) => new Map(all).set(id, { id, ...input }));
    },
    clearSection(id) {
      if (!sections().has(id)) return;
      setSections((all) => {
        const next = new Map(all);
        next.delete(id);
        return next;
      });
    },
    windowFailure,
    windowError(input = {}) {
      setWindowFailure(input);
    },
    report(input) {
      switch (input.kind) {
        case "transient":
          if (input.toast.tone === "error") service.error({ ...input.toast, key: input.toast.key });
          else toast(input.toast);
          return;
        case "condition":
          service.raiseBanner(input.banner, input.input);
          return;
        case "region":
          service.sectionError(input.section, { ...(input.retry ? { retry: input.retry } : {}), ...(input.details !== undefined ? { details: input.details } : {}) });
          return;
        case "window":
          service.windowError(input.details !== undefined ? { details: input.details } : {});
          return;
        default:
          throw new Error(`unknown report kind ${String((input as { kind: unknown }).kind)}`);
      }
    },
    hold(id, held) {
      const timer = timersById.get(id);
      if (!timer) return;
      const wasRunning = timer.holds === 0 && !hidden;
      timer.holds = Math.max(0, timer.holds + (held ? 1 : -1));
      if (held && wasRunning) pauseTimer(timer);
      else if (!held && timer.holds === 0 && !hidden) resumeTimer(id, timer);
    },
    windowHidden(next) {
      if (next === hidden) return;
      hidden = next;
      for (const [id, timer] of timersById) {
        if (timer.holds > 0) continue;
        if (hidden) pauseTimer(timer);
        else resumeTimer(id, timer);
      }
    },
    dispose() {
      for (const id of [...timersById.keys()]) stopTimer(id);
    },
  };
  return service;
}
