// A sync round trip through the fixture server: 10,000 task changes captured on device A, pushed, then
// pulled and applied by device B (median of 3), against the raw HTTP transfer of the same push bodies and
// pull pages measured in the same run.
import { startFixtureServer } from "../../apps/desktop/web/src/sync/testing/fixtureServer";
import { startDevice } from "../../apps/desktop/web/src/sync/testing/devices";
import { startDriver } from "../../apps/desktop/web/src/store/testing/driverHarness";
import type { Statement } from "../../apps/desktop/web/src/store/executor";
import { median } from "./timing.mjs";

const RUNS = 3;
export const TASKS = 10_000;
const AT = "2025-01-01T00:00:00.000Z";

/** A list and TASKS tasks in it, as one batch. */
export function inserts(): Statement[] {
  const statements: Statement[] = [{ sql: `INSERT INTO lists (id, title, "order", created_at, updated_at) VALUES ('l1', 'Bench', 0, $1, $1)`, params: [AT] }];
  for (let i = 0; i < TASKS; i++) {
    statements.push({
      sql: `INSERT INTO tasks (id, list_id, title, status, "order", created_at, updated_at) VALUES ($1, 'l1', $2, 'todo', $3, $4, $4)`,
      params: [`task_${i}`, `Task number ${i}`, i, AT],
    });
  }
  return statements;
}

export async function syncBenchmarks(): Promise<void> {
  const [driverA, driverB] = await Promise.all([startDriver(), startDriver()]);
  const rounds: number[] = [];
  const captures: number[] = [];
  const raws: number[] = [];
  try {
    for (let run = 0; run < RUNS; run++) {
      const fixture = await startFixtureServer();
      const a = await startDevice("a", fixture.url, { driver: driverA, file: `sync-a-${run}.db` });
      const b = await startDevice("b", fixture.url, { driver: driverB, file: `sync-b-${run}.db` });
      const start = performance.now();
      await a.db.batch(inserts(), "atomic");
      captures.push(performance.now() - start);
      await a.channel.sync(a.transport);
      await b.channel.sync(b.transport);
      rounds.push(performance.now() - start);

      // the same bodies and pages over plain HTTP, to a fresh history
      const raw = await startFixtureServer();
      const history = (await fetch(`${fixture.url}/api/sync/pull?since=0&limit=5000&proto=2`).then((r) => r.json())) as { changes: unknown[] };
      const rest = (await fetch(`${fixture.url}/api/sync/pull?since=5000&limit=5000&proto=2`).then((r) => r.json())) as { changes: unknown[] };
      const all = [...history.changes, ...rest.changes];
      const bodies: string[] = [];
      for (let i = 0; i < all.length; i += 1000) bodies.push(JSON.stringify({ changes: all.slice(i, i + 1000) }));
      const rawStart = performance.now();
      for (const body of bodies) await fetch(`${raw.url}/api/sync/push?proto=2`, { method: "POST", body }).then((r) => r.text());
      for (let since = 0; ; ) {
        const page = (await fetch(`${raw.url}/api/sync/pull?since=${since}&limit=5000&proto=2`).then((r) => r.json())) as { seq: number; hasMore: boolean };
        since = page.seq;
        if (!page.hasMore) break;
      }
      raws.push(performance.now() - rawStart);
      await a.close();
      await b.close();
      await fixture.stop();
      await raw.stop();
    }
  } finally {
    await Promise.all([driverA.stop(), driverB.stop()]);
  }
  const m = median(rounds);
  const base = median(raws);
  console.log(
    `sync.roundtrip ratio ${(m / base).toFixed(2)} median ${m.toFixed(0)} ms: ${TASKS} task changes captured on A, pushed, pulled and applied by B ` +
      `(median of ${RUNS}, of which the local writes and their capture ${median(captures).toFixed(0)} ms; ` +
      `the raw HTTP transfer of the same bodies and pages ${base.toFixed(0)} ms)`,
  );
}

