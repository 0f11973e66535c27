// The views beside the workspace in Chromium, over the scripted in-memory workspace of e2e/ui/shell.tsx: what
// each view shows for a small set of tasks, its drops and refusals, and screenshots in English and Arabic.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startSession, type PageSession } from "./browser";
import { openShellPage } from "./shellPage";

const SHOTS = resolve(import.meta.dirname, "../../../../build/screenshots");
let session: PageSession;
beforeAll(async () => {
  session = await startSession();
  mkdirSync(SHOTS, { recursive: true });
});
afterAll(async () => {
  await session?.close();
});

/** The local date `n` days from today, as the page reads it. */
function day(n: number): string {
  const at = new Date();
  at.setDate(at.getDate() + n);
  return `${at.getFullYear()}-${String(at.getMonth() + 1).padStart(2, "0")}-${String(at.getDate()).padStart(2, "0")}`;
}

const commandsOf = (page: Page) => page.evaluate(() => window.__ui.current!.calls.map((c) => ({ name: c.name, input: c.input })));
const box = async (page: Page, selector: string) => (await page.locator(selector).boundingBox())!;

/** Presses the mouse on a row's handle and moves it over `target`. */
/** Picks up what `grab` names and moves the pointer over `target`: its middle, or `foot` px above its bottom edge. */
async function dragFrom(page: Page, grab: string, target: string, foot?: number) {
  const handle = await box(page, grab);
  await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
  await page.mouse.down();
  const to = await box(page, target);
  await page.mouse.move(to.x + to.width / 2, foot === undefined ? to.y + to.height / 2 : to.y + to.height - foot, { steps: 6 });
}

const dragOver = (page: Page, sourceId: string, target: string) => dragFrom(page, `[data-task-id=${sourceId}] .task-row__handle`, target);

const bucketsOf = (page: Page) =>
  page.evaluate(() =>
    Object.fromEntries(
      [...document.querySelectorAll<HTMLElement>("[data-bucket]")].map((head) => [
        head.dataset.bucket,
        [...document.querySelectorAll<HTMLElement>(`[data-bucket-row=${head.dataset.bucket}] [data-task-id]`)].map((row) => row.dataset.taskId),
      ]),
    ),
  );

describe("Upcoming", () => {
  it.each([
    [
      "a task due yesterday and completed today, with Show done tasks, is under Today as done today",
      [{ title: "Paid", dueDate: day(-1), status: "done", completedAt: new Date().toISOString() }, { title: "Open", dueDate: day(-1) }],
      { upcoming: { showDone: true } },
      { overdue: ["t1"], today: ["t0"] },
      "Done · Today",
      false,
    ],
    ["only next-week tasks show the caught-up message", [{ title: "Plan", dueDate: day(7) }], {}, { next: ["t0"] }, null, true],
    ["a sub-task without a due date is left out, its dated sibling says its parent", [{ title: "Trip" }, { title: "Pack", parentId: "t0" }, { title: "Book", parentId: "t0", dueDate: day(0) }], {}, { today: ["t2"], none: [] }, "In “Trip”", false],
  ])("%s", async (_name, tasks, prefs, buckets, note, caughtUp) => {
    const page = await openShellPage(session, { tasks, prefs }, { address: "/upcoming" });
    await page.locator("[data-bucket]").first().waitFor({ timeout: 5000 });
    expect(await bucketsOf(page)).toEqual(expect.objectContaining(buckets));
    if (note) expect((await page.locator(".up-row__note").first().innerText()).replace(/[\u2066-\u2069]/g, "")).toContain(note);
    expect(await page.locator("[data-caught-up]").count()).toBe(caughtUp ? 1 : 0);
    await page.close();
  });

  it("walks its headings and rows with Up and Down, and goes to the first and last with Home and End", async () => {
    const page = await openShellPage(session, { tasks: [{ title: "Late", dueDate: day(-2) }, { title: "Now", dueDate: day(0) }, { title: "Also now", dueDate: day(0) }] }, { address: "/upcoming" });
    await page.locator("[data-task-id=t2]").waitFor({ timeout: 5000 });
    const focused = () =>
      page.evaluate(() => {
        const at = document.activeElement as HTMLElement;
        return at.closest<HTMLElement>("[data-task-id]")?.dataset.taskId ?? at.closest<HTMLElement>("[data-bucket]")?.dataset.bucket ?? null;
      });
    await page.locator("[data-bucket=overdue] [data-up-head]").focus();
    const seen = [await focused()];
    for (const key of ["ArrowDown", "ArrowDown", "ArrowDown", "ArrowUp", "End", "Home"]) {
      await page.keyboard.press(key);
      seen.push(await focused());
    }
    // Today's rows read in title order: "Also now" (t2), then "Now" (t1).
    expect(seen).toEqual(["overdue", "t0", "today", "t2", "today", "t1", "overdue"]);
    await page.close();
  });

  it.each(["en", "ar"] as const)("in %s has one tab stop, which stays on the item last focused, and walks a row's controls with the arrows across", async (language) => {
    const page = await openShellPage(session, { tasks: [{ title: "Late", dueDate: day(-2) }, { title: "Now", dueDate: day(0) }] }, { address: "/upcoming", language });
    await page.locator("[data-task-id=t1]").waitFor({ timeout: 5000 });
    const stops = () => page.evaluate(() => [...document.querySelectorAll<HTMLElement>(".up-tree *")].filter((element) => element.tabIndex >= 0).map((element) => element.closest<HTMLElement>("[data-task-id]")?.dataset.taskId ?? element.closest<HTMLElement>("[data-bucket]")?.dataset.bucket));
    const focused = () =>
      page.evaluate(() => {
        const at = document.activeElement as HTMLElement;
        const where = at.closest<HTMLElement>("[data-task-id]")?.dataset.taskId ?? at.closest<HTMLElement>("[data-bucket]")?.dataset.bucket ?? "outside";
        return at.matches(".task-row__check") ? `${where} check` : at.matches("[data-task-title]") ? `${where} title` : where;
      });
    // Before any focus, the first heading is the only stop.
    expect(await stops()).toEqual(["overdue"]);
    await page.locator("[data-bucket=overdue] [data-up-head]").focus();
    const back = language === "ar" ? "ArrowRight" : "ArrowLeft";
    const seen: string[] = [];
    for (const key of ["ArrowDown", "ArrowDown", "ArrowDown", back, "Tab", "Shift+Tab", "ArrowUp"]) {
      await page.keyboard.press(key);
      seen.push(await focused());
    }
    expect(seen).toEqual(["t0 title", "today", "t1 title", "t1 check", "outside", "t1 check", "today"]);
    expect(await stops()).toEqual(["today"]);
    await page.close();
  });

  it.each([
    // [name, address, the bucket's heading]
    ["a link to a bucket far down", "/upcoming#tomorrow", "tomorrow"],
    ["a link to the closed No date bucket", "/upcoming#none", "none"],
  ])("%s opens it, brings its heading into view and focuses it", async (_name, address, bucket) => {
    const tasks = [...Array.from({ length: 150 }, (_, i) => ({ title: `Late ${i}`, dueDate: day(-3) })), { title: "Soon", dueDate: day(1) }, { title: "Someday" }];
    const page = await openShellPage(session, { tasks }, { address });
    const heading = page.locator(`[data-bucket=${bucket}] [data-up-head]`);
    await expect.poll(() => page.evaluate(() => (document.activeElement as HTMLElement).closest<HTMLElement>("[data-bucket]")?.dataset.bucket ?? null), { timeout: 5000 }).toBe(bucket);
    expect(await heading.getAttribute("aria-expanded")).toBe("true");
    const [place, content] = [await heading.boundingBox(), await box(page, ".shell__content")];
    expect(place!.y >= content.y && place!.y + place!.height <= content.y + content.height).toBe(true);
    // The address keeps no bucket, so the same link opens it again later.
    expect(await page.evaluate(() => location.hash)).toBe("#/upcoming");
    await page.screenshot({ path: resolve(SHOTS, `views-upcoming-bucket-${bucket}-en.png`) });
    await page.close();
  });

  it("opens a bucket named by an address handed in while the view is open, as a notification does", async () => {
    const page = await openShellPage(session, { tasks: [{ title: "Late", dueDate: day(-2) }, { title: "Later", dueDate: day(30) }] }, { address: "/upcoming" });
    await page.locator("[data-task-id=t1]").waitFor({ timeout: 5000 });
    for (const bucket of ["later", "overdue", "later"]) {
      await page.evaluate((to) => window.__ui.current!.router.openPath(`/upcoming#${to}`), bucket);
      await expect.poll(() => page.evaluate(() => (document.activeElement as HTMLElement).closest<HTMLElement>("[data-bucket]")?.dataset.bucket ?? null), { timeout: 5000 }).toBe(bucket);
    }
    await page.close();
  });

  it("refuses a drop on Overdue beside it and moves a task dropped on Tomorrow", async () => {
    const page = await openShellPage(session, { tasks: [{ title: "Late", dueDate: day(-2) }, { title: "Now", dueDate: day(0) }, { title: "Soon", dueDate: day(1) }] }, { address: "/upcoming" });
    await page.locator("[data-task-id=t1]").waitFor({ timeout: 5000 });
    await dragOver(page, "t1", "[data-bucket=overdue]");
    await expect.poll(() => page.locator("[data-bucket=overdue] [data-drop-refusal]").innerText()).toBe("Can’t move a task into Overdue");
    await page.screenshot({ path: resolve(SHOTS, "views-upcoming-refused-en.png") });
    await page.mouse.up();
    await page.waitForTimeout(100);
    expect(await commandsOf(page)).toEqual([]);
    await dragOver(page, "t1", "[data-bucket=tomorrow]");
    await page.mouse.up();
    await page.waitForFunction(() => window.__ui.current!.calls.some((c) => c.name === "view.move"), undefined, { timeout: 5000 });
    expect(await commandsOf(page)).toEqual([{ name: "view.move", input: expect.objectContaining({ taskId: "t1", move: { kind: "upcomingBucket", bucket: "tomorrow" } }) }]);
    await expect.poll(() => bucketsOf(page)).toEqual(expect.objectContaining({ tomorrow: ["t1", "t2"] }));
    await page.close();
  });

  it("completing a task keeps it in its bucket until the undo toast is gone", async () => {
    const page = await openShellPage(session, { tasks: [{ title: "Late", dueDate: day(-2) }] }, { address: "/upcoming" });
    await page.locator("[data-task-id=t0]").waitFor({ timeout: 5000 });
    await page.evaluate(() => window.__ui.current!.patchTask("t0", { status: "done", completedAt: new Date().toISOString() }));
    // Completed elsewhere, it leaves at once; completed here, it lingers in Overdue.
    await expect.poll(() => page.locator("[data-task-id=t0]").count()).toBe(0);
    await page.evaluate(() => window.__ui.current!.patchTask("t0", { status: "todo", completedAt: null }));
    await page.locator("[data-task-id=t0] .task-row__check").first().click();
    await page.evaluate(() => window.__ui.current!.patchTask("t0", { status: "done", completedAt: new Date().toISOString() }));
    await page.waitForTimeout(300);
    expect(await bucketsOf(page)).toEqual(expect.objectContaining({ overdue: ["t0"] }));
    await page.close();
  });

  it.each(["en", "ar"] as const)("draws its buckets in %s", async (language) => {
    const tasks = [-2, 0, 0, 1, 3, 7, 20].map((n, i) => ({ title: `Task ${i + 1}`, dueDate: day(n), importance: i % 2 ? "high" : "none" }));
    const page = await openShellPage(session, { tasks: [...tasks, { title: "Someday" }], prefs: { upcoming: { noneOpen: true } } }, { address: "/upcoming", language });
    await page.locator("[data-bucket=today]").waitFor({ timeout: 5000 });
    await page.screenshot({ path: resolve(SHOTS, `views-upcoming-${language}.png`) });
    await page.close();
  });
});

