// Shared lists on the list screens in Chromium, in both languages: the header's members, role badge and
// "Share…", a viewer's list and editor, row marks, a list whose share ended, and deleting an owned shared list
// (its share stopped first, a failed stop keeping the list).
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

const MEMBERS = [
  ["u2", "Badr Haddad", "editor"],
  ["u1", "Ana Lopez", "owner"],
  ["u3", "<b>x</b>", "viewer"],
];
const fixture = (role: string, extra: Record<string, unknown> = {}) => ({
  lists: [["L1", "Groceries"], ["L2", "Home"]],
  tasks: [{ title: "Buy milk", listId: "L1" }, { title: "Water plants", listId: "L2" }],
  sharing: { roots: [["list", "L1", role]], members: MEMBERS, ...extra },
});
const calls = (page: Page) => page.evaluate(() => window.__ui.current!.calls.map((c) => c.name));
const text = (page: Page, language: string, key: string, params?: Record<string, string>) => page.evaluate(([l, k, p]) => window.__ui.text(l as "en", k!, p as never), [language, key, params] as const);

describe.each(["en", "ar"] as const)("shared lists (%s)", (language) => {
  it("shows the owner's header with members owner first, the role badge and Share…, and marks the shared rows", async () => {
    const page = await openShellPage(session, fixture("owner"), { language, address: "/workspace/lists/L1" });
    await page.waitForSelector("[data-member-avatar='u3']");
    expect(await page.$$eval("[data-member-avatar]", (els) => els.map((el) => el.getAttribute("data-member-avatar")))).toEqual(["u1", "u2", "u3"]);
    expect(await page.textContent("[data-member-avatar='u1'] .avatar")).toBe("AL");
    expect(await page.$("[data-members] b")).toBeNull();
    expect(await page.getAttribute("[data-role-badge]", "data-role-badge")).toBe("owner");
    await page.click("[data-list-share] [data-action='share']");
    await page.waitForSelector("[role='dialog'], [role='alertdialog']");
    await page.screenshot({ path: `${SHOTS}/shareui-header-${language}.png` });
  });

  it("marks rows of shared lists on All lists, and only those", async () => {
    const page = await openShellPage(session, fixture("editor"), { language, address: "/workspace/lists/all" });
    await page.waitForSelector("[data-meta='share']");
    const marked = await page.$$eval(".task-row[data-task-id]", (rows) => rows.map((row) => [row.getAttribute("data-task-id"), row.querySelector("[data-meta='share']")?.getAttribute("data-share-role") ?? null]));
    expect(marked).toEqual([["t0", "editor"], ["t1", null]]);
    expect(await page.getAttribute("[data-meta='share']", "aria-label")).toBe(await text(page, language, "col.sharedWithYou", { role: await text(page, language, "role.editor") }));
  });

  it("gives a viewer no quick add and no Share…, and a view-only editor naming the owner", async () => {
    const page = await openShellPage(session, fixture("viewer"), { language, address: "/workspace/lists/L1" });
    await page.waitForSelector("[data-role-badge='viewer']");
    expect(await page.$(".quick-add__input")).toBeNull();
    expect(await page.$("[data-list-share] [data-action='share']")).toBeNull();
    await page.waitForFunction(() => document.querySelector("[data-viewer-note]")?.textContent?.includes("Ana Lopez"));
    await page.click(".task-row[data-task-id='t0'] [data-task-title]");
    await page.waitForSelector("[data-view-only]");
    await page.waitForFunction(() => document.querySelector("[data-view-only]")?.textContent?.includes("Ana Lopez"));
    expect(await page.textContent("[data-view-only] strong")).toBe(await text(page, language, "share.x.viewOnly"));
    await page.screenshot({ path: `${SHOTS}/shareui-viewer-${language}.png` });
  });

  it("shows a list whose share ended as ended, with who ended it, not as deleted", async () => {
    const page = await openShellPage(session, fixture("editor"), { language, address: "/workspace/lists/L1" });
    await page.waitForSelector("[data-role-badge='editor']");
    await page.evaluate(() => window.__ui.current!.endShare("L1", "Ana Lopez"));
    await page.waitForSelector(".view-frame[data-state='notFound']");
    expect(await page.textContent(".empty-state__title")).toBe(await text(page, language, "ws.endedTitle"));
    expect(await page.textContent(".empty-state__body")).toContain("Ana Lopez");
    await page.screenshot({ path: `${SHOTS}/shareui-ended-${language}.png` });
  });

  it.each([
    { stops: [true], deleted: true },
    { stops: [false], deleted: false },
  ])("deletes an owned shared list only after its share stopped (stop ok: $stops)", async ({ stops, deleted }) => {
    const page = await openShellPage(session, fixture("owner", { stops }), { language, address: "/workspace/lists/L1" });
    await page.waitForSelector("[data-role-badge='owner']");
    await page.click("[data-list-page-actions]");
    await page.click("[role=menu] [data-item=delete-list]");
    await page.waitForSelector("[data-consequence='shared']");
    expect(await page.textContent("[data-consequence='shared']")).toContain("Badr Haddad");
    await page.click("[data-action='confirm-delete-list']");
    if (deleted) {
      await page.waitForFunction(() => window.__ui.current!.calls.some((c) => c.name === "list.delete"));
      const names = (await calls(page)).filter((name) => name === "share.stopBeforeDelete" || name === "list.delete");
      expect(names).toEqual(["share.stopBeforeDelete", "list.delete"]);
    } else {
      await page.waitForSelector("[role='alertdialog'] .field-error");
      expect(await page.textContent("[role='alertdialog'] .field-error")).toContain("Groceries");
      expect(await calls(page)).not.toContain("list.delete");
      await page.screenshot({ path: `${SHOTS}/shareui-delete-failed-${language}.png` });
    }
  });

  it("deletes an owned shared project and its lists only after their shares stopped, naming who loses them", async () => {
    const shared = {
      lists: [["L1", "Groceries"], ["L2", "Home"]],
      projects: [["P1", "Family"]],
      listProjects: [["L1", "P1"]],
      sharing: { roots: [["project", "P1", "owner"], ["list", "L1", "owner"]], members: MEMBERS },
    };
    const page = await openShellPage(session, shared, { language, address: "/workspace/lists/L2" });
    await page.click("[data-project-actions=P1]");
    await page.click("[role=menu] [data-item=delete-project]");
    await page.waitForSelector("[role=alertdialog] [data-consequence='shared']");
    expect(await page.textContent("[data-consequence='shared']")).toContain("Badr Haddad");
    await page.check("[role=alertdialog] input[value=all]");
    await page.waitForSelector("[data-consequence='shared-list']");
    expect(await page.textContent("[data-consequence='shared-list']")).toContain("Groceries");
    await page.screenshot({ path: `${SHOTS}/shareui-delete-project-${language}.png` });
    await page.click("[data-action=confirm-delete-project]");
    await page.waitForFunction(() => window.__ui.current!.calls.some((c) => c.name === "project.delete"));
    const order = await page.evaluate(() => window.__ui.current!.calls.filter((c) => c.name === "share.stopBeforeDelete" || c.name === "project.delete").map((c) => [c.name, (c.input as { entity?: string }).entity ?? null]));
    expect(order).toEqual([["share.stopBeforeDelete", "project"], ["share.stopBeforeDelete", "list"], ["project.delete", null]]);
  });
});
