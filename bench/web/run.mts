// Front-end benchmarks: quick-add parsing throughput, next-due latency of repeating tasks, the read model's
// build, the reminder planner, the dashboard's figures, and the store layer and the write path against the real store (the driver
// must be built).
// Prints figures and ratios against a baseline measured in the same run; asserts nothing.
import { quickAddThroughput } from "./quickAdd.bench.mjs";
import { nextDueLatency } from "./nextDue.bench.mjs";
import { readModelBuild, readModelUpdate } from "./readModel.bench.mjs";
import { storeBenchmarks } from "./store.bench.mjs";
import { writeBenchmarks } from "./write.bench.mjs";
import { syncBenchmarks } from "./sync.bench.mjs";
import { syncServiceBenchmarks } from "./syncService.bench.mjs";
import { remindersPlan, remindersReplan } from "./reminders.bench.mjs";
import { backupBenchmarks } from "./backup.bench.mjs";
import { mergeBenchmarks } from "./merge.bench.mjs";
import { shareBenchmarks } from "./share.bench.mjs";
import { timelineArrows } from "./timelineArrows.bench.mjs";
import { dashboardQuery } from "./dashboard.bench.mjs";

quickAddThroughput();
nextDueLatency();
readModelBuild();
readModelUpdate();
remindersPlan();
remindersReplan();
timelineArrows();
dashboardQuery();
await storeBenchmarks();
await writeBenchmarks();
await syncBenchmarks();
await syncServiceBenchmarks();
await backupBenchmarks();
await mergeBenchmarks();
await shareBenchmarks();
