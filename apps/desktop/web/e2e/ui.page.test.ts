// The frame and panels in Chromium (e2e/ui page with the program's style sheet): the look's tokens, icons, the
// crash loop, the first-sync retry countdown and where a menu opens.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startSession, type PageSession } from "./browser";

let session: PageSession;
beforeAll(async () => {
  session = await startSession();
});
afterAll(async () => {
  await session?.close();
});

async function openUi(label = "main", size = { width: 1200, height: 800 }): Promise<Page> {
  const page = await session.context.newPage();
  await page.setViewportSize(size);
  await page.goto(new URL(`/e2e/dist-ui/index.html?label=${label}`, session.base).toString());
  await page.waitForFunction(() => document.title === "ui ready");
  return page;
}

/** The colour a token resolves to on the root, as the browser computes it (rgb text). */
const tokenColours = (page: Page, attributes: Record<string, string>, tokens: string[]) =>
  page.evaluate(
    ({ attributes, tokens }) => {
      const root = document.documentElement;
      for (const [name, value] of Object.entries(attributes)) root.setAttribute(name, value);
      const probe = document.createElement("span");
      document.body.append(probe);
      const out: Record<string, string> = {};
      for (const token of tokens) {
        probe.style.color = `var(--${token})`;
        out[token] = getComputedStyle(probe).color;
      }
      probe.remove();
      return out;
    },
    { attributes, tokens },
  );

const rgb = (hex: string) => {
  const n = hex.slice(1);
  const [r, g, b] = [0, 2, 4].map((i) => parseInt(n.slice(i, i + 2), 16));
  const alpha = n.length === 8 ? parseInt(n.slice(6, 8), 16) / 255 : 1;
  return alpha === 1 ? `rgb(${r}, ${g}, ${b})` : `rgba(${r}, ${g}, ${b}, ${Number(alpha.toFixed(3))})`;
};

describe("themes", () => {
  const KEYS = ["bg", "surface-1", "text-primary", "text-secondary", "border-default", "accent", "on-accent", "danger-solid", "warning-solid", "success-solid", "info-solid"];
  const TABLE: [string, string, string][] = [
    ["simple", "light", "#f5f7fb #ffffff #17181c #616369 #d7d9df #4f4cda #ffffff #c92e3b #d6b529 #05893e #137e9a"],
    ["simple", "dark", "#0f1015 #15171c #f0f3fd #adb1bc #30333a #8893fa #101014 #fb7575 #c0a321 #53be70 #15b6df"],
    ["clean", "dark", "#131719 #131719 #eff6fc #aab2b9 #2b3135 #55abf7 #101014 #fb7575 #c0a321 #53be70 #11bac8"],
    ["brutal", "light", "#f7f3eb #fffdfa #110d06 #645e53 #111111 #154de9 #ffffff #c92e3b #d6b529 #05893e #11808b"],
    ["iron", "dark", "#0e1519 #181f24 #dfeef7 #a4b4be #333f46 #f49923 #101014 #fb7575 #b9a625 #53be70 #60aaf3"],
    ["desert", "light", "#f8eadb #fff5eb #2c211b #705f57 #dfccb7 #af4d22 #ffffff #c72c53 #d6b529 #278733 #107ba9"],
    // Night is keyed on the theme alone: "light" still paints the dark palette.
    ["night", "light", "#040b1a #091121 #d7deec #a2abbb #1e2b44 #6bcac9 #101014 #fa747d #c4a120 #43c07a #6aa7f4"],
    ["contrast", "dark", "#000000 #000000 #ffffff #ffffff #cecece #fedc57 #101014 #fb7575 #c0a321 #53be70 #15b6df"],
  ].map(([t, m, v]) => [t!, m!, v!]);

  it.each(TABLE)("%s in %s mode has its key colours", async (theme, mode, values) => {
    const page = await openUi();
    const got = await tokenColours(page, { "data-theme": theme, "data-mode": mode, "data-accent": "" }, KEYS);
    expect(got).toEqual(Object.fromEntries(KEYS.map((k, i) => [k, rgb(values.split(" ")[i]!)])));
    await page.close();
  });

  it("resolves every colour token in every theme and mode, and an accent overrides only its theme", async () => {
    const page = await openUi();
    const missing = await page.evaluate(() => {
      // Every custom property the sheet defines for the light "simple" palette must resolve everywhere.
      const names = window.__ui.customProperties('[data-theme="simple"][data-mode="light"]');
      const out: string[] = [];
      for (const theme of ["simple", "clean", "brutal", "glass", "clay", "iron", "desert", "forest", "night", "action", "contrast"])
        for (const mode of ["light", "dark"]) {
          document.documentElement.setAttribute("data-theme", theme);
          document.documentElement.setAttribute("data-mode", mode);
          const style = getComputedStyle(document.documentElement);
          for (const name of names) if (style.getPropertyValue(name).trim() === "") out.push(`${theme}/${mode}${name}`);
        }
      return { count: names.length, out };
    });
    expect(missing.count).toBeGreaterThan(50);
    expect(missing.out).toEqual([]);
    const accent = await tokenColours(page, { "data-theme": "clean", "data-mode": "light", "data-accent": "blue" }, ["accent"]);
    expect(accent.accent).toBe(rgb("#1175bf"));
    const teal = await tokenColours(page, { "data-theme": "simple", "data-mode": "dark", "data-accent": "teal" }, ["accent", "accent-subtle-bg", "chart-1"]);
    expect(teal).toEqual({ accent: rgb("#02b6af"), "accent-subtle-bg": rgb("#023331"), "chart-1": rgb("#19bcb5") });
    await page.close();
  });

  it("compact density changes exactly the four sizes", async () => {
    const page = await openUi();
    const changed = await page.evaluate(() => {
      // Every size the sheet states as a value (aliases that only point at another token are left out).
      const names = window.__ui.customProperties(null, true);
      const read = () => {
        const style = getComputedStyle(document.documentElement);
        return Object.fromEntries(names.map((n) => [n, style.getPropertyValue(n).trim()]));
      };
      document.documentElement.setAttribute("data-density", "comfortable");
      const before = read();
      document.documentElement.setAttribute("data-density", "compact");
      const after = read();
      return Object.fromEntries(Object.keys(before).filter((n) => before[n] !== after[n]).map((n) => [n, after[n]]));
    });
    expect(changed).toEqual({ "--size-row-task": "40px", "--size-row-nav": "28px", "--size-row-list": "32px", "--size-control-md": "28px" });
    await page.close();
  });

  it("gives Arabic text taller lines at the same size", async () => {
    const page = await openUi();
    const lines = await page.evaluate(() => {
      const el = document.createElement("p");
      el.setAttribute("lang", "ar");
      document.body.append(el);
      const ar = getComputedStyle(el);
      const en = getComputedStyle(document.documentElement);
      return [ar.getPropertyValue("--lh-body").trim(), en.getPropertyValue("--lh-body").trim(), ar.getPropertyValue("--fs-body").trim()];
    });
    expect(lines).toEqual(["22px", "20px", "14px"]);
    await page.close();
  });
});