describe("Calendar", () => {
  /** The Monday on or before the first of this month, as the month grid's first day under a Monday-first week. */
  const month = day(0).slice(0, 7);
  it("draws a nine-day span over two week rows as two capped bars and leaves out a third overlapping span", async () => {
    const start = `${month}-08`;
    const page = await openShellPage(
      session,
      {
        tasks: [
          { title: "Long", startDate: start, dueDate: `${month}-16` },
          { title: "Two", startDate: `${month}-09`, dueDate: `${month}-10` },
          { title: "Three", startDate: `${month}-10`, dueDate: `${month}-11` },
          { title: "Due", dueDate: `${month}-10` },
        ],
        prefs: { calendar: { spans: true } },
      },
      { address: `/calendar/month/${month}-10` },
    );
    await page.locator("[data-span-bar]").first().waitFor({ timeout: 5000 });
    const bars = await page.evaluate(() =>
      [...document.querySelectorAll<HTMLElement>("[data-span-bar]")].map((bar) => ({ id: bar.dataset.taskId, row: bar.closest<HTMLElement>("[data-week-row]")!.dataset.weekRow, capped: [bar.classList.contains("is-cap-start"), bar.classList.contains("is-cap-end")] })),
    );
    const long = bars.filter((bar) => bar.id === "t0");
    expect(long.length).toBeGreaterThanOrEqual(2);
    expect(long[0]!.capped).toEqual([true, false]);
    expect(long.at(-1)!.capped).toEqual([false, true]);
    // Long and Two take both lanes over the 10th, so Three is not drawn.
    expect(bars.filter((bar) => bar.id === "t2")).toEqual([]);
    await page.close();
  });

  it("draws and takes away the span bars as the spans switch is turned on and off, over the same data", async () => {
    const page = await openShellPage(session, { tasks: [{ title: "Long", startDate: `${month}-08`, dueDate: `${month}-10` }] }, { address: `/calendar/month/${month}-10` });
    await page.locator(".cal-chip[data-task-id=t0]").waitFor({ timeout: 5000 });
    const bars = () => page.locator("[data-span-bar]").count();
    expect(await bars()).toBe(0);
    for (const [turn, wanted] of [["on", 1], ["off", 0], ["on", 1]] as const) {
      await page.click("[data-action=view-options]");
      await page.click("[data-option=spans]");
      await page.keyboard.press("Escape");
      await expect.poll(bars, { message: `spans turned ${turn}`, timeout: 5000 }).toBeGreaterThanOrEqual(wanted);
      if (wanted === 0) expect(await bars()).toBe(0);
    }
    await page.close();
  });

  it("moves a chip to a day picked from its menu, and adds a task on a day to the chosen list, remembered after", async () => {
    const page = await openShellPage(session, { lists: [["L1", "Home"], ["L2", "Work"]], tasks: [{ title: "Pay", dueDate: `${month}-10` }] }, { address: `/calendar/month/${month}-10` });
    await page.locator(".cal-chip[data-task-id=t0]").click({ button: "right" });
    await page.click("[role=menu] [data-item=pick-date]");
    const dialog = page.locator("[data-dialog=pickDate]");
    await dialog.locator("[data-field=pick-date]").fill(`${month}-20`);
    await page.screenshot({ path: resolve(SHOTS, "views-calendar-pick-date-en.png") });
    await dialog.locator("[data-action=pick-date-confirm]").click();
    await page.waitForFunction(() => window.__ui.current!.calls.some((c) => c.name === "view.move"), undefined, { timeout: 5000 });
    expect(await commandsOf(page)).toEqual([{ name: "view.move", input: expect.objectContaining({ taskId: "t0", move: { kind: "calendarDay", date: `${month}-20` } }) }]);
    await page.locator(`[data-day="${month}-14"] [data-action=add-on-day]`).click();
    await page.selectOption("[data-field=add-list]", "L2");
    await page.screenshot({ path: resolve(SHOTS, "views-calendar-add-on-day-en.png") });
    await page.fill("[data-view-quick-add] input", "Call Sam");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => window.__ui.current!.calls.some((c) => c.name === "createTaskFromQuickAdd"), undefined, { timeout: 5000 });
    const added = await page.evaluate(() => window.__ui.current!.calls.filter((c) => c.name === "createTaskFromQuickAdd").map((c) => (c.input as { presets: unknown }).presets));
    expect(added).toEqual([{ dueDate: `${month}-14`, listId: "L2" }]);
    await page.locator(`[data-day="${month}-15"] [data-action=add-on-day]`).click();
    expect(await page.inputValue("[data-field=add-list]")).toBe("L2");
    await page.close();
  });

  it("shows a day's add button faint until it is pointed at or focused from the keyboard", async () => {
    const page = await openShellPage(session, { tasks: [{ title: "Pay", dueDate: `${month}-10` }] }, { address: `/calendar/month/${month}-10` });
    const add = page.locator(`[data-day="${month}-14"] [data-action=add-on-day]`);
    await add.waitFor({ timeout: 5000 });
    // How opaque the button's glyph is drawn: its colour's alpha times its opacity.
    const strength = () =>
      add.evaluate((button) => {
        const context = document.createElement("canvas").getContext("2d")!;
        context.fillStyle = getComputedStyle(button).color;
        context.fillRect(0, 0, 1, 1);
        return (context.getImageData(0, 0, 1, 1).data[3]! / 255) * Number(getComputedStyle(button).opacity);
      });
    const rest = await strength();
    expect(rest).toBeGreaterThan(0.3);
    expect(rest).toBeLessThan(0.7);
    await add.hover();
    expect(await strength()).toBe(1);
    await page.mouse.move(0, 0);
    await page.locator(`[data-day="${month}-14"] .cal-day__num`).focus();
    await page.keyboard.press("Tab");
    expect(await add.evaluate((button) => button === document.activeElement && button.matches(":focus-visible"))).toBe(true);
    expect(await strength()).toBe(1);
    await page.close();
  });

  it.each(["en", "ar"] as const)("keeps a day's add button on its number's line at the day's far end, and the chips below that line, in %s", async (language) => {
    // More chips than the day holds: they give way to the "+n more" link, and the number and the button do not.
    const tasks = Array.from({ length: 6 }, (_, i) => ({ title: `Busy ${i + 1}`, dueDate: `${month}-14` }));
    const page = await openShellPage(session, { tasks }, { address: `/calendar/month/${month}-10`, language });
    const dayCell = `[data-day="${month}-14"]`;
    await page.locator(`${dayCell} .cal-chip`).first().waitFor({ timeout: 5000 });
    const [cell, number, add, chip] = await Promise.all([dayCell, `${dayCell} .cal-day__num`, `${dayCell} [data-action=add-on-day]`, `${dayCell} .cal-chip`].map((selector) => box(page, `${selector} >> nth=0`)));
    expect(add.y).toBe(number.y);
    expect(add.height).toBe(number.height);
    const [numberInset, addInset] = language === "ar" ? [cell.x + cell.width - (number.x + number.width), add.x - cell.x] : [number.x - cell.x, cell.x + cell.width - (add.x + add.width)];
    expect(addInset).toBe(numberInset);
    expect(chip.y - (number.y + number.height)).toBe(2);
    await page.close();
  });

  it("moves a chip dropped on another day and refuses nothing there", async () => {
    const page = await openShellPage(session, { tasks: [{ title: "Pay", dueDate: `${month}-10`, dueTime: "09:30" }] }, { address: `/calendar/month/${month}-10` });
    await page.locator(".cal-chip[data-task-id=t0]").waitFor({ timeout: 5000 });
    const chip = await box(page, ".cal-chip[data-task-id=t0]");
    await page.mouse.move(chip.x + 10, chip.y + chip.height / 2);
    await page.mouse.down();
    const to = await box(page, `[data-day="${month}-12"]`);
    await page.mouse.move(to.x + to.width / 2, to.y + to.height - 10, { steps: 6 });
    await page.mouse.up();
    await page.waitForFunction(() => window.__ui.current!.calls.some((c) => c.name === "view.move"), undefined, { timeout: 5000 });
    expect(await commandsOf(page)).toEqual([{ name: "view.move", input: expect.objectContaining({ taskId: "t0", move: { kind: "calendarDay", date: `${month}-12` } }) }]);
    await expect.poll(() => page.locator(`[data-day="${month}-12"] [data-task-id=t0]`).count()).toBe(1);
    await page.close();
  });

  it.each([
    ["month", "en"],
    ["month", "ar"],
    ["week", "en"],
    ["week", "ar"],
  ] as const)("draws its %s in %s", async (period, language) => {
    const tasks = [
      { title: "Rent", dueDate: day(0) },
      { title: "Call", dueDate: day(0), dueTime: "10:00" },
      { title: "Trip", startDate: day(1), dueDate: day(4) },
      ...Array.from({ length: 6 }, (_, i) => ({ title: `Busy ${i + 1}`, dueDate: day(2) })),
    ];
    const page = await openShellPage(session, { tasks, prefs: { calendar: { spans: true } }, digits: language === "ar" ? "arab" : "latn" }, { address: `/calendar/${period}/${day(0)}`, language });
    await page.locator(".cal-body").waitFor({ timeout: 5000 });
    if (period === "month") {
      // A day's number is a plain link in its day's colour; only today's stands out.
      const [today, other, cell, border] = await page.evaluate(() => {
        const [now, plain] = [document.querySelector(".cal-day.is-today .cal-day__num")!, document.querySelector(".cal-day:not(.is-today):not(.is-outside) .cal-day__num")!];
        return [getComputedStyle(now).color, getComputedStyle(plain).color, getComputedStyle(plain.closest(".cal-day")!).color, getComputedStyle(plain).borderTopWidth];
      });
      expect([other, border]).toEqual([cell, "0px"]);
      expect(today).not.toBe(other);
    }
    await page.screenshot({ path: resolve(SHOTS, `views-calendar-${period}-${language}.png`) });
    await page.close();
  });
});

