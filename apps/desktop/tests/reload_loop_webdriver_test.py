#!/usr/bin/python3
"""Reloads the main page at a random moment early in the very first start (fresh data folder each run) and waits
for the page to end in setup or the shell, never the boot failure and never stuck on "Opening Nimbra…".

Every WebDriver call has a time limit, so a page that never answers fails its run instead of holding the loop. A run
that does not end started leaves, under the screenshot folder, the screen, the program's log (with the name and
outcome of every bridge call, with the page load's tag and number each call carries), whether the program's event
loop still runs and, where gdb is installed, the program's thread stacks.

Usage: reload_loop_webdriver_test.py <path to nimbra> <folder for the screenshots> [runs]
Needs an X display (the "gui" tests run under xvfb-run), openbox, x11-utils (xprop), WebKitWebDriver and
python3-selenium.
"""
import os
import random
import shutil
import subprocess
import sys
import time
import unittest

from selenium.webdriver.remote.remote_connection import RemoteConnection

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver_session  # noqa: E402
import x_desktop  # noqa: E402

EXE = SHOTS = None
RUNS = 6
# The runs go on a desktop with a window manager, as the program's users and the display suite have one: without
# one, the toolkit asks the X server on every frame of a painting window whether a window manager has come, and a
# loaded X server then slows the whole event loop. NIMBRA_RELOAD_WM=none runs them on the bare display.
WINDOW_MANAGER = os.environ.get("NIMBRA_RELOAD_WM", "openbox") != "none"
# The longest any one WebDriver call may wait for its answer (a session's start on a loaded machine included).
CALL_TIMEOUT_S = 60
# How long a run's page has after the reload to end in setup or the shell: a first start on a loaded machine has
# been seen to take over 30 s and still end started.
START_TIMEOUT_S = 60
STATE = (
    "return document.querySelector(\"[data-panel='boot-failure']\") ? 'failed'"
    " : document.querySelector(\"[data-panel='setup'], .shell\") ? 'started' : null"
)


def poll(driver):
    try:
        return driver.execute_script(STATE)
    except Exception:  # a poll cut short by the reload's unload, or one that timed out, counts as not yet
        return None


# What the page says of itself: whether it answers at all, its text, its marks and the scripts it has loaded.
PAGE_REPORT = (
    "return JSON.stringify({origin: performance.timeOrigin, ready: document.readyState,"
    " text: document.body ? document.body.innerText.slice(0, 200) : null,"
    " marks: performance.getEntriesByType('mark').map((m) => m.name + '@' + Math.round(m.startTime)),"
    " scripts: performance.getEntriesByType('resource').map((r) => r.name.split('/').pop() + '@' + Math.round(r.responseEnd))}, null, 1)"
)


# The gap between two looks at the program's event-loop thread.
LOOP_SAMPLE_GAP_S = 5


