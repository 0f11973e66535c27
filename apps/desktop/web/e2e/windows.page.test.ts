// Two windows of the program as two pages of one origin in Chromium: the window bus between them, preferences
// that follow from one to the other, and device storage that fills up.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openHarness, startSession, type PageSession } from "./browser";

let session: PageSession;
let main: Page;
let sticky: Page;

beforeAll(async () => {
  session = await startSession();
  main = await openHarness(session, "main");
  sticky = await openHarness(session, "sticky-n1");
  for (const page of [main, sticky]) {
    await page.evaluate(() => {
      const w = window as unknown as Record<string, unknown>;
      const platform = window.__harness.create();
      w.platform = platform;
      w.heard = [] as unknown[];
      for (const event of ["data:changed", "settings:changed", "session:changed"] as const) {
        platform.bus.on(event, (payload) => (w.heard as unknown[]).push({ event, payload }));
      }
    });
  }
});
afterAll(async () => {
  await session?.close();
});

const heard = (page: Page) => page.evaluate(() => (window as unknown as { heard: { event: string; payload: Record<string, unknown> }[] }).heard);
const logLines = (page: Page) => page.evaluate(() => [...window.__harness.logLines]);
const clearLog = (page: Page) => page.evaluate(() => void (window.__harness.logLines.length = 0));
/** Waits until a marker message sent after the others has arrived, so that everything before it has too. */
async function settle(from: Page, to: Page): Promise<void> {
  const marker = `marker-${Math.random()}`;
  await from.evaluate((m) => (window as unknown as { platform: { bus: { emit(e: string, f: unknown): void } } }).platform.bus.emit("session:changed", { marker: m }), marker);
  await to.waitForFunction(
    (m) => (window as unknown as { heard: { payload: { marker?: string } }[] }).heard.some((h) => h.payload.marker === m),
    marker,
  );
}
/** Posts raw envelopes on the program's channel, as a misbehaving page could. */
const postRaw = (page: Page, messages: unknown[]) =>
  page.evaluate((list) => {
    const channel = new BroadcastChannel("nimbra");
    for (const m of list) channel.postMessage(m);
    channel.close();
  }, messages);

describe("the window bus between two pages", () => {
  it("delivers an event to the other window with the sender's origin, never back to the sender", async () => {
    await main.evaluate(() =>
      (window as unknown as { platform: { bus: { emit(e: string, f: unknown): void } } }).platform.bus.emit("data:changed", {
        entities: ["task"],
        taskIds: ["task_1"],
      }),
    );
    await settle(main, sticky);
    expect((await heard(sticky)).filter((h) => h.event === "data:changed")).toEqual([
      { event: "data:changed", payload: { entities: ["task"], taskIds: ["task_1"], v: 1, from: "main" } },
    ]);
    await settle(sticky, main);
    expect((await heard(main)).filter((h) => h.event === "data:changed")).toEqual([]);
  });

  it("drops malformed messages with the bus's log lines, and a newer protocol version without one", async () => {
    await clearLog(sticky);
    const before = (await heard(sticky)).length;
    await postRaw(main, [
      { event: "data:changed", payload: { entities: ["task"], extra: 1, v: 1, from: "main" } },
      { event: "data:changed", payload: { entities: ["task"], listIds: null, v: 1, from: "main" } },
      { event: "data:changed", payload: { entities: ["task"], v: 1, from: "" } },
      { event: "data:changed", payload: { entities: ["task"], v: 2, from: "main" } },
      { event: "no:such-event", payload: { v: 1, from: "main" } },
      "not an envelope",
    ]);
    await settle(main, sticky);
    expect((await heard(sticky)).length).toBe(before + 1); // only the marker
    expect(await logLines(sticky)).toEqual([
      "[bus] ignored an invalid data:changed payload",
      "[bus] ignored an invalid data:changed payload",
      "[bus] ignored an invalid data:changed payload",
      "[bus] ignored a message that is not an Nimbra bus event",
      "[bus] ignored a message that is not an Nimbra bus event",
    ]);
  });

  it("refuses to send an unknown event or fields its rule does not allow", async () => {
    const errors = await main.evaluate(() => {
      const bus = (window as unknown as { platform: { bus: { emit(e: string, f: unknown): void } } }).platform.bus;
      return [
        () => bus.emit("no:such-event", {}),
        () => bus.emit("data:changed", { entities: "task" }),
        () => bus.emit("app:reload", { why: "x" }),
      ].map((send) => {
        try {
          send();
          return null;
        } catch (e) {
          return [(e as Error).name, (e as Error).message];
        }
      });
    });
    expect(errors).toEqual([
      ["TypeError", "[bus] unknown event no:such-event"],
      ["TypeError", "[bus] data:changed payload is not a MW-03 scope hint"],
      ["TypeError", "[bus] app:reload payload is not a MW-03 scope hint"],
    ]);
  });
});