describe("Timeline", () => {
  it("draws bars and markers, moves a bar dragged two days later and counts undated tasks", async () => {
    const tasks = [
      { title: "Build", startDate: day(0), dueDate: day(3) },
      { title: "Ship", dueDate: day(5), dueTime: "10:00" },
      { title: "Start only", startDate: day(1) },
      { title: "Someday" },
    ];
    const page = await openShellPage(session, { tasks }, { address: "/timeline?zoom=days" });
    await page.locator("[data-tl-bar][data-task-id=t0]").waitFor({ timeout: 5000 });
    const widths = await page.evaluate(() => Object.fromEntries([...document.querySelectorAll<HTMLElement>("[data-tl-bar]")].map((bar) => [bar.dataset.taskId, [Math.round(bar.getBoundingClientRect().width), bar.classList.contains("tl-bar--marker")]])));
    expect(widths).toEqual({ t0: [144, false], t1: [12, true], t2: [36, false] });
    // A due-only marker is a round dot, as tall as it is wide.
    expect(Math.round((await box(page, "[data-tl-bar][data-task-id=t1]")).height)).toBe(12);
    expect((await page.locator("[data-undated]").innerText()).startsWith("1 open task has no dates")).toBe(true);
    const bar = await box(page, "[data-tl-bar][data-task-id=t0] .tl-bar__title");
    await page.mouse.move(bar.x + 5, bar.y + bar.height / 2);
    await page.mouse.down();
    await page.mouse.move(bar.x + 5 + 72, bar.y + bar.height / 2, { steps: 5 });
    await page.mouse.up();
    await page.waitForFunction(() => window.__ui.current!.calls.some((c) => c.name === "view.move"), undefined, { timeout: 5000 });
    expect(await commandsOf(page)).toEqual([{ name: "view.move", input: expect.objectContaining({ taskId: "t0", move: { kind: "timelineMove", days: 2 } }) }]);
    await page.close();
  });

  it("moves a bar to dates picked from its menu, refusing a start after the due date", async () => {
    const page = await openShellPage(session, { tasks: [{ title: "Build", startDate: day(0), dueDate: day(3) }] }, { address: "/timeline?zoom=days" });
    await page.locator("[data-tl-bar][data-task-id=t0] .tl-bar__title").click({ button: "right" });
    await page.click("[role=menu] [data-item=pick-dates]");
    const dialog = page.locator("[data-dialog=pickDate]");
    await dialog.locator("[data-field=pick-start]").fill(day(9));
    await dialog.locator("[data-field=pick-date]").fill(day(8));
    expect(await dialog.locator(".field-error").innerText()).toBe("Those dates don’t fit the task’s other dates");
    expect(await dialog.locator("[data-action=pick-date-confirm]").isDisabled()).toBe(true);
    await dialog.locator("[data-field=pick-date]").fill(day(12));
    await dialog.locator("[data-action=pick-date-confirm]").click();
    await page.waitForFunction(() => window.__ui.current!.calls.some((c) => c.name === "view.move"), undefined, { timeout: 5000 });
    expect(await commandsOf(page)).toEqual([{ name: "view.move", input: expect.objectContaining({ taskId: "t0", move: { kind: "timelineDates", start: day(9), due: day(12) } }) }]);
    await page.close();
  });

  it("links a bar to a task it depends on and removes a link from its menu", async () => {
    const tasks = [
      { title: "Build", startDate: day(0), dueDate: day(3) },
      { title: "Ship", startDate: day(4), dueDate: day(5) },
      { title: "Test", startDate: day(2), dueDate: day(4) },
    ];
    const page = await openShellPage(session, { tasks, dependencies: [["t0", "t1"]] }, { address: "/timeline?zoom=days" });
    await page.locator("[data-tl-bar][data-task-id=t1] .tl-bar__title").click({ button: "right" });
    await page.click("[role=menu] [data-item=remove-dependency]");
    await page.locator(".menu--cascade [data-item=unlink-t0]").click();
    await page.locator("[data-tl-bar][data-task-id=t1] .tl-bar__title").click({ button: "right" });
    await page.click("[role=menu] [data-item=depends-on]");
    const dialog = page.locator("[data-dialog=dependsOn]");
    await dialog.locator("[data-field=depends-search]").fill("tes");
    expect(await dialog.locator("[data-candidate]").evaluateAll((found) => found.map((b) => b.getAttribute("data-candidate")))).toEqual(["t2"]);
    await dialog.locator("[data-candidate=t2]").click();
    await dialog.waitFor({ state: "detached", timeout: 5000 });
    const links = await page.evaluate(() =>
      window.__ui.current!.calls.filter((c) => c.name.startsWith("dependency.")).map((c) => {
        const input = c.input as Record<string, unknown>;
        return [c.name, input.id ?? input.predecessorId, input.successorId ?? null];
      }),
    );
    expect(links).toEqual([
      ["dependency.unlink", "dep0", null],
      ["dependency.link", "t2", "t1"],
    ]);
    await page.close();
  });

  it.each(["en", "ar"] as const)("in %s draws an arrow from each predecessor's end to its successor's start, dashed where it conflicts", async (language) => {
    const tasks = [
      { title: "Design", startDate: day(-3), dueDate: day(2) },
      { title: "Build", startDate: day(4), dueDate: day(12) },
      { title: "Review", startDate: day(0), dueDate: day(5) },
    ];
    // Design → Build leaves room; Design → Review starts before Design ends.
    const page = await openShellPage(session, { tasks, lists: [["L1", "Product"]], dependencies: [["t0", "t1"], ["t0", "t2"]] }, { address: "/timeline?zoom=days", language });
    await page.locator("[data-tl-links] [data-link]").first().waitFor({ timeout: 5000 });
    const drawn = await page.evaluate(() => {
      const edges = (id: string) => {
        const bar = document.querySelector<HTMLElement>(`[data-tl-bar][data-task-id=${id}]`)!.getBoundingClientRect();
        return { left: bar.left, right: bar.right, middle: bar.top + bar.height / 2 };
      };
      return [...document.querySelectorAll<SVGPathElement>("[data-tl-links] [data-link]")].map((path) => {
        const [from, to] = path.dataset.link!.split(">") as [string, string];
        const ctm = path.getScreenCTM()!;
        const at = (length: number) => new DOMPoint(path.getPointAtLength(length).x, path.getPointAtLength(length).y).matrixTransform(ctm);
        const [first, last] = [at(0), at(path.getTotalLength())];
        return { link: path.dataset.link, conflict: path.classList.contains("is-conflict"), dashed: getComputedStyle(path).strokeDasharray !== "none", first: [first.x, first.y], last: [last.x, last.y], from: edges(from), to: edges(to) };
      });
    });
    expect(drawn.map((arrow) => [arrow.link, arrow.conflict, arrow.dashed])).toEqual([
      ["t0>t1", false, false],
      ["t0>t2", true, true],
    ]);
    const rtl = language === "ar";
    // Out of the predecessor's end and into the successor's start, on the side the reading direction puts them,
    // within a pixel (a row's hairline border moves its bar's middle by half of one).
    const off = drawn.map((arrow) =>
      [arrow.first[0]! - (rtl ? arrow.from.left : arrow.from.right), arrow.last[0]! - (rtl ? arrow.to.right : arrow.to.left), arrow.first[1]! - arrow.from.middle, arrow.last[1]! - arrow.to.middle].map((d) => Math.abs(d) <= 1),
    );
    expect(off).toEqual(drawn.map(() => [true, true, true, true]));
    // The list in words says the conflict too, for those who cannot see the dashes.
    const conflictText = (await page.locator(".tl-arrows [data-arrow='t0>t2']").textContent())!.replace(/[\u2066-\u2069]/g, "");
    expect(conflictText).toContain(rtl ? "تبدأ قبل انتهاء «Design»" : "starts before “Design” ends");
    await page.screenshot({ path: resolve(SHOTS, `views-timeline-arrows-${language}.png`) });
    await page.close();
  });

  it("draws the arrows of the rows in view only, and none into a collapsed group", async () => {
    const tasks = Array.from({ length: 300 }, (_, i) => ({ title: `Task ${i}`, startDate: day(i % 20), dueDate: day((i % 20) + 1) }));
    const page = await openShellPage(session, { tasks, lists: [["L1", "Product"]], dependencies: [["t0", "t1"], ["t1", "t299"], ["t297", "t298"]] }, { address: "/timeline?zoom=days" });
    await page.locator("[data-tl-links] [data-link]").first().waitFor({ timeout: 5000 });
    const links = () => page.evaluate(() => [...document.querySelectorAll<SVGElement>("[data-tl-links] [data-link]")].map((path) => path.dataset.link));
    // At the top: t0 → t1 in view, t1 → t299 leaving it; t297 → t298 far below is not drawn.
    expect(await links()).toEqual(["t0>t1", "t1>t299"]);
    await page.evaluate(() => document.querySelector(".shell__content")!.scrollTo(0, 1e6));
    await expect.poll(links).toEqual(["t1>t299", "t297>t298"]);
    await page.evaluate(() => document.querySelector(".shell__content")!.scrollTo(0, 0));
    await page.locator(".tl-row--group button[aria-expanded=true]").last().click();
    await expect.poll(() => page.locator("[data-tl-links]").count()).toBe(0);
    await page.close();
  });

  it.each([
    ["en", "No project", "▸"],
    ["ar", "بلا مشروع", "◂"],
  ] as const)("in %s sets each group's toggle beside its name, not over it, pointing along the line when closed", async (language, noProject, closed) => {
    const tasks = [{ title: "Design", startDate: day(-3), dueDate: day(6) }];
    const page = await openShellPage(session, { tasks, lists: [["L1", "Product"]] }, { address: "/timeline", language });
    await page.locator("[data-tl-bar]").first().waitFor({ timeout: 5000 });
    const headings = () =>
      page.evaluate(() =>
        [...document.querySelectorAll(".tl-row--group")].map((row) => {
          const [toggle, name] = [row.querySelector("button")!.getBoundingClientRect(), row.querySelector("bdi")!.getBoundingClientRect()];
          const label = row.querySelector(".tl-label")!.getBoundingClientRect();
          // A name touching its toggle reads as cut by it: they keep a gap.
          const apart = toggle.right + 2 <= name.left || name.right + 2 <= toggle.left;
          const inside = toggle.top >= label.top && toggle.bottom <= label.bottom && toggle.left >= label.left && toggle.right <= label.right;
          return { name: row.querySelector("bdi")!.textContent, apart, inside, glyph: row.querySelector("button")!.textContent };
        }),
      );
    const first = (await headings())[0]!;
    expect(first).toEqual({ name: noProject, apart: true, inside: true, glyph: "▾" });
    await page.locator(".tl-row--group button").last().click();
    await expect.poll(async () => (await headings()).at(-1)!.glyph).toBe(closed);
    expect((await headings()).every((heading) => heading.apart && heading.inside)).toBe(true);
    await page.close();
  });

  it.each(["en", "ar"] as const)("draws its weeks in %s", async (language) => {
    const tasks = [
      { title: "Design", startDate: day(-3), dueDate: day(6) },
      { title: "Build", startDate: day(4), dueDate: day(20) },
      { title: "Launch", dueDate: day(24) },
    ];
    const page = await openShellPage(session, { tasks, lists: [["L1", "Product"]] }, { address: "/timeline", language });
    await page.locator("[data-tl-bar]").first().waitFor({ timeout: 5000 });
    await page.screenshot({ path: resolve(SHOTS, `views-timeline-${language}.png`) });
    await page.close();
  });
});

