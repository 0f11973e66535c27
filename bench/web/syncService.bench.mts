// An idle round of the sync service: a store of 10,000 synced tasks, nothing to send or receive, against the
// loopback fixture server; the baseline is the one pull request such a round sends, made directly over HTTP,
// timed in turn with it in the same run.
import { SyncService } from "../../apps/desktop/web/src/sync/service";
import { startFixtureServer } from "../../apps/desktop/web/src/sync/testing/fixtureServer";
import { startDevice } from "../../apps/desktop/web/src/sync/testing/devices";
import { inserts, TASKS } from "./sync.bench.mjs";
import { median } from "./timing.mjs";

const RUNS = 21;
export async function syncServiceBenchmarks(): Promise<void> {
  const fixture = await startFixtureServer();
  const device = await startDevice("idle", fixture.url, { file: "sync-idle.db" });
  try {
    await device.db.batch(inserts(), "atomic");
    await device.channel.sync(device.transport);
    const service = new SyncService({
      executor: device.db,
      origin: "dev_idle",
      remote: device.transport,
      clock: { now: () => Date.now(), setTimeout: () => null, clearTimeout: () => undefined },
      log: () => undefined,
    });
    await service.start();
    const [meta] = await device.db.select("SELECT value FROM sync_meta WHERE key = 'cursor'");
    const pullUrl = `${fixture.url}/api/sync/pull?since=${String(meta?.value ?? 0)}&limit=5000&proto=2`;
    const rounds: number[] = [];
    const pulls: number[] = [];
    for (let i = 0; i < RUNS + 3; i++) {
      let start = performance.now();
      const result = await service.syncNow();
      if (!result.ok) throw new Error(`the idle round failed (${result.cause})`);
      const round = performance.now() - start;
      start = performance.now();
      await fetch(pullUrl).then((answer) => answer.text());
      const pull = performance.now() - start;
      if (i >= 3) {
        rounds.push(round);
        pulls.push(pull);
      }
    }
    service.stop();
    const m = median(rounds);
    const base = median(pulls);
    console.log(
      `sync.round.idle ratio ${(m / base).toFixed(2)} median ${m.toFixed(1)} ms: a sync round with nothing to send or receive over ${TASKS} synced tasks, ` +
        `loopback fixture (median of ${RUNS}; the bare pull request it sends ${base.toFixed(1)} ms; goal ≤ 50 ms)`,
    );
  } finally {
    await device.close();
    await fixture.stop();
  }
}
