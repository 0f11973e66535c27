import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFeedback } from "./feedback";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const make = (log: string[] = []) =>
  createFeedback({ timers: { now: () => Date.now(), setTimeout: (fn, ms) => setTimeout(fn, ms), clearTimeout: (h) => clearTimeout(h as never) }, log: (line) => log.push(line) });
const keys = (feedback: ReturnType<typeof make>) => feedback.toasts().map((toast) => toast.key);

describe("toasts", () => {
  it("keep the newest three: the fourth drops the first", () => {
    const feedback = make();
    for (const key of ["a", "b", "c", "d"]) feedback.toast({ key });
    expect(keys(feedback)).toEqual(["b", "c", "d"]);
  });

  it("replace one of the same group, dedupe key or named id", () => {
    const feedback = make();
    feedback.error({ key: "save.failed", group: "window-memory" });
    feedback.error({ key: "save.failed", group: "window-memory" });
    const first = feedback.toast({ key: "x", dedupe: "k" });
    feedback.toast({ key: "y", dedupe: "k" });
    const named = feedback.toast({ key: "z" });
    feedback.toast({ key: "w", replaces: named });
    expect(keys(feedback)).toEqual(["save.failed", "y", "w"]);
    expect(feedback.toasts().some((toast) => toast.id === first)).toBe(false);
  });

  it.each([
    ["an info toast", { key: "i" }, 5000],
    ["a warning", { key: "w", tone: "warning" as const }, 8000],
    ["an undo toast", { key: "u", action: { labelKey: "common.undo", run: () => undefined }, undoDuration: true }, 8000],
    ["another action asking for the undo duration", { key: "o", action: { labelKey: "common.open", run: () => undefined }, undoDuration: true }, 5000],
  ])("%s lasts %s ms", (_name, input, ms) => {
    const feedback = make();
    feedback.toast(input);
    vi.advanceTimersByTime(ms - 1);
    expect(feedback.toasts()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(feedback.toasts()).toHaveLength(0);
  });

  it("keeps errors until dismissed, and pauses while held, resuming with at least 3 s", () => {
    const feedback = make();
    const error = feedback.error({ key: "e", retry: () => undefined })!;
    const undo = feedback.undoToast({ key: "toast.done", undo: () => undefined });
    feedback.hold(undo, true);
    vi.advanceTimersByTime(7000);
    feedback.hold(undo, false);
    vi.advanceTimersByTime(2999);
    expect(keys(feedback)).toEqual(["e", "toast.done"]);
    vi.advanceTimersByTime(1);
    expect(keys(feedback)).toEqual(["e"]);
    feedback.dismiss(error);
    expect(keys(feedback)).toEqual([]);
  });

  it("pauses every timer while the window is hidden", () => {
    const feedback = make();
    feedback.toast({ key: "i" });
    vi.advanceTimersByTime(1000);
    feedback.windowHidden(true);
    vi.advanceTimersByTime(60_000);
    expect(keys(feedback)).toEqual(["i"]);
    feedback.windowHidden(false);
    vi.advanceTimersByTime(4000);
    expect(keys(feedback)).toEqual([]);
  });

  it("raises no error toast that a shown offline banner already explains", () => {
    const feedback = make();
    feedback.raiseBanner("offline", { key: "fb.offline" });
    expect(feedback.error({ key: "sync.failed" })).toBeNull();
    expect(feedback.show({ kind: "error", key: "x" })).toBe("");
    expect(keys(feedback)).toEqual([]);
  });

  it("logs the generic error with its group", () => {
    const log: string[] = [];
    const feedback = make(log);
    feedback.genericError("lists");
    expect(log[0]).toMatch(/^\[feedback\] generic error toast; operation: lists/);
    expect(keys(feedback)).toEqual(["errors.generic"]);
  });
});

describe("banners", () => {
  it("show the highest-priority banner the user has not closed", () => {
    const feedback = make();
    feedback.raiseBanner("update", { key: "fb.update" });
    feedback.raiseBanner("offline", { key: "fb.offline" });
    expect(feedback.banner()?.kind).toBe("offline");
    feedback.closeBanner("offline");
    expect(feedback.banner()?.kind).toBe("offline");
    feedback.clearBanner("offline");
    feedback.closeBanner("update");
    expect(feedback.banner()).toBeNull();
  });
});

describe("the runner's toasts", () => {
  it("isolate typed text and keep the undo duration for an undo action", () => {
    const feedback = make();
    feedback.show({ kind: "info", key: "toast.done", params: { title: "Pay", n: 2 }, group: "undo", action: { key: "common.undo", run: () => undefined } });
    const [toast] = feedback.toasts();
    expect(toast?.params).toEqual({ title: { user: "Pay" }, n: 2 });
    expect(toast?.undoDuration).toBe(true);
  });
});
