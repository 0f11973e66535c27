#!/usr/bin/python3
"""Working in big stores in the real program (WebKitGTK, automation mode). The store is the views benchmark's (lists
of 200, sub-tasks, tags, events) with the list "Big" of 2,000 tasks added:

ui.complete.10k / ui.complete.50k: clicking the done box of a row in "Big" to the frame that shows it done, median of
  9, in stores of 10,000 and 50,000 tasks; the baseline Q is the read model's own time for that write ("ui:list-query"
  measures, summed). "own" = median - Q. Goal: own within one frame (16.7 ms), 50k within 1.2x of 10k.
ui.switch: switching among 20 lists of 50 tasks in the 10,000-task store (the click at the start of an animation
  frame to the frame that paints the new list's rows), median of 40 switches; baseline Q as above, but the mean of
  the 40 queries: the page's clock moves in steps of 1 ms, and a 50-task query is shorter than a step. Goal: own
  within one frame.
ui.scroll: scrolling "Big" for 5 s, one step each animation frame, against a plain page of the same height scrolled
  the same way in the same run; R = plain fps / list fps. Goal: R <= 1.1.

Usage (under an X display): lists.py <build folder> [case...] (every case when none is named)
"""
import importlib.util
import os
import shutil
import statistics
import sys

from selenium.webdriver.support.ui import WebDriverWait

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "apps", "desktop", "tests"))
import webdriver_session  # noqa: E402

CASES = ("ui.complete.10k", "ui.complete.50k", "ui.switch", "ui.scroll")
COMPLETE_RUNS = 9
SWITCH_LISTS = 20
SWITCH_ROUNDS = 2
SCROLL_S = 5


def load(name, path):
    found = importlib.util.spec_from_file_location(name, os.path.join(HERE, path))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


ui = load("ui_bench", "run.py")
views = load("views_bench", os.path.join("..", "views", "run.py"))


def data_root(home):
    data = os.path.join(home, "data")
    return next(os.path.join(data, e) for e in sorted(os.listdir(data)) if os.path.exists(os.path.join(data, e, "nimbra.db")))


def open_store(exe, tasks):
    """The program on a store of `tasks` tasks, "Big" among them; answers the session."""
    home, _today = views.seeded_home(exe, "nimbra-bench-lists-", tasks - ui.BIG_LIST)
    ui.seed(data_root(home))
    program = webdriver_session.ProgramSession(exe, home=home)
    program.driver.set_script_timeout(120)
    views.wait_for_shell(program.driver, 180)
    ui.click(program.driver, "[data-nav=workspace]")
    WebDriverWait(program.driver, 60).until(lambda d: d.find_elements("css selector", '[data-list="list_big"]'))
    return program


def close(program):
    home = program.home
    program.close()
    shutil.rmtree(home, ignore_errors=True)


def complete(driver):
    driver.execute_async_script(ui.OPEN, "list_big")
    times, queries = [], []
    for _ in range(COMPLETE_RUNS):
        ms, query = driver.execute_async_script(ui.COMPLETE)
        times.append(ms)
        queries.append(query)
    return statistics.median(times), statistics.median(queries)


# Opens a list whose open row `rowId` shows once it is painted; the click at the start of an animation frame.
# The click on a list at the start of an animation frame, to the frame that paints the list's own row.
SWITCH = ui.click_to_paint("document.querySelector(`[data-list=\"${args[0]}\"]`).click();", "document.querySelector(`.task-row[data-task-id=\"${args[1]}\"]`)")


def work_targets():
    """[list id, title] of each list of the seeded store that shows rows of its own: a list numbered 9 modulo 10 holds
    only sub-tasks of the list before it, so it shows no row to wait for or complete."""
    return [[f"list_v{l}", f"List {l}"] for l in range(views.LISTS) if l % 10 != 9]


def switch_targets():
    """SWITCH_LISTS lists of the seeded store, each with a top-level open task of its own to wait for."""
    targets = []
    for l in range(views.LISTS):
        if len(targets) == SWITCH_LISTS:
            break
        i = next((i for i in range(l, views.TASKS, views.LISTS) if i % 10 != 9 and i % 6 != 0), None)
        if i is not None and l % 10 != 9:
            targets.append((f"list_v{l}", f"task_v{i}"))
    return targets


# The step of the page's clock: WebKit rounds performance.now() (to 1 ms here), so a query shorter than a step
# mostly reads as 0 and now and then as a whole step.
CLOCK_STEP = """
let a = performance.now(), step = Infinity;
for (let i = 0, seen = 0; i < 1e6 && seen < 5; i++) {
  const b = performance.now();
  if (b !== a) { step = Math.min(step, b - a); a = b; seen++; }
}
return step;
"""


