// The data sources page in Chromium: connecting a server by typing its address (the candidates tested in order,
// the saved form, a duplicate refused), renaming in place, and switching to a server that is down, where Stay
// keeps the open source. Screenshots in English and Arabic.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startSession, type PageSession } from "./browser";
import { openSettingsPage } from "./settingsPage";
import type { SourcesFixture } from "./ui/sources";

const SHOTS = resolve(import.meta.dirname, "../../../../build/screenshots/sources");
let session: PageSession;
beforeAll(async () => {
  mkdirSync(SHOTS, { recursive: true });
  session = await startSession();
});
afterAll(async () => {
  await session?.close();
});

async function dataPage(sources: SourcesFixture = {}, language: "en" | "ar" = "en"): Promise<Page> {
  const page = await openSettingsPage(session, { section: "data", sources }, language);
  await page.waitForSelector("[data-page=data] [data-source=local]");
  return page;
}

const registry = (page: Page) => page.evaluate(() => JSON.parse(localStorage.getItem("nimbra.pref.dataSources") ?? "null") as unknown);
const probed = (page: Page) => page.evaluate(() => window.__ui.sources.probed);
const events = (page: Page) => page.evaluate(() => window.__ui.sources.events);

async function typeAddress(page: Page, address: string) {
  await page.click("[data-action=add-server]");
  await page.waitForSelector("[data-server-dialog]");
  await page.fill("[data-field=address]", address);
}

describe("connecting a server", () => {
  it("tests a local address over https, then http, and saves the form that answered, opening it next", async () => {
    const page = await dataPage({ answers: { "http://nas.local:8787": { auth: "accounts" } } });
    await typeAddress(page, "nas.local:8787");
    await page.fill("[data-server-dialog] [data-field=name]", "NAS");
    await page.click("[data-action=test]");
    await page.waitForSelector("[data-server-dialog][data-phase=ok]");
    expect(await probed(page)).toEqual(["https://nas.local:8787", "http://nas.local:8787"]);
    await expect(page.textContent("[data-status=ok]")).resolves.toContain("http://nas.local:8787");
    // Plain HTTP to another machine is named before saving.
    await page.waitForSelector("[data-note=insecure]");
    await page.screenshot({ path: resolve(SHOTS, "add-server-en.png") });
    await page.click("[data-action=connect]");
    await page.waitForSelector("[data-switch-dialog][data-phase=confirm]");
    const saved = (await registry(page)) as { id: string; label: string; url: string; kind: string }[];
    expect(saved).toEqual([{ id: expect.stringMatching(/^ds_[0-9a-z]{1,13}$/), label: "NAS", url: "http://nas.local:8787", kind: "server" }]);
    await page.waitForSelector(`[data-source=${saved[0]!.id}] [data-field=name]`);
    await expect(page.textContent(`[data-source=${saved[0]!.id}] [data-field=name]`)).resolves.toBe("NAS");
    await page.close();
  });

  it("saves an https address without its default port and trailing slash", async () => {
    const page = await dataPage({ answers: { "https://tasks.example.org": { auth: "public" } } });
    await typeAddress(page, "https://tasks.example.org:443/");
    await page.click("[data-fork=sync] input");
    await page.press("[data-field=address]", "Enter");
    await page.waitForSelector("[data-server-dialog][data-phase=ok]");
    await page.press("[data-field=address]", "Enter");
    await page.waitForFunction(() => document.querySelector("[data-server-dialog]") === null);
    expect(await registry(page)).toEqual([{ id: expect.any(String), label: "tasks.example.org", url: "https://tasks.example.org", kind: "server" }]);
    expect(await probed(page)).toEqual(["https://tasks.example.org"]);
    await page.close();
  });

  it.each([
    ["the same address twice is a duplicate, tested nowhere", "tasks.example.org", "duplicate", []],
    ["an address that is not a server's", "other.example.org", "notNimbra", ["https://other.example.org"]],
    ["an address nobody answers", "down.example.org", "unreachable", ["https://down.example.org"]],
  ])("%s", async (_name, address, phase, asked) => {
    const servers = [{ id: "ds_home", label: "Home", url: "https://tasks.example.org" }];
    const page = await dataPage({ servers, answers: { "https://tasks.example.org": { auth: "public" }, "https://other.example.org": 404 } });
    await typeAddress(page, address);
    await page.click("[data-action=test]");
    await page.waitForSelector(`[data-server-dialog][data-phase=${phase}]`);
    expect(await probed(page)).toEqual(asked);
    expect(await page.$("[data-action=connect]")).toBeNull();
    expect(await registry(page)).toEqual(servers.map((s) => ({ ...s, kind: "server" })));
    await page.close();
  });

  it("refuses to test what is not an address", async () => {
    const page = await dataPage();
    await typeAddress(page, "user@tasks.example.org");
    await page.waitForSelector("[data-server-dialog][data-phase=invalid]");
    await expect(page.isDisabled("[data-action=test]")).resolves.toBe(true);
    await page.close();
  });
});

