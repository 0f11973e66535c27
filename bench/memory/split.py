#!/usr/bin/python3
"""What the memory that grows while the user works is made of, on the store and the steps of work.py's memory.growth
(list switches, with an edit each unless NIMBRA_MEMORY_EDITS=0), read through WebKit's inspector instead of WebDriver.
At the start, after W steps and after N steps (NIMBRA_MEMORY_STEPS=W,N, 100,400 by default) it prints:
  pss      the program's PSS by kind of process, settled as work.py reads it;
  engine   the web process's own split (the inspector's Memory domain, in MB): "javascript" is the script heap with
           the garbage not yet collected, "layers" the composited layers' backing, "other" the rest of its memory
           (the DOM, styles and renderers, painting), much of which a dead script object can still hold;
  live     the script heap after a full collection forced through the inspector (Heap.gc, then a Heap.snapshot that
           counts what survived), and the PSS once more: what the collection gave back is garbage the collector had
           not reached yet, what stays is held by the page.
The collection waits until the program has worked through the completions the steps left queued (the page writes
them after their frames, one after another, more slowly than the steps come: the wait is printed), and the PSS after
it waits until the web process's private memory stops moving (the engine's allocator hands freed pages back a few
seconds after a collection), so that "live", its PSS and the engine's split after it are what the work leaves behind
(the program's own figure then also holds the inspector's relay of the snapshot, tens of MB).
Each reading ends with a forced collection, so the steps after it start from a collected heap: the pss figures here
tell the parts apart and are not memory.growth's.
With --snapshots DIR each step's heap snapshot is kept in DIR (start.json, after_W.json, after_N.json), to compare
what an object kind gained between two of them and what holds it.
The program serves the inspector on NIMBRA_PROFILE_PORT (9333 unless set).
Usage (under an X display): split.py <build folder> [--snapshots DIR]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import work  # noqa: E402

profile = work.lists.load("profile_bench", os.path.join("..", "profile", "run.py"))
frames = work.lists.load("frames_bench", "frames.py")
memory, views, ui = work.memory, work.views, work.lists.ui
Inspector, page_socket = profile.Inspector, profile.page_socket

# Fields per node in the inspector's heap snapshot: id, size, class name index, flags.
NODE_FIELDS = 4
# The longest waits for the queued work to end and for the memory a collection freed to be handed back.
IDLE_TIMEOUT_S = 300
STEADY_TIMEOUT_S = 60


def engine_split(page):
    """The web process's memory by category (MB), from one update of the inspector's memory tracking."""
    page.call("Memory.startTracking")
    update = page.event("Memory.trackingUpdate")
    page.call("Memory.stopTracking")
    page.events = [m for m in page.events if m.get("method") != "Memory.trackingUpdate"]
    return " ".join(f"{c['type']} {c['size'] / 1e6:.1f}" for c in update["params"]["event"]["categories"])


def live_heap(page, keep):
    """Collects the script heap in full and answers its objects and MB (what a snapshot finds alive)."""
    page.call("Heap.gc")
    data = page.call("Heap.snapshot")["snapshotData"]
    if keep:
        with open(keep, "w") as f:
            f.write(data)
    nodes = json.loads(data)["nodes"]
    return len(nodes) // NODE_FIELDS, sum(nodes[1::NODE_FIELDS]) / 1e6


def until_idle(pid):
    """Waits until the web process and the program have each spent under 5 % of a CPU for a second; answers the
    seconds it took."""
    start = time.monotonic()
    web = frames.web_process([pid])
    while time.monotonic() - start < IDLE_TIMEOUT_S:
        if frames.settle(web) < 50 and frames.settle(pid) < 50:
            break
    return time.monotonic() - start


def until_steady(pid):
    """Waits until the web process's private memory is the same for three seconds in a row."""
    web = frames.web_process([pid])
    seen = []
    for _ in range(STEADY_TIMEOUT_S):
        seen = (seen + [memory.rollup_kb(web)[1] // 1024])[-3:]
        if len(seen) == 3 and len(set(seen)) == 1:
            return
        time.sleep(1)


def report(page, pid, tag, snapshots):
    pss, kinds = memory.settled_pss(pid)
    split = engine_split(page)
    queued = until_idle(pid)
    objects, mb = live_heap(page, snapshots and os.path.join(snapshots, f"{tag}.json"))
    until_steady(pid)
    collected, collected_kinds = memory.settled_pss(pid)
    print(f"memory.split {tag}: pss {memory.describe(pss, kinds)} | engine {split} | idle after {queued:.0f} s, live"
          f" {objects} objects {mb:.1f} MB, pss {memory.describe(collected, collected_kinds)}, engine {engine_split(page)}",
          flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--snapshots")
    args = parser.parse_args()
    exe = os.path.abspath(os.path.join(args.build, "bin", "nimbra"))
    if not os.environ.get("DISPLAY") or not os.access(exe, os.X_OK):
        print("memory split: skipped (needs an X display and the program)")
        return
    if args.snapshots:
        os.makedirs(args.snapshots, exist_ok=True)
    warm, total = work.step_counts() if os.environ.get("NIMBRA_MEMORY_STEPS") else (100, 400)
    edits = os.environ.get("NIMBRA_MEMORY_EDITS") != "0"
    home, _today = views.seeded_home(exe, "nimbra-memory-split-", 10_000 - ui.BIG_LIST)
    ui.seed(work.lists.data_root(home))
    env = profile.program_env(home)
    program = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        page = Inspector(profile.PORT, page_socket(profile.PORT))
        profile.until(page, "document.querySelector('.shell [data-nav=workspace]') !== null")
        page.evaluate("document.querySelector('[data-nav=workspace]').click()")
        profile.until(page, "document.querySelector('[data-list=\"list_v0\"]') !== null")
        time.sleep(3)  # the start's own work out of the first reading
        page.call("Heap.enable")
        # The lists work.py goes through: each has rows of its own to wait for and complete.
        targets = [[f"list_v{l}", f"List {l}"] for l in range(views.LISTS) if l % 10 != 9]

        def steps(first, rounds):
            for at in range(first, first + rounds, work.CHUNK):
                failed = page.run_async(work.WORK_SCRIPT, targets, at, min(work.CHUNK, first + rounds - at), edits, work.STEP_TIMEOUT_MS)
                if failed:
                    raise RuntimeError(f"memory.split: {failed}")

        report(page, program.pid, "start", args.snapshots)
        steps(0, warm)
        report(page, program.pid, f"after_{warm}", args.snapshots)
        steps(warm, total - warm)
        report(page, program.pid, f"after_{total}", args.snapshots)
    finally:
        profile.stop(program)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