def switch(driver):
    """The median switch, and the mean of the list queries: a median of readings rounded to the clock's step would
    say 0 for a query shorter than a step, where the mean of many readings comes close to its real time."""
    times, queries = [], []
    for _ in range(SWITCH_ROUNDS):
        for list_id, row_id in switch_targets():
            ms, query = driver.execute_async_script(SWITCH, list_id, row_id)
            times.append(ms)
            queries.append(query)
    return statistics.median(times), statistics.mean(queries), driver.execute_script(CLOCK_STEP)


# Scrolls an element one step each animation frame for the given time; answers the frames per second.
SCROLL = """
const [which, seconds, done] = arguments;
const scroller = (from) => {
  for (let e = from; e; e = e.parentElement) {
    const overflow = getComputedStyle(e).overflowY;
    if ((overflow === "auto" || overflow === "scroll") && e.scrollHeight > e.clientHeight) return e;
  }
  return null;
};
const list = scroller(document.querySelector(".task-row"));
let target = list;
if (which === "plain") {
  const box = list.getBoundingClientRect();
  const plain = document.createElement("div");
  plain.style.cssText = `position:fixed;left:${box.left}px;top:${box.top}px;width:${box.width}px;height:${box.height}px;overflow:auto;background:#fff;z-index:99999`;
  const content = document.createElement("div");
  content.style.height = `${list.scrollHeight}px`;
  content.style.background = "repeating-linear-gradient(#fff 0 20px, #eee 20px 40px)";
  plain.append(content);
  document.body.append(plain);
  target = plain;
}
target.scrollTop = 0;
let frames = 0;
const start = performance.now();
const step = (now) => {
  if (now - start >= seconds * 1000) {
    if (which === "plain") target.remove();
    list.scrollTop = 0;
    done(frames / ((now - start) / 1000));
    return;
  }
  frames++;
  target.scrollTop = target.scrollTop + 40 >= target.scrollHeight - target.clientHeight ? 0 : target.scrollTop + 40;
  requestAnimationFrame(step);
};
requestAnimationFrame(step);
"""


def scroll(driver):
    driver.execute_async_script(ui.OPEN, "list_big")
    listed, plain = [], []
    for _ in range(2):
        plain.append(driver.execute_async_script(SCROLL, "plain", SCROLL_S / 2))
        listed.append(driver.execute_async_script(SCROLL, "list", SCROLL_S / 2))
    return statistics.mean(listed), statistics.mean(plain)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    exe = os.path.abspath(os.path.join(build, "bin", "nimbra"))
    if not os.environ.get("DISPLAY") or not os.access(exe, os.X_OK):
        print("ui lists: skipped (needs an X display and the program)")
        return
    cases = sys.argv[2:] or CASES
    completed = {}
    for tasks, name in ((10_000, "ui.complete.10k"), (50_000, "ui.complete.50k")):
        wanted = [c for c in cases if c == name or (tasks == 10_000 and c in ("ui.switch", "ui.scroll"))]
        if not wanted:
            continue
        program = open_store(exe, tasks)
        try:
            driver = program.driver
            if "ui.switch" in wanted:
                median, query, step = switch(driver)
                print(f"ui.switch ratio {ui.ratio(median, query):.2f} median {median:.1f} ms own {median - query:.1f} ms"
                      f" (read model's list query {query:.2f} ms, mean of {SWITCH_LISTS * SWITCH_ROUNDS} over a {step:g} ms clock step,"
                      f" {SWITCH_LISTS} lists, {tasks} tasks)")
            if "ui.scroll" in wanted:
                fps, plain = scroll(driver)
                print(f"ui.scroll ratio {ui.ratio(plain, fps):.2f} fps {fps:.1f} (plain page fps {plain:.1f}, {ui.BIG_LIST} rows, {SCROLL_S} s)")
            if name in wanted:
                median, query = complete(driver)
                completed[name] = median
                versus = f", {median / completed['ui.complete.10k']:.2f}x the 10k figure" if "ui.complete.10k" in completed and name != "ui.complete.10k" else ""
                print(f"{name} ratio {ui.ratio(median, query):.2f} median {median:.1f} ms own {median - query:.1f} ms"
                      f" (read model's list query {query:.1f} ms, {tasks} tasks, median of {COMPLETE_RUNS}{versus})")
        finally:
            close(program)


if __name__ == "__main__":
    main()
