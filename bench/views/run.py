#!/usr/bin/python3
"""The views beside the workspace in the real program (WebKitGTK, automation mode), over 10,000 tasks in 200 lists
(due dates over ±60 days, start dates on some, sub-tasks, tags, projects) and 5,000 completion events:

ui.openview.<view>: the route change to the view (at the start of an animation frame) to the frame that shows its
  content painted (that same frame when the change draws it, with the reads that answer at once), median of 5; the baseline Q is the view's own query, which the page measures as
  "ui:view-query:<view>" (summed over the runs the route change causes), taken from the opening that ran it (a view
  works its query out once per data change, so a view the start already opened reads 0). R = M / Q; own O is the
  median of each opening's time less the query it ran.
  Goal: O within one frame (16.7 ms) for every view.
ui.openview: the same figures of the slowest view.

Usage (under an X display): run.py <build folder>
"""
import contextlib
import json
import os
import shutil
import sqlite3
import statistics
import sys

from selenium.webdriver.support.ui import WebDriverWait

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "apps", "desktop", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "ui"))
import webdriver_session  # noqa: E402

RUNS = 5
TASKS = 10_000
LISTS = 200
EVENTS = 5_000
VIEWS = {
    "upcoming": ("/upcoming", "[data-bucket]"),
    "calendar": ("/calendar/month/{today}", ".cal-body"),
    "timeline": ("/timeline", "[data-tl-bar]"),
    "board": ("/board?group=status", ".bd-card"),
    "matrix": ("/matrix", ".mx-quad"),
    "dashboard": ("/dashboard", "[data-section=trends]"),
    "activity": ("/activity", "[data-feed-item]"),
}


def seed(data_root, today, tasks=TASKS):
    """10,000 tasks (or `tasks`) in 200 lists of 20 projects, one in ten a sub-task, tags on some, 5,000 completion
    events."""
    import datetime

    base = datetime.date.fromisoformat(today)
    path = os.path.join(data_root, "nimbra.db")
    stamp = "2026-01-01T00:00:00.000Z"
    with sqlite3.connect(path) as db:
        for p in range(20):
            db.execute('INSERT INTO projects (id, name, "order", created_at, updated_at) VALUES (?, ?, ?, ?, ?)', (f"project_v{p}", f"Project {p}", 100 + p, stamp, stamp))
        for t in range(10):
            db.execute("INSERT INTO tags (id, name) VALUES (?, ?)", (f"tag_v{t}", f"tag{t}"))
        for l in range(LISTS):
            db.execute('INSERT INTO lists (id, title, "order", created_at, updated_at) VALUES (?, ?, ?, ?, ?)', (f"list_v{l}", f"List {l}", 100 + l, stamp, stamp))
            db.execute("INSERT INTO list_projects (list_id, project_id) VALUES (?, ?)", (f"list_v{l}", f"project_v{l % 20}"))
        done_ids = []
        for i in range(tasks):
            list_id = f"list_v{i % LISTS}"
            parent = f"task_v{i - 1}" if i % 10 == 9 else None
            due = (base + datetime.timedelta(days=(i * 7) % 121 - 60)).isoformat() if i % 4 != 3 else None
            start = (base + datetime.timedelta(days=(i * 7) % 121 - 63)).isoformat() if due and i % 5 == 0 else None
            status = "done" if i % 6 == 0 else ("in_progress" if i % 11 == 0 else "open")
            completed = f"{base - datetime.timedelta(days=i % 80)}T10:00:00.000Z" if status == "done" else None
            if status == "done" and parent is None:
                done_ids.append((f"task_v{i}", completed))
            db.execute(
                'INSERT INTO tasks (id, list_id, title, status, "order", due_date, completed_at, parent_id, created_at, updated_at, start_date) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)',
                (f"task_v{i}", list_id, f"Task number {i}", status, i, due, completed, parent, stamp, stamp, start),
            )
            if parent is None:
                db.execute('INSERT INTO task_lists (task_id, list_id, "order") VALUES (?, ?, ?)', (f"task_v{i}", list_id, i))
            if i % 7 == 0:
                db.execute("INSERT INTO task_tags (task_id, tag_id) VALUES (?, ?)", (f"task_v{i}", f"tag_v{i % 10}"))
        for e in range(EVENTS):
            task_id, at = done_ids[e % len(done_ids)]
            payload = json.dumps({"points": 1, "listIds": [f"list_v{int(task_id[6:]) % LISTS}"], "onTime": e % 3 != 0})
            db.execute(
                "INSERT INTO events (id, at, entity_type, entity_id, task_id, kind, payload) VALUES (?, ?, 'task', ?, ?, 'done', ?)",
                (f"evt_v{e}", at, task_id, task_id, payload),
            )


