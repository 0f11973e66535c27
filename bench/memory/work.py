#!/usr/bin/python3
"""Memory while the user works, in the real program with 10,000 tasks (the views benchmark's store with the list
"Big" of 2,000 tasks), driven through its automation session:

memory.pss.10k: the PSS of the program's processes after every view that exists was opened (the seven views, the
  list "Big" and Settings), against the minimal WebKitGTK page at the main window's size measured in the same run.
  The program's figure includes the automation session's own share, which the minimal page does not carry.
memory.growth: the PSS after 1,000 list switches and 1,000 edits (going through the store's lists that have rows of
  their own, completing the first open row of each), against the PSS after the first 100 of each; P = the growth
  in percent. Goal: P <= 5.

Usage (under an X display): work.py <build folder> [case...] (every case when none is named)
NIMBRA_MEMORY_STEPS=W,N runs a shorter (or longer) growth: W warm-up steps, then up to N steps in all; the line
then names the counts it ran. NIMBRA_MEMORY_EDITS=0 switches lists without editing, to tell the two apart. Each
figure is followed by its split by kind of process.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "ui"))
import lists  # noqa: E402

memory = lists.load("memory_bench", os.path.join("..", "memory", "run.py"))
views = lists.views

CASES = ("memory.pss.10k", "memory.growth")
WARM_UP = 100
WORK = 1_000


def step_counts():
    """(warm-up, all steps): the defaults, or NIMBRA_MEMORY_STEPS=W,N for a shorter run while iterating."""
    given = os.environ.get("NIMBRA_MEMORY_STEPS")
    if not given:
        return WARM_UP, WORK
    warm, total = (int(n) for n in given.split(","))
    if not 0 < warm < total:
        raise SystemExit("NIMBRA_MEMORY_STEPS=W,N needs 0 < W < N")
    return warm, total

# Steps per script call: each call is bounded, and a step that cannot go on ends its call with the reason.
CHUNK = 50
STEP_TIMEOUT_MS = 30_000

# Switches to each list in turn (from `first` on) and, with `edits`, clicks the done box of its first open row,
# `rounds` times; resolves after the last frame with null, or with what stopped a step.
WORK_SCRIPT = """
const [targets, first, rounds, edits, timeoutMs, done] = arguments;
const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
const until = async (check, what) => {
  const deadline = performance.now() + timeoutMs;
  while (!check()) {
    if (performance.now() > deadline) throw new Error(`${what} not seen within ${timeoutMs} ms`);
    await frame();
  }
};
(async () => {
  for (let i = first; i < first + rounds; i++) {
    const [listId, title] = targets[i % targets.length];
    const item = document.querySelector(`[data-list="${listId}"]`);
    if (!item) throw new Error(`no list item ${listId}`);
    item.click();
    await until(() => document.querySelector("h1.view-frame__title")?.textContent === title && document.querySelector(".task-row"), `the rows of ${title}`);
    if (edits) document.querySelector(".task-tree:not(.task-tree--done) .task-row:not(.task-row--done) .task-row__check")?.click();
    await frame();
  }
  await frame();
})().then(() => done(null), (error) => done(`step failed: ${error && error.message}`));
"""


# Opens the list "Big" by its address and resolves once the sidebar's lists are shown.
BACK_TO_LISTS = """
const [timeoutMs, done] = arguments;
const deadline = performance.now() + timeoutMs;
location.hash = "#/workspace/lists/list_big";
const check = () => {
  if (document.querySelector('[data-list="list_v0"]')) done(null);
  else if (performance.now() > deadline) done("the sidebar's lists never showed");
  else requestAnimationFrame(check);
};
requestAnimationFrame(check);
"""


def work(driver, targets, first, rounds, total, edits):
    """Runs `rounds` steps from `first` on, CHUNK per script call."""
    for at in range(first, first + rounds, CHUNK):
        failed = driver.execute_async_script(WORK_SCRIPT, targets, at, min(CHUNK, first + rounds - at), edits, STEP_TIMEOUT_MS)
        if failed:
            raise RuntimeError(f"memory.growth: {failed}")
        print(f"memory.growth: {at + min(CHUNK, first + rounds - at)} of {total} steps", file=sys.stderr, flush=True)


def program_pid(program, exe):
    return next(p for p in program.program if os.path.basename(os.readlink(f"/proc/{p}/exe")) == os.path.basename(exe))


def open_every_view(driver):
    driver.execute_async_script(lists.ui.OPEN, "list_big")
    today = driver.execute_script("const d = new Date(); return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`")
    for view, (address, selector) in views.VIEWS.items():
        driver.execute_async_script(views.OPEN, address.format(today=today), selector, view)
    driver.execute_async_script(views.LEAVE)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    exe = os.path.abspath(os.path.join(build, "bin", "nimbra"))
    minimal = os.path.abspath(os.path.join(build, "bin", "bench_gtk_minimal"))
    if not os.environ.get("DISPLAY") or not os.access(exe, os.X_OK) or not os.access(minimal, os.X_OK):
        print("memory at work: skipped (needs an X display, the program and the minimal page)")
        return
    cases = sys.argv[2:] or CASES
    program = lists.open_store(exe, 10_000)
    try:
        driver = program.driver
        driver.set_script_timeout(CHUNK * STEP_TIMEOUT_MS // 1000 + 60)
        pid = program_pid(program, exe)
        if "memory.pss.10k" in cases:
            open_every_view(driver)
            ours, kinds = memory.settled_pss(pid)
            bare, bare_kinds = memory.minimal_mb(minimal)
            print(f"memory.pss.10k ratio {ours / bare:.2f} program {memory.describe(ours, kinds)} minimal {memory.describe(bare, bare_kinds)}")
        if "memory.growth" in cases:
            # Each step goes to a list with rows of its own.
            targets = lists.work_targets()
            # Opening every view ends on Settings, which shows no sidebar: the work starts from a list.
            failed = driver.execute_async_script(BACK_TO_LISTS, STEP_TIMEOUT_MS)
            if failed:
                raise RuntimeError(f"memory.growth: {failed}")
            warm, total = step_counts()
            edits = os.environ.get("NIMBRA_MEMORY_EDITS") != "0"
            work(driver, targets, 0, warm, total, edits)
            first, first_kinds = memory.settled_pss(pid)
            work(driver, targets, warm, total - warm, total, edits)
            last, last_kinds = memory.settled_pss(pid)
            print(f"memory.growth pct {100 * (last - first) / first:.1f} after_{warm} {first:.1f} MB after_{total} {last:.1f} MB"
                  f" ({total} list switches and {total if edits else 'no'} edits) from {memory.describe(first, first_kinds)}"
                  f" to {memory.describe(last, last_kinds)}")
    finally:
        lists.close(program)


if __name__ == "__main__":
    main()
