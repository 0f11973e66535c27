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