describe("Board and matrix", () => {
  it("refuses an auto-completing parent with open sub-tasks dropped on Done beside the column", async () => {
    const page = await openShellPage(session, { tasks: [{ title: "Trip", autoComplete: true }, { title: "Pack", parentId: "t0" }] }, { address: "/board?group=status" });
    await page.locator(".bd-card [data-task-id=t0]").waitFor({ timeout: 5000 });
    await dragOver(page, "t0", "[data-column=done]");
    await expect.poll(() => page.locator("[data-column=done] [data-drop-refusal]").innerText()).toBe("Status follows its sub-tasks");
    await page.mouse.up();
    await page.waitForTimeout(100);
    expect(await commandsOf(page)).toEqual([]);
    await page.close();
  });

  it.each([
    ["Upcoming's Overdue head", "upcoming", { tasks: [{ title: "Late", dueDate: day(-2) }, { title: "Now", dueDate: day(0) }] }, "/upcoming", "[data-task-id=t1] .task-row__handle", ".up-head[data-up-bucket=overdue]"],
    ["the board's Done column", "board", { tasks: [{ title: "Trip", autoComplete: true }, { title: "Pack", parentId: "t0" }] }, "/board?group=status", "[data-task-id=t0] .task-row__handle", "[data-column=done]"],
    ["the matrix's own quadrant", "matrix", { tasks: [{ title: "Reply", importance: "low", urgency: "high" }] }, "/matrix", "[data-task-id=t0] .task-row__handle", "[data-quadrant=delegate]"],
    ["a day of the month", "calendar", { tasks: [{ title: "Pay", dueDate: `${day(0).slice(0, 7)}-28` }] }, `/calendar/month/${day(0).slice(0, 7)}-10`, ".cal-chip[data-task-id=t0]", `[data-day="${day(0).slice(0, 7)}-28"]`],
  ] as const)("shows a refusal's note on screen beside %s", async (_name, shot, data, address, grab, target) => {
    const page = await openShellPage(session, data, { address });
    await page.locator(grab).waitFor({ timeout: 5000 });
    await dragFrom(page, grab, target, 4);
    const note = page.locator("[data-drop-refusal]");
    await note.waitFor({ timeout: 5000 });
    const [place, of, content] = [(await note.boundingBox())!, await box(page, target), await box(page, ".shell__content")];
    // Inside the content area, and touching its target (within it or hung just below it).
    expect(place.height).toBeGreaterThan(0);
    expect(place.y >= content.y && place.y + place.height <= content.y + content.height).toBe(true);
    expect(place.x >= of.x - 1 && place.x + place.width <= of.x + of.width + 1).toBe(true);
    expect(place.y >= of.y - 1 && place.y <= of.y + of.height + 1).toBe(true);
    await page.screenshot({ path: resolve(SHOTS, `views-${shot}-refusal-note-en.png`) });
    await page.mouse.up();
    await page.close();
  });

  it.each([
    ["en", "ArrowRight"],
    ["ar", "ArrowLeft"],
  ] as const)("in %s a card lifted with Space moves one column on with %s and drops with Space", async (language, arrow) => {
    const page = await openShellPage(session, { tasks: [{ title: "Write" }] }, { address: "/board?group=status", language });
    await page.locator(".bd-card [data-task-id=t0] [data-task-title]").focus();
    await page.keyboard.press("Space");
    await expect.poll(() => page.locator(".bd-card.is-lifted").count()).toBe(1);
    await page.keyboard.press(arrow);
    await page.keyboard.press("Space");
    await page.waitForFunction(() => window.__ui.current!.calls.some((c) => c.name === "view.move"), undefined, { timeout: 5000 });
    expect(await commandsOf(page)).toEqual([{ name: "view.move", input: expect.objectContaining({ taskId: "t0", move: { kind: "boardStatus", status: "in_progress" } }) }]);
    await expect.poll(() => page.locator("[data-column=wip] [data-task-id=t0]").count()).toBe(1);
    await page.close();
  });

  it("says which level a Delegate task dropped on Do now changes", async () => {
    const page = await openShellPage(session, { tasks: [{ title: "Reply", importance: "low", urgency: "high" }, { title: "Plan", importance: "high" }] }, { address: "/matrix" });
    await page.locator("[data-quadrant=delegate] [data-task-id=t0]").waitFor({ timeout: 5000 });
    await dragOver(page, "t0", "[data-quadrant=do]");
    await expect.poll(() => page.locator("[data-quadrant=do] .mx-preview").innerText()).toBe("Importance: High · Urgency: High");
    await page.mouse.up();
    await page.waitForFunction(() => window.__ui.current!.calls.some((c) => c.name === "view.move"), undefined, { timeout: 5000 });
    const [call] = await commandsOf(page);
    expect(call).toMatchObject({ name: "view.move", input: { move: { kind: "quadrant", quadrant: "do" }, toast: { key: "mx.moved", params: { change: "Importance changed from Low to High; urgency stays High." } } } });
    await expect.poll(() => page.locator("[data-quadrant=do] [data-task-id=t0]").count()).toBe(1);
    await page.close();
  });

  it.each([
    ["/board?group=status", "[data-column=todo] [data-task-id=t0]", "move-to-column", ["column-wip", "column-done"], "column-done", { kind: "boardStatus", status: "done" }],
    ["/matrix", "[data-quadrant=delegate] [data-task-id=t0]", "set-priority", ["quadrant-do", "quadrant-schedule", "quadrant-delegate", "quadrant-drop"], "quadrant-do", { kind: "quadrant", quadrant: "do" }],
  ])("on %s moves a task from its row menu's submenu", async (address, row, submenu, items, picked, move) => {
    const page = await openShellPage(session, { tasks: [{ title: "Reply", importance: "low", urgency: "high" }] }, { address });
    await page.locator(`${row} [data-row-actions]`).click();
    await page.locator(`[role=menu] [data-item=${submenu}]`).click();
    const cascade = page.locator(".menu--cascade");
    await cascade.waitFor({ timeout: 5000 });
    expect(await cascade.locator("[role^=menuitem]").evaluateAll((entries) => entries.map((e) => e.getAttribute("data-item")))).toEqual(items);
    await cascade.locator(`[data-item=${picked}]`).click();
    await page.waitForFunction(() => window.__ui.current!.calls.some((c) => c.name === "view.move"), undefined, { timeout: 5000 });
    expect(await commandsOf(page)).toEqual([{ name: "view.move", input: expect.objectContaining({ taskId: "t0", move }) }]);
    await page.close();
  });

  it.each(["en", "ar"] as const)("draws the board and the matrix in %s", async (language) => {
    const tasks = [
      { title: "Write report", importance: "high", urgency: "high", dueDate: day(1) },
      { title: "Plan trip", importance: "high", status: "in_progress" },
      { title: "Answer mail", urgency: "medium" },
      { title: "Sort photos", importance: "low", urgency: "low", status: "done" },
      { title: "Someday" },
    ];
    for (const view of ["board?group=priority", "matrix"]) {
      const page = await openShellPage(session, { tasks, prefs: { board: { showDone: true }, matrix: { showDone: true } } }, { address: `/${view}`, language });
      await page.locator("[data-task-id=t0]").first().waitFor({ timeout: 5000 });
      await page.screenshot({ path: resolve(SHOTS, `views-${view.split("?")[0]}-${language}.png`) });
      await page.close();
    }
  });
});

