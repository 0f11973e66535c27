// The share dialog and the sharing page in Chromium, in both languages: typed codes, joining answers, local
// refusals of invitations, a failed role change, others' names as typed, a revoke held for its undo time.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openUiPage, startSession, type PageSession } from "./browser";

const SHOTS = resolve(import.meta.dirname, "../../../../build/screenshots");

let session: PageSession;
beforeAll(async () => {
  session = await startSession();
  mkdirSync(SHOTS, { recursive: true });
});
afterAll(async () => {
  await session?.close();
});

type Ui = Record<string, (...args: unknown[]) => unknown> & { shareRequests: { method: string; path: string; body: unknown; keepalive: boolean }[]; shareToasts: { key: string }[] };
const call = (page: Page, name: string, ...args: unknown[]) =>
  page.evaluate(([n, a]) => (window as unknown as { __ui: Ui }).__ui[n as string]!(...(a as unknown[])), [name, args] as const);
const requests = (page: Page) => page.evaluate(() => (window as unknown as { __ui: Ui }).__ui.shareRequests.map((r) => ({ ...r })));
const toasts = (page: Page) => page.evaluate(() => (window as unknown as { __ui: Ui }).__ui.shareToasts.map((t) => t.key));
const writes = async (page: Page) => (await requests(page)).filter((r) => r.method !== "GET").map((r) => `${r.method} ${r.path}`);

const member = (userId: string, displayName: string | null, role: string, email: string) => ({ userId, displayName, email, username: userId, role, status: "active", grammaticalGender: "unspecified" });
const MEMBERS = [member("u2", "<b>x</b>", "editor", "badr@example.org"), member("u1", "Ana Lopez", "owner", "ana@example.org")];
const CODE = { code: "ABCDEFGH", kind: "code", role: "editor", email: null, maxUses: null, uses: 0, expiresAt: null };

describe.each(["en", "ar"] as const)("the sharing page (%s)", (language) => {
  it("shows a typed code canonical and sends nothing for an invalid one", async () => {
    const page = await openUiPage(session, language);
    await call(page, "sharingPage", {});
    await page.waitForSelector("[data-join-code]");
    await page.type("[data-join-code]", "iolk mnpq");
    expect(await page.inputValue("[data-join-code]")).toBe("101K-MNPQ");
    await page.fill("[data-join-code]", "abc");
    await page.click("[data-action='join']");
    await page.waitForSelector("[data-join-error='share.x.joinFailed']");
    expect(await writes(page)).toEqual([]);
    await page.screenshot({ path: `${SHOTS}/sharing-page-${language}.png` });
  });

  it.each([
    { answer: { status: 409, body: { error: "already_member" } }, error: null, toast: [] },
    { answer: { status: 200, body: { title: "Groceries" } }, error: null, toast: ["share.x.joined"] },
    { answer: { status: 429, body: { error: "throttled" } }, error: "auth.throttled", toast: [] },
    { answer: { status: 409, body: { error: "code_exhausted" } }, error: "share.x.joinFailed", toast: [] },
  ])("answers a join of $answer.status $answer.body.error", async ({ answer, error, toast }) => {
    const page = await openUiPage(session, language);
    await call(page, "sharingPage", { code: "abcd efgh", answers: { "POST /api/shares/join": answer } });
    await page.waitForSelector("[data-join-code]");
    expect(await page.inputValue("[data-join-code]")).toBe("ABCD-EFGH");
    await page.click("[data-action='join']");
    await page.waitForFunction(() => (window as unknown as { __ui: Ui }).__ui.shareRequests.some((r) => r.path === "/api/shares/join"));
    const sent = (await requests(page)).find((r) => r.path === "/api/shares/join");
    expect(sent?.body).toEqual({ code: "ABCDEFGH" });
    if (error) {
      await page.waitForSelector(`[data-join-error='${error}']`);
      if (error === "auth.throttled") expect(await page.textContent("[data-join-error]")).toContain(language === "en" ? "1 minute" : "دقيقة");
    } else {
      await page.waitForFunction(() => (document.querySelector("[data-join-code]") as HTMLInputElement).value === "");
      expect(await page.$("[data-join-error]")).toBeNull();
    }
    expect(await toasts(page)).toEqual(toast);
  });
});

