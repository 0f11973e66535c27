// The satellite windows in Chromium: each role's screen over rows that two pages share, the chrome's keep on
// top, a menu that goes to the menu surface, and a change made in one window showing in another.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startSession, type PageSession } from "./browser";
import { callsOf } from "./fake-store";
import type { SatelliteFixture } from "./ui/satellite";
import { resolve } from "node:path";

const SHOTS = resolve(import.meta.dirname, "../../../../build/screenshots/satellites");

let session: PageSession;
beforeAll(async () => {
  session = await startSession();
});
afterAll(async () => {
  await session?.close();
});

const HOST_ANSWERS = ["window_set_title", "plugin:window|set_always_on_top", "plugin:window|close", "window_fit_height", "snap_to_edge", "popup_surface_close"];

/** A satellite page of a role (its query after "?"), over rows seeded first when `fixture` is given. */
async function satellite(query: string, label: string, fixture?: SatelliteFixture, viewport = { width: 320, height: 440 }, language: "en" | "ar" = "en"): Promise<Page> {
  const page = await session.context.newPage();
  await page.setViewportSize(viewport);
  const script = (answers: string[]) => {
    const fake = (window as unknown as { __fakeBridge: { answer(c: string, o: unknown): void } }).__fakeBridge;
    for (const cmd of answers) fake.answer(cmd, { ok: cmd === "snap_to_edge" ? { edge: "right" } : null });
  };
  await page.addInitScript(script as (arg: unknown) => void, HOST_ANSWERS as unknown);
  await page.goto(new URL(`/e2e/dist-ui/index.html?${query}&label=${label}`, session.base).toString());
  await page.waitForFunction(() => document.title === "ui ready");
  if (fixture) await page.evaluate((f) => window.__ui.seedRows(f as never), JSON.parse(JSON.stringify(fixture)) as Record<string, unknown>);
  await page.evaluate((lang) => {
    document.documentElement.lang = lang;
    document.documentElement.dir = lang === "ar" ? "rtl" : "ltr";
  }, language);
  await page.evaluate(() => window.__ui.satellite({}));
  await page.waitForSelector(".app.sat");
  return page;
}

/** A local date `days` from today in the page's zone. */
const dayFrom = (days: number) => {
  const d = new Date();
  d.setDate(d.getDate() + days);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
};

describe("the Next-task sticky", () => {
  it("shows the oldest overdue task before a newer urgent one, and the next after a skip", async () => {
    const page = await satellite("win=stickyNext", "stickyNext", {
      tasks: [
        { title: "Newer and urgent", dueDate: dayFrom(-1), importance: "high", urgency: "high" },
        { title: "Older", dueDate: dayFrom(-3) },
      ],
    });
    await expect(page.textContent(".sat-card__title")).resolves.toBe("Older");
    await expect(page.textContent(".sat-next__reason")).resolves.toBe("Overdue 3 days");
    await expect(page.textContent("[data-window-title]")).resolves.toBe("Next task · Nimbra");
    await page.click("[data-action=skip]");
    await page.waitForFunction(() => document.querySelector(".sat-card__title")?.textContent === "Newer and urgent");
    await expect(page.textContent("[data-skipped]")).resolves.toBe("Skipped for today");
    await page.evaluate(() => localStorage.removeItem("nimbra.sticky.skipped"));
    await page.close();
  });
});

