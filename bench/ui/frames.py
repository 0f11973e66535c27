#!/usr/bin/python3
"""Where the frame of a list switch (or of a completion) goes, in the real program (WebKitGTK, automation mode), on
the 10,000-task store of lists.py: the click at the start of an animation frame, then the page's own script (the
click's handlers), the style and layout that a forced layout right after them does, and the rest of the frame up to
its paint (what the engine does after layout: painting, layers, the page's observers). The forced layout is the
probe's own read: it runs early the one style and layout that the frame would run anyway, so that they can be timed
apart (the page itself forces none in a switch: bench/profile/run.py --timeline counts them). Each part is the median
(and the first quartile, steadier on a loaded machine) over SWITCHES switches per round.

Beside the split, each variant reports the web process's CPU per switch by thread, read from /proc around the
switches once the process has settled after the store opened (its first seconds go to compiling and collecting):
"page" (its main thread: script, style, layout, the recording of the paint), "raster" (the workers that draw the
tiles), "gl" (the software GL threads where there is no GPU, as under Xvfb: the compositing of each frame) and
"other". Times of CPU stand up on a loaded machine better than times from a click to a paint. Each round also takes
two floors by the same click-to-paint clock as the switch: "trivial" (the placeholder of the list page's quick-add
field changed: a frame with next to nothing to do) and "repaint" (the list page's whole area painted again, nothing
laid out). A switch cannot cost less than the first.

With "complete" as the action, each step clicks the done box of the first open row of "Big" (as ui.complete does)
instead of switching lists: its script part runs from the click to the start of the frame whose callbacks first find
the row gone from the open rows or shown done (the click's work goes on in tasks after it), the rest as for a switch.
The rows below a completed row shift, so its frame paints the list's whole area again: the "repaint" floor is the
part of that frame that no change of the page's own work can take away.

With a JSON file of variants ({"name": "css", ...}), each round measures the page as it is ("as is") and then with
each variant's style applied, in turn, so that a change of style can be tried without a build. The style goes in as
an adopted style sheet: the page's content policy refuses <style> elements, and a rule added that way does nothing.

Usage (under an X display): frames.py <build folder> [variants.json, or - for none] [rounds] [switch|complete]
"""
import importlib.util
import json
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
found = importlib.util.spec_from_file_location("lists_bench", os.path.join(HERE, "lists.py"))
lists = importlib.util.module_from_spec(found)
found.loader.exec_module(lists)
memory = lists.load("memory_bench", os.path.join("..", "memory", "run.py"))

SWITCHES = 20
PAUSE_MS = {"switch": 30, "complete": 400}
FLOORS = 10
SETTLE_S = 30

# A frame with next to nothing to do, and a repaint of the list page's area without layout (a background that
# toggles between two colours no one can tell apart).
TRIVIAL = lists.ui.click_to_paint("{const f = document.querySelector('.quick-add__input'); f.placeholder = f.placeholder.endsWith(' ') ? f.placeholder.trimEnd() : f.placeholder + ' ';}", "true")
REPAINT = lists.ui.click_to_paint("{const f = document.querySelector('.workspace > .view-frame'); f.style.backgroundColor = f.style.backgroundColor ? '' : 'rgba(0, 0, 0, 0.004)';}", "true")


def web_process(roots):
    """The pid of the web process among the given processes (the program's own) and those below them, or None."""
    return next((p for root in roots for p in memory.tree_of(root) if memory.kind_of(p, root) == "web"), None)


def thread_cpu(pid):
    """CPU ms so far of each group of the process's threads: page (the main thread), raster, gl, other."""
    groups = {"page": 0.0, "raster": 0.0, "gl": 0.0, "other": 0.0}
    if pid is None:
        return groups
    tick = 1000 / os.sysconf("SC_CLK_TCK")
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1 : stat.rindex(")")]
        fields = stat.rsplit(")", 1)[1].split()
        group = "page" if tid == str(pid) else "raster" if name.startswith("Skia") else "gl" if name.startswith("llvmpipe") else "other"
        groups[group] += (int(fields[11]) + int(fields[12])) * tick
    return groups


def settle(pid):
    """Waits (up to SETTLE_S) for a second in which the web process spends under 5 % of a CPU; answers the CPU ms per
    second it spent in its last second."""
    spent = 0.0
    for _ in range(SETTLE_S):
        before = thread_cpu(pid)
        time.sleep(1)
        spent = sum(thread_cpu(pid).values()) - sum(before.values())
        if spent < 50:
            break
    return spent

# Applies a style sheet of its own, replacing the one a variant before set ("" takes it back).
STYLE = """
const sheet = window.__frameVariant ?? (window.__frameVariant = new CSSStyleSheet());
sheet.replaceSync(arguments[0]);
if (!document.adoptedStyleSheets.includes(sheet)) document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
document.body.offsetHeight;
"""

