// Scripts a page's fake bridge as the program's host with a store already at the latest schema: launch_args,
// the store plug-in's commands and the window operations answer; every call is recorded by the fake bridge.
import type { Page } from "playwright-core";

export interface FakeHostOptions {
  safeMode?: boolean;
  /** Delay of the first-run check's data query, in milliseconds. */
  dataDelayMs?: number;
  /** Answer of the "store_initialised_at" lookup. */
  initialised?: boolean;
  /** Delay of every batch (the migration's last step), in milliseconds. */
  batchDelayMs?: number;
}

export const LAUNCH_RECORD = { identity: "release", scheme: "nimbra", hidden: false, opener: null, quit: false, safeMode: false, url: null, linkRejected: false, osLayoutDir: "ltr" };

/** Adds, before any page script, the answers of a host whose store is at version 26. */
export async function scriptHost(page: Page, options: FakeHostOptions = {}): Promise<void> {
  await page.addInitScript(
    ({ record, options }) => {
      const fake = (window as unknown as { __fakeBridge: { answer(cmd: string, outcome: unknown): void } }).__fakeBridge;
      fake.answer("launch_args", { ok: { ...record, safeMode: options.safeMode === true } });
      fake.answer("plugin:nimbra-db|open", { ok: { db: "db1" } });
      fake.answer("plugin:nimbra-db|close", { ok: null });
      fake.answer("plugin:nimbra-db|execute", { ok: { rowsAffected: 0 } });
      fake.answer("plugin:nimbra-db|batch", (args: { statements: unknown[] }) => ({
        ok: { results: args.statements.map(() => ({ rowsAffected: 1 })), failedGroups: [] },
        delayMs: options.batchDelayMs,
      }));
      fake.answer("plugin:nimbra-db|select", (args: { sql: string }) => {
        const sql = args.sql;
        if (sql.includes("pragma_foreign_keys")) return { ok: [{ foreign_keys: 1 }] };
        if (sql.includes("name = 'schema_meta'")) return { ok: [{ name: "schema_meta" }] };
        if (sql.startsWith("SELECT version FROM schema_meta")) return { ok: [{ version: 26 }] };
        if (sql.includes("FROM device_meta")) return { ok: options.initialised ? [{ value: "2026-01-01T00:00:00.000Z" }] : [] };
        if (sql.includes("COUNT(*)")) return { ok: [{ n: 0 }], delayMs: options.dataDelayMs };
        return { ok: [] };
      });
      for (const cmd of ["window_set_title", "plugin:window|minimize", "plugin:window|toggle_maximize", "plugin:window|close", "plugin:window|show", "plugin:window|unminimize", "plugin:window|set_focus", "plugin:event|emit_to", "app_relaunch", "app_quit"]) {
        fake.answer(cmd, { ok: null });
      }
      fake.answer("plugin:window|is_maximized", { ok: false });
    },
    { record: LAUNCH_RECORD, options },
  );
}

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
  at: number;
}

export const callsOf = (page: Page) => page.evaluate(() => (window as unknown as { __fakeBridge: { calls: Call[] } }).__fakeBridge.calls);

/** Collects the page's console warnings (the front end's log lines) and its uncaught errors. */
export function watchPage(page: Page): { lines: string[]; errors: string[] } {
  const seen = { lines: [] as string[], errors: [] as string[] };
  page.on("console", (message) => seen.lines.push(message.text()));
  page.on("pageerror", (error) => seen.errors.push(String(error)));
  return seen;
}
