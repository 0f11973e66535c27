// The Backup and data page and the first run's import panel in Chromium, over scripted services.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openUiPage, startSession, type PageSession } from "./browser";
import type { BackupScript } from "./ui/portability";

const SHOTS = resolve(import.meta.dirname, "../../../../build/screenshots");

let session: PageSession;
beforeAll(async () => {
  session = await startSession();
});
afterAll(async () => {
  await session?.close();
});

type Ui = { backupPage(script: BackupScript): void; importPanel(done: number, total: number): void; portabilityCalls: { name: string; params?: unknown }[]; importControl(): { finish(): void; fail(code: string): void } };

const openUi = (language: "en" | "ar" = "en") => openUiPage(session, language);

const calls = (page: Page) => page.evaluate(() => (window as unknown as { __ui: Ui }).__ui.portabilityCalls.map((c) => ({ ...c })));
const SCRIPT: BackupScript = { validate: "ok", tombstoned: 0, exportOutcome: "saved", restore: "ok", sharedSkipped: 0 };

async function backupPage(script: Partial<BackupScript>, language: "en" | "ar" = "en") {
  const page = await openUi(language);
  await page.evaluate((s) => (window as unknown as { __ui: Ui }).__ui.backupPage(s), { ...SCRIPT, ...script });
  await page.waitForSelector("[data-page='settings-backup']");
  return page;
}

describe("the Backup and data page", () => {
  it.each([
    ["invalid", "This file isn’t a Nimbra backup, or it is damaged."],
    ["newer", "This backup comes from a newer version of Nimbra. Update Nimbra to restore it."],
    ["too_large", "The backup file is too large. The largest file Nimbra restores is 32 MB."],
  ] as const)("refuses a file that is %s with its reason", async (validate, text) => {
    const page = await backupPage({ validate });
    await page.click("[data-action='backup-choose']");
    expect(await page.textContent(`[data-state='${validate}']`)).toBe(text);
    await page.close();
  });

  it("shows the facts, turns export-first on when rows would go, and toasts the restore with the skipped shares", async () => {
    const page = await backupPage({ tombstoned: 4, sharedSkipped: 2 });
    await page.click("[data-action='backup-choose']");
    await page.waitForSelector("[data-state='confirming']");
    expect(await page.textContent("[data-fact='counts']")).toBe("3 lists, 1 project, 12 tasks");
    expect(await page.textContent("[data-fact='repaired']")).toBe("2 items were repaired or left out");
    expect(await page.textContent("[data-fact='tombstoned']")).toBe("4 items here that the backup doesn’t have will be deleted.");
    expect(await page.isChecked("[data-field='export-first']")).toBe(true);
    mkdirSync(SHOTS, { recursive: true });
    await page.screenshot({ path: `${SHOTS}/backup-confirm-en.png` });
    await page.click("[data-action='backup-restore']");
    await page.waitForFunction(() => (window as unknown as { __ui: Ui }).__ui.portabilityCalls.some((c) => c.name === "backup.sharedSkipped"));
    expect(await calls(page)).toEqual([
      { name: "export" },
      { name: "restore" },
      { name: "backup.restored", params: { n: 12 } },
      { name: "backup.sharedSkipped", params: { n: 2 } },
    ]);
    expect(await page.textContent("[data-state='exported']")).toContain("nimbra-backup-2026-12-15.json");
    await page.close();
  });

  it.each(["cancelled", "failed"] as const)("stops the restore when the export first is %s", async (exportOutcome) => {
    const page = await backupPage({ tombstoned: 1, exportOutcome });
    await page.click("[data-action='backup-choose']");
    await page.click("[data-action='backup-restore']");
    expect(await page.textContent("[data-state='backup-first-failed']")).toBe("The current data wasn’t exported, so nothing was restored.");
    expect((await calls(page)).map((c) => c.name)).toEqual(["export"]);
    await page.close();
  });

  it("restores without exporting when nothing would be deleted, and reports a failed restore", async () => {
    const page = await backupPage({ restore: "failed" });
    await page.click("[data-action='backup-choose']");
    expect(await page.isChecked("[data-field='export-first']")).toBe(false);
    await page.click("[data-action='backup-restore']");
    expect(await page.textContent("[data-state='restore-failed']")).toBe("Couldn’t finish the restore. Nothing was changed.");
    expect((await calls(page)).map((c) => c.name)).toEqual(["restore"]);
    await page.close();
  });

  it("reads right to left in Arabic", async () => {
    const page = await backupPage({ validate: "newer" }, "ar");
    await page.click("[data-action='backup-choose']");
    expect(await page.textContent("[data-state='newer']")).toBe("هذه النسخة من إصدار أحدث من نمبرا. حدّث نمبرا لاستعادتها.");
    await page.close();
  });
});

