import { describe, expect, it } from "vitest";
import { DAILY_TIPS, pickDailyTip } from "./dailyTip";
import { checkNextStep, hideNextSteps, nextStepFlags } from "./nextSteps";
import { createTourProgress, hideDailyTipFor, markPageTipsSeen, pageTipsFor, showAllPageTipsAgain, tourEntry, type OnboardingPrefs } from "./tour";
import { createShellOnboarding, startTourByItself } from "./shellOnboarding";

/** Preferences in memory; `failing` names the ones whose write is not kept (the value still applies). */
function memoryPrefs(initial: Record<string, unknown> = {}, failing: string[] = []) {
  let values: Record<string, unknown> = { "tour.pageTips": true, ...initial };
  const writes: [string, unknown][] = [];
  const prefs: OnboardingPrefs = {
    get: () => values,
    set(name, value) {
      writes.push([name, value]);
      values = { ...values, [name]: value };
      return { ok: true, persisted: !failing.includes(name) };
    },
  };
  return { prefs, writes, values: () => values };
}

describe("the tip of the day", () => {
  it("keeps the sixteen tips in their order", () => {
    expect(DAILY_TIPS.map((t) => t.id)).toEqual([
      "sentence", "marks", "palette", "dates", "ai", "goKeys", "quotes", "smart",
      "capture", "preview", "taskKeys", "templates", "planAi", "focus", "sticky", "tour",
    ]);
  });

  const all = { keyboard: true, desktop: true };
  it.each([
    ["nothing stored starts at the first tip", null, all, { n: 0, hidden: false }],
    ["the same day keeps the tip and its hidden mark", { day: "2026-12-15", n: 5, hidden: true }, all, { n: 5, hidden: true }],
    ["a new day takes the next tip, shown again", { day: "2026-12-14", n: 5, hidden: true }, all, { n: 6, hidden: false }],
    ["a device without a keyboard skips keyboard tips", { day: "2026-12-14", n: 1, hidden: false }, { keyboard: false, desktop: true }, { n: 3, hidden: false }],
    ["outside the desktop program the desktop tips are skipped", { day: "2026-12-14", n: 7, hidden: false }, { keyboard: true, desktop: false }, { n: 9, hidden: false }],
    ["the rotation wraps after the last tip", { day: "2026-12-14", n: 15, hidden: false }, all, { n: 0, hidden: false }],
    ["a stored index past the end is read within the rotation", { day: "2026-12-14", n: 17, hidden: false }, all, { n: 2, hidden: false }],
    ["a negative index starts over", { day: "2026-12-14", n: -3, hidden: false }, all, { n: 0, hidden: false }],
  ] as const)("%s", (_name, stored, device, expected) => {
    expect(pickDailyTip(stored, "2026-12-15", device)).toEqual({ day: "2026-12-15", ...expected });
  });

  it("never picks a keyboard or desktop tip for a touch device over a whole rotation", () => {
    let state = pickDailyTip(null, "2026-01-01", { keyboard: false, desktop: false });
    const seen = new Set<string>();
    for (let day = 2; day <= 40; day++) {
      seen.add(DAILY_TIPS[state.n]!.id);
      state = pickDailyTip(state, `2026-01-${String(day).padStart(2, "0")}`, { keyboard: false, desktop: false });
    }
    expect([...seen].sort()).toEqual(DAILY_TIPS.filter((t) => t.needs === null).map((t) => t.id).sort());
  });
});

describe("the guided tour", () => {
  it("resumes at the step where it was stopped, finishes, then restarts with every page tip shown again", () => {
    const { prefs, values } = memoryPrefs();
    const tour = createTourProgress(prefs, () => undefined);
    expect(tourEntry(prefs)).toEqual({ kind: "start" });
    expect(tour.start()).toBe(1);
    tour.stop(4);
    expect(tourEntry(prefs)).toEqual({ kind: "resume", step: 4 });
    expect(tour.start()).toBe(4);

    markPageTipsSeen(prefs, "workspace");
    markPageTipsSeen(prefs, "board");
    expect(pageTipsFor(prefs, "workspace")).toEqual([]);
    tour.finish();
    expect(tourEntry(prefs)).toEqual({ kind: "restart" });
    expect(values()["onb.nextSteps"]).toMatchObject({ tour: true });

    expect(tour.start()).toBe(1);
    expect(pageTipsFor(prefs, "workspace")).toEqual(["filter", "sort", "select", "keys"]);
    expect(pageTipsFor(prefs, "board")).toEqual(["add", "keys"]);
  });

  it.each([
    ["user", "user"],
    ["self", "self"],
  ] as const)("hands a write that is not kept to the failure handler as started by the %s", (_name, by) => {
    const { prefs } = memoryPrefs({}, ["tour.progress"]);
    const failures: string[] = [];
    createTourProgress(prefs, (who) => failures.push(who)).start(by);
    expect(failures).toEqual([by]);
  });

  it("keeps a stopped step within the ten steps", () => {
    const { prefs } = memoryPrefs();
    const tour = createTourProgress(prefs, () => undefined);
    tour.stop(42);
    expect(tourEntry(prefs)).toEqual({ kind: "resume", step: 10 });
  });

  it("hides today's tip when the tour starts by itself", () => {
    const { prefs, values } = memoryPrefs({ "tour.dailyTip": { day: "2026-12-14", n: 3, hidden: false } });
    hideDailyTipFor(prefs, "2026-12-15");
    expect(values()["tour.dailyTip"]).toEqual({ day: "2026-12-15", n: 3, hidden: true });
  });
});

