#!/usr/bin/python3
"""Where the page's script time goes in an action, in the real program: JSC's sampling profiler (the inspector's
ScriptProfiler, about one sample per millisecond of script) records the page while the action repeats, and the
hottest functions are printed by their own samples ("self") and by the samples they are on the stack of ("total").

The program runs outside WebDriver with WEBKIT_INSPECTOR_HTTP_SERVER set, on the store of bench/ui/lists.py
(10,000 tasks in 200 lists and the list "Big" of 2,000, or --tasks N), and the page is driven through the
inspector. Actions (each repeated --rounds times):
  switch       20 list switches, as ui.switch
  openlist     the list "Big" opened from an empty list, 5 times, as ui.openlist
  complete     5 completions in "Big", as ui.complete
  work         steps as memory.growth's (a list switch and a completion each), then until their commits have
               drained, as ui.commits.10k (bench/ui/commits.py)
  view:<name>  the view opened from a settings page, 5 times, as ui.openview.<name>
  start        the program's start on the store of bench/boot/run.py (--tasks live tasks, no list "Big"), sampled
               from the moment the inspector lists the page to the frame after the first view's first task row
               (each round is a new program). The boot's marks are printed in page time, with the samples taken
               after each: the samples carry no times in this WebKit, so the page's marks are polled and the
               tracking restarts at each new one (a busy page answers the poll late: the split is approximate).
               The frames after routing are listed with the rows they showed, and the hottest functions between
               the last few (told apart by a marker function each frame spins in; a frame the sampler missed is
               reported). --phase M reports only the samples after mark M; --tail S samples S seconds more after
               the rows (their samples are the phase rows-painted)
Functions are named only in a build whose front end is not minified: `make profile-build` makes one in
build-profile. --callers f,g prints the call chains above those functions; --stacks FILE keeps every sample.
--timeline records one more round in the inspector's Timeline and prints, by count (its records carry no times in
this WebKit), the styles and layouts that ran inside script (forced by a read, with the script's stack) apart from
those of the frames' own updates, and the paints of each frame that laid out; --timeline-file FILE keeps the records.
Usage (under an X display): run.py <build folder> <action> [--tasks N] [--rounds R] [--callers f,g] [--stacks FILE]
                                     [--phase M] [--tail S] [--timeline] [--timeline-file FILE]
"""
import argparse
import collections
import importlib.util
import json
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from inspector import Inspector, page_socket  # noqa: E402


def load(name, path):
    found = importlib.util.spec_from_file_location(name, os.path.join(HERE, "..", path))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


lists = load("lists_bench", "ui/lists.py")
commits = load("commits_bench", "ui/commits.py")
ui, views = lists.ui, lists.views
PORT = int(os.environ.get("NIMBRA_PROFILE_PORT", "9333"))


def frame_name(frame):
    return f"{frame['name'] or '(anonymous)'} {frame['url'].rsplit('/', 1)[-1]}:{frame['line']}"


def report(stacks, top, callers):
    own, total = collections.Counter(), collections.Counter()
    stacks = [s["stackFrames"] for s in stacks if s["stackFrames"]]
    for frames in stacks:
        own[frame_name(frames[0])] += 1
        for name in {frame_name(f) for f in frames}:
            total[name] += 1
    print(f"profile: {len(stacks)} samples")
    for title, counts in (("self", own), ("total", total)):
        print(f"-- {title}")
        for name, count in counts.most_common(top):
            print(f"{count:6d} {name}")
    for wanted in callers:
        chains = collections.Counter()
        for frames in stacks:
            at = next((i for i, f in enumerate(frames) if f["name"] == wanted), None)
            if at is not None:
                chains[" < ".join(frame_name(f) for f in frames[at : at + 8])] += 1
        print(f"-- callers of {wanted}: {sum(chains.values())}")
        for chain, count in chains.most_common(10):
            print(f"{count:6d} {chain}")


# Records inside which a style or layout was asked for by script rather than by the frame's own update.
SCRIPT_RECORDS = {"FunctionCall", "EvaluateScript", "FireAnimationFrame", "EventDispatch", "TimerFire", "ObserverCallback"}
COUNTED_RECORDS = ("RenderingFrame", "FireAnimationFrame", "EventDispatch", "TimerFire", "FunctionCall", "RecalculateStyles", "Layout", "Paint")


