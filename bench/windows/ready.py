#!/usr/bin/python3
"""window.ready: from main asking for a task window (window_open) to the window being shown with the task's title in
its editor, over a store of 2,000 tasks; the baseline is the same window's page starting (its navigation start) in the
same open. The window is found by polling the session's windows, so the figure includes that polling. Medians of 5
windows after one warm-up, in the GTK backend. Goal: 500 ms.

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

SHOWN = """
const [title] = arguments;
const field = document.querySelector(".app.sat[data-role=task] [data-field=title]");
const shown = document.visibilityState === "visible" && field !== null && (field.value ?? field.textContent) === title;
return shown ? [Date.now(), performance.timeOrigin] : null;
"""


def wait_shown(driver, main, title, timeout=30):
    """When the task window is shown with `title` in its editor, and when its page started (epoch ms)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for handle in driver.window_handles:
            if handle == main:
                continue
            try:
                driver.switch_to.window(handle)
                found = driver.execute_script(SHOWN, title)
                if found:
                    return found
            except Exception:
                pass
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
        ready, pages = [], []
        for run in range(RUNS + 1):
            task_id = f"task_b{1 + run * 7}"
            driver.switch_to.window(main_handle)
            start = time.time() * 1000
            answer = program.invoke("window_open", {"req": {"role": "task", "id": task_id, "title": "Nimbra", "focus": True, "uiDir": "ltr"}})
            if "ok" not in answer:
                raise RuntimeError(f"window_open failed: {answer}")
            shown, page = wait_shown(driver, main_handle, f"Task number {1 + run * 7}")
            if run > 0:
                ready.append(shown - start)
                pages.append(page - start)
        a, b = statistics.median(ready), statistics.median(pages)
        print(f"window.ready ratio {a / max(b, 0.001):.2f} median {a:.0f} ms (5 windows; its page started at {b:.0f} ms; goal 500 ms)")
        return 0
    finally:
        program.close()


if __name__ == "__main__":
    sys.exit(main())