describe("page tips", () => {
  it.each([
    ["page tips off", { "tour.pageTips": false }, "upcoming", false, []],
    ["a page already seen", { "tour.progress": { "s:upcoming": 0 } }, "upcoming", false, []],
    ["another page seen", { "tour.progress": { "s:calendar": 0 } }, "upcoming", false, ["scope", "drag", "options"]],
    ["a view without tips", {}, "settings", false, []],
    ["asked for with page tips off", { "tour.pageTips": false }, "upcoming", true, ["scope", "drag", "options"]],
    ["asked for on a page already seen", { "tour.progress": { "s:board": 0 } }, "board", true, ["add", "keys"]],
    ["asked for on a view without tips", {}, "settings", true, []],
  ] as const)("%s", (_name, initial, view, asked, expected) => {
    expect(pageTipsFor(memoryPrefs(initial).prefs, view, asked)).toEqual(expected);
  });

  it("shows every page's tips again and keeps the tour where it was", () => {
    const { prefs, values } = memoryPrefs({ "tour.progress": { guide: 6, "s:board": 0, "s:matrix": 0 } });
    showAllPageTipsAgain(prefs);
    expect(values()["tour.progress"]).toEqual({ guide: 6 });
  });
});

describe("next steps", () => {
  it("checks a step once", () => {
    const { prefs, writes } = memoryPrefs();
    checkNextStep(prefs, "list");
    checkNextStep(prefs, "list");
    expect(nextStepFlags(prefs)).toEqual({ task: false, list: true, project: false, import: false, tour: false });
    expect(writes.filter(([name]) => name === "onb.nextSteps")).toHaveLength(1);
  });

  it("puts the card back when hiding it cannot be kept", () => {
    const failing = memoryPrefs({ "onb.nextStepsHidden": false }, ["onb.nextStepsHidden"]);
    expect(hideNextSteps(failing.prefs)).toBe(false);
    expect(failing.values()["onb.nextStepsHidden"]).toBe(false);
    const working = memoryPrefs({ "onb.nextStepsHidden": false });
    expect(hideNextSteps(working.prefs)).toBe(true);
    expect(working.values()["onb.nextStepsHidden"]).toBe(true);
  });
});

describe("the shell's onboarding", () => {
  const shell = (initial: Record<string, unknown>, failing: string[] = []) => {
    const memory = memoryPrefs(initial, failing);
    const seen: string[] = [];
    const onboarding = createShellOnboarding({
      settings: { get: memory.prefs.get, set: memory.prefs.set } as never,
      today: () => "2026-12-15",
      desktop: true,
      navigate: (view) => seen.push(`go ${view}`),
      failed: () => seen.push("failed"),
      notice: () => undefined,
      log: (line) => seen.push(line),
      steps: {},
    });
    return { onboarding, seen, ...memory };
  };

  it.each([
    ["a very first run", {}, 1, true],
    ["a tour stopped at step 4", { "tour.progress": { guide: 4 } }, null, false],
    ["a finished tour", { "tour.progress": { guide: 0 } }, null, false],
    ["page tips seen but no tour yet", { "tour.progress": { "s:board": 0 } }, 1, true],
  ] as const)("starts the tour by itself only on %s", (_name, initial, step, hidden) => {
    const { onboarding, values } = shell(initial);
    expect(startTourByItself(onboarding)).toBe(step !== null);
    expect(onboarding.tour.step()).toBe(step);
    expect((values()["tour.dailyTip"] as { hidden?: boolean } | undefined)?.hidden === true).toBe(hidden);
  });

  it("only logs a tour that started by itself and could not keep its progress", () => {
    const { onboarding, seen } = shell({}, ["tour.progress"]);
    startTourByItself(onboarding);
    expect(onboarding.tour.step()).toBe(1);
    expect(seen).toEqual(["[tour] a tour preference could not be saved; the tour waits for the next start"]);
  });

  it("shows hidden Next steps again, and says so when that cannot be kept", () => {
    const working = shell({ "onb.nextStepsHidden": true });
    working.onboarding.showNextSteps();
    expect(working.values()["onb.nextStepsHidden"]).toBe(false);
    expect(working.seen).toEqual([]);
    const failing = shell({ "onb.nextStepsHidden": true }, ["onb.nextStepsHidden"]);
    failing.onboarding.showNextSteps();
    expect(failing.seen).toEqual(["failed"]);
  });

  it("keeps the page whose tips were asked for until they are closed", () => {
    const { onboarding } = shell({});
    onboarding.showPageTips("board");
    expect(onboarding.pageTipsAsked()).toBe("board");
    onboarding.pageTipsClosed();
    expect(onboarding.pageTipsAsked()).toBeNull();
  });
});