def timeline(page, run, keep=None):
    """Runs the action once more under the inspector's Timeline and prints where its styles and layouts ran: inside
    script (forced, with the stack that asked) or in a frame's own update; and the paints of each frame that laid out
    (one per layer painted)."""
    page.call("Timeline.enable")
    page.call("Timeline.setInstruments", {"instruments": ["Timeline"]})
    page.call("Timeline.start", {"maxCallStackDepth": 12})
    times = run()
    page.call("Timeline.stop")
    records = [m["params"]["record"] for m in page.events if m.get("method") == "Timeline.eventRecorded"]
    page.events = [m for m in page.events if m.get("method") != "Timeline.eventRecorded"]
    counts, forced, own, paints = collections.Counter(), collections.Counter(), collections.Counter(), collections.Counter()

    def walk(record, scripted, chain):
        kind = record["type"]
        counts[kind] += 1
        if kind in ("RecalculateStyles", "Layout"):
            if scripted:
                stack = record.get("stackTrace") or record.get("data", {}).get("stackTrace") or []
                where = " < ".join(f"{f.get('functionName') or '(anonymous)'}:{f.get('lineNumber')}" for f in stack[:8])
                forced[f"{kind} in {'/'.join(chain[-3:])}: {where}"] += 1
            else:
                own[f"{kind} in {'/'.join(chain[-3:]) or 'top'}"] += 1
        for child in record.get("children", []):
            walk(child, scripted or kind in SCRIPT_RECORDS, chain + [kind])

    for record in records:
        walk(record, False, [])
        children = [child["type"] for child in record.get("children", [])]
        if "Layout" in children:
            paints[children.count("Paint")] += 1
    print(f"timeline: {len(records)} records at the top for ms " + " ".join(f"{t:.0f}" for t in times))
    print("timeline counts: " + " ".join(f"{kind} {counts[kind]}" for kind in COUNTED_RECORDS))
    print("timeline paints in a frame that laid out (paints: frames): " + " ".join(f"{n}: {c}" for n, c in sorted(paints.items())))
    print(f"-- styles and layouts inside script (forced): {sum(forced.values())}")
    for name, count in forced.most_common(20):
        print(f"{count:6d} {name}")
    print(f"-- styles and layouts in the frames' own updates: {sum(own.values())}")
    for name, count in own.most_common(10):
        print(f"{count:6d} {name}")
    if keep:
        with open(keep, "w") as f:
            json.dump(records, f)


def start_sampling(page):
    page.call("ScriptProfiler.startTracking", {"includeSamples": True})


def samples_since_start(page):
    """Stops the sampler and answers the stack traces it took since start_sampling."""
    page.call("ScriptProfiler.stopTracking")
    return page.event("ScriptProfiler.trackingComplete")["params"]["samples"]["stackTraces"]


def program_env(home):
    """The program's environment over the benchmark folder `home`, with the inspector served on PORT."""
    return dict(os.environ, XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config", XDG_RUNTIME_DIR=f"{home}/run",
                TMPDIR=f"{home}/tmp", WEBKIT_INSPECTOR_HTTP_SERVER=f"127.0.0.1:{PORT}")


def until(page, expression, seconds=180):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            if page.evaluate(expression):
                return
        except (RuntimeError, KeyError):
            pass
        time.sleep(0.3)
    raise RuntimeError(f"timed out waiting for {expression}")


def action_of(name, page, today):
    """A function that runs the action once and answers its times in ms."""
    if name == "switch":
        targets = lists.switch_targets()
        return lambda: [page.run_async(lists.SWITCH, *targets[k % len(targets)])[0] for k in range(20)]
    if name == "openlist":
        return lambda: [(page.run_async(ui.OPEN, "list_empty"), page.run_async(ui.OPEN, "list_big")[0])[1] for _ in range(5)]
    if name == "complete":
        page.run_async(ui.OPEN, "list_big")
        return lambda: [page.run_async(ui.COMPLETE)[0] for _ in range(5)]
    if name == "work":
        return lambda: page.run_async(commits.WORK, lists.work_targets(), commits.STEPS, commits.STEP_TIMEOUT_MS, commits.DRAIN_TIMEOUT_MS)
    if name.startswith("view:") and name[5:] in views.VIEWS:
        address, selector = views.VIEWS[name[5:]]
        return lambda: [(page.run_async(views.LEAVE), page.run_async(views.OPEN, address.format(today=today), selector, name[5:])[0])[1] for _ in range(5)]
    raise SystemExit(f"unknown action {name}")