describe("a view's choice that could not be stored", () => {
  it.each([
    ["/calendar/month/2026-03-10", "button[data-period=week]", "Calendar", "calView", "week"],
    ["/board", "button[data-group=priority]", "Group by", "boardBy", "priority"],
  ])("on %s stays shown, says so with a retry, and the retry stores it", async (address, choice, title, key, value) => {
    const page = await openShellPage(session, { tasks: [{ title: "Plan", dueDate: "2026-03-10" }], prefWritesFailing: 1 }, { address });
    await page.locator(choice).click();
    const toast = page.locator(".toast", { hasText: `Couldn’t save “${title}”. Your change is kept here. Try again.` });
    await toast.waitFor({ timeout: 5000 });
    expect(await page.locator(choice).getAttribute("aria-checked")).toBe("true");
    await toast.getByRole("button", { name: "Try again" }).click();
    await toast.waitFor({ state: "detached", timeout: 5000 });
    const stored = await page.evaluate(() => ["calendar", "board"].map((view) => window.__ui.current!.storedPrefs(view)));
    expect(stored.map((record) => record?.[key]).filter(Boolean)).toEqual([value]);
    await page.close();
  });
});

describe("Dashboard", () => {
  const done = (n: number) => ({ title: `Done ${n}`, status: "done", completedAt: new Date(Date.now() - n * 86_400_000).toISOString(), effort: 1 });
  it.each([
    [90, 13],
    [7, 7],
  ])("period %s gives %s buckets of completed tasks", async (period, buckets) => {
    const page = await openShellPage(session, { tasks: [done(0), done(3), done(40)] }, { address: `/dashboard?period=${period}` });
    await page.locator("[data-completed-buckets]").waitFor({ timeout: 5000 });
    expect(await page.locator("[data-completed-buckets]").getAttribute("data-completed-buckets")).toBe(String(buckets));
    await page.close();
  });

  it("refuses a capacity outside 1 to 50 and saves one inside", async () => {
    const page = await openShellPage(session, { tasks: [{ title: "One", dueDate: day(0) }] }, { address: "/dashboard" });
    await page.click("[data-action=capacity]");
    for (const typed of ["0", "51", "2.5"]) {
      await page.fill("[data-capacity-input]", typed);
      await page.click("[data-action=save-capacity]");
      expect(await page.locator("[data-capacity-error]").innerText()).toBe("Enter a number from 1 to 50.");
    }
    await page.fill("[data-capacity-input]", "6");
    await page.click("[data-action=save-capacity]");
    await expect.poll(() => page.locator("[data-action=capacity]").innerText()).toBe("Daily capacity: 6");
    expect(await page.evaluate(() => window.__ui.current!.prefs.get("dashboard"))).toMatchObject({ dailyCapacity: 6 });
    await page.close();
  });

  it("saves its CSV with the mark and the header", async () => {
    const page = await openShellPage(session, { tasks: [done(1), { title: "Open" }] }, { address: "/dashboard?period=7" });
    await page.click("[data-action=export-csv]");
    await page.waitForFunction(() => window.__ui.current!.calls.some((c) => c.name === "saveFile"), undefined, { timeout: 5000 });
    const [call] = (await commandsOf(page)) as { input: { name: string; text: string } }[];
    expect(call!.input.name).toBe(`nimbra-dashboard-7d-${day(0)}.csv`);
    expect(call!.input.text.startsWith("\uFEFFsection_id,section,metric_id,metric,value,unit,period_start,period_end,scope\r\nnow,Now,remaining,Now · Remaining,1,tasks,")).toBe(true);
    await page.close();
  });

  it("shows its kept figures again over unchanged data and follows a change made while it was away", async () => {
    const page = await openShellPage(session, { tasks: [{ title: "Late", dueDate: day(-1) }, { title: "Open" }, done(1)] }, { address: "/dashboard" });
    const remaining = page.locator("[data-metric=remaining] .dash-stat__value");
    const reopen = async () => {
      await page.evaluate(() => (location.hash = "#/upcoming"));
      await page.locator("[data-bucket]").first().waitFor({ timeout: 5000 });
      await page.evaluate(() => (location.hash = "#/dashboard"));
      await page.locator("[data-section=trends]").waitFor({ timeout: 5000 });
    };
    await expect.poll(() => remaining.innerText()).toBe("2");
    await reopen();
    expect(await remaining.innerText()).toBe("2");
    await page.evaluate(() => (location.hash = "#/upcoming"));
    await page.locator("[data-bucket]").first().waitFor({ timeout: 5000 });
    await page.evaluate(() => window.__ui.current!.patchTask("t1", { status: "done", completedAt: new Date().toISOString() }));
    await page.evaluate(() => (location.hash = "#/dashboard"));
    await expect.poll(() => remaining.innerText()).toBe("1");
    await page.close();
  });

  it.each(["en", "ar"] as const)("draws its sections in %s", async (language) => {
    const page = await openShellPage(session, { tasks: [done(0), done(1), done(2), { title: "Late", dueDate: day(-1) }, { title: "Soon", dueDate: day(2), importance: "high" }], digits: language === "ar" ? "arab" : "latn" }, { address: "/dashboard", language });
    if (language === "ar") expect(await page.locator("[data-metric=remaining] .dash-stat__value").innerText()).toBe("٢");
    await page.locator("[data-section=trends]").waitFor({ timeout: 5000 });
    await page.screenshot({ path: resolve(SHOTS, `views-dashboard-${language}.png`), fullPage: true });
    await page.close();
  });
});