describe.each(["en", "ar"] as const)("the share dialog (%s)", (language) => {
  it("lists the owner first, marks you, shows names as typed and lays out by the language", async () => {
    const page = await openUiPage(session, language);
    await call(page, "shareDialog", { role: "owner", members: MEMBERS, invites: [CODE] });
    await page.waitForSelector("[data-member='u2']");
    expect(await page.$$eval("[data-member]", (rows) => rows.map((r) => r.getAttribute("data-member")))).toEqual(["u1", "u2"]);
    expect(await page.$$eval("[data-you]", (marks) => marks.map((m) => m.closest("[data-member]")!.getAttribute("data-member")))).toEqual(["u1"]);
    expect(await page.textContent("[data-member='u2'] .share-member__name")).toBe("<b>x</b>");
    expect(await page.$("[data-member='u2'] b")).toBeNull();
    expect(await page.textContent("[data-member='u1'] .avatar")).toBe("AL");
    expect(await page.textContent("[data-code='ABCDEFGH'] .share-code__text")).toBe("ABCD-EFGH");
    expect(await page.evaluate(() => getComputedStyle(document.querySelector("[data-share-dialog]")!).direction)).toBe(language === "ar" ? "rtl" : "ltr");
    await page.screenshot({ path: `${SHOTS}/share-dialog-${language}.png` });
  });

  it.each([
    ["not-an-email", "acct.err.emailInvalid"],
    ["BADR@Example.org", "share.x.inviteDuplicate"],
  ])("refuses an invitation to %s before sending it", async (email, error) => {
    const page = await openUiPage(session, language);
    await call(page, "shareDialog", { role: "owner", members: MEMBERS });
    await page.waitForSelector("[data-invite-email]");
    await page.fill("[data-invite-email]", email);
    await page.click("[data-action='invite']");
    await page.waitForSelector(`[data-invite-error='${error}']`);
    expect(await writes(page)).toEqual([]);
  });

  it("puts a role back when the change fails", async () => {
    const page = await openUiPage(session, language);
    await call(page, "shareDialog", { role: "owner", members: MEMBERS, answers: { "PATCH /api/shares/shr_1/members/u2": { status: 500 } } });
    await page.waitForSelector("[data-role-select='u2']");
    await page.selectOption("[data-role-select='u2']", "viewer");
    await page.waitForFunction(() => (window as unknown as { __ui: Ui }).__ui.shareToasts.length > 0);
    expect(await toasts(page)).toEqual(["admin.err.generic"]);
    expect(await page.inputValue("[data-role-select='u2']")).toBe("editor");
    expect(await page.getAttribute("[data-member='u2']", "data-role")).toBe("editor");
  });

  it("holds a revoke for its undo time: undone it sends nothing, quit it is sent at once", async () => {
    const page = await openUiPage(session, language);
    await call(page, "shareDialog", { role: "owner", members: MEMBERS, invites: [CODE] });
    await page.waitForSelector("[data-code='ABCDEFGH']");
    await page.click("[data-action='revoke-code']");
    expect(await page.$("[data-code='ABCDEFGH']")).toBeNull();
    await call(page, "shareUndo");
    await page.waitForSelector("[data-code='ABCDEFGH']");
    await page.click("[data-action='revoke-code']");
    await page.waitForTimeout(200);
    await call(page, "shareQuit");
    const sent = (await requests(page)).filter((r) => r.method === "DELETE");
    expect(sent).toEqual([{ method: "DELETE", path: "/api/shares/shr_1/invites/ABCDEFGH", body: null, keepalive: true }]);
  });

  it("on This device explains that sharing needs an account and offers sign-in", async () => {
    const page = await openUiPage(session, language);
    await call(page, "shareDialog", { local: true });
    await page.click("[data-action='sign-in']");
    expect(await toasts(page)).toEqual(["signIn"]);
    expect(await requests(page)).toEqual([]);
  });
});