# The boot's marks in the order they are set (bench/boot/run.py), then the first rows painted.
START_MARKS = ("nimbra:store-ready", "nimbra:modules-loaded", "nimbra:boot-rendered", "nimbra:main-stage", "nimbra:main-rows",
               "nimbra:main-model", "nimbra:main-data", "nimbra:main-routed")
# Set once the first view's first task row is in the page: the frame after it, as bench/boot/run.py waits for.
FIRST_ROWS = """
(() => {
  if (globalThis.__profileRows !== undefined) return;
  globalThis.__profileRows = null;
  // Every frame's start, to tell the frames after routing apart.
  const frames = (globalThis.__profileFrames = []);
  // Each frame's callback spins 12 ms (once routed) in a function of its own name: the samples (which carry no
  // times here) that hold it split the rest into what ran between two frames.
  const frame = function profileFrameMarker(at) {
    // Only once routed, and long enough for the sampler (slower than its 1 ms on a loaded machine) to catch it.
    const until = performance.now() + (performance.getEntriesByName("nimbra:main-routed").length > 0 ? 12 : 0);
    while (performance.now() < until);
    frames.push([at, document.querySelectorAll("#content [data-task-id]").length]);
    if (globalThis.__profileRows === null) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  const check = () => {
    if (document.querySelector("#content [data-task-id]"))
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => (globalThis.__profileRows = performance.now());
        channel.port2.postMessage(0);
      });
    else requestAnimationFrame(check);
  };
  check();
})()
"""


def start_round(exe, env, tail=0.0):
    """One start, sampled: answers the stack traces of each phase (by the last boot mark set when they were taken:
    the samples carry no times in this WebKit, so the tracking restarts whenever another mark is seen) and the
    marks in page time."""
    program = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    names = json.dumps(list(START_MARKS))
    seen = ("JSON.stringify([..." + names + ".map((m) => performance.getEntriesByName(m)[0]?.startTime ?? null),"
            " globalThis.__profileRows ?? null])")
    try:
        page = Inspector(PORT, page_socket(PORT, seconds=120))
        start_sampling(page)
        phases = collections.defaultdict(list)
        phase = "page"
        while True:
            try:
                # Again at every look: a page that navigated since has lost the check.
                page.evaluate(FIRST_ROWS)
                marks = json.loads(page.evaluate(seen))
            except (RuntimeError, KeyError, TypeError):
                time.sleep(0.005)
                continue
            latest = "page"
            for name, at in zip([*START_MARKS, "rows-painted"], marks):
                if at is not None:
                    latest = name
            if latest != phase:
                phases[phase] += samples_since_start(page)
                phase = latest
                if phase == "rows-painted":
                    if tail > 0:
                        # What the start does right after its first view: the reads and builds that follow it.
                        start_sampling(page)
                        time.sleep(tail)
                        phases[phase] += samples_since_start(page)
                    frames = json.loads(page.evaluate("JSON.stringify(globalThis.__profileFrames)"))
                    routed = marks[START_MARKS.index("nimbra:main-routed")]
                    if routed is not None:
                        print("profile start: frames after routing (ms) " + " ".join(f"{f - routed:.0f}({n} rows)" for f, n in frames if f >= routed - 50))
                        between_frames([s for found in phases.values() for s in found], [f - routed for f, _ in frames])
                    return phases, marks
                start_sampling(page)
            time.sleep(0.002)
    finally:
        stop(program)


def stop(program):
    """Ends the program, killing it when it has not ended 10 s after being asked."""
    program.terminate()
    try:
        program.wait(10)
    except subprocess.TimeoutExpired:
        program.kill()


def between_frames(stacks, frames, last=5):
    """Prints the hottest functions of what ran before each of the last frames (the samples between two frames'
    markers), with that frame's time after routing."""
    groups, current, in_marker = [], [], False
    for s in stacks:
        frames_of = s["stackFrames"]
        marker = any(f["name"] == "profileFrameMarker" for f in frames_of)
        if marker and not in_marker:
            groups.append(current)
            current = []
        in_marker = marker
        if not marker and frames_of:
            current.append(frames_of)
    groups.append(current)
    # groups[k] ran before marker k (groups[0] before the first frame); the last group after the last frame.
    if len(groups) - 1 != len(frames):
        print(f"profile start: {len(groups) - 1} frame markers sampled for {len(frames)} frames")
    for k in range(max(0, len(groups) - 1 - last), len(groups)):
        group = groups[k]
        own, total = collections.Counter(), collections.Counter()
        for frames_of in group:
            own[frame_name(frames_of[0])] += 1
            for name in {frame_name(f) for f in frames_of}:
                total[name] += 1
        # Counted from the last frame back: a frame whose marker no sample caught would shift the earlier ones.
        when = f"before the frame at {frames[len(frames) - (len(groups) - 1 - k)]:.0f} ms" if k < len(groups) - 1 else "after the last frame"
        print(f"-- {len(group)} samples {when}: self " + ", ".join(f"{n} {c}" for n, c in own.most_common(6)))
        print("   total " + ", ".join(f"{n} {c}" for n, c in total.most_common(40) if not n.split()[0] in ("promiseReactionJob", "asyncFunctionResume", "promiseReactionJobWithoutPromise", "(anonymous)")))