describe("Dashboard print page", () => {
  const done = (n: number) => ({ title: `Done ${n}`, status: "done", completedAt: new Date(Date.now() - n * 86_400_000).toISOString(), effort: 2 });
  const printPage = (page: Page) =>
    page.evaluate(() => {
      const doc = document.querySelector<HTMLElement>("[data-print-page]")!;
      const text = (element: Element | null) => (element?.textContent ?? "").replace(/[\u2066-\u2069]/g, "");
      return {
        title: text(doc.querySelector("h1")),
        line: text(doc.querySelector("[data-print-line]")),
        sections: [...doc.querySelectorAll("[data-print-section]")].map((section) => [section.getAttribute("data-print-section"), text(section.querySelector("h2"))]),
        now: [...doc.querySelectorAll("[data-print-table=now] tr")].map((row) => [...row.children].slice(0, 2).map(text)),
        verdict: text(doc.querySelector("[data-print-verdict]")),
        completed: doc.querySelectorAll("[data-print-table=completed] tbody tr").length,
        elements: [...doc.querySelectorAll("*")].map((element) => element.localName),
        controls: doc.querySelectorAll("button, input, select, meter, [role=radio]").length,
        // The page is the only thing on paper; the application is not.
        hostOnPaper: getComputedStyle(doc.parentElement!).display,
        outsideTheApp: !document.getElementById("root")!.contains(doc),
      };
    });

  it.each([
    [
      "en",
      "latn",
      "Print dashboard",
      /^Scope: <b>Ops<\/b> & <i>co<\/i> · Printed [A-Z][a-z]+day, [A-Z][a-z]+ \d{1,2}, \d{4} · Trends: Last 30 days$/,
      ["Now", "Next 2 weeks", "Trends"],
      ["Remaining", "1"],
      "On track",
    ],
    [
      "ar",
      "arab",
      "طباعة لوحة المؤشرات",
      /^النطاق: <b>Ops<\/b> & <i>co<\/i>، طُبعت [^0-9]+[٠-٩]{1,2} [^0-9]+ [٠-٩]{4}، الاتجاهات: آخر ٣٠ يومًا$/,
      ["الآن", "الأسبوعان القادمان", "الاتجاهات"],
      ["المتبقية", "١"],
      "على المسار",
    ],
  ] as const)("in %s holds the header line and the three sections, with a project name of markup kept as text", async (language, digits, title, line, headings, remaining, verdict) => {
    const page = await openShellPage(
      session,
      { projects: [["P1", "<b>Ops</b> & <i>co</i>"]], listProjects: [["L1", "P1"]], tasks: [done(0), done(1), { title: "Soon", dueDate: day(2) }], digits },
      { address: "/dashboard?project=P1", language },
    );
    await page.locator("[data-section=trends]").waitFor({ timeout: 5000 });
    expect(await page.locator("[data-print-page]").count()).toBe(0);
    // The print dialog is the system's: here the call is recorded, with whether the page was there by then.
    await page.evaluate(() => {
      const seen: boolean[] = [];
      (window as unknown as { printed: boolean[] }).printed = seen;
      window.print = () => void seen.push(document.querySelector("[data-print-page]") !== null);
    });
    await page.click("[data-action=print]");
    expect(await page.evaluate(() => (window as unknown as { printed: boolean[] }).printed)).toEqual([true]);
    const shown = await printPage(page);
    expect(shown.title).toBe(title);
    expect(shown.line).toMatch(line);
    expect(shown.sections).toEqual([
      ["now", headings[0]],
      ["next", headings[1]],
      ["trends", headings[2]],
    ]);
    expect(shown.now[0]).toEqual(remaining);
    expect(shown.verdict.startsWith(verdict)).toBe(true);
    expect(shown.completed).toBe(30);
    expect(shown.elements).not.toContain("b");
    expect(shown.elements).not.toContain("i");
    expect(shown.controls).toBe(0);
    expect(shown.outsideTheApp).toBe(true);
    // On screen the page stays hidden and the view unchanged; on paper only the page shows.
    expect(shown.hostOnPaper).toBe("none");
    expect(await page.locator("[data-section=priority]").isVisible()).toBe(true);
    await page.emulateMedia({ media: "print" });
    expect(await page.evaluate(() => [getComputedStyle(document.querySelector("[data-print-page]")!.parentElement!).display, getComputedStyle(document.getElementById("root")!).display])).toEqual(["block", "none"]);
    await page.screenshot({ path: resolve(SHOTS, `views-dashboard-print-${language}.png`), fullPage: true });
    await page.emulateMedia({ media: "screen" });
    // Leaving the view takes the page away.
    await page.evaluate(() => (location.hash = "#/upcoming"));
    await page.locator("[data-bucket]").first().waitFor({ timeout: 5000 });
    expect(await page.locator("[data-print-page]").count()).toBe(0);
    expect(await page.evaluate(() => document.documentElement.classList.contains("has-print-page"))).toBe(false);
    await page.close();
  });

  it("is made for a print the system starts, not only for the button", async () => {
    const page = await openShellPage(session, { tasks: [done(0)] }, { address: "/dashboard" });
    await page.locator("[data-section=trends]").waitFor({ timeout: 5000 });
    await page.evaluate(() => window.dispatchEvent(new Event("beforeprint")));
    expect(await page.locator("[data-print-page] [data-print-section]").count()).toBe(3);
    await page.close();
  });
});

