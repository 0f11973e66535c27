// The menu surface page of the program's bundle: it renders only a valid payload for the announced request,
// reports its size, and reports how the menu closed.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startSession, type PageSession } from "./browser";
import { callsOf } from "./fake-store";

let session: PageSession;
beforeAll(async () => {
  session = await startSession();
});
afterAll(async () => {
  await session?.close();
});

const item = (label: string, extra: Record<string, unknown> = {}) => ({ kind: "item", label, ...extra });
const payloadOf = (requestId: string, extra: Record<string, unknown> = {}) => ({
  requestId,
  locale: "ar",
  dir: "rtl",
  theme: "clean",
  mode: "dark",
  entries: [{ kind: "header", label: "القائمة" }, item("فتح", { icon: "act.openWindow" }), { kind: "separator" }, item("حذف", { danger: true }), item("معطّل", { disabled: true })],
  ...extra,
});

async function surface(): Promise<Page> {
  const page = await session.context.newPage();
  await page.addInitScript(() => {
    const fake = (window as unknown as { __fakeBridge: { answer(c: string, o: unknown): void } }).__fakeBridge;
    fake.answer("popup_surface_payload", { ok: null });
    for (const cmd of ["popup_surface_ready", "popup_surface_error", "popup_surface_close"]) fake.answer(cmd, { ok: null });
  });
  await page.goto(new URL("/dist/index.html?win=popup-surface&label=popup-surface", session.base).toString());
  await page.waitForSelector(".menu-surface", { state: "attached" });
  return page;
}

/** Makes the host hold `payload` and announces `requestId`. */
const announce = (page: Page, requestId: string, payload: unknown) =>
  page.evaluate(
    ([id, p]) => {
      const fake = (window as unknown as { __fakeBridge: { answer(c: string, o: unknown): void; emit(e: string, x: unknown): void } }).__fakeBridge;
      fake.answer("popup_surface_payload", { ok: p });
      fake.emit("popup:surface-update", { requestId: id });
    },
    [requestId, payload] as const,
  );

const sent = async (page: Page, cmd: string) => (await callsOf(page)).filter((c) => c.cmd === cmd).map((c) => c.args);

describe("menu surface", () => {
  it("renders a valid payload in its language and look, reports its size, and closes once with the choice", async () => {
    const page = await surface();
    await announce(page, "timer:a:1", payloadOf("timer:a:1"));
    await page.waitForSelector(".menu__item");
    expect(await page.evaluate(() => [document.documentElement.lang, document.documentElement.dir, document.documentElement.dataset.theme, document.documentElement.dataset.mode])).toEqual(["ar", "rtl", "clean", "dark"]);
    await page.waitForFunction(() => (window as unknown as { __fakeBridge: { calls: { cmd: string }[] } }).__fakeBridge.calls.some((c) => c.cmd === "popup_surface_ready"));
    const [ready] = await sent(page, "popup_surface_ready");
    expect(ready).toMatchObject({ requestId: "timer:a:1" });
    expect(ready!.width as number).toBeGreaterThan(100);
    expect(ready!.height as number).toBeGreaterThan(60);
    // A disabled entry cannot be chosen; a plain one can, once.
    await page.click(".menu__item[aria-disabled='true']", { force: true });
    await page.click(".menu__item.menu__item--danger");
    await page.click(".menu__item.menu__item--danger");
    expect(await sent(page, "popup_surface_close")).toEqual([{ requestId: "timer:a:1", reason: "select", selection: { index: 3, level: "parent" } }]);
    await page.close();
  });

  it("closes with escape", async () => {
    const page = await surface();
    await announce(page, "task-t:b:1", payloadOf("task-t:b:1"));
    await page.waitForSelector(".menu__item");
    await page.keyboard.press("Escape");
    expect(await sent(page, "popup_surface_close")).toEqual([{ requestId: "task-t:b:1", reason: "escape" }]);
    await page.close();
  });

  it.each([
    ["129 entries", payloadOf("r:1:1", { entries: Array.from({ length: 129 }, (_v, i) => item(`i${i}`)) })],
    ["an extra field", payloadOf("r:1:1", { colour: "red" })],
    ["another request's payload", payloadOf("r:9:9")],
  ])("reports %s as an error and shows nothing", async (_name, payload) => {
    const page = await surface();
    await announce(page, "r:1:1", payload);
    await page.waitForFunction(() => (window as unknown as { __fakeBridge: { calls: { cmd: string }[] } }).__fakeBridge.calls.some((c) => c.cmd === "popup_surface_error"));
    expect(await sent(page, "popup_surface_error")).toEqual([{ requestId: "r:1:1" }]);
    expect(await page.$(".menu")).toBeNull();
    await page.close();
  });

  it("opens a submenu in place and selects from it with its level", async () => {
    const page = await surface();
    await announce(page, "c:1:1", payloadOf("c:1:1", { entries: [item("Move to", { sub: true, submenuId: "lists" })], submenus: { lists: { entries: [item("Inbox"), item("Work")] } } }));
    await page.click(".menu__item[aria-haspopup='menu']");
    await page.click(".menu[data-level='sub'] .menu__item >> nth=1");
    expect(await sent(page, "popup_surface_close")).toEqual([{ requestId: "c:1:1", reason: "select", selection: { index: 1, level: "sub", submenuId: "lists" } }]);
    await page.close();
  });
});