# Runs one action a frame, switching among the given lists or completing the first open row of the list shown, with a
# pause between (after a completion, long enough for the page's work after its frame): [script, style and layout,
# rest, shown] in ms.
PARTS = """
const [action, targets, count, pause, done] = arguments;
const parts = [];
const step = () => {
  if (parts.length === count) return done(parts);
  requestAnimationFrame(() => {
    let start;
    let shownNow;
    if (action === "complete") {
      const row = document.querySelector(".task-tree:not(.task-tree--done) .task-row:not(.task-row--done)");
      const id = row.dataset.taskId;
      start = performance.now();
      row.querySelector(".task-row__check").click();
      shownNow = () => {
        const now = document.querySelector(`.task-tree:not(.task-tree--done) .task-row[data-task-id="${id}"]`);
        return now === null || now.classList.contains("task-row--done");
      };
    } else {
      const [listId, rowId] = targets[parts.length % targets.length];
      start = performance.now();
      document.querySelector(`[data-list="${listId}"]`).click();
      shownNow = () => document.querySelector(`.task-row[data-task-id="${rowId}"]`) !== null;
    }
    // Splits the frame that shows the change: a switch shows it at once, a completion in a later frame (the
    // click's work goes on in tasks after it), whose start its script part then ends at.
    const measure = () => {
      const scripted = performance.now();
      document.body.offsetHeight;
      const laidOut = performance.now();
      const shown = shownNow();
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        parts.push([scripted - start, laidOut - scripted, performance.now() - laidOut, shown]);
        setTimeout(step, pause);
      };
      channel.port2.postMessage(0);
    };
    const awaitShown = () => (shownNow() ? measure() : requestAnimationFrame(awaitShown));
    if (action === "complete") requestAnimationFrame(awaitShown);
    else measure();
  });
};
step();
"""


def cpu_summary(readings):
    """The median over the rounds of each group's CPU ms per switch, and of their sum ("all")."""
    return " ".join(f"{group} {statistics.median(r[group] for r in readings):.1f}" for group in readings[0]) if readings else ""


def summary(rows):
    columns = list(zip(*rows))
    totals = [a + b + c for a, b, c, _ in rows]
    quartile = lambda values: sorted(values)[len(values) // 4]
    named = zip(("script", "layout", "rest", "total"), (*columns[:3], totals))
    return " ".join(f"{name} {statistics.median(values):.1f} ({quartile(values):.1f})" for name, values in named) + f" shown {sum(columns[3])}/{len(rows)}"


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    exe = os.path.abspath(os.path.join(build, "bin", "nimbra"))
    if not os.environ.get("DISPLAY") or not os.access(exe, os.X_OK):
        print("ui frames: skipped (needs an X display and the program)")
        return
    variants = {"as is": ""}
    if len(sys.argv) > 2 and sys.argv[2] != "-":
        with open(sys.argv[2]) as f:
            variants.update(json.load(f))
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    action = sys.argv[4] if len(sys.argv) > 4 else "switch"
    if action not in ("switch", "complete"):
        raise SystemExit(f"unknown action {action}")
    program = lists.open_store(exe, 10_000)
    try:
        driver = program.driver
        driver.set_script_timeout(600)
        targets = lists.switch_targets()
        if action == "complete":
            driver.execute_async_script(lists.ui.OPEN, "list_big")
        web = web_process(program.program)
        idle = settle(web)
        measured = {name: [] for name in variants}
        cpu = {name: [] for name in variants}
        floors = {name: {"trivial": [], "repaint": []} for name in variants}
        for _ in range(rounds):
            for name, css in variants.items():
                driver.execute_script(STYLE, css)
                start = thread_cpu(web)
                measured[name] += driver.execute_async_script(PARTS, action, targets, SWITCHES, PAUSE_MS[action])
                spent = {group: ms - start[group] for group, ms in thread_cpu(web).items()}
                spent["all"] = sum(spent.values())
                cpu[name].append({group: ms / SWITCHES for group, ms in spent.items()})
                for floor, script in (("trivial", TRIVIAL), ("repaint", REPAINT)):
                    floors[name][floor] += [driver.execute_async_script(script)[0] for _ in range(FLOORS)]
        driver.execute_script(STYLE, "")
        quartile = lambda values: sorted(values)[len(values) // 4]
        label = "ui.frames" if action == "switch" else "ui.frames.complete"
        if web:
            print(f"{label}: the web process idle before the rounds: {idle:.0f} ms of CPU a second")
        for name, rows in measured.items():
            print(f"{label} {name}: median (first quartile) ms: {summary(rows)}")
            print(f"{label} {name}: web process CPU ms per {action}: {cpu_summary(cpu[name])}" if web else f"{label} {name}: no web process found")
            print(f"{label} {name}: floors, median (first quartile) ms: " + " ".join(f"{floor} {statistics.median(v):.1f} ({quartile(v):.1f})" for floor, v in floors[name].items()))
    finally:
        lists.close(program)


if __name__ == "__main__":
    main()