describe("Activity", () => {
  const TASKS = [{ title: "Pay rent" }, { title: "Call" }];
  it.each([
    ["three status changes in a row collapse into one entry", [["t0", "statusChanged", 3], ["t0", "statusChanged", 2], ["t0", "statusChanged", 1]], ["3"]],
    ["two do not", [["t0", "statusChanged", 2], ["t0", "statusChanged", 1]], []],
  ] as const)("%s", async (_name, events, collapsed) => {
    const page = await openShellPage(session, { tasks: TASKS, events }, { address: "/activity" });
    await page.locator("[data-feed-item]").first().waitFor({ timeout: 5000 });
    expect(await page.evaluate(() => [...document.querySelectorAll<HTMLElement>("[data-collapsed]")].map((e) => e.dataset.collapsed))).toEqual(collapsed);
    await page.close();
  });

  it("reads further pages until one matches a filter that hides every loaded event", async () => {
    const events: [string, string, number][] = [...Array.from({ length: 120 }, (_, i): [string, string, number] => ["t1", "edited", i + 1]), ["t0", "done", 500]];
    const page = await openShellPage(session, { tasks: TASKS, events }, { address: "/activity?filter=status" });
    await page.locator("[data-feed-item][data-task-id=t0]").waitFor({ timeout: 8000 });
    expect(await page.locator("[data-feed-item]").count()).toBe(1);
    await page.close();
  });

  it("draws a whole page of events longer than the window holds, with its end below it", async () => {
    const events: [string, string, number][] = Array.from({ length: 50 }, (_, i) => [i % 2 ? "t0" : "t1", "edited", i + 1]);
    const page = await openShellPage(session, { tasks: TASKS, events }, { address: "/activity" });
    await page.locator("[data-feed-item]").first().waitFor({ timeout: 5000 });
    await expect.poll(() => page.locator("[data-feed-item]").count()).toBe(50);
    expect(await page.locator("[data-feed-end]").isVisible()).toBe(true);
    await page.close();
  });

  it("holds new events back while scrolled away and counts them", async () => {
    const events: [string, string, number][] = Array.from({ length: 40 }, (_, i) => [i % 2 ? "t0" : "t1", i % 3 ? "edited" : "done", i + 1]);
    const page = await openShellPage(session, { tasks: TASKS, events }, { address: "/activity" });
    await page.locator("[data-feed-item]").first().waitFor({ timeout: 5000 });
    await page.evaluate(() => document.querySelector(".shell__content")!.scrollTo({ top: 400 }));
    await page.waitForTimeout(100);
    const before = await page.locator("[data-feed-item]").count();
    await page.evaluate(() => (window.__ui.current!.addEvent("t0", "taskCreated"), window.__ui.current!.addEvent("t1", "taskCreated")));
    await expect.poll(() => page.locator("[data-action=show-new]").innerText()).toBe("2 new — show");
    expect(await page.locator("[data-feed-item]").count()).toBe(before);
    await page.click("[data-action=show-new]");
    await expect.poll(() => page.locator("[data-action=show-new]").count()).toBe(0);
    await page.close();
  });

  it("marks the chosen filter chip and only it", async () => {
    const page = await openShellPage(session, { tasks: TASKS, events: [["t0", "done", 5], ["t1", "edited", 3]] }, { address: "/activity" });
    await page.locator("[data-feed-item]").first().waitFor({ timeout: 5000 });
    const marks = () =>
      page.evaluate(() => Object.fromEntries([...document.querySelectorAll<HTMLElement>("[data-chip]")].map((c) => [c.dataset.chip, [c.getAttribute("aria-pressed"), getComputedStyle(c).backgroundColor]])));
    const look = (all: Record<string, [string | null, string]>) => {
      const chosen = Object.entries(all).filter(([, [pressed]]) => pressed === "true");
      const others = Object.entries(all).filter(([, [pressed]]) => pressed !== "true");
      return { chosen: chosen.map(([id]) => id), distinct: others.every(([, [, bg]]) => bg !== chosen[0]![1][1]) };
    };
    expect(look(await marks())).toEqual({ chosen: ["all"], distinct: true });
    await page.click("[data-chip=status]");
    await expect.poll(async () => look(await marks())).toEqual({ chosen: ["status"], distinct: true });
    await page.close();
  });

  it.each(["en", "ar"] as const)("draws its feed in %s", async (language) => {
    const events: [string, string, number][] = [["t0", "taskCreated", 3000], ["t0", "statusChanged", 50], ["t0", "statusChanged", 40], ["t0", "statusChanged", 30], ["t1", "done", 5]];
    const page = await openShellPage(session, { tasks: TASKS, events }, { address: "/activity", language });
    await page.locator("[data-feed-item]").first().waitFor({ timeout: 5000 });
    await page.screenshot({ path: resolve(SHOTS, `views-activity-${language}.png`) });
    await page.close();
  });
});