describe("the Next-task sticky and snoozed reminders", () => {
  it("hides a task while its reminder is snoozed, brings it back when the snooze ends, and follows the main window's snoozes", async () => {
    // Far enough ahead to outlast the page's start on a loaded machine.
    const soon = new Date(Date.now() + 12_000).toISOString();
    const note = await satellite("win=stickyNext", "stickyNext", {
      tasks: [{ title: "Pay rent", dueDate: dayFrom(-2) }, { title: "Water plants" }],
      ledger: [{ taskId: "t0", snoozedUntil: soon }],
    });
    await expect(note.textContent(".sat-card__title")).resolves.toBe("Water plants");
    // The snooze ends: the overdue task comes back without a change in the data.
    await note.waitForFunction(() => document.querySelector(".sat-card__title")?.textContent === "Pay rent", undefined, { timeout: 25_000 });

    // The main window snoozes it again (a later stand-in page writes the ledger and says so).
    const main = await satellite("win=sticky&list=L1", "main");
    await main.evaluate((until) => window.__ui.writeLedger([{ taskId: "t0", snoozedUntil: until }]), new Date(Date.now() + 60 * 60_000).toISOString());
    await note.waitForFunction(() => (localStorage.getItem("fixture.ledger") ?? "").includes("t0"));
    await main.evaluate(() => window.__ui.satelliteAnnounce(["reminder"]));
    await note.waitForFunction(() => document.querySelector(".sat-card__title")?.textContent === "Water plants");
    await main.close();
    await note.close();
  }, 60_000);
});

describe("a locked list or task in a satellite", () => {
  const locked: SatelliteFixture = { lists: [["L1", "Private"], ["L2", "Work"]], tasks: [{ title: "Gift for Sam" }, { title: "Wrap it", parentId: "t0" }], lockedLists: ["L1"], pin: "4826" };

  it.each(["en", "ar"] as const)("a list note offers Unlock…, refuses a wrong PIN and shows the tasks after the right one (%s)", async (language) => {
    const page = await satellite("win=sticky&list=L1", "sticky-L1", locked, undefined, language);
    const unlock = page.locator("[data-state=locked] [data-action=unlock]");
    await unlock.waitFor();
    expect(await page.evaluate(() => document.body.innerText)).not.toContain("Gift for Sam");
    await page.screenshot({ path: `${SHOTS}/sticky-locked-${language}.png` });
    await unlock.click();
    await page.fill("[data-pin-field=pin-first]", "1111");
    await page.click("[data-action=pin-submit]");
    await page.waitForSelector("[data-pin-error]");
    await page.fill("[data-pin-field=pin-first]", "4826");
    await page.click("[data-action=pin-submit]");
    await page.waitForSelector("[data-task-id=t0]", { timeout: 10_000 });
    expect(await page.$("[data-state=locked]")).toBeNull();
    await page.screenshot({ path: `${SHOTS}/sticky-unlocked-${language}.png` });
    await page.close();
  });

  it.each([
    ["a sticky task", "win=stickyTask&id=t0", "sticky-task-t0", "[data-task-card=t0]"],
    ["the task window", "win=task&id=t0", "task-t0", "[data-field=title]"],
  ])("%s in a locked list offers Unlock… and shows the task after", async (_name, query, label, content) => {
    const page = await satellite(query, label, locked);
    await page.click("[data-action=unlock]");
    await page.fill("[data-pin-field=pin-first]", "4826");
    await page.click("[data-action=pin-submit]");
    await page.waitForSelector(content, { timeout: 10_000 });
    expect(await page.$("[data-action=unlock]")).toBeNull();
    await page.close();
  });

  it("the compact window left in a locked project offers Unlock… and lists the project's lists after", async () => {
    const page = await session.context.newPage();
    await page.goto(new URL("/e2e/dist-ui/index.html?label=compact", session.base).toString());
    await page.evaluate(() => localStorage.setItem("nimbra.windowState.compact/main", JSON.stringify({ drillLevel: "lists", drillItemId: "P1" })));
    await page.close();
    const compact = await satellite("win=compact", "compact", { ...locked, lists: [["L1", "Private"]], lockedLists: [], projects: [["P1", "Family", ["L1"]]], lockedProjects: ["P1"] }, { width: 380, height: 560 });
    await compact.waitForSelector("[data-state=locked] [data-action=unlock]");
    expect(await compact.textContent("[data-state=locked] h2")).toBe("This project is locked");
    await compact.click("[data-action=unlock]");
    await compact.fill("[data-pin-field=pin-first]", "4826");
    await compact.click("[data-action=pin-submit]");
    await compact.waitForSelector("[data-drill=L1]", { timeout: 10_000 });
    expect(await compact.$("[data-state=locked]")).toBeNull();
    await compact.close();
  });

  it("unlocking in one window shows the content in another", async () => {
    const note = await satellite("win=sticky&list=L1", "sticky-L1", locked);
    const task = await satellite("win=stickyTask&id=t0", "sticky-task-t0");
    await note.waitForSelector("[data-state=locked]");
    await task.click("[data-action=unlock]");
    await task.fill("[data-pin-field=pin-first]", "4826");
    await task.click("[data-action=pin-submit]");
    await note.waitForSelector("[data-task-id=t0]", { timeout: 10_000 });
    await note.close();
    await task.close();
  });
});