def main_thread_state(pid):
    """The state, kernel wait channel and CPU ticks of a process's first thread (its event loop), as one line."""
    try:
        with open(f"/proc/{pid}/task/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        with open(f"/proc/{pid}/task/{pid}/wchan") as f:
            wchan = f.read().strip()
        return f"state {fields[0]} wchan {wchan or '-'} cpu ticks {int(fields[11]) + int(fields[12])}"
    except (OSError, IndexError, ValueError) as error:
        return f"unknown ({error})"


def save_evidence(program, name):
    """The screen, what the page says, the program's log and its thread stacks, named after the run, under SHOTS."""
    if not SHOTS:
        return
    os.makedirs(SHOTS, exist_ok=True)
    base = os.path.join(SHOTS, name)
    # First, before anything below talks to the program: whether its event-loop thread still runs (its state, kernel
    # wait and CPU time, twice), and whether it names a call in its log in the meantime.
    log = os.path.join(program.home, "driver.log")
    with open(base + ".loop.txt", "w") as out:
        for sample in range(2):
            for pid in program.program:
                out.write(f"event loop of {pid}, sample {sample}: {main_thread_state(pid)}\n")
            out.write(f"log size: {os.path.getsize(log)} bytes\n")
            if sample == 0:
                time.sleep(LOOP_SAMPLE_GAP_S)
    try:
        report = program.driver.execute_script(PAGE_REPORT)
    except Exception as error:
        report = f"the page did not answer: {error!r}"
    # Who holds the store-open lock and who waits for it, and whether a fresh bridge call still gets its answer.
    try:
        locks = program.driver.execute_async_script(
            "const done = arguments[0];"
            "const locks = navigator.locks ? navigator.locks.query() : Promise.resolve(null);"
            "const call = window.__NIMBRA_IPC__.invoke('launch_args', {}).then(() => 'answered', (e) => 'refused: ' + e);"
            "Promise.all([locks, call]).then(([l, c]) => done(JSON.stringify({locks: l, freshCall: c}, null, 1)),"
            " (e) => done('failed: ' + e));"
        )
    except Exception as error:
        locks = f"no answer: {error!r}"
    with open(base + ".page.txt", "w") as out:
        out.write(report + "\n" + locks + "\n")
    # The screen through X, not through the session: a stuck page may not answer a screenshot either.
    try:
        x_desktop.screenshot(base + ".png")
    except Exception as error:
        print(f"{name}: no screenshot: {error!r}", file=sys.stderr)
    program.driver_log.flush()
    shutil.copyfile(os.path.join(program.home, "driver.log"), base + ".log")
    # The program and its web processes: which of them waits, and on what.
    processes = list(program.program)
    for pid in processes:
        processes.extend(webdriver_session.children_of(pid))
    with open(base + ".stacks.txt", "w") as out:
        subprocess.run(["ps", "-o", "pid,ppid,stat,pcpu,etime,comm", "-p", ",".join(map(str, processes)) or "0"],
                       stdout=out, stderr=subprocess.STDOUT, check=False)
        gdb = shutil.which("gdb")
        for pid in processes if gdb else []:
            out.write(f"\n==== process {pid}\n")
            out.flush()
            try:
                subprocess.run([gdb, "-p", str(pid), "-batch", "-ex", "thread apply all bt"], stdout=out,
                               stderr=subprocess.STDOUT, timeout=300, check=False)
            except subprocess.TimeoutExpired:
                out.write("(gdb did not finish)\n")


def one_run(run):
    """Starts the program on a fresh data folder, reloads it 0.8-2.5 s later; answers how the page ended."""
    program = webdriver_session.ProgramSession(EXE, prefix="nimbra-reload-", env_extra={"NIMBRA_TRACE_IPC": "all"})
    try:
        time.sleep(random.uniform(0.8, 2.5))
        try:
            program.driver.execute_script("location.reload()")
            state = webdriver_session.wait_for(lambda: poll(program.driver), START_TIMEOUT_S) or "stuck"
        except Exception as error:  # the reload itself got no answer
            state = f"stuck ({type(error).__name__} on the reload)"
        if state != "started":
            save_evidence(program, f"reload-loop-{run}")
        return state
    finally:
        program.close()


class ReloadEarlyInTheFirstStart(unittest.TestCase):
    def test_every_run_ends_started(self):
        if WINDOW_MANAGER:
            x_desktop.require_tools("openbox", "xprop")
            wm = x_desktop.Openbox()
            self.addCleanup(wm.stop)
        RemoteConnection.set_timeout(CALL_TIMEOUT_S)
        self.addCleanup(RemoteConnection.reset_timeout)
        outcomes = [one_run(run) for run in range(RUNS)]
        self.assertEqual(outcomes, ["started"] * RUNS)


if __name__ == "__main__":
    EXE, SHOTS = sys.argv[1], sys.argv[2]
    if len(sys.argv) > 3:
        RUNS = int(sys.argv[3])
    del sys.argv[1:]
    unittest.main()