describe("icons", () => {
  it("flips nav.back in right to left and leaves nav.settings; an unknown name leaves a marked gap", async () => {
    const page = await openUi();
    await page.evaluate(() => window.__ui.icons(["nav.back", "nav.settings", "no.such"]));
    const read = () =>
      page.evaluate(() =>
        [...document.querySelectorAll(".icon")].map((el) => [el.getAttribute("data-icon") ?? `missing:${el.getAttribute("data-missing")}`, getComputedStyle(el).transform]),
      );
    expect(await read()).toEqual([
      ["nav.back", "none"],
      ["nav.settings", "none"],
      ["missing:no.such", "none"],
    ]);
    await page.evaluate(() => document.documentElement.setAttribute("dir", "rtl"));
    expect(await read()).toEqual([
      ["nav.back", "matrix(-1, 0, 0, 1, 0, 0)"],
      ["nav.settings", "none"],
      ["missing:no.such", "none"],
    ]);
    expect(await page.evaluate(() => window.__ui.sameMarkup("nav.back"))).toBe(true);
    await page.close();
  });

  it("draws every name of the table with a visible outline, and follows the theme's stroke width", async () => {
    const page = await openUi();
    const result = await page.evaluate(() => {
      window.__ui.icons(window.__ui.iconNames);
      const icons = [...document.querySelectorAll<SVGSVGElement>("svg.icon")];
      const empty = icons.filter((svg) => svg.getBBox().width === 0 && svg.getBBox().height === 0).map((svg) => svg.getAttribute("data-icon"));
      const before = getComputedStyle(icons[0]!).strokeWidth;
      document.documentElement.setAttribute("data-theme", "brutal");
      const after = getComputedStyle(icons[0]!).strokeWidth;
      return { count: icons.length, empty, before, after };
    });
    expect(result).toEqual({ count: 162, empty: [], before: "1.75px", after: "2.25px" });
    await page.close();
  });
});