describe("preferences across windows", () => {
  it("a change in one window reaches the other from storage, and is announced once", async () => {
    for (const page of [main, sticky]) {
      await page.evaluate(() => {
        const w = window as unknown as Record<string, unknown>;
        const settings = window.__harness.createPreferencesService({
          storage: (w.platform as { storage: never }).storage,
          bus: (w.platform as { bus: never }).bus,
          themes: [{ id: "simple", accents: ["blue", "green"], default: true }],
          osLocales: ["en-GB"],
          autostartDefault: true,
          log: window.__harness.log,
        });
        w.settings = settings;
        w.changes = [] as unknown[];
        settings.subscribe((prefs, changed, origin) => (w.changes as unknown[]).push({ mode: prefs.mode, changed, origin }));
      });
    }
    const result = await main.evaluate(() => (window as unknown as { settings: { set(n: string, v: unknown): unknown } }).settings.set("mode", "dark"));
    expect(result).toEqual({ ok: true, keys: ["mode"], persisted: true });
    await sticky.waitForFunction(() => (window as unknown as { changes: unknown[] }).changes.length > 0);
    await settle(sticky, main);
    expect(await sticky.evaluate(() => (window as unknown as { changes: unknown[] }).changes)).toEqual([
      { mode: "dark", changed: ["mode"], origin: "remote" },
    ]);
    expect(await main.evaluate(() => (window as unknown as { changes: unknown[] }).changes)).toEqual([
      { mode: "dark", changed: ["mode"], origin: "local" },
    ]);
    // The window that changed it hears no "settings:changed" of its own, and the re-read sends none back.
    expect((await heard(main)).filter((h) => h.event === "settings:changed")).toEqual([]);
    expect((await heard(sticky)).filter((h) => h.event === "settings:changed")).toEqual([
      { event: "settings:changed", payload: { keys: ["mode"], v: 1, from: "main" } },
    ]);
  });
});

describe("device storage", () => {
  it("a full storage answers quota, keeps the value for this page's life only", async () => {
    const page = await openHarness(session, "main");
    const outcome = await page.evaluate(() => {
      // Fill the origin's storage until the browser refuses even one more character.
      let i = 0;
      for (const size of [256 * 1024, 8 * 1024, 256, 1]) {
        const chunk = "x".repeat(size);
        for (;;) {
          try {
            localStorage.setItem(`f${(i += 1)}`, chunk);
          } catch {
            break;
          }
        }
      }
      const storage = window.__harness.create().storage;
      const write = storage.write("nimbra.device.closeNotice", { shown: true, note: "y".repeat(64 * 1024) });
      const read = storage.read("nimbra.device.closeNotice", window.__harness.v.looseObject({ shown: window.__harness.v.boolean() }), null);
      return { write, read: read === null ? null : (read as { shown: boolean }).shown, persistent: storage.persistent, log: [...window.__harness.logLines] };
    });
    expect(outcome).toEqual({
      write: { ok: false, reason: "quota" },
      read: true,
      persistent: true,
      log: ["[storage] quota exceeded writing nimbra.device.closeNotice; kept for this session only"],
    });
    await page.reload();
    await page.waitForFunction(() => document.title === "harness ready");
    const after = await page.evaluate(() => {
      const value = window.__harness.create().storage.read("nimbra.device.closeNotice", window.__harness.v.unknown(), "gone");
      localStorage.clear();
      return value;
    });
    expect(after).toBe("gone");
    await page.close();
  });
});
