// A seeded store of the driver with command runners on it, each over its own native stage, as windows run them.
import { domainCommandDefs } from "../../domain/commandDefs";
import { fixedZone } from "../../domain/dates";
import { deterministicIdGenerator } from "../../domain/ids";
import type { WriteOp } from "../../domain/writeOps";
import { createRepositories } from "../../store/repositories/index";
import { createNativeStage } from "../../store/stage/nativeStage";
import type { Driver } from "../../store/testing/driverHarness";
import { MemoryStageStorage } from "../../store/testing/stageDoubles";
import { newStoreFile, openMigratedStore } from "../../store/testing/stores";
import { TestClock } from "../../store/testing/testClock";
import { CommandRunner } from "../commandRunner";
import { repositorySnapshotSource } from "../snapshotSource";
import { RecordingFeedback } from "./recordingFeedback";

export const SEEDED_AT = "2025-03-01T00:00:00.000Z";

/**
 * The domain commands (and `extra` definitions) on a store seeded with `seed`, in `windows` runners.
 *
 *     const { db, runner, feedback } = await storeRunners(driver, "commands", seed);
 */
export async function storeRunners(driver: Driver, name: string, seed: WriteOp[], options: { windows?: number; start?: string; extra?: Parameters<CommandRunner["register"]>[0] } = {}) {
  const file = newStoreFile(name);
  const db = await openMigratedStore(driver, name, "main", file);
  const clock = new TestClock(options.start ?? "2025-03-10T12:00:00.000Z");
  const ids = deterministicIdGenerator();
  await createRepositories(db, { ids, clock }).apply(seed, { now: SEEDED_AT, origin: "firstRun", system: true });
  const runners: { runner: CommandRunner; feedback: RecordingFeedback }[] = [];
  for (let i = 0; i < (options.windows ?? 1); i++) {
    const stage = await createNativeStage({ executor: db, file, storage: new MemoryStageStorage(), locks: null, clock });
    const feedback = new RecordingFeedback();
    const runner = new CommandRunner({
      source: { id: file, snapshot: repositorySnapshotSource(createRepositories(db, { apply: stage.apply })), apply: stage.apply, stage: stage.stage },
      journal: null,
      bus: { emit: () => undefined },
      feedback,
      ids,
      clock,
      scheduler: clock,
      log: () => undefined,
    });
    runner.register(domainCommandDefs({ zone: fixedZone(0) }));
    if (options.extra) runner.register(options.extra);
    await runner.load();
    runners.push({ runner, feedback });
  }
  return { db, clock, runners, runner: runners[0]!.runner, feedback: runners[0]!.feedback };
}