describe("editing a server's address", () => {
  it("to another origin warns of the changes left behind, then forgets the credentials and saves", async () => {
    const page = await dataPage({ servers: [{ id: "ds_home", label: "Home", url: "https://tasks.example.org" }], answers: { "https://moved.example.org": { auth: "accounts" } } });
    await page.click("[data-source=ds_home] [data-action=source-menu]");
    await page.click("[role^=menuitem]:has-text('Edit address')");
    await page.waitForSelector("[data-server-dialog]");
    await expect(page.inputValue("[data-server-dialog] [data-field=address]")).resolves.toBe("https://tasks.example.org");
    await page.fill("[data-server-dialog] [data-field=address]", "moved.example.org");
    await page.click("[data-action=test]");
    await page.waitForSelector("[data-note=origin] [data-pending]");
    await expect(page.textContent("[data-note=origin] [data-pending]")).resolves.toBe("2 changes haven’t synced and will be lost.");
    await page.click("[data-action=connect]");
    await page.waitForFunction(() => document.querySelector("[data-server-dialog]") === null);
    expect(await registry(page)).toEqual([{ id: "ds_home", label: "Home", url: "https://moved.example.org", kind: "server" }]);
    expect(await page.evaluate(() => localStorage.getItem("nimbra.source.addressSignIn.ds_home"))).toBe("true");
    // Neither open nor bound: nothing to stop, and no restart.
    expect(await events(page)).toEqual(["forget ds_home"]);
    // Until signed in again, the row asks for a sign-in instead of opening.
    await page.waitForSelector("[data-source=ds_home] [data-action=signIn]");
    await expect(page.textContent("[data-source=ds_home] [data-status]")).resolves.toBe("Needs sign-in");
    await page.close();
  });
});

describe("the list of sources", () => {
  it("renames a server in place with F2; Escape cancels", async () => {
    const page = await dataPage({ servers: [{ id: "ds_home", label: "", url: "https://tasks.example.org/" }] });
    const row = "[data-source=ds_home]";
    await expect(page.textContent(`${row} [data-field=name]`)).resolves.toBe("tasks.example.org");
    await page.focus(row);
    await page.keyboard.press("F2");
    await page.fill(`${row} [data-field=rename]`, "  Office  ");
    await page.keyboard.press("Enter");
    await expect(page.textContent(`${row} [data-field=name]`)).resolves.toBe("Office");
    await page.focus(row);
    await page.keyboard.press("F2");
    await page.fill(`${row} [data-field=rename]`, "Other");
    await page.keyboard.press("Escape");
    await expect(page.textContent(`${row} [data-field=name]`)).resolves.toBe("Office");
    expect(await registry(page)).toEqual([{ id: "ds_home", label: "Office", url: "https://tasks.example.org/", kind: "server" }]);
    await page.close();
  });

  it.each(["en", "ar"] as const)("switching to a server that is down ends in the unreachable dialog, and Stay keeps the open source (%s)", async (language) => {
    const page = await dataPage({ servers: [{ id: "ds_down", label: "Lab", url: "https://lab.example.org" }] }, language);
    await page.click("[data-source=ds_down] [data-action=open]");
    await page.waitForSelector("[data-switch-dialog][data-phase=confirm]");
    await page.click("[data-action=switch]");
    await page.waitForSelector("[data-switch-dialog][data-phase=unreachable]");
    await expect(page.textContent("[data-source=ds_down] [data-status]")).resolves.toBe(await page.evaluate((l) => window.__ui.text(l, "src.st.unreachable"), language));
    await page.screenshot({ path: resolve(SHOTS, `unreachable-${language}.png`) });
    await page.click("[data-action=retry]");
    await page.waitForSelector("[data-switch-dialog][data-phase=unreachable]");
    await page.click("[data-action=stay]");
    await page.waitForFunction(() => document.querySelector("[data-switch-dialog]") === null);
    expect(await probed(page)).toEqual(["https://lab.example.org", "https://lab.example.org"]);
    expect(await page.evaluate(() => localStorage.getItem("nimbra.pref.activeSourceId"))).toBeNull();
    expect(await events(page)).toEqual([]);
    await expect(page.isDisabled("[data-source=local] [data-action=openNow]")).resolves.toBe(true);
    await page.screenshot({ path: resolve(SHOTS, `sources-${language}.png`) });
    await page.close();
  });
});
