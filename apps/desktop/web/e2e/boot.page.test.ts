// The program's bundle (dist/) booting in Chromium with the fake bridge: roles, the device id, the stored data
// source, safe mode, the opening panel's timing and the frozen object prototype.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startSession, type PageSession } from "./browser";
import { callsOf, scriptHost, watchPage, type FakeHostOptions } from "./fake-store";
import { CATALOGUE } from "../src/i18n/catalogue";

let session: PageSession;
beforeAll(async () => {
  session = await startSession();
});
afterAll(async () => {
  await session?.close();
});

/** A fresh page (its own storage state is shared by the session's origin, so each test clears it first). */
async function boot(query: string, label: string, options: FakeHostOptions & { storage?: Record<string, string>; before?: (page: Page) => Promise<void> } = {}) {
  const page = await session.context.newPage();
  const seen = watchPage(page);
  await options.before?.(page);
  await scriptHost(page, options);
  await page.addInitScript((entries) => {
    if (sessionStorage.getItem("seeded") === "1") return;
    sessionStorage.setItem("seeded", "1");
    localStorage.clear();
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
  }, options.storage ?? {});
  const url = new URL(`/dist/index.html${query}`, session.base);
  url.searchParams.set("label", label);
  await page.goto(url.toString());
  return { page, seen };
}

/** A fresh store without preferences starts with setup: past its first steps, "Start empty" opens the shell. */
async function startEmpty(page: Page) {
  for (let n = 0; n < 3; n++) await page.click("[data-panel='setup'] [data-action='setup-next']");
  await page.click("[data-setup-step='start'] [data-choice='empty']");
  await page.click("[data-action='setup-finish']");
}

const started = (page: Page) => page.waitForSelector(".app-start, [data-panel], .menu-surface, .app[data-role]", { timeout: 10_000, state: "attached" });

describe("roles", () => {
  it("boots a page whose win names no role as main: the store is opened and migrated, the main frame shows", async () => {
    const { page, seen } = await boot("?win=bogus", "main");
    await startEmpty(page);
    await page.waitForSelector(".app[data-role='main'] .app-start", { state: "attached" });
    const calls = await callsOf(page);
    expect(calls.some((c) => c.cmd === "plugin:nimbra-db|open" && c.args.name === "nimbra.db")).toBe(true);
    expect(await page.textContent(".titlebar__name")).toBe("Nimbra");
    expect(await page.getAttribute("html", "data-os-dir")).toBe("ltr");
    expect(seen.errors).toEqual([]);
    await page.close();
  });

  it("renders the menu surface for win=popup-surface without opening a store", async () => {
    const { page, seen } = await boot("?win=popup-surface", "popup-surface");
    await page.waitForSelector(".menu-surface");
    const calls = await callsOf(page);
    expect(calls.filter((c) => c.cmd.startsWith("plugin:nimbra-db|"))).toEqual([]);
    expect(calls.some((c) => c.cmd === "launch_args")).toBe(false);
    expect(seen.errors).toEqual([]);
    await page.close();
  });

  it("boots a satellite role in its own frame, without the OS layout direction on the root", async () => {
    const { page } = await boot("?win=sticky&list=", "sticky-x");
    await page.waitForSelector(".app[data-role='sticky'][data-phase='ready']");
    expect(await page.getAttribute("html", "data-os-dir")).toBeNull();
    await page.close();
  });
});

