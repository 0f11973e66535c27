#!/usr/bin/python3
"""startup.program: from the program's process start to its main window's boot finished (store opened and migrated
on a fresh data folder, the frame that shows its first screen, setup, painted: the page's "nimbra:boot-finished"
mark), next to the minimal WebKitGTK
program's time from spawn to a loaded page, measured in the same run. Medians of 5 runs after one warm-up run each.

The program is started by WebKitGTK's WebDriver (automation mode), which is how its page can be asked for the
mark; the figure therefore includes the automation session's hand-shake. Process start is read from /proc (clock
ticks, 10 ms steps); the mark is read in wall-clock time from the page.
startup.program.10k: the same start on a store of 10,000 tasks in 200 lists (the views benchmark's store), ending
when the first view's rows are painted: the page is asked, as soon as the automation session answers, to report the
frame after its first task row shows.
startup.program.50k: the same over 50,000 tasks in those 200 lists.
startup.program.10k.deleted: the 10,000-task start with 10,000 deleted tasks besides the live ones (each in its
list, dated like a deletion months ago): what the store holds after a user has deleted as much as they keep.
Each line ends with where the time went, in milliseconds from process start (medians): the page's navigation start,
the store opened, the main view's modules loaded, the root laid out, then the main window's data on its way (its
native stage built, the runner's rows read, the read model built, the data ready, the router started).
Usage (under an X display): run.py <build folder> [case...] (every case when none is named)
"""
import importlib.util
import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import time

from selenium.webdriver.support.ui import WebDriverWait

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "apps", "desktop", "tests"))
import webdriver_session  # noqa: E402

RUNS = 5
MARK = "nimbra:boot-finished"
# The boot's marks, in the order they are set, with the names printed for them.
PHASES = (
    ("store", "nimbra:store-ready"),
    ("modules", "nimbra:modules-loaded"),
    ("rendered", "nimbra:boot-rendered"),
    ("stage", "nimbra:main-stage"),
    ("rows", "nimbra:main-rows"),
    ("model", "nimbra:main-model"),
    ("data", "nimbra:main-data"),
    ("routed", "nimbra:main-routed"),
)
# Returns the page's time origin and the start time of each boot mark set so far (null for one not set).
READ_MARKS = """
const at = (name) => { const m = performance.getEntriesByName(name)[0]; return m ? m.startTime : null; };
return [performance.timeOrigin, Object.fromEntries(arguments[0].map((name) => [name, at(name)]))];
"""


def phases_ms(program, start_ms):
    """Process start to each boot mark the page has set, in milliseconds (the page's navigation start as "page")."""
    origin, marks = program.driver.execute_script(READ_MARKS, [name for _, name in PHASES])
    found = {"page": origin - start_ms}
    for label, name in PHASES:
        if marks.get(name) is not None:
            found[label] = origin + marks[name] - start_ms
    return found


def phase_line(runs):
    """The medians of the phases every run has, in boot order: " (page 300, store 700, ...)"."""
    labels = [label for label in ("page", *(label for label, _ in PHASES)) if all(label in run for run in runs)]
    return " (" + ", ".join(f"{label} {statistics.median(run[label] for run in runs):.0f}" for label in labels) + ")"


def process_start_epoch_s(pid):
    """The wall-clock time a process started. Its start is counted in clock ticks on the boot-time clock; the
    boot's own wall-clock time in /proc/stat is whole seconds, up to a second early, so the clock is read instead."""
    with open(f"/proc/{pid}/stat") as f:
        ticks = int(f.read().rsplit(")", 1)[1].split()[19])
    since_start_s = time.clock_gettime(time.CLOCK_BOOTTIME) - ticks / os.sysconf("SC_CLK_TCK")
    return time.time() - since_start_s


def boot_ms(exe):
    program = webdriver_session.ProgramSession(exe, prefix="nimbra-bench-boot-")
    try:
        origin, page = WebDriverWait(program.driver, 300).until(
            lambda d: d.execute_script(
                "const m = performance.getEntriesByName(arguments[0])[0];"
                " return m ? [performance.timeOrigin, m.startTime] : null;",
                MARK,
            )
        )
        pid = next(p for p in program.program if os.path.basename(os.readlink(f"/proc/{p}/exe")) == os.path.basename(exe))
        start = process_start_epoch_s(pid) * 1000
        return origin + page - start, page, phases_ms(program, start)
    finally:
        program.close()


# Resolves after the frame that paints the first view's first task row, with that moment in page time.
FIRST_ROWS = """
const done = arguments[0];
const check = () => {
  if (document.querySelector("#content [data-task-id]")) {
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => done([performance.timeOrigin, performance.now()]);
      channel.port2.postMessage(0);
    });
  } else requestAnimationFrame(check);
};
check();
"""


