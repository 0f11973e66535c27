// Accessibility of the screens in Chromium: axe-core's WCAG 2.0/2.1 A and AA rules over the shell, the editor,
// menus, dialogs, toasts and panels, in English and Arabic, light and dark; and, since axe's contrast rule
// skips them, the contrast of field hints, check-box edges and the focus ring in every theme, read from the
// computed styles.
import { createRequire } from "node:module";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { THEMES } from "../src/theme/catalogue";
import { startSession, type PageSession } from "./browser";
import { openShellPage } from "./shellPage";

const AXE = createRequire(import.meta.url).resolve("axe-core/axe.min.js");
const TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"];

let session: PageSession;
beforeAll(async () => {
  session = await startSession();
});
afterAll(async () => {
  await session?.close();
});

/** The A and AA violations on the page, one line each: the rule and the elements it names. */
async function violations(page: Page): Promise<string[]> {
  if (!(await page.evaluate(() => "axe" in window))) await page.addScriptTag({ path: AXE });
  // Colours are judged once entrance animations have ended (the ones that loop never do).
  await page.evaluate(() => Promise.all(document.getAnimations().filter((a) => Number.isFinite(a.effect?.getComputedTiming().endTime)).map((a) => a.finished.catch(() => undefined))));
  return page.evaluate(async (tags) => {
    const axe = (window as unknown as { axe: { run(context: unknown, options: unknown): Promise<{ violations: { id: string; nodes: { target: unknown[] }[] }[] }> } }).axe;
    const result = await axe.run(document, { runOnly: { type: "tag", values: tags }, resultTypes: ["violations"] });
    return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
  }, TAGS);
}

const TASKS = [{ title: "Pay rent", dueDate: "2030-01-02" }, { title: "دفع الإيجار", status: "done" }, { title: "Call the bank" }];

/** Each screen state: how to reach it from the shell on list L1. */
const STATES: [string, (page: Page) => Promise<unknown>][] = [
  ["the workspace", async () => undefined],
  ["the editor", (page) => page.evaluate(() => window.__ui.current!.router.openTask("t0"))],
  ["a row menu", (page) => page.locator(".task-row[data-task-id=t2] [data-row-actions]").click().then(() => page.waitForSelector("[role=menu]"))],
  ["a dialog with its menu", (page) => page.evaluate(() => window.__ui.current!.dialogWithMenu()).then(() => page.click("#menu-anchor"))],
  ["toasts", (page) => page.evaluate(() => {
    const feedback = window.__ui.current!.feedback;
    feedback.toast({ key: "common.saved" });
    feedback.error({ key: "save.failed", group: "a11y", retry: () => undefined });
  })],
];

describe("axe over the screens", () => {
  for (const language of ["en", "ar"] as const)
    for (const mode of ["light", "dark"] as const)
      it(`finds nothing in ${language}, ${mode}`, { timeout: 120_000 }, async () => {
        const found: string[] = [];
        for (const [name, reach] of STATES) {
          const page = await openShellPage(session, { tasks: TASKS }, { address: "/workspace/lists/L1", language, mode });
          await reach(page);
          await page.waitForTimeout(250);
          found.push(...(await violations(page)).map((line) => `${name}: ${line}`));
          await page.close();
        }
        const page = await openShellPage(session, {}, { language, mode });
        for (const [panel, status] of [
          ["sync", { total: 40, done: 12, slow: false, failures: 0, cause: null, lastTryAt: null }],
          ["sync", { total: null, done: 0, slow: true, failures: 0, cause: null, lastTryAt: null }],
          ["offline", { total: null, done: 0, slow: false, failures: 3, cause: "network", lastTryAt: null }],
          ["failed", { total: null, done: 0, slow: false, failures: 1, cause: "server", lastTryAt: Date.UTC(2026, 2, 1, 9, 5) }],
        ] as const) {
          await page.evaluate(({ panel, status }) => window.__ui.firstSync(panel, status as never), { panel, status });
          found.push(...(await violations(page)).map((line) => `first sync ${panel}: ${line}`));
        }
        await page.evaluate(() => window.__ui.crash("boom"));
        found.push(...(await violations(page)).map((line) => `crash: ${line}`));
        await page.close();
        expect(found).toEqual([]);
      });
});

