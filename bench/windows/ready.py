#!/usr/bin/python3
"""window.ready: from main asking for a task window (window_open) to the frame where the window is visible with the
task's title in its editor, over a store of 2,000 tasks; the baseline is the same window's page starting (its
navigation start) in the same open. Medians of 5 windows after one warm-up, in the GTK backend. Goal: 500 ms.

The window reports its own way to the screen in performance marks (boot/satelliteMarks.ts), so the figure is the
page's: the bench waits for the one new window handle and reads its marks once it is shown, instead of timing its
own WebDriver polling across every open window. The figures after the median split it: launch arguments, store
open, modules loaded, data loaded, shown; `polled` is when this bench first saw the window shown.

Usage (under an X display): ready.py <build folder>
"""
import importlib.util
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "apps", "desktop", "tests"))
import webdriver_session  # noqa: E402

RUNS = 5


def load(name, path):
    found = importlib.util.spec_from_file_location(name, os.path.join(HERE, path))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


# The store of 2,000 tasks is the screens benchmark's.
screens = load("bench_screens", "../ui/run.py")

# Steps of the page, in order; each is an epoch time in ms from the page's own marks (null when not reached).
STEPS = ("launch", "store", "modules", "data", "shown")
MARKS = {
    "launch": "nimbra:launch-args",
    "store": "nimbra:store-ready",
    "modules": "nimbra:modules-loaded",
    "data": "nimbra:window-data",
    "shown": "nimbra:window-shown",
    "visible": "nimbra:window-visible",
}

SHOWN = """
const [title, marks] = arguments;
const field = document.querySelector(".app.sat[data-role=task] [data-field=title]");
const shown = document.visibilityState === "visible" && field !== null && (field.value ?? field.textContent) === title;
if (!shown) return null;
const at = {};
for (const [step, name] of Object.entries(marks)) {
  const found = performance.getEntriesByName(name, "mark")[0];
  at[step] = found ? performance.timeOrigin + found.startTime : null;
}
return { polled: Date.now(), page: performance.timeOrigin, at };
"""

# A window the host has already shown (its show fallback, when the page is slow) paints the title a frame or two
# before the page sets its "shown" mark: the bench waits this long for the mark after it first sees the title.
MARK_WAIT_S = 3


def new_window(driver, known, role="task", timeout=30):
    """The handle of the window of `role` that is not in `known`, once the session lists it. The program's hidden
    boot windows (capture, menu surface) can be listed for the first time meanwhile: they are passed over."""
    deadline = time.monotonic() + timeout
    passed = set()
    while time.monotonic() < deadline:
        for handle in driver.window_handles:
            if handle in known or handle in passed:
                continue
            driver.switch_to.window(handle)
            if f"win={role}&" in driver.current_url:
                return handle
            passed.add(handle)
        time.sleep(0.005)
    raise RuntimeError(f"no new {role} window was listed")


def wait_shown(driver, handle, title, timeout=30):
    """Polls the task window alone until it is shown with `title` in its editor and has marked its way there
    (its "shown" and "visible" marks); answers its page's figures, with `polled` the first time this bench saw
    the title. A page without the marks (an older build) answers after MARK_WAIT_S."""
    driver.switch_to.window(handle)
    deadline = time.monotonic() + timeout
    first = None
    while time.monotonic() < deadline:
        try:
            found = driver.execute_script(SHOWN, title, MARKS)
        except Exception:
            found = None
        if found:
            if first is None:
                first = (time.monotonic(), found["polled"])
            marked = found["at"].get("shown") is not None and found["at"].get("visible") is not None
            if marked or time.monotonic() - first[0] > MARK_WAIT_S:
                found["polled"] = first[1]
                return found
        time.sleep(0.01)
    raise RuntimeError(f"the task window of {title} was never shown")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    exe = os.path.abspath(os.path.join(build, "bin", "nimbra"))
    for needed in (exe, webdriver_session.DRIVER):
        if not os.access(needed, os.X_OK):
            print(f"window.ready skipped: {needed} is missing", file=sys.stderr)
            return 1
    program = webdriver_session.ProgramSession(exe, prefix="nimbra-bench-ready-")
    home = program.home
    try:
        program.start_empty(timeout=180)
        root = program.data_root()
        program.close(keep_home=True)
        screens.seed(root)
        program = webdriver_session.ProgramSession(exe, home=home)
        driver = program.driver
        screens.wait_for_shell(driver)
        main_handle = driver.current_window_handle
        ready, pages, polled = [], [], []
        steps = {step: [] for step in STEPS}
        for run in range(RUNS + 1):
            task_id = f"task_b{1 + run * 7}"
            driver.switch_to.window(main_handle)
            known = set(driver.window_handles)
            start = time.time() * 1000
            answer = program.invoke("window_open", {"req": {"role": "task", "id": task_id, "title": "Nimbra", "focus": True, "uiDir": "ltr"}})
            if "ok" not in answer:
                raise RuntimeError(f"window_open failed: {answer}")
            handle = new_window(driver, known)
            found = wait_shown(driver, handle, f"Task number {1 + run * 7}")
            at = found["at"]
            # Shown: the later of the frame the page asked to be shown in and the document turning visible. A page
            # without its marks (an older build) counts from the bench's own look.
            marked = [at[name] for name in ("shown", "visible") if at.get(name) is not None]
            shown = max(marked) if len(marked) == 2 else found["polled"]
            if run > 0:
                ready.append(shown - start)
                pages.append(found["page"] - start)
                polled.append(found["polled"] - start)
                for step in STEPS:
                    if at.get(step) is not None:
                        steps[step].append(at[step] - start)
            try:
                driver.close()
            except Exception:
                pass
        a, b = statistics.median(ready), statistics.median(pages)
        split = ", ".join(f"{step} {statistics.median(values):.0f}" for step, values in steps.items() if values)
        print(
            f"window.ready ratio {a / max(b, 0.001):.2f} median {a:.0f} ms (5 windows; its page started at {b:.0f} ms; "
            f"{split}; polled {statistics.median(polled):.0f}; goal 500 ms)"
        )
        return 0
    finally:
        program.close()


if __name__ == "__main__":
    sys.exit(main())
