// Front-end benchmarks: quick-add parsing throughput and next-due latency of repeating tasks.
// Prints figures and ratios against a baseline measured in the same run; asserts nothing.
import { quickAddThroughput } from "./quickAdd.bench.mjs";
import { nextDueLatency } from "./nextDue.bench.mjs";

quickAddThroughput();
nextDueLatency();
