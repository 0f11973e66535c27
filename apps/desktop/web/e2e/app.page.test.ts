// The program's own bundle (dist/) in Chromium with the fake bridge: the page reads the launch record through its
// DesktopPlatform, and shows the mapped error when the host's answer is malformed.
import { afterAll, beforeAll, expect, it } from "vitest";
import { startSession, type PageSession } from "./browser";

let session: PageSession;
beforeAll(async () => {
  session = await startSession();
});
afterAll(async () => {
  await session?.close();
});

const record = { identity: "release", scheme: "nimbra", hidden: false, opener: null, quit: false, safeMode: false, url: null, linkRejected: false, osLayoutDir: "rtl" };

it.each([
  { answer: { ok: record }, shown: JSON.stringify(record) },
  {
    answer: { ok: { ...record, hidden: "yes" } },
    shown: `error: ${JSON.stringify({ code: "internal", nativeCode: "internal", message: "launch_args returned an invalid result" })}`,
  },
])("the main page shows what launch_args gives it: %j", async ({ answer, shown }) => {
  await session.context.addInitScript((a) => {
    const fake = (window as unknown as { __fakeBridge: { answer(c: string, x: unknown): void } }).__fakeBridge;
    fake.answer("launch_args", a);
  }, answer);
  const page = await session.open("/dist/index.html?win=main");
  await page.waitForFunction(() => document.getElementById("launch-args")?.textContent !== "");
  expect(await page.textContent("#launch-args")).toBe(shown);
  await page.close();
});