def start(exe, args):
    """The `start` action: every round a new program on a copy of the boot benchmark's store."""
    boot = load("boot_bench", "boot/run.py")
    home = boot.seeded_home(exe, args.tasks)
    names = [m.split(":")[1] for m in START_MARKS] + ["rows-painted"]
    stacks, phases = [], collections.defaultdict(list)
    try:
        for _ in range(args.rounds):
            run_home = home + "-run"
            shutil.rmtree(run_home, ignore_errors=True)
            shutil.copytree(home, run_home, ignore=shutil.ignore_patterns("run", "*.log"))
            env = program_env(run_home)
            os.makedirs(f"{run_home}/run", mode=0o700, exist_ok=True)
            os.makedirs(f"{run_home}/tmp", exist_ok=True)
            try:
                round_phases, marks = start_round(exe, env, args.tail)
            finally:
                shutil.rmtree(run_home, ignore_errors=True)
            for name, found in round_phases.items():
                stacks += found
                phases[name] += found
            print("profile start: page ms " + " ".join(f"{n} {m:.0f}" if m is not None else f"{n} -" for n, m in zip(names, marks)))
            print("profile start: samples after each mark " + " ".join(f"{n.split(':')[-1]} {sum(1 for s in f if s['stackFrames'])}" for n, f in round_phases.items()))
    finally:
        shutil.rmtree(home, ignore_errors=True)
    if args.phase:
        return phases[args.phase if args.phase == "page" or ":" in args.phase or args.phase == "rows-painted" else f"nimbra:{args.phase}"]
    return stacks


def action(exe, args):
    """A repeated action on the lists benchmark's store: answers its samples (and records its timeline on request)."""
    home, today = views.seeded_home(exe, "nimbra-profile-", args.tasks - ui.BIG_LIST)
    ui.seed(lists.data_root(home))
    env = program_env(home)
    program = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        page = Inspector(PORT, page_socket(PORT))
        until(page, "document.querySelector('.shell [data-nav=workspace]') !== null")
        page.evaluate("document.querySelector('[data-nav=workspace]').click()")
        until(page, "document.querySelector('[data-list=\"list_big\"]') !== null")
        time.sleep(5)  # the start's own work (compiling, collecting, the reminders' first pass) out of the samples
        run = action_of(args.action, page, today)
        stacks = []
        for _ in range(args.rounds):
            start_sampling(page)
            times = run()
            stacks += samples_since_start(page)
            print(f"profile {args.action}: ms " + " ".join(f"{t:.0f}" for t in times))
        if args.timeline or args.timeline_file:
            timeline(page, run, args.timeline_file)
        return stacks
    finally:
        stop(program)
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("action")
    parser.add_argument("--tasks", type=int, default=10_000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--top", type=int, default=40)
    parser.add_argument("--callers", default="")
    parser.add_argument("--stacks")
    parser.add_argument("--tail", type=float, default=0.0, help="start: seconds more sampled after the first rows are painted")
    parser.add_argument("--phase", help="start: report only the samples taken after this mark (e.g. main-routed) and before the next")
    parser.add_argument("--timeline", action="store_true")
    parser.add_argument("--timeline-file")
    args = parser.parse_args()
    exe = os.path.abspath(os.path.join(args.build, "bin", "nimbra"))
    if not os.environ.get("DISPLAY") or not os.access(exe, os.X_OK):
        print("profile: skipped (needs an X display and the program)")
        return
    stacks = start(exe, args) if args.action == "start" else action(exe, args)
    report(stacks, args.top, [f for f in args.callers.split(",") if f])
    if args.stacks:
        with open(args.stacks, "w") as f:
            json.dump(stacks, f)


if __name__ == "__main__":
    main()