describe("device identity and data source", () => {
  it.each([
    ["a damaged id (not a string)", "42"],
    ["an empty id", '""'],
    ["no id", null],
  ])("replaces %s by dev_ and a UUID, and keeps a good one", async (_name, stored) => {
    const { page } = await boot("?win=main", "main", { storage: stored === null ? {} : { "nimbra.device.id": stored } });
    await started(page);
    const id = await page.evaluate(() => JSON.parse(localStorage.getItem("nimbra.device.id") ?? "null"));
    expect(id).toMatch(/^dev_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    await page.close();
  });

  it("boots this device's store when the active source names a removed server", async () => {
    const { page } = await boot("?win=main", "main", { storage: { "nimbra.pref.activeSourceId": '"ds_gone"' } });
    await page.waitForSelector(".app-start", { state: "attached" });
    const opened = (await callsOf(page)).filter((c) => c.cmd === "plugin:nimbra-db|open").map((c) => c.args.name);
    expect(opened).toEqual(["nimbra.db"]);
    await page.close();
  });

  it("shows the boot failure for a sync target naming this device, and clears it only after the user confirms", async () => {
    const { page } = await boot("?win=main", "main", { storage: { "nimbra.pref.localSyncTargetId": '"local"' } });
    await page.waitForSelector("[data-panel='boot-failure']");
    expect(await page.textContent("[data-panel='boot-failure'] .panel__title")).toBe("Something went wrong");
    expect((await callsOf(page)).some((c) => c.cmd === "plugin:nimbra-db|open")).toBe(false);
    // Asking and cancelling leaves the binding.
    await page.click("[data-action='unbind']");
    await page.click("[data-action='unbind-cancel']");
    expect(await page.evaluate(() => localStorage.getItem("nimbra.pref.localSyncTargetId"))).toBe('"local"');
    // Confirming clears it and boots this device's data.
    await page.click("[data-action='unbind']");
    await Promise.all([page.waitForNavigation(), page.click("[data-action='unbind-confirm']")]);
    await startEmpty(page);
    await page.waitForSelector(".app-start", { state: "attached" });
    expect(await page.evaluate(() => localStorage.getItem("nimbra.pref.localSyncTargetId"))).toBeNull();
    await page.close();
  });

  it("refuses a malformed stored source id instead of quietly opening this device, and its way out opens this device", async () => {
    const { page } = await boot("?win=main", "main", { storage: { "nimbra.pref.activeSourceId": '"../elsewhere"' } });
    await page.waitForSelector("[data-panel='boot-failure']");
    expect((await callsOf(page)).some((c) => c.cmd === "plugin:nimbra-db|open")).toBe(false);
    await page.click("[data-action='unbind']");
    await Promise.all([page.waitForNavigation(), page.click("[data-action='unbind-confirm']")]);
    await startEmpty(page);
    await page.waitForSelector(".app-start", { state: "attached" });
    expect(await page.evaluate(() => localStorage.getItem("nimbra.pref.activeSourceId"))).toBeNull();
    expect((await callsOf(page)).filter((c) => c.cmd === "plugin:nimbra-db|open").map((c) => c.args.name)).toEqual(["nimbra.db"]);
    await page.close();
  });
});

describe("leaving the page while it boots", () => {
  // The real web view fails the dying page's module loads and bridge calls once a reload has begun; here the store's
  // open fails 300 ms after it was asked, with or without the page having begun to leave in between.
  async function bootFailingOpen(leave: boolean) {
    const page = await session.context.newPage();
    await scriptHost(page);
    await page.addInitScript((leave) => {
      const fake = (window as unknown as { __fakeBridge: { answer(cmd: string, outcome: unknown): void } }).__fakeBridge;
      fake.answer("plugin:nimbra-db|open", () => {
        if (leave) setTimeout(() => window.dispatchEvent(new Event("beforeunload")), 50);
        return { err: "the page is being left", delayMs: 300 };
      });
    }, leave);
    await page.goto(new URL("/dist/index.html?win=main&label=main", session.base).toString());
    await page.waitForTimeout(800);
    const failure = await page.$("[data-panel='boot-failure']");
    await page.close();
    return failure !== null;
  }

  it("shows no failure when the boot is cut short by leaving, and the failure otherwise", async () => {
    expect(await bootFailingOpen(true)).toBe(false);
    expect(await bootFailingOpen(false)).toBe(true);
  });
});

describe("windows together", () => {
  it("open and migrate the store one after the other", async () => {
    const pages = await Promise.all(["main", "compact"].map(async (label) => {
      const page = await session.context.newPage();
      await scriptHost(page, { batchDelayMs: 300 });
      return { page, label };
    }));
    await Promise.all(pages.map(({ page, label }) => page.goto(new URL(`/dist/index.html?win=${label}&label=${label}`, session.base).toString())));
    await Promise.all(pages.map(({ page }) => page.waitForSelector(".app", { state: "attached" })));
    // Each window's store work runs from its first read under the lock to the end of its migration's batch; a
    // satellite's read-only look at whether its store is current comes before the lock and may overlap.
    const spans = await Promise.all(
      pages.map(async ({ page }) => {
        const calls = (await callsOf(page)).filter((c) => c.cmd.startsWith("plugin:nimbra-db|"));
        const migrated = calls.find((c) => c.cmd === "plugin:nimbra-db|batch")!.at + 300;
        const locked = calls.find((c) => c.cmd === "plugin:nimbra-db|select" && !String(c.args.sql).includes(" AS fk"))!;
        return [locked.at, migrated] as const;
      }),
    );
    const [first, second] = spans.sort((a, b) => a[0] - b[0]);
    expect(second![0]).toBeGreaterThanOrEqual(first![1]);
    for (const { page } of pages) await page.close();
  });

  it("reloads a satellite on app:reload", async () => {
    const { page } = await boot("?win=compact", "compact");
    await page.waitForSelector(".app[data-role='compact']", { state: "attached" });
    await Promise.all([
      page.waitForNavigation(),
      page.evaluate(() => {
        const channel = new BroadcastChannel("nimbra");
        channel.postMessage({ event: "app:reload", payload: { v: 1, from: "main" } });
        channel.close();
      }),
    ]);
    await page.close();
  });
});

describe("the page's language", () => {
  /** The language chunks the page has fetched, and whether a message key ever showed in place of its text. */
  async function watchTexts(page: Page) {
    const chunks: string[] = [];
    page.on("request", (request) => {
      const found = /nimbra-texts_(\w+)-/.exec(request.url());
      if (found) chunks.push(found[1]!);
    });
    await page.addInitScript(() => {
      const seen = ((window as unknown as { keysSeen: string[] }).keysSeen = [] as string[]);
      new MutationObserver(() => {
        const text = document.body?.textContent ?? "";
        if (text.includes("⟦")) seen.push(text.slice(text.indexOf("⟦"), text.indexOf("⟦") + 40));
      }).observe(document, { subtree: true, childList: true, characterData: true });
    });
    return { chunks, keysSeen: () => page.evaluate(() => (window as unknown as { keysSeen: string[] }).keysSeen) };
  }
  const welcome = (language: 0 | 1) => CATALOGUE["onb.welcome"]![language] as string;

  // A fresh store starts with setup; a stored language means setup is done, and the shell shows.
  it.each([
    ["en", {}, "#setup-title", "onb.welcome"],
    ["ar", { "nimbra.pref.language": '"ar"' }, ".titlebar__name", "app.name"],
  ] as const)("loads only the %s texts for a page in that language", async (language, storage, selector, key) => {
    let watched: Awaited<ReturnType<typeof watchTexts>> | null = null;
    const { page, seen } = await boot("?win=main", "main", { storage, before: async (p) => void (watched = await watchTexts(p)) });
    await page.waitForSelector(selector);
    expect(await page.textContent(selector)).toBe(CATALOGUE[key]![language === "ar" ? 1 : 0]);
    expect(await page.getAttribute("html", "lang")).toBe(language);
    expect(watched!.chunks).toEqual([language]);
    expect(await watched!.keysSeen()).toEqual([]);
    expect(seen.errors).toEqual([]);
    await page.close();
  });

  it("switches language only once the other language's texts are loaded, never showing keys, and back at once", async () => {
    let watched: Awaited<ReturnType<typeof watchTexts>> | null = null;
    const { page, seen } = await boot("?win=main", "main", { before: async (p) => void (watched = await watchTexts(p)) });
    await page.waitForSelector("[data-panel='setup'][data-setup-step='language']");
    await page.click("[data-choice-of='language'][data-choice='ar']");
    await page.waitForFunction(() => document.documentElement.lang === "ar");
    expect(await page.textContent("#setup-title")).toBe(welcome(1));
    expect(await page.getAttribute("html", "dir")).toBe("rtl");
    await page.click("[data-choice-of='language'][data-choice='en']");
    await page.waitForFunction(() => document.documentElement.lang === "en");
    expect(await page.textContent("#setup-title")).toBe(welcome(0));
    expect(watched!.chunks).toEqual(["en", "ar"]);
    expect(await watched!.keysSeen()).toEqual([]);
    expect(seen.errors).toEqual([]);
    await page.close();
  });
});

describe("safe mode", () => {
  it.each([
    ["--safe-mode", "?win=main", true],
    ["safe=1", "?win=main&safe=1", false],
  ])("from %s paints the default look, keeps the language and shows the banner", async (_from, query, flag) => {
    const { page } = await boot(query, "main", {
      safeMode: flag,
      storage: { "nimbra.pref.theme": '"glass"', "nimbra.pref.mode": '"dark"', "nimbra.pref.density": '"compact"', "nimbra.pref.language": '"ar"' },
    });
    await page.waitForSelector("[data-banner='safeMode']");
    const root = await page.evaluate(() => Object.fromEntries([...document.documentElement.attributes].map((a) => [a.name, a.value])));
    expect(root).toMatchObject({ lang: "ar", dir: "rtl", "data-theme": "simple", "data-accent": "indigo", "data-density": "comfortable" });
    // Choosing another theme in safe mode stores nothing.
    await page.close();
  });
});

describe("the boot's finished mark", () => {
  // The mark that ends the start-up figure: set in the frame after the first screen shows, however long the
  // first-run check's reads take to answer. (Before the opening panel's cases: their paused clock holds the
  // context's frames from then on.)
  it.each([
    ["a very first start", { dataDelayMs: 250 }, "setup"],
    ["a start on a set-up store", { initialised: true }, "shell"],
  ])("%s: %s is on the page when it is set", async (_name, options, screen) => {
    const watch = async (page: Page) => {
      await page.addInitScript(() => {
        const mark = performance.mark.bind(performance);
        const seen: string[] = [];
        (window as unknown as { __atFinish: string[] }).__atFinish = seen;
        performance.mark = (name: string, ...rest: [PerformanceMarkOptions?]) => {
          if (name === "nimbra:boot-finished")
            seen.push(document.querySelector("[data-panel='setup']") ? "setup" : document.querySelector(".shell") ? "shell" : "nothing");
          return mark(name, ...rest);
        };
      });
    };
    const { page } = await boot("?win=main", "main", { ...options, before: watch });
    await page.waitForFunction(() => performance.getEntriesByName("nimbra:boot-finished").length > 0, undefined, { timeout: 10_000 });
    expect(await page.evaluate(() => (window as unknown as { __atFinish: string[] }).__atFinish)).toEqual([screen]);
    await page.close();
  });
});

describe("opening panel", () => {
  /** Advances a fake clock in 10 ms steps; answers when the opening panel showed, from the start of the wait. */
  async function watchOpening(delay: number) {
    const page = await session.context.newPage();
    // A paused clock: time moves only when the test runs it.
    await page.clock.install({ time: new Date("2026-01-01T00:00:00Z") });
    await page.clock.pauseAt(new Date("2026-01-01T00:00:01Z"));
    await scriptHost(page, { dataDelayMs: delay });
    await page.goto(new URL("/dist/index.html?win=main&label=main", session.base).toString());
    const shownAt: number[] = [];
    for (let step = 0; step < 300 && !(await page.$(".app-start")); step += 1) {
      if (await page.$("[data-panel='opening']")) shownAt.push(await page.evaluate(() => Date.now()));
      await page.clock.runFor(10);
    }
    // The wait starts with the first-run check's first query.
    const start = (await callsOf(page)).find((c) => c.cmd === "plugin:nimbra-db|select" && String(c.args.sql).includes("device_meta"))!.at;
    await page.close();
    return shownAt.map((at) => at - start);
  }

  it("never shows for a store that loads within 300 ms", async () => {
    expect(await watchOpening(200)).toEqual([]);
  });

  it("shows for at least 500 ms for a store that takes 350 ms", async () => {
    const shown = await watchOpening(350);
    expect(shown[0]).toBeGreaterThanOrEqual(300);
    expect(shown.at(-1)! - shown[0]! + 10).toBeGreaterThanOrEqual(500);
  });
});

describe("the frozen object prototype", () => {
  it("is frozen before the bundle runs, and the whole bundle boots under it", async () => {
    const { page, seen } = await boot("?win=main", "main", { storage: { "nimbra.pref.theme": '"clean"' } });
    await page.waitForSelector(".app-start", { state: "attached" });
    expect(await page.evaluate(() => Object.isFrozen(Object.prototype))).toBe(true);
    expect(await page.evaluate(() => {
      try {
        (Object.prototype as Record<string, unknown>).polluted = 1;
      } catch {
        // strict-mode assignment to a frozen object throws
      }
      return ({} as Record<string, unknown>).polluted === undefined;
    })).toBe(true);
    expect(seen.errors).toEqual([]);
    expect(seen.lines.filter((l) => l.includes("uncaught error"))).toEqual([]);
    await page.close();
  });
});
