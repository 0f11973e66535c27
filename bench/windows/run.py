#!/usr/bin/python3
"""window.open: from the main page's window_open to the new task window's page reaching the host (its first
command through the bridge), next to the main window's own start (process start to the main page's first command),
measured in the same run. Medians of 5 windows after one warm-up, in the GTK backend.

Usage (under an X display): run.py <build folder>
"""
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "apps", "desktop", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "boot"))
import webdriver_session  # noqa: E402
from run import process_start_epoch_s  # noqa: E402

RUNS = 5


def first_call_s(log_path, label, after_offset, timeout=30):
    """The time the program first logs a command of `label` past `after_offset` in its log."""
    marker = f"nimbra: ipc {label} "
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with open(log_path, errors="replace") as f:
            f.seek(after_offset)
            if marker in f.read():
                return time.time()
        time.sleep(0.002)
    raise RuntimeError(f"the page of {label} never called the host")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    exe = os.path.abspath(os.path.join(build, "bin", "nimbra"))
    for needed in (exe, webdriver_session.DRIVER):
        if not os.access(needed, os.X_OK):
            print(f"window.open skipped: {needed} is missing", file=sys.stderr)
            return 1
    # Each command's name (never its arguments) goes to the program's standard error, which the WebDriver log
    # keeps.
    os.environ["NIMBRA_TRACE_IPC"] = "1"
    program = webdriver_session.ProgramSession(exe, prefix="nimbra-bench-window-")
    try:
        log = os.path.join(program.home, "driver.log")
        pid = next(p for p in program.program if os.path.basename(os.readlink(f"/proc/{p}/exe")) == os.path.basename(exe))
        main_start = first_call_s(log, "main", 0) - process_start_epoch_s(pid)
        opens = []
        for run in range(RUNS + 1):
            offset = os.path.getsize(log)
            label = f"task-bench{run}"
            start = time.time()
            answer = program.invoke(
                "window_open", {"req": {"role": "task", "id": f"bench{run}", "title": "bench", "focus": False, "uiDir": "ltr"}}
            )
            if "ok" not in answer:
                raise RuntimeError(f"window_open failed: {answer}")
            loaded = first_call_s(log, label, offset)
            if run > 0:
                opens.append((loaded - start) * 1000)
        a, b = statistics.median(opens), main_start * 1000
        print(f"window.open ratio {a / b:.2f}  open to page {a:.0f} ms  (main window start to page {b:.0f} ms; "
              f"median of {RUNS} windows)")
        return 0
    finally:
        program.close()


if __name__ == "__main__":
    sys.exit(main())