OPEN = """
const [address, selector, view, done] = arguments;
const name = `ui:view-query:${view}`;
let start = 0;
// Runs among an animation frame's callbacks, after the work they queued (the route change's render and the reads
// that answer at once): content present now is painted by this frame, and a message posted now arrives once it is
// painted. Else the next frame looks again.
const settled = () => Array.from({ length: 64 }).reduce((chain) => chain.then(() => undefined), Promise.resolve());
const check = () =>
  settled().then(() => {
    if (!document.querySelector(selector)) return requestAnimationFrame(check);
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      // Counted by time: the page clears its old measures as new ones come.
      const query = performance.getEntriesByName(name).filter((e) => e.startTime >= start).reduce((sum, e) => sum + e.duration, 0);
      done([performance.now() - start, query]);
    };
    channel.port2.postMessage(0);
  });
// The route changes at the start of an animation frame, as a click would land between frames; what it draws at
// once is painted by that same frame.
requestAnimationFrame(() => {
  start = performance.now();
  location.hash = `#${address}`;
  check();
});
"""


LEAVE = """
const done = arguments[0];
location.hash = "#/settings/appearance";
// The next opening starts from a settled page: the settings page drawn and painted, and the work its drawing
// queued (and the left view's teardown) done, so none of it is counted against the view.
const settle = () => requestAnimationFrame(() => setTimeout(() => requestAnimationFrame(() => done(true)), 0));
const check = () => (document.querySelector("#content[data-view=settings] .settings") ? settle() : requestAnimationFrame(check));
requestAnimationFrame(check);
"""


def wait_for_shell(driver, timeout):
    WebDriverWait(driver, timeout).until(lambda d: d.execute_script("return document.querySelector('.shell [data-nav=workspace]') !== null"))


def seeded_home(exe, prefix, tasks=TASKS):
    """A data folder whose store holds the benchmark's workspace: a fresh start, then the rows written while the
    program is closed. Answers the folder and the day the rows were dated from."""
    program = webdriver_session.ProgramSession(exe, prefix=prefix)
    home = program.home
    try:
        program.start_empty(timeout=180)
        wait_for_shell(program.driver, 180)
        today = program.driver.execute_script("const d = new Date(); return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`")
        root = program.data_root()
        program.close(keep_home=True)
    except BaseException:
        program.close()
        shutil.rmtree(home, ignore_errors=True)
        raise
    seed(root, today, tasks)
    return home, today


@contextlib.contextmanager
def seeded_session(exe, prefix):
    """The program over a fresh benchmark workspace with its shell drawn: yields its session (whose driver drives
    it) and the day the rows were dated from, and removes the folder after."""
    home, today = seeded_home(exe, prefix)
    program = None
    try:
        program = webdriver_session.ProgramSession(exe, home=home)
        program.driver.set_script_timeout(120)
        wait_for_shell(program.driver, 120)
        yield program, today
    finally:
        if program is not None:
            program.close()
        shutil.rmtree(home, ignore_errors=True)


def measure(exe):
    with seeded_session(exe, "nimbra-bench-views-") as (program, today):
        driver = program.driver
        figures = {}
        for view, (address, selector) in VIEWS.items():
            times, queries = [], []
            for _ in range(RUNS):
                driver.execute_async_script(LEAVE)
                ms, query = driver.execute_async_script(OPEN, address.format(today=today), selector, view)
                times.append(ms)
                queries.append(query)
            # The view works its query out once per data change, so only an opening over new data pays it: the
            # baseline is the query where it ran, and own time is each opening's time beyond what it spent querying.
            own = statistics.median(t - q for t, q in zip(times, queries))
            figures[view] = (statistics.median(times), max(queries), own)
        return figures


# The smallest step of the page's clock in this WebKit.
CLOCK_STEP_MS = 1.0


def line(name, median, query, own):
    # The page's clock moves in whole milliseconds: a query it reads as 0 took under one step of it.
    ratio = median / max(query, CLOCK_STEP_MS)
    query_text = f"{query:.1f} ms" if query > 0 else f"under the {CLOCK_STEP_MS:.0f} ms clock step"
    return f"{name} ratio {ratio:.2f} median {median:.1f} ms (query {query_text}, own {own:.1f} ms)"


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    exe = os.path.abspath(os.path.join(build, "bin", "nimbra"))
    if not os.environ.get("DISPLAY") or not os.access(exe, os.X_OK):
        print("ui.openview: skipped (needs an X display and the program)")
        return
    figures = measure(exe)
    for view, figure in figures.items():
        print(line(f"ui.openview.{view}", *figure))
    slowest = max(figures.values(), key=lambda f: f[0])
    print(line("ui.openview", *slowest))


if __name__ == "__main__":
    main()
