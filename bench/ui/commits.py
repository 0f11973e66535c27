#!/usr/bin/python3
"""Commits under the edit rate of bench/memory/work.py, in the real program with 10,000 tasks (the store of lists.py):
each step switches to a list and clicks the done box of its first open row, as memory.growth does, and the page's
own "command:commit" measures (one per commit, ended when its writes are in the store) are collected as they come.

ui.commits.10k: after STEPS steps, the commits still waiting (backlog) and the time each waiting commit then took
  to drain (from the last step to the last commit, over the backlog: what one commit costs in the program while
  the user works), and the median time of those commits' writes in the store (their "command:commit" spans). Run against a baseline build in the same session, alternated, the line gives the medians of
  both and the ratio (this build / baseline). Lower is better.

Usage (under an X display): commits.py <build folder> [baseline build folder] [--rounds R]
"""
import argparse
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import lists  # noqa: E402

STEPS = 120
STEP_TIMEOUT_MS = 30_000
DRAIN_TIMEOUT_MS = 120_000

# Steps as memory.growth's, with every "command:commit" measure's end kept (the page's measure buffer is cleared
# now and then, so they are observed as they come); resolves with the time the steps ended, the commits seen by
# then and the end of the last commit once `steps` commits were seen.
WORK = """
const [targets, steps, timeoutMs, drainMs, done] = arguments;
const ends = [];
const spans = [];
const observer = new PerformanceObserver((found) => {
  for (const entry of found.getEntries()) {
    if (entry.name !== "command:commit") continue;
    ends.push(entry.startTime + entry.duration);
    spans.push(entry.duration);
  }
});
observer.observe({ type: "measure" });
const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
const until = async (check, what, ms) => {
  const deadline = performance.now() + ms;
  while (!check()) {
    if (performance.now() > deadline) throw new Error(`${what} not seen within ${ms} ms`);
    await frame();
  }
};
(async () => {
  const start = performance.now();
  for (let i = 0; i < steps; i++) {
    const [listId, title] = targets[i % targets.length];
    document.querySelector(`[data-list="${listId}"]`).click();
    await until(() => document.querySelector("h1.view-frame__title")?.textContent === title && document.querySelector(".task-row"), `the rows of ${title}`, timeoutMs);
    document.querySelector(".task-tree:not(.task-tree--done) .task-row:not(.task-row--done) .task-row__check")?.click();
    await frame();
  }
  const stepsEnded = performance.now();
  const seen = ends.length;
  await until(() => ends.length >= steps, `${steps} commits`, drainMs);
  observer.disconnect();
  const drained = spans.slice(seen, steps).sort((a, b) => a - b);
  return [stepsEnded - start, seen, ends[steps - 1] - stepsEnded, drained[drained.length >> 1] ?? 0];
})().then((r) => done(r), (error) => done(`failed: ${error && error.message}`));
"""


def measure(exe):
    """(steps' ms, backlog when they ended, ms per waiting commit)."""
    program = lists.open_store(exe, 10_000)
    try:
        driver = program.driver
        driver.set_script_timeout((STEPS * STEP_TIMEOUT_MS + DRAIN_TIMEOUT_MS) // 1000)
        answer = driver.execute_async_script(WORK, lists.work_targets(), STEPS, STEP_TIMEOUT_MS, DRAIN_TIMEOUT_MS)
        if isinstance(answer, str):
            raise RuntimeError(f"ui.commits.10k: {answer}")
        steps_ms, seen, drain_ms, apply_ms = answer
        backlog = STEPS - seen
        return steps_ms, backlog, drain_ms / backlog if backlog > 0 else 0.0, apply_ms
    finally:
        lists.close(program)


def main():
    parser = argparse.ArgumentParser(description="commits under the edit rate of memory.growth")
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("baseline", nargs="?")
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    rounds = args.rounds
    builds = [args.build] + ([args.baseline] if args.baseline else [])
    exes = [os.path.abspath(os.path.join(b, "bin", "nimbra")) for b in builds]
    if not os.environ.get("DISPLAY") or not all(os.access(e, os.X_OK) for e in exes):
        print("ui commits: skipped (needs an X display and the program)")
        return
    results = {exe: [] for exe in exes}
    for r in range(rounds):
        for exe in exes:
            steps_ms, backlog, per_commit, apply_ms = measure(exe)
            results[exe].append((steps_ms, backlog, per_commit, apply_ms))
            print(f"  round {r + 1} {exe}: steps {steps_ms:.0f} ms backlog {backlog} drain {per_commit:.1f} ms/commit"
                  f" (writes in the store {apply_ms:.1f} ms)", file=sys.stderr, flush=True)
    medians = {exe: [statistics.median(x) for x in zip(*rows)] for exe, rows in results.items()}
    ours = medians[exes[0]]
    line = (f"ui.commits.10k drain {ours[2]:.1f} ms/commit (writes in the store {ours[3]:.1f} ms) backlog {ours[1]:.0f}"
            f" steps {ours[0]:.0f} ms ({STEPS} steps, median of {rounds})")
    if len(exes) > 1:
        base = medians[exes[1]]
        ratio = ours[2] / base[2] if base[2] > 0 else float("nan")
        line += f"; baseline drain {base[2]:.1f} ms/commit (writes {base[3]:.1f} ms) backlog {base[1]:.0f} steps {base[0]:.0f} ms, ratio {ratio:.2f}"
    print(line)


if __name__ == "__main__":
    main()
