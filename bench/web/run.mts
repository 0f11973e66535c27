// Front-end benchmarks: quick-add parsing throughput, next-due latency of repeating tasks, the read model's
// build, and the store layer and the write path against the real store (the driver must be built).
// Prints figures and ratios against a baseline measured in the same run; asserts nothing.
import { quickAddThroughput } from "./quickAdd.bench.mjs";
import { nextDueLatency } from "./nextDue.bench.mjs";
import { readModelBuild } from "./readModel.bench.mjs";
import { storeBenchmarks } from "./store.bench.mjs";
import { writeBenchmarks } from "./write.bench.mjs";
import { backupBenchmarks } from "./backup.bench.mjs";

quickAddThroughput();
nextDueLatency();
readModelBuild();
await storeBenchmarks();
await writeBenchmarks();
await backupBenchmarks();
