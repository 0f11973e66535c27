#!/usr/bin/python3
"""The screens in the real program (WebKitGTK, automation mode), measured inside its page:

ui.quickadd: from a key typed into quick add (its keydown) to the frame that shows the preview painted, p95 over 200
  keystrokes; the baseline is the same keystroke-to-paint figure for a plain text field without handlers, in the same
  page and run, the keystrokes alternating between the two fields. "own" is the difference. Goal: own within one
  frame (16.7 ms).
ui.openlist: opening a list of 2,000 tasks (the click on the list, the route change, to the frame with its rows
  painted), median of 5, each click at the start of an animation frame; the baseline is the read model's own time for
  that list (the list query the view runs, which the page measures as "ui:list-query"). "own" is the difference.
  Goal: own within one frame (16.7 ms).

ui.complete: clicking the done box of a row in that list of 2,000 tasks to the frame that shows the row done (out of
  the open rows), median of 9; the baseline is the read model's own time for that write (the "ui:list-query" the
  view runs for it). Goal: one frame for the page's own part.

A figure is "the time after the next frame": a requestAnimationFrame callback, then a message posted from it. An
opening's click runs among a frame's callbacks, so the frame that paints its rows is that frame when the click draws
them, else the first frame whose callbacks find them.
Usage (under an X display): run.py <build folder>
"""
import os
import shutil
import sqlite3
import statistics
import sys

from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "apps", "desktop", "tests"))
import webdriver_session  # noqa: E402

KEYSTROKES = 200
OPEN_RUNS = 5
COMPLETE_RUNS = 9
BIG_LIST = 2000
PHRASE = "Pay rent tomorrow 5pm !! #bills "

# Installs the keystroke probe on an input: each keydown starts a clock that stops after the next painted frame.
PROBE = """
const input = arguments[0];
window.__keyTimes = window.__keyTimes || new Map();
const times = [];
window.__keyTimes.set(input, times);
input.addEventListener("keydown", (event) => {
  if (event.key.length !== 1) return;
  const start = performance.now();
  requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => times.push(performance.now() - start);
    channel.port2.postMessage(0);
  });
}, true);
"""


def ratio(a, b):
    """a / b; a baseline that reads 0 ms on the page's 1 ms clock gives inf rather than stopping the run."""
    return a / b if b > 0 else float("inf")


def p95(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(0.95 * (len(ordered) - 1))))]


def click(driver, selector):
    """Clicks in the page itself: a toast over the element must not turn the click away."""
    WebDriverWait(driver, 20).until(lambda d: d.execute_script("const e = document.querySelector(arguments[0]); e?.click(); return !!e;", selector))


def wait_for_shell(driver):
    WebDriverWait(driver, 60).until(lambda d: d.execute_script("return document.querySelector('.shell [data-nav=workspace]') !== null"))


def type_and_measure(driver, elements):
    """Types KEYSTROKES printable keys into each of `elements`, a key into each in turn so that both meet the same
    page state (each cleared every phrase); answers the keystroke figures of each."""
    for element in elements:
        driver.execute_script(PROBE, element)
    typed = 0
    while typed < KEYSTROKES:
        chunk = PHRASE[: min(len(PHRASE), KEYSTROKES - typed)]
        for ch in chunk:
            for element in elements:
                element.send_keys(ch)
        typed += len(chunk)
        for element in elements:
            driver.execute_script("arguments[0].value = ''; arguments[0].dispatchEvent(new Event('input', { bubbles: true }));", element)
    for element in elements:
        WebDriverWait(driver, 10).until(lambda d: d.execute_script("return window.__keyTimes.get(arguments[0]).length", element) >= KEYSTROKES - 5)
    return [driver.execute_script("return window.__keyTimes.get(arguments[0])", element) for element in elements]


def quickadd(driver):
    click(driver, "[data-nav=workspace]")
    # A fresh store has no list: quick add needs one.
    click(driver, "[data-action=new-list]")
    WebDriverWait(driver, 20).until(lambda d: d.find_elements("css selector", "[data-new-list]"))[0].send_keys("Bench", Keys.ENTER)
    # The new list opens in its page: the field is the one drawn there, once the page shows that list.
    WebDriverWait(driver, 20).until(lambda d: d.execute_script("return document.querySelector('h1.view-frame__title')?.textContent === 'Bench'"))
    field = WebDriverWait(driver, 20).until(lambda d: d.find_elements("css selector", "[data-quick-add] input:not([disabled])"))[0]
    plain = driver.execute_script(
        "const i = document.createElement('input'); i.id = 'bench-plain'; i.style.position = 'fixed'; i.style.top = '0';"
        " document.body.append(i); return i;"
    )
    base, times = type_and_measure(driver, [plain, field])
    return p95(times), p95(base)


def seed(data_root):
    """Adds the list "Big" with BIG_LIST top-level tasks and an empty list "Empty" to a migrated store."""
    path = os.path.join(data_root, "nimbra.db")
    with sqlite3.connect(path) as db:
        stamp = "2026-01-01T00:00:00.000Z"
        db.execute('INSERT INTO lists (id, title, "order", created_at, updated_at) VALUES (?, ?, 90, ?, ?)', ("list_big", "Big", stamp, stamp))
        db.execute('INSERT INTO lists (id, title, "order", created_at, updated_at) VALUES (?, ?, 91, ?, ?)', ("list_empty", "Empty", stamp, stamp))
        for i in range(BIG_LIST):
            status = "done" if i % 10 == 0 else "open"
            due = f"2026-{1 + i % 12:02d}-{1 + i % 28:02d}" if i % 3 == 0 else None
            db.execute(
                'INSERT INTO tasks (id, list_id, title, status, "order", due_date, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)',
                (f"task_b{i}", "list_big", f"Task number {i}", status, i, due, stamp, stamp),
            )
            db.execute('INSERT INTO task_lists (task_id, list_id, "order") VALUES (?, ?, ?)', (f"task_b{i}", "list_big", i))