def seeded_home(exe, tasks, deleted=0):
    """A data folder holding the views benchmark's store with `tasks` tasks (and `deleted` deleted ones), made once
    for every run."""
    found = importlib.util.spec_from_file_location("views_bench", os.path.join(HERE, "..", "views", "run.py"))
    views = importlib.util.module_from_spec(found)
    found.loader.exec_module(views)
    home, _today = views.seeded_home(exe, "nimbra-bench-boot-seeded-", tasks)
    if deleted:
        add_deleted(os.path.join(home, "data"), views.LISTS, deleted)
    return home


def add_deleted(data_home, lists, count):
    """Adds `count` deleted tasks to the seeded store, spread over its lists with their memberships."""
    paths = [os.path.join(d, "nimbra.db") for d, _, files in os.walk(data_home) if "nimbra.db" in files]
    if len(paths) != 1:
        raise RuntimeError(f"expected one store under {data_home}, found {len(paths)}")
    stamp, gone = "2026-01-01T00:00:00.000Z", "2026-02-01T00:00:00.000Z"
    with sqlite3.connect(paths[0]) as db:
        for i in range(count):
            task_id, list_id = f"task_d{i}", f"list_v{i % lists}"
            db.execute(
                'INSERT INTO tasks (id, list_id, title, status, "order", created_at, updated_at, deleted_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)',
                (task_id, list_id, f"Deleted task {i}", "open", 1_000_000 + i, stamp, gone, gone),
            )
            db.execute('INSERT INTO task_lists (task_id, list_id, "order") VALUES (?, ?, ?)', (task_id, list_id, 1_000_000 + i))


def rows_ms(exe, home):
    """Process start to the first view's rows painted, on a copy of the seeded folder."""
    run_home = home + "-run"
    shutil.rmtree(run_home, ignore_errors=True)
    shutil.copytree(home, run_home, ignore=shutil.ignore_patterns("run", "*.log"))
    program = webdriver_session.ProgramSession(exe, home=run_home)
    try:
        # 50,000 tasks on a busy machine may take minutes before the automation answers.
        program.driver.set_script_timeout(600)
        origin, page = program.driver.execute_async_script(FIRST_ROWS)
        pid = next(p for p in program.program if os.path.basename(os.readlink(f"/proc/{p}/exe")) == os.path.basename(exe))
        start = process_start_epoch_s(pid) * 1000
        return origin + page - start, phases_ms(program, start)
    finally:
        program.close()
        shutil.rmtree(run_home, ignore_errors=True)


def minimal_ms(minimal):
    start = time.monotonic()
    with subprocess.Popen([minimal], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL) as child:
        for line in child.stdout:
            if line.strip() == b"loaded":
                elapsed = (time.monotonic() - start) * 1000
                break
        else:
            raise RuntimeError("the minimal program never loaded its page")
        child.wait(10)
    return elapsed


# The starts on a seeded store: case name, number of live tasks and of deleted ones.
SEEDED = {"startup.program.10k": (10_000, 0), "startup.program.10k.deleted": (10_000, 10_000), "startup.program.50k": (50_000, 0)}


def seeded(exe, minimal, name, tasks, deleted):
    """Prints the figures of one start on a seeded store."""
    home = seeded_home(exe, tasks, deleted)
    try:
        ours, bare, phases = [], [], []
        for run in range(RUNS + 1):
            (a, phase), b = rows_ms(exe, home), minimal_ms(minimal)
            if run > 0:
                ours.append(a)
                bare.append(b)
                phases.append(phase)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    a, b = statistics.median(ours), statistics.median(bare)
    print(f"{name} ratio {a / b:.2f} boot_ms {a:.0f} minimal_ms {b:.0f}{phase_line(phases)}")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    exe = os.path.abspath(os.path.join(build, "bin", "nimbra"))
    minimal = os.path.abspath(os.path.join(build, "bin", "bench_gtk_minimal"))
    for needed in (exe, minimal, webdriver_session.DRIVER):
        if not os.access(needed, os.X_OK):
            print(f"startup.program skipped: {needed} is missing", file=sys.stderr)
            return 1
    cases = sys.argv[2:] or ["startup.program", *SEEDED]
    if "startup.program" in cases:
        ours, pages, bare, phases = [], [], [], []
        for run in range(RUNS + 1):
            (a, page, phase), b = boot_ms(exe), minimal_ms(minimal)
            if run > 0:
                ours.append(a)
                pages.append(page)
                bare.append(b)
                phases.append(phase)
        a, page, b = statistics.median(ours), statistics.median(pages), statistics.median(bare)
        # page_ms: from the page's navigation start to the boot finished, the part the front end's boot owns.
        print(f"startup.program ratio {a / b:.2f} boot_ms {a:.0f} minimal_ms {b:.0f} page_ms {page:.0f}{phase_line(phases)}")
    for name, (tasks, deleted) in SEEDED.items():
        if name in cases:
            seeded(exe, minimal, name, tasks, deleted)
    return 0


if __name__ == "__main__":
    sys.exit(main())