describe("contrast the engines' own rule skips", () => {
  it("field hints reach 4.5:1, check-box edges and the focus ring 3:1, in every theme, mode and accent", async () => {
    const page = await openShellPage(session, { tasks: TASKS }, { address: "/workspace/lists/L1" });
    const looks = THEMES.flatMap((theme) =>
      (theme.darkOnly ? ["dark"] : ["light", "dark"]).flatMap((mode) => (theme.accents.length > 0 ? theme.accents : [null]).map((accent) => ({ theme: theme.id, mode, accent }))),
    );
    const failures = await page.evaluate((looks) => {
      const canvas = document.createElement("canvas");
      canvas.width = canvas.height = 1;
      const ctx = canvas.getContext("2d", { willReadFrequently: true })!;
      /** Any CSS colour as sRGB bytes and alpha, by painting it. */
      const rgba = (colour: string): [number, number, number, number] => {
        ctx.clearRect(0, 0, 1, 1);
        ctx.fillStyle = "#000";
        ctx.fillStyle = colour;
        ctx.fillRect(0, 0, 1, 1);
        const [r, g, b, a] = ctx.getImageData(0, 0, 1, 1).data;
        return [r!, g!, b!, a! / 255];
      };
      const over = (top: number[], under: number[]) => [0, 1, 2].map((i) => top[i]! * top[3]! + under[i]! * (1 - top[3]!)).concat(1);
      /** What lies behind `element`: its ancestors' backgrounds laid over each other. */
      const backdrop = (element: Element) => {
        const layers: number[][] = [];
        for (let e: Element | null = element; e; e = e.parentElement) layers.push(rgba(getComputedStyle(e).backgroundColor));
        return layers.reverse().reduce((under, top) => over(top, under), [255, 255, 255, 1]);
      };
      const luminance = (c: number[]) => {
        const [r, g, b] = c.slice(0, 3).map((v) => (v / 255 <= 0.04045 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4));
        return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!;
      };
      const ratio = (a: number[], b: number[]) => {
        const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
        return (hi! + 0.05) / (lo! + 0.05);
      };
      const root = document.documentElement;
      const field = document.querySelector<HTMLInputElement>("[data-quick-add] input")!;
      const check = document.querySelector<HTMLInputElement>(".task-row[data-task-id=t0] .task-row__check")!;
      const out: string[] = [];
      for (const look of looks) {
        root.dataset.theme = look.theme;
        root.dataset.mode = look.mode;
        if (look.accent) root.dataset.accent = look.accent;
        else delete root.dataset.accent;
        const name = `${look.theme}/${look.mode}/${look.accent ?? "-"}`;
        const fieldBack = backdrop(field);
        const hint = ratio(over(rgba(getComputedStyle(field, "::placeholder").color), fieldBack), fieldBack);
        const rowBack = backdrop(check.parentElement!);
        const edge = ratio(over(rgba(getComputedStyle(check).borderTopColor), rowBack), rowBack);
        check.focus();
        const ring = ratio(over(rgba(getComputedStyle(check).outlineColor), rowBack), rowBack);
        if (hint < 4.5) out.push(`${name}: hint ${hint.toFixed(2)}`);
        if (edge < 3) out.push(`${name}: check edge ${edge.toFixed(2)}`);
        if (ring < 3) out.push(`${name}: focus ring ${ring.toFixed(2)}`);
      }
      return out;
    }, looks);
    expect(failures).toEqual([]);
    await page.close();
  });

  it("shows the skip link on focus, readable over what it covers", async () => {
    for (const mode of ["light", "dark"] as const) {
      const page = await openShellPage(session, {}, { mode });
      await page.keyboard.press("Tab");
      const link = await page.evaluate(() => {
        const a = document.activeElement as HTMLElement;
        const box = a.getBoundingClientRect();
        return { skip: a.classList.contains("skip-link"), inside: box.top >= 0 && box.left >= 0, background: getComputedStyle(a).backgroundColor };
      });
      expect(link).toMatchObject({ skip: true, inside: true });
      expect(link.background).not.toBe("rgba(0, 0, 0, 0)");
      expect(await violations(page)).toEqual([]);
      await page.close();
    }
  });
});
