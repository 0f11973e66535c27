// A list locked behind the device PIN in Chromium, over the scripted workspace of e2e/ui/shell.tsx: while the
// lock is closed no title of the list's tasks shows anywhere in the main window. Screenshots go to e2e/shots/.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startSession, type PageSession } from "./browser";
import { openShellPage } from "./shellPage";

const SHOTS = resolve(import.meta.dirname, "shots");
let session: PageSession;
beforeAll(async () => {
  session = await startSession();
  mkdirSync(SHOTS, { recursive: true });
});
afterAll(async () => {
  await session?.close();
});

const FIXTURE = {
  lists: [["L1", "Private"], ["L2", "Work"]],
  tasks: [
    { title: "Secret surprise party", dueDate: "2026-01-02" },
    { title: "Gift for Sam", listId: "L1" },
    { title: "Write the report", listId: "L2", dueDate: "2026-01-02" },
  ],
  lockedLists: ["L1"],
};

describe("a locked list", () => {
  it.each(["/workspace/lists/L1", "/workspace/lists/L2", "/workspace/all", "/upcoming", "/calendar/month/2026-01-01", "/activity", "/matrix", "/board"])(
    "at %s shows no title of its tasks",
    async (address) => {
      const page = await openShellPage(session, FIXTURE, { address });
      const errors: string[] = [];
      page.on("pageerror", (error) => errors.push(error.message));
      await page.locator("#content").waitFor({ timeout: 5000 });
      await page.waitForTimeout(300);
      const text = await page.evaluate(() => document.body.innerText + " " + document.title);
      expect(text).not.toContain("Secret surprise party");
      expect(text).not.toContain("Gift for Sam");
      if (address === "/workspace/lists/L1") {
        expect(text).toContain("This list is locked");
        await page.screenshot({ path: resolve(SHOTS, "locked-list.png") });
      }
      if (address === "/workspace/lists/L2") expect(text).toContain("Write the report");
      expect(errors).toEqual([]);
      await page.close();
    },
  );
});

/** The list L1 with one task, locked from its menu with the PIN 4826 (typed again as `again`). */
async function lockedWithPin(again: string, events: [string, string, number][] = []) {
  const page = await openShellPage(session, { lists: [["L1", "Private"], ["L2", "Work"]], tasks: [{ title: "Gift for Sam" }], pin: true, events }, { address: "/workspace/lists/L1" });
  await page.locator("[data-task-id=t0]").waitFor({ timeout: 5000 });
  await page.click(".lists-column [data-list-actions=L1]");
  await page.click("[role=menu] [data-item=lock-list]");
  await page.fill("[data-pin-field=pin-first]", "4826");
  await page.fill("[data-pin-field=pin-again]", again);
  await page.click("[data-action=pin-submit]");
  await page.getByText("This list is locked").waitFor({ timeout: 10_000 });
  return page;
}

describe("locking a list with a PIN", () => {
  it("offers unlocking from the activity feed's item about a locked task, and shows the task after", async () => {
    const page = await lockedWithPin("4826", [["t0", "edited", 5]]);
    await page.evaluate(() => window.__ui.current!.router.navigate({ view: "activity" }));
    const item = page.locator("[data-feed-item]").first();
    await item.locator("[data-action=unlock]").click();
    await page.fill("[data-pin-field=pin-first]", "4826");
    await page.click("[data-action=pin-submit]");
    await item.getByText("Gift for Sam").waitFor({ timeout: 10_000 });
    expect(await item.locator("[data-action=unlock]").count()).toBe(0);
    await page.close();
  });


  it("sets a PIN, hides the list, counts a wrong PIN and opens with the right one", async () => {
    const page = await lockedWithPin("٤٨٢٦");
    expect(await page.evaluate(() => document.body.innerText)).not.toContain("Gift for Sam");
    await page.screenshot({ path: resolve(SHOTS, "locked-after-set.png") });

    await page.getByRole("button", { name: "Unlock" }).click();
    await page.fill("[data-pin-field=pin-first]", "1111");
    await page.click("[data-action=pin-submit]");
    await page.locator("[data-pin-error]").waitFor({ timeout: 10_000 });
    expect(await page.locator("[data-pin-error]").innerText()).toBe("Wrong PIN. 4 tries left before a short wait.");
    await page.screenshot({ path: resolve(SHOTS, "wrong-pin.png") });
    await page.fill("[data-pin-field=pin-first]", "4826");
    await page.click("[data-action=pin-submit]");
    await page.locator("[data-task-id=t0]").waitFor({ timeout: 10_000 });
    expect(await page.evaluate(() => JSON.parse(localStorage.getItem("nimbra.pin.record")!))).toMatchObject({ failed_count: 0, iterations: 600_000 });
    expect(await page.evaluate(() => localStorage.getItem("nimbra.pin.record"))).not.toContain("4826");
    await page.close();
  });

  it("Forgot your PIN? clears every lock without the PIN", async () => {
    const page = await lockedWithPin("4826");
    await page.getByRole("button", { name: "Unlock" }).click();
    await page.click("[data-action=forgot-pin]");
    await page.click("[data-action=forgot-confirm]");
    await page.locator("[data-task-id=t0]").waitFor({ timeout: 10_000 });
    expect(await page.evaluate(() => localStorage.getItem("nimbra.pin.record"))).toBeNull();
    await page.close();
  });
});
