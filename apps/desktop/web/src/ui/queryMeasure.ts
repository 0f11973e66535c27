// The read model's part of showing a screen, kept as a bounded performance measure that the benchmarks read.
export { measureSince as measureQuery } from "../platform/measures";
