// Devices for sync tests: each has its own driver (its own data folder), a migrated store with its own
// replica origin, a personal channel and a transport to the fixture server. Rows are written with explicit
// stamps, as the write engine stamps them, so tests choose who wins.
import { createPlatformFetch } from "../../platform/fetch";
import { openStoreExecutor, type SqlExecutor } from "../../store/executor";
import { migrateStore } from "../../store/migrations/runner";
import { startDriver, type Driver } from "../../store/testing/driverHarness";
import { SyncChannel, type ChannelOptions } from "../channel";
import { SyncTransport, type SyncAuth } from "../transport";
import { snapshot } from "../wire";

export interface Device {
  name: string;
  driver: Driver;
  db: SqlExecutor;
  channel: SyncChannel;
  transport: SyncTransport;
  logs: string[];
  /** The device's wire rows, without their origins, in a stable order. */
  wireRows(): Promise<unknown[]>;
  close(): Promise<void>;
}

/**
 * The platform fetch as the program uses it, with the host's fallback client standing in for the plug-in:
 * it sends once more without following redirects.
 */
export function testFetch(): (input: string, init?: RequestInit) => Promise<Response> {
  const bridge = {
    invoke: async (_cmd: string, args: Record<string, unknown>) => {
      const a = args as { url: string; method: string; headers: Record<string, string>; body?: { bytes: number[] } };
      const answer = await fetch(a.url, {
        method: a.method,
        headers: a.headers,
        redirect: "manual",
        ...(a.body ? { body: new Uint8Array(a.body.bytes) } : {}),
      });
      return { status: answer.status, headers: Object.fromEntries(answer.headers.entries()), body: { bytes: [...new Uint8Array(await answer.arrayBuffer())] } };
    },
  };
  return createPlatformFetch(bridge as never, () => undefined);
}

export async function startDevice(
  name: string,
  url: string,
  options: { home?: string; driver?: Driver; file?: string; auth?: SyncAuth; timeoutMs?: number; channel?: Partial<ChannelOptions> } = {},
): Promise<Device> {
  const own = !options.driver;
  const driver = options.driver ?? (await startDriver(options.home ? { home: options.home } : {}));
  const db = openStoreExecutor(options.file ?? "nimbra.db", driver.bridge());
  const origin = `dev_${name}`;
  await migrateStore(db, { origin });
  const logs: string[] = [];
  const channel = new SyncChannel({ executor: db, scope: null, origin, clock: () => new Date().toISOString(), log: (m) => logs.push(m), ...options.channel });
  await channel.init();
  const transport = new SyncTransport({ base: url, fetch: testFetch(), ...(options.auth ? { auth: options.auth } : {}), ...(options.timeoutMs ? { timeoutMs: options.timeoutMs } : {}) });
  return {
    name,
    driver,
    db,
    channel,
    transport,
    logs,
    async wireRows() {
      const rows = await snapshot(db, { kind: "all" }, origin);
      return rows.map((r) => ({ entity: r.entity, id: r.id, data: r.data })).sort((a, b) => (a.entity + a.id < b.entity + b.id ? -1 : 1));
    },
    async close() {
      await db.close().catch(() => undefined);
      if (own) await driver.stop();
    },
  };
}

// ---- rows with explicit stamps ----

export const stamp = (minute: number) => `2025-03-01T10:${String(minute).padStart(2, "0")}:00.000Z`;

export async function putList(db: SqlExecutor, id: string, title: string, at: string): Promise<void> {
  await db.execute(
    `INSERT INTO lists (id, title, "order", created_at, updated_at, row_origin) VALUES ($1, $2, 0, $3, $3, (SELECT origin FROM sync_ctl WHERE id = 1))
     ON CONFLICT (id) DO UPDATE SET title = excluded.title, updated_at = excluded.updated_at, row_origin = excluded.row_origin`,
    [id, title, at],
  );
}

export async function putTask(db: SqlExecutor, id: string, listId: string, title: string, at: string): Promise<void> {
  await db.execute(
    `INSERT INTO tasks (id, list_id, title, status, "order", created_at, updated_at, row_origin) VALUES ($1, $2, $3, 'open', 0, $4, $4, (SELECT origin FROM sync_ctl WHERE id = 1))
     ON CONFLICT (id) DO UPDATE SET title = excluded.title, updated_at = excluded.updated_at, row_origin = excluded.row_origin`,
    [id, listId, title, at],
  );
}

export async function putTag(db: SqlExecutor, id: string, name: string, at: string): Promise<void> {
  await db.execute(
    `INSERT INTO tags (id, name, updated_at, row_origin) VALUES ($1, $2, $3, (SELECT origin FROM sync_ctl WHERE id = 1))`,
    [id, name, at],
  );
}
