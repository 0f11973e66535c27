#!/usr/bin/python3
"""os.capture: from the capture chord pressed on the X server (xdotool) to the capture window on screen, 30 presses,
p95; os.quit: from "--quit" handed to the running program (a second start, as the launcher's Quit does) with nothing
pending to the process gone, median of 5 runs. Each is set against the program's own start in the same run (process
start to the main page's first command).

Usage (under an X display): run.py <build folder>
"""
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "apps", "desktop", "tests"))
import importlib.util  # noqa: E402

import webdriver_session  # noqa: E402


def _bench(name):
    """Another benchmark's module (they are all named run.py)."""
    found = importlib.util.spec_from_file_location(f"{name}_bench", os.path.join(HERE, "..", name, "run.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


first_call_s = _bench("windows").first_call_s
process_start_epoch_s = _bench("boot").process_start_epoch_s

PRESSES = 30
QUITS = 5


def program_pid(program, exe):
    return next(p for p in program.program if os.path.basename(os.readlink(f"/proc/{p}/exe")) == os.path.basename(exe))


def started(exe, prefix):
    """A program on a fresh folder with its shell shown; answers it and its own start in ms."""
    program = webdriver_session.ProgramSession(exe, prefix=prefix)
    log = os.path.join(program.home, "driver.log")
    pid = program_pid(program, exe)
    start_ms = (first_call_s(log, "main", 0) - process_start_epoch_s(pid)) * 1000
    program.start_empty(timeout=180)
    webdriver_session.wait_until(
        lambda: program.invoke("plugin:global-shortcut|is_registered", {"shortcut": "Control+Shift+Space"}).get("ok"), 30, "the hot key")
    return program, pid, start_ms


def capture_visible(program):
    return any(w["label"] == "capture" and w["visible"] for w in program.invoke("plugin:window|list")["ok"])


def capture_case(exe):
    # The capture window hides when it loses the focus, which only a window manager gives it.
    from x_desktop import Openbox
    wm = Openbox()
    program, _, start_ms = started(exe, "nimbra-bench-capture-")
    try:
        # Main in the tray: with main in front the chord opens main's own quick capture instead.
        program.invoke("plugin:window|hide")
        times = []
        for _ in range(PRESSES):
            begin = time.monotonic()
            subprocess.run(["xdotool", "key", "ctrl+shift+space"], check=True)
            webdriver_session.wait_until(lambda: capture_visible(program), 10, "the capture window")
            times.append((time.monotonic() - begin) * 1000)
            program.invoke("capture_hide")
            webdriver_session.wait_until(lambda: not capture_visible(program), 10, "the capture window to hide")
        p95 = statistics.quantiles(times, n=20)[18]
        print(f"os.capture p95 {p95:.0f} ms ratio {p95 / start_ms:.2f}  (program start to page {start_ms:.0f} ms; {PRESSES} presses)")
    finally:
        program.close()
        wm.stop()


def quit_case(exe):
    times, starts = [], []
    for _ in range(QUITS):
        program, pid, start_ms = started(exe, "nimbra-bench-quit-")
        starts.append(start_ms)
        try:
            home = program.home
            env = dict(os.environ, XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"),
                       XDG_RUNTIME_DIR=os.path.join(home, "run"), TMPDIR=os.path.join(home, "tmp"))
            begin = time.monotonic()
            subprocess.run([exe, "--quit"], env=env, timeout=30, capture_output=True)
            webdriver_session.wait_until(lambda: not os.path.exists(f"/proc/{pid}") or "\nState:\tZ" in open(f"/proc/{pid}/status").read(),
                                         30, "the program to end")
            times.append((time.monotonic() - begin) * 1000)
        finally:
            program.close()
    m, s = statistics.median(times), statistics.median(starts)
    print(f"os.quit median {m:.0f} ms ratio {m / s:.2f}  (program start to page {s:.0f} ms; {QUITS} runs)")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    exe = os.path.abspath(os.path.join(build, "bin", "nimbra"))
    for needed in (exe, webdriver_session.DRIVER):
        if not os.access(needed, os.X_OK):
            print(f"os skipped: {needed} is missing", file=sys.stderr)
            return 1
    os.environ["NIMBRA_TRACE_IPC"] = "1"
    capture_case(exe)
    quit_case(exe)
    return 0


if __name__ == "__main__":
    sys.exit(main())