OPEN = """
const [listId, done] = arguments;
let start = 0;
const wanted = listId === "list_empty" ? 0 : 1;
// Runs among an animation frame's callbacks: rows present now are painted by this frame, and a message posted now
// arrives once it is painted.
const check = () => {
  const rows = document.querySelectorAll(".task-row").length;
  if ((wanted === 0 && rows === 0) || (wanted > 0 && rows > 0)) {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      const query = performance.getEntriesByName("ui:list-query").at(-1);
      done([performance.now() - start, query ? query.duration : null, document.querySelectorAll(".task-row").length]);
    };
    channel.port2.postMessage(0);
  } else requestAnimationFrame(check);
};
// The click comes at the start of an animation frame, as a user's click would land between frames; rows drawn
// by the click itself are painted by that same frame.
requestAnimationFrame(() => {
  start = performance.now();
  document.querySelector(`[data-list="${listId}"]`).click();
  check();
});
"""


def click_to_paint(click, shown):
    """The script that runs `click` (a statement) at the start of an animation frame and answers, after the frame
    that paints what `shown` (an expression) finds, [ms from the click, the "ui:list-query" time since]. The
    script's own arguments come before its callback, as `args`."""
    return f"""
const args = [...arguments];
const done = args.pop();
let start = 0;
// Runs among an animation frame's callbacks: what is shown now is painted by this frame, and a message posted now
// arrives once it is painted.
const check = () => {{
  if ({shown}) {{
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {{
      // Counted by time: the page clears its old measures as new ones come.
      const query = performance.getEntriesByName("ui:list-query").filter((e) => e.startTime >= start).reduce((sum, e) => sum + e.duration, 0);
      done([performance.now() - start, query]);
    }};
    channel.port2.postMessage(0);
  }} else requestAnimationFrame(check);
}};
requestAnimationFrame(() => {{
  start = performance.now();
  {click}
  check();
}});
"""


COMPLETE = """
const done = arguments[0];
const open = () => document.querySelector(".task-tree:not(.task-tree--done) .task-row:not(.task-row--done)");
const row = open();
const id = row.dataset.taskId;
const start = performance.now();
row.querySelector(".task-row__check").click();
// Runs among an animation frame's callbacks: a row shown done now is painted so by this frame, and a message
// posted now arrives once it is painted (as OPEN).
const check = () => {
  const now = document.querySelector(`.task-tree:not(.task-tree--done) .task-row[data-task-id="${id}"]`);
  if (now === null || now.classList.contains("task-row--done")) {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      // Counted by time: the page clears its old measures as new ones come.
      const query = performance.getEntriesByName("ui:list-query").filter((e) => e.startTime >= start).reduce((sum, e) => sum + e.duration, 0);
      done([performance.now() - start, query]);
    };
    channel.port2.postMessage(0);
  } else requestAnimationFrame(check);
};
requestAnimationFrame(check);
"""


def openlist(exe):
    program = webdriver_session.ProgramSession(exe, prefix="nimbra-bench-ui-")
    home = program.home
    try:
        program.start_empty(timeout=180)
        wait_for_shell(program.driver)
        quick = quickadd(program.driver)
        root = program.data_root()
        program.close(keep_home=True)
        seed(root)
        program = webdriver_session.ProgramSession(exe, home=home)
        driver = program.driver
        driver.set_script_timeout(60)
        wait_for_shell(driver)
        click(driver, "[data-nav=workspace]")
        WebDriverWait(driver, 20).until(lambda d: d.find_elements("css selector", '[data-list="list_big"]'))
        opened, queries, rows = [], [], 0
        for _ in range(OPEN_RUNS):
            driver.execute_async_script(OPEN, "list_empty")
            ms, query_ms, rows = driver.execute_async_script(OPEN, "list_big")
            opened.append(ms)
            queries.append(query_ms if query_ms is not None else float("nan"))
        completed, writes = [], []
        for _ in range(COMPLETE_RUNS):
            ms, query_ms = driver.execute_async_script(COMPLETE)
            completed.append(ms)
            writes.append(query_ms)
        complete = (statistics.median(completed), statistics.median(writes))
        return quick, statistics.median(opened), statistics.median(queries), rows, complete
    finally:
        program.close()
        shutil.rmtree(home, ignore_errors=True)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    exe = os.path.abspath(os.path.join(build, "bin", "nimbra"))
    if not os.environ.get("DISPLAY") or not os.access(exe, os.X_OK):
        print("ui: skipped (needs an X display and the program)")
        return
    (quick, quick_base), opened, query, rows, (complete, write_query) = openlist(exe)
    print(
        f"ui.openlist ratio {ratio(opened, query):.2f} median {opened:.1f} ms own {opened - query:.1f} ms"
        f" (read model's list query {query:.1f} ms, {rows} rows, median of {OPEN_RUNS})"
    )
    print(
        f"ui.quickadd ratio {ratio(quick, quick_base):.2f} p95 {quick:.1f} ms own {quick - quick_base:.1f} ms"
        f" (plain field p95 {quick_base:.1f} ms, {KEYSTROKES} keystrokes)"
    )
    print(
        f"ui.complete ratio {ratio(complete, write_query):.2f} median {complete:.1f} ms"
        f" (read model's list query {write_query:.1f} ms, {BIG_LIST} tasks, median of {COMPLETE_RUNS})"
    )


if __name__ == "__main__":
    main()