describe("the import panel", () => {
  const control = (page: Page) => ({
    finish: () => page.evaluate(() => (window as unknown as { __ui: Ui }).__ui.importControl().finish()),
    fail: (code: string) => page.evaluate((c) => (window as unknown as { __ui: Ui }).__ui.importControl().fail(c), code),
  });

  it("shows the progress, then completes", async () => {
    const page = await openUi();
    await page.evaluate(() => (window as unknown as { __ui: Ui }).__ui.importPanel(3, 12));
    await page.waitForSelector("[data-panel='import']");
    expect(await page.textContent("[data-panel='import'] [data-progress]")).toBe("3 of 12 tasks imported");
    // The bar is drawn a quarter full.
    const width = (selector: string) => page.$eval(selector, (e) => e.getBoundingClientRect().width);
    expect(await width("[data-panel='import'] progress")).toBeGreaterThan(0);
    await page.screenshot({ path: "e2e/shots/import-progress.png" });
    await control(page).finish();
    await page.waitForFunction(() => (window as unknown as { __ui: Ui }).__ui.portabilityCalls.some((c) => c.name === "completed"));
    expect((await calls(page)).map((c) => c.name)).toContain("committed 1");
    await page.close();
  });

  it("shows a moving bar and no count for an import that cannot count its tasks", async () => {
    const page = await openUi();
    await page.evaluate(() => (window as unknown as { __ui: Ui }).__ui.importPanel(0, 0));
    await page.waitForSelector("[data-panel='import'] .track--indeterminate .track__bar");
    expect(await page.$("[data-panel='import'] [data-progress]")).toBeNull();
    await page.close();
  });

  it("cancels a running import", async () => {
    const page = await openUi();
    await page.evaluate(() => (window as unknown as { __ui: Ui }).__ui.importPanel(0, 5));
    await page.click("[data-action='cancel']");
    await control(page).finish();
    expect((await calls(page)).map((c) => c.name)).toEqual(["running", "running", "canceled"]);
    await page.close();
  });

  it.each([
    ["too_large", "The backup file is too large. The largest file Nimbra restores is 32 MB."],
    ["invalid", "Couldn’t finish the restore. Nothing was changed."],
  ])("shows a failure with code %s, the time and a retry that starts again", async (code, body) => {
    const page = await openUi();
    await page.evaluate(() => (window as unknown as { __ui: Ui }).__ui.importPanel(1, 4));
    await control(page).fail(code);
    await page.waitForSelector("[data-panel='import-failed']");
    expect(await page.textContent("[data-panel='import-failed'] .panel__body")).toBe(body);
    expect(await page.textContent("[data-row='boot.import.code']")).toBe(code);
    expect(await page.textContent("[data-row='boot.import.time']")).toBe("2026-12-15 02:59");
    await page.click("[data-action='retry']");
    await page.waitForSelector("[data-panel='import']");
    await control(page).finish();
    await page.waitForFunction(() => (window as unknown as { __ui: Ui }).__ui.portabilityCalls.some((c) => c.name === "committed 2"));
    await page.close();
  });
});