describe("the chrome", () => {
  it("puts keep on top back with the error when the window refuses it, and keeps it when it works", async () => {
    const page = await satellite("win=sticky&list=L1", "sticky-L1", { tasks: [{ title: "Milk" }] });
    const button = page.locator("[data-action=keep-on-top]");
    await expect(button.getAttribute("aria-pressed")).resolves.toBe("false");
    await page.evaluate(() => (window as unknown as { __fakeBridge: { answer(c: string, o: unknown): void } }).__fakeBridge.answer("plugin:window|set_always_on_top", { err: { code: "window", message: "refused" } }));
    await button.click();
    await page.waitForSelector("[data-toast='errors.generic']");
    await expect(button.getAttribute("aria-pressed")).resolves.toBe("false");
    await expect(button.getAttribute("title")).resolves.toBe("Keep on top: Off");
    expect(await page.evaluate(() => localStorage.getItem("nimbra.windowState.sticky/L1"))).toBeNull();

    await page.evaluate(() => (window as unknown as { __fakeBridge: { answer(c: string, o: unknown): void } }).__fakeBridge.answer("plugin:window|set_always_on_top", { ok: null }));
    await button.click();
    await expect(button.getAttribute("aria-pressed")).resolves.toBe("true");
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem("nimbra.windowState.sticky/L1"))) ?? "{}")).toMatchObject({ keepOnTop: true });
    const sent = (await callsOf(page)).filter((c) => c.cmd === "plugin:window|set_always_on_top").map((c) => c.args.alwaysOnTop);
    // The refused attempt, then the working one.
    expect(sent).toEqual([true, true]);
    await page.close();
  });
});

describe("menus that do not fit", () => {
  it("go to the menu surface from a 200×300 timer window, and Delete task chosen there asks in the window first", async () => {
    const page = await satellite("win=timer", "timer", undefined, { width: 200, height: 300 });
    await page.evaluate(() => window.__ui.seedRows({ tasks: [{ title: "Write report" }] }));
    await page.evaluate(() => window.__ui.satellite({ timer: { phase: "running", taskId: "t0", elapsedS: 0 } }));
    await page.evaluate(() => {
      const fake = (window as unknown as { __fakeBridge: { answer(c: string, o: unknown): void; emit(e: string, p: unknown): void } }).__fakeBridge;
      fake.answer("popup_surface_open", (args: { req: { requestId: string } }) => {
        setTimeout(() => fake.emit("popup:surface-ready", { requestId: args.req.requestId }), 5);
        return { ok: true };
      });
    });
    await page.click("[data-action=task-menu]");
    await page.waitForFunction(() => (window as unknown as { __fakeBridge: { calls: { cmd: string }[] } }).__fakeBridge.calls.some((c) => c.cmd === "popup_surface_open"));
    const [open] = (await callsOf(page)).filter((c) => c.cmd === "popup_surface_open");
    const request = (open!.args as { req: { requestId: string; payload: { entries: { kind: string; label?: string }[]; label: string } } }).req;
    // The task's title reaches the surface in isolation marks.
    expect(request.payload.label).toBe("Actions for “\u2068Write report\u2069”");
    expect(await page.$(".menu")).toBeNull();
    const index = request.payload.entries.findIndex((e) => e.label === "Delete task");
    expect(index).toBeGreaterThan(0);
    await page.evaluate(
      ([requestId, i]) => (window as unknown as { __fakeBridge: { emit(e: string, p: unknown): void } }).__fakeBridge.emit("popup:surface-closed", { requestId, reason: "select", selection: { index: i, level: "parent" } }),
      [request.requestId, index] as const,
    );
    await page.waitForSelector("[data-action=confirm]");
    expect((await page.evaluate(() => window.__ui.satelliteCalls)).map((c) => c.name)).not.toContain("task.delete");
    await page.click("[data-action=confirm]");
    await page.waitForFunction(() => window.__ui.satelliteCalls.some((c) => c.name === "task.delete"));
    await page.close();
  });
});

