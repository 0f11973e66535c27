// One sharing tick with 20 active shares and nothing new: a store of 10,000 tasks of which 2,000 sit in the 20
// shared lists, against the loopback fixture server with accounts. The baseline is the listing request the tick
// sends first, made directly over HTTP and timed in turn with it in the same run.
import type { Statement } from "../../apps/desktop/web/src/store/executor";
import { startDriver } from "../../apps/desktop/web/src/store/testing/driverHarness";
import { readShare } from "../../apps/desktop/web/src/sharing/api";
import { createUser, startPerson } from "../../apps/desktop/web/src/sharing/testing/people";
import { startFixtureServer } from "../../apps/desktop/web/src/sync/testing/fixtureServer";
import { median } from "./timing.mjs";

const RUNS = 21;
const SHARES = 20;
const TASKS = 10_000;
const SHARED_TASKS = 2_000;
const AT = "2025-01-01T00:00:00.000Z";

function rows(): Statement[] {
  const statements: Statement[] = [];
  for (let l = 0; l <= SHARES; l++) {
    statements.push({ sql: `INSERT INTO lists (id, title, "order", created_at, updated_at) VALUES ($1, $2, $3, $4, $4)`, params: [`list_${l}`, `List ${l}`, l, AT] });
  }
  for (let i = 0; i < TASKS; i++) {
    // the first SHARED_TASKS spread over the shared lists 1..SHARES, the rest in the personal list 0
    const list = i < SHARED_TASKS ? 1 + (i % SHARES) : 0;
    statements.push({
      sql: `INSERT INTO tasks (id, list_id, title, status, "order", created_at, updated_at) VALUES ($1, $2, $3, 'todo', $4, $5, $5)`,
      params: [`task_${i}`, `list_${list}`, `Task number ${i}`, i, AT],
    });
  }
  return statements;
}

export async function shareBenchmarks(): Promise<void> {
  const fixture = await startFixtureServer(["--auth", "accounts"]);
  const driver = await startDriver();
  const ana = await (async () => {
    await createUser(fixture.url, "ana@example.org", "Ana");
    return startPerson("bench", "ana@example.org", fixture.url, driver);
  })();
  try {
    await ana.device.db.batch(rows(), "atomic");
    await ana.sync();
    for (let l = 1; l <= SHARES; l++) {
      const made = readShare((await ana.remote.api.create("list", `list_${l}`, `List ${l}`)).body);
      if (!made) throw new Error("a share could not be created");
    }
    await ana.sync();
    await ana.sync();
    const token = (await ana.device.transport.exchange("/api/shares")).status === 200;
    if (!token) throw new Error("the share listing failed");
    const ticks: number[] = [];
    const lists: number[] = [];
    for (let i = 0; i < RUNS + 3; i++) {
      let start = performance.now();
      const { pulled } = await ana.collab.tick();
      if (pulled !== 0) throw new Error("an idle tick pulled changes");
      const tick = performance.now() - start;
      start = performance.now();
      await ana.device.transport.exchange("/api/shares");
      const list = performance.now() - start;
      if (i >= 3) {
        ticks.push(tick);
        lists.push(list);
      }
    }
    const m = median(ticks);
    const base = median(lists);
    console.log(
      `share.tick ratio ${(m / base).toFixed(2)} median ${m.toFixed(1)} ms: one sharing tick with ${SHARES} active shares and nothing new, ` +
        `${TASKS} tasks of which ${SHARED_TASKS} shared, loopback fixture (median of ${RUNS}; the bare listing request ${base.toFixed(1)} ms; goal ≤ 200 ms)`,
    );
  } finally {
    await ana.device.close();
    await driver.stop();
    await fixture.stop();
  }
}