describe("crash loop", () => {
  it("puts safe mode first after a crash, Reload and a second crash 30 s later; not 2 minutes later", async () => {
    const page = await openUi();
    await page.clock.install({ time: new Date("2026-03-01T10:00:00Z") });
    await page.clock.pauseAt(new Date("2026-03-01T10:00:01Z"));
    await page.evaluate(() => localStorage.removeItem("nimbra.crash_state.main"));
    const crashAndRead = async () => {
      await page.evaluate(() => window.__ui.crash('cannot show "Pay rent"'));
      return page.evaluate(() => ({
        loop: document.querySelector("[data-panel='main-crash']")!.getAttribute("data-loop"),
        primary: document.querySelector(".btn--primary")!.getAttribute("data-action"),
        loopLine: document.querySelector("[data-line='loop']") !== null,
      }));
    };
    expect(await crashAndRead()).toEqual({ loop: "no", primary: "reload", loopLine: false });
    await page.click("[data-action='reload']");
    expect(await page.evaluate(() => window.__ui.relaunches)).toEqual([{}]);
    await page.clock.runFor(30_000);
    expect(await crashAndRead()).toEqual({ loop: "yes", primary: "safe-mode", loopLine: true });
    await page.click("[data-action='safe-mode']");
    expect(await page.evaluate(() => window.__ui.relaunches.at(-1))).toEqual({ safeMode: true });
    // A reload, then a crash two minutes later, is no loop.
    await page.click("[data-action='reload']");
    await page.clock.runFor(120_000);
    expect((await crashAndRead()).loop).toBe("no");
    // The report shown never holds the quoted title.
    expect(await page.textContent("[data-row='crash.message']")).toBe("TypeError: ‹redacted›");
    await page.close();
  });
});

describe("first-sync panels", () => {
  it("starts the offline countdown at 32 s after 3 failures and shows 60 after the next failure", async () => {
    const page = await openUi();
    await page.clock.install({ time: new Date("2026-03-01T10:00:00Z") });
    await page.clock.pauseAt(new Date("2026-03-01T10:00:01Z"));
    await page.evaluate(() => window.__ui.firstSync("offline", { total: null, done: 0, slow: false, failures: 3, cause: "network", lastTryAt: null }, [false]));
    const seconds = () => page.getAttribute("[data-seconds]", "data-seconds");
    expect(await seconds()).toBe("32");
    expect(await page.textContent("[data-seconds]")).toContain("Next try in 32 seconds");
    await page.clock.runFor(31_000);
    expect(await seconds()).toBe("1");
    await page.clock.runFor(1_000);
    expect(await seconds()).toBe("60");
    await page.close();
  });

  it.each([
    ["auth", "sync_failed"],
    ["http", "sync_http_error"],
    [null, "sync_timeout"],
  ])("shows the failure code of cause %s", async (cause, code) => {
    const page = await openUi();
    await page.evaluate((c) => window.__ui.firstSync("failed", { total: null, done: 0, slow: false, failures: 1, cause: c, lastTryAt: Date.UTC(2026, 2, 1, 9, 5) }), cause);
    expect(await page.textContent("[data-row='ext.err.code']")).toBe(code);
    expect(await page.textContent("[data-row='ext.err.time']")).toBe("2026-03-01 09:05");
    await page.close();
  });
});

describe("menus", () => {
  it("opens a 200 x 300 menu of the 132-pixel-high timer window on the surface", async () => {
    const page = await openUi("timer", { width: 300, height: 132 });
    await page.evaluate(() => {
      const fake = (window as unknown as { __fakeBridge: { answer(c: string, o: unknown): void } }).__fakeBridge;
      fake.answer("popup_surface_open", { ok: false });
    });
    await page.evaluate(() => window.__ui.offerMenu(10, 200));
    const sent = await page.evaluate(() =>
      (window as unknown as { __fakeBridge: { calls: { cmd: string; args: { req?: { width: number; height: number; owner: string } } }[] } }).__fakeBridge.calls.find((c) => c.cmd === "popup_surface_open"),
    );
    expect(sent?.args.req).toMatchObject({ width: 200, height: 300, owner: "timer" });
    await page.close();
  });

  it("keeps a 200 x 150 menu of a 360 x 480 task window in the page", async () => {
    const page = await openUi("task-t1", { width: 360, height: 480 });
    expect(await page.evaluate(() => window.__ui.offerMenu(5, 200))).toBe("page");
    const calls = await page.evaluate(() => (window as unknown as { __fakeBridge: { calls: { cmd: string }[] } }).__fakeBridge.calls.map((c) => c.cmd));
    expect(calls).not.toContain("popup_surface_open");
    await page.close();
  });
});