describe("the task window", () => {
  it("draws the title, details and notes before it asks to be shown, and the cards below them once it has asked", async () => {
    const page = await satellite("win=task&id=t0", "task-t0", { tasks: [{ title: "Plan the trip", notes: "Tickets" }, { title: "Book", parentId: "t0" }] });
    await page.evaluate(() => window.__ui.satellite({ shownLater: true }));
    await page.waitForSelector("[data-field=title]");
    const drawn = () =>
      page.evaluate(() => ({
        title: (document.querySelector("[data-field=title]") as HTMLTextAreaElement | null)?.value,
        notes: (document.querySelector("[data-field=notes]") as HTMLTextAreaElement | null)?.value,
        details: document.querySelector("#editor-card-details [data-field=status]") !== null,
        cards: ["subtasks", "time", "attachments", "activity"].filter((card) => document.getElementById(`editor-card-${card}`) !== null),
      }));
    await expect(drawn()).resolves.toEqual({ title: "Plan the trip", notes: "Tickets", details: true, cards: [] });
    await page.evaluate(() => window.__ui.satelliteShow());
    await expect(drawn()).resolves.toEqual({ title: "Plan the trip", notes: "Tickets", details: true, cards: ["subtasks", "time", "attachments", "activity"] });
    await expect(page.textContent("#editor-card-subtasks")).resolves.toContain("Book");
    await page.close();
  });
});

describe("two windows", () => {
  it("a title and due date changed in the task window show in the list note", async () => {
    const sticky = await satellite("win=sticky&list=L1", "sticky-L1", { tasks: [{ title: "Draft" }, { title: "Other" }] });
    const task = await satellite("win=task&id=t0", "task-t0");
    await task.waitForSelector("[data-field=title]");
    await expect(task.textContent("[data-window-title]")).resolves.toBe("Draft · Nimbra");
    await task.fill("[data-field=title]", "Final draft");
    await task.locator("[data-field=title]").blur();
    await task.click("[data-preset='1']");
    await sticky.waitForFunction(() => document.querySelector("[data-task-id=t0] .sat-row__title")?.textContent === "Final draft");
    await sticky.waitForSelector("[data-task-id=t0] .sat-row__due");
    await expect(sticky.textContent("[data-task-id=t0] .sat-row__due")).resolves.toBe("Tomorrow");
    await task.waitForFunction(() => document.title === "Final draft · Nimbra");
    await sticky.close();
    await task.close();
  });

  it("a sticky task closes itself when its task is deleted in another window", async () => {
    const note = await satellite("win=stickyTask&id=t0", "sticky-task-t0", { tasks: [{ title: "Call" }] });
    await note.waitForSelector("[data-task-card=t0]");
    const list = await satellite("win=sticky&list=L1", "sticky-L1");
    await list.click("[data-task-id=t0] [data-action=row-menu]");
    await list.click(".menu__item:has-text('Delete task')");
    await list.click("[data-action=confirm]");
    await note.waitForFunction(() => (window as unknown as { __fakeBridge: { calls: { cmd: string }[] } }).__fakeBridge.calls.some((c) => c.cmd === "plugin:window|close"));
    await note.close();
    await list.close();
  });
});