describe("Arabic text", () => {
  it("names each dashboard period in its Arabic number form", async () => {
    const page = await openShellPage(session, { tasks: [{ title: "Open" }], digits: "arab" }, { address: "/dashboard", language: "ar" });
    await page.locator("[data-period]").first().waitFor({ timeout: 5000 });
    const labels = await page.evaluate(() => Object.fromEntries([...document.querySelectorAll<HTMLElement>("[data-period]")].map((b) => [b.dataset.period, b.innerText.replace(/[\u2066-\u2069]/g, "")])));
    expect(labels).toEqual({ "7": "آخر ٧ أيام", "30": "آخر ٣٠ يومًا", "90": "آخر ٩٠ يومًا" });
    await page.close();
  });

  // The middle dot beside an Arabic-Indic digit reads as a zero.
  it.each([
    ["/upcoming", "[data-bucket]"],
    ["/timeline", "[data-tl-bar]"],
    ["/matrix", ".mx-quad"],
    ["/dashboard", "[data-section=trends]"],
  ])("%s sets no middle dot beside a digit", async (address, ready) => {
    const tasks = [
      { title: "Paid", dueDate: day(0), status: "done", completedAt: new Date().toISOString(), effort: 2 },
      { title: "Build", startDate: day(-2), dueDate: day(3), effort: 3 },
      { title: "Late", dueDate: day(-1), importance: "high" },
      { title: "Loose" },
    ];
    const page = await openShellPage(session, { tasks, lists: [["L1", "Product"]], digits: "arab", prefs: { upcoming: { showDone: true } } }, { address, language: "ar" });
    await page.locator(ready).first().waitFor({ timeout: 5000 });
    const text = await page.evaluate(() => document.querySelector(".shell__content")!.textContent!.replace(/[\u2066-\u2069]/g, ""));
    expect(text).toMatch(/[٠-٩]/);
    expect(text).not.toMatch(/[·][\s]*[٠-٩]|[٠-٩][\s]*[·]/);
    await page.close();
  });
});

describe("Summary panel", () => {
  it.each([
    ["says there is nothing to sum up before anything is done", [{ title: "Open", dueDate: day(0) }], true],
    ["sums up today and the week once tasks are done", [{ title: "Done", dueDate: day(0), status: "done", completedAt: new Date().toISOString() }, { title: "Open", dueDate: day(0) }], false],
  ])("%s", async (_name, tasks, empty) => {
    const page = await openShellPage(session, { tasks }, { address: "/upcoming" });
    await page.click(".sidebar [data-nav=summary]");
    await page.locator("[data-summary-panel]").waitFor({ timeout: 5000 });
    expect(await page.locator("[data-summary-empty]").count()).toBe(empty ? 1 : 0);
    if (!empty) expect(await page.locator("[data-sum=today]").innerText()).toBe("1 of 2 planned tasks done");
    expect(await page.locator("[data-sum=dueToday] [data-task-id]").count()).toBe(1);
    await page.screenshot({ path: resolve(SHOTS, `views-summary-${empty ? "empty" : "week"}-en.png`) });
    await page.click("[data-action=close-summary]");
    await expect.poll(() => page.locator("[data-summary-panel]").count()).toBe(0);
    await page.close();
  });
});
