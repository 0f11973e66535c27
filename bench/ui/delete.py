#!/usr/bin/python3
"""Deleting in a big store in the real program (WebKitGTK, automation mode). The store is the views benchmark's
(lists of 200, sub-tasks, tags, events) with RUNS lists of 100 top-level tasks added, each task with two sub-tasks,
50,000 tasks in all:

ui.delete.50k: in one of those lists, select mode, every row picked, then the click on "Delete" to the frame that
  shows the list without its rows, median of RUNS (a list each); the baseline Q is the read model's own time for
  that write ("ui:list-query" measures, summed). "own" = median - Q. Goal: median <= 200 ms.
  Then where the time went, medians of the page's own measures of the deletion: "compute" (the command's
  writes worked out and staged), "shown" (the optimistic view, the read model and the screens updated in one
  go), "to frame" (the rest of click to frame: waiting for the frame and painting it) and "commit" (the writes
  in the store, after the frame).

Usage (under an X display): delete.py <build folder>
"""
import importlib.util
import os
import sqlite3
import statistics
import sys

from selenium.webdriver.support.ui import WebDriverWait

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "apps", "desktop", "tests"))
import webdriver_session  # noqa: E402

TASKS = 50_000
RUNS = 5
ROOTS = 100
SUBTASKS = 2
GOAL_MS = 200
# The smallest step of the page's clock in this WebKit.
CLOCK_STEP_MS = 1.0


# The big-store helpers of the list benchmarks (lists.py), with the screens' (run.py) and the views' (run.py).
_found = importlib.util.spec_from_file_location("lists_bench", os.path.join(HERE, "lists.py"))
lists = importlib.util.module_from_spec(_found)
_found.loader.exec_module(lists)
ui, views = lists.ui, lists.views


def seed(data_root):
    """Adds the lists "Delete 0" ... with ROOTS top-level tasks of SUBTASKS sub-tasks each."""
    stamp = "2026-01-01T00:00:00.000Z"
    with sqlite3.connect(os.path.join(data_root, "nimbra.db")) as db:
        for run in range(RUNS):
            list_id = f"list_del{run}"
            db.execute('INSERT INTO lists (id, title, "order", created_at, updated_at) VALUES (?, ?, ?, ?, ?)', (list_id, f"Delete {run}", 80 + run, stamp, stamp))
            for r in range(ROOTS):
                root = f"task_d{run}_{r}"
                db.execute(
                    'INSERT INTO tasks (id, list_id, title, status, "order", created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)',
                    (root, list_id, f"Delete me {r}", "open", r, stamp, stamp),
                )
                db.execute('INSERT INTO task_lists (task_id, list_id, "order") VALUES (?, ?, ?)', (root, list_id, r))
                for s in range(SUBTASKS):
                    db.execute(
                        'INSERT INTO tasks (id, list_id, title, status, "order", parent_id, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)',
                        (f"{root}_{s}", list_id, f"Part {s} of {r}", "open", s, root, stamp, stamp),
                    )


# Picks every row of the open list in select mode; answers once the bar counts them all.
PICK_ALL = """
const [wanted, done] = arguments;
// "Select" is a tool of its own, or in the "More" menu when the tools are narrow.
const select = document.querySelector("[data-action=select]");
if (select) select.click();
else document.querySelector("[data-action=more-tools]").click();
const pick = () => {
  const item = document.querySelector('[data-item="select"]');
  if (item) item.click();
  const all = document.querySelector("[data-action=bulk-all]");
  if (!all) return requestAnimationFrame(pick);
  all.click();
  const counted = () => {
    const text = document.querySelector("[data-selected-count]")?.textContent ?? "";
    if (text.includes(String(wanted))) requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
    else requestAnimationFrame(counted);
  };
  counted();
};
requestAnimationFrame(pick);
"""

# The click on "Delete" at the start of an animation frame, to the frame that paints the list without its rows.
DELETE = ui.click_to_paint('document.querySelector("[data-action=bulk-delete]").click();', "document.querySelector(`.task-row[data-task-id^=\"${args[0]}\"]`) === null")


# Answers once the deletion is saved: the bar's count goes back to none when the commit has ended, and a
# selection made before that would be cleared with it.
SAVED = """
const [wanted, done] = arguments;
const saved = () => {
  const text = document.querySelector("[data-selected-count]")?.textContent ?? "";
  if (text.includes(String(wanted))) setTimeout(saved, 50);
  else done(true);
};
saved();
"""


# The deletion's stages, as the page measured them: the latest entry of each (nothing else ran since).
STAGES = """
const done = arguments[0];
const last = (name) => performance.getEntriesByName(name).at(-1)?.duration ?? 0;
done([last("command:compute"), last("command:shown"), last("command:commit")]);
"""


def measure(exe):
    home, _today = views.seeded_home(exe, "nimbra-bench-delete-", TASKS - RUNS * ROOTS * (1 + SUBTASKS))
    seed(lists.data_root(home))
    program = webdriver_session.ProgramSession(exe, home=home)
    try:
        driver = program.driver
        driver.set_script_timeout(120)
        views.wait_for_shell(driver, 180)
        ui.click(driver, "[data-nav=workspace]")
        WebDriverWait(driver, 60).until(lambda d: d.find_elements("css selector", '[data-list="list_del0"]'))
        times, queries, stages = [], [], []
        for run in range(RUNS):
            driver.execute_async_script(ui.OPEN, f"list_del{run}")
            driver.execute_async_script(PICK_ALL, ROOTS * (1 + SUBTASKS))
            ms, query = driver.execute_async_script(DELETE, f"task_d{run}_")
            driver.execute_async_script(SAVED, ROOTS * (1 + SUBTASKS))
            compute, shown, commit = driver.execute_async_script(STAGES)
            times.append(ms)
            queries.append(query)
            stages.append((compute, shown, ms - compute - shown, commit))
        return statistics.median(times), statistics.median(queries), [statistics.median(stage) for stage in zip(*stages)]
    finally:
        lists.close(program)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    exe = os.path.abspath(os.path.join(build, "bin", "nimbra"))
    if not os.environ.get("DISPLAY") or not os.access(exe, os.X_OK):
        print("ui delete: skipped (needs an X display and the program)")
        return
    median, query, (compute, shown, to_frame, commit) = measure(exe)
    # The page's clock moves in whole milliseconds: a query it reads as 0 took under one step of it.
    ratio = median / max(query, CLOCK_STEP_MS)
    query_text = f"{query:.1f} ms" if query > 0 else f"under the {CLOCK_STEP_MS:.0f} ms clock step"
    print(
        f"ui.delete.50k ratio {ratio:.2f} median {median:.1f} ms own {median - query:.1f} ms"
        f" (read model's list query {query_text}; {ROOTS} tasks with {ROOTS * SUBTASKS} sub-tasks, {TASKS} tasks,"
        f" median of {RUNS}; goal {GOAL_MS} ms; stages: compute {compute:.1f} ms, shown {shown:.1f} ms,"
        f" to frame {to_frame:.1f} ms, commit {commit:.1f} ms)"
    )


if __name__ == "__main__":
    main()
