#!/usr/bin/python3
"""memory.pss: the proportional set size of all the real program's processes (the program and every process it
started: web and network processes), with its main window shown and settled and the capture window and the popup
surface pre-created, next to the minimal WebKitGTK program with its one page loaded, measured in the same run.
Medians of 3 rounds; each round measures both programs one after the other.

Usage (under an X display): run.py <build folder>
"""
import importlib.util
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "apps", "desktop", "tests"))
import webdriver_session  # noqa: E402

# The window benchmark's wait for a label's first command, loaded under a name of its own (each bench's script is
# called run.py).
_spec = importlib.util.spec_from_file_location("bench_windows", os.path.join(HERE, "..", "windows", "run.py"))
_windows = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_windows)
first_call_s = _windows.first_call_s

ROUNDS = 3
SETTLE_S = 3.0
SATELLITES = ("capture", "popup-surface")


def tree_of(pid):
    """pid and every process below it."""
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(webdriver_session.children_of(p))
    return out


def pss_kb(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            return next(int(line.split()[1]) for line in f if line.startswith("Pss:"))
    except (OSError, StopIteration):
        return 0  # a process that ended meanwhile holds nothing


def settled_pss_mb(pid):
    """The tree's PSS once it stops moving: sampled after SETTLE_S, the median of a few samples."""
    time.sleep(SETTLE_S)
    samples = []
    for _ in range(3):
        samples.append(sum(pss_kb(p) for p in tree_of(pid)) / 1024)
        time.sleep(0.5)
    return statistics.median(samples), len(tree_of(pid))


def program_mb(exe):
    program = webdriver_session.ProgramSession(exe, prefix="nimbra-bench-memory-")
    try:
        log = os.path.join(program.home, "driver.log")
        # The satellites are pre-created after main's first load; each one's page calls the host once it runs.
        for label in SATELLITES:
            first_call_s(log, label, 0, timeout=60)
        pid = next(p for p in program.program if os.path.basename(os.readlink(f"/proc/{p}/exe")) == os.path.basename(exe))
        return settled_pss_mb(pid)
    finally:
        program.close()


def minimal_mb(minimal):
    with subprocess.Popen([minimal, "--stay"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL) as child:
        try:
            for line in child.stdout:
                if line.strip() == b"loaded":
                    break
            else:
                raise RuntimeError("the minimal program never loaded its page")
            return settled_pss_mb(child.pid)
        finally:
            child.terminate()
            child.wait(10)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    exe = os.path.abspath(os.path.join(build, "bin", "nimbra"))
    minimal = os.path.abspath(os.path.join(build, "bin", "bench_gtk_minimal"))
    for needed in (exe, minimal, webdriver_session.DRIVER):
        if not os.access(needed, os.X_OK):
            print(f"memory.pss skipped: {needed} is missing", file=sys.stderr)
            return 1
    # Each command's name (never its arguments) goes to the program's standard error, which the WebDriver log
    # keeps: that is how the satellites' pages are seen running.
    os.environ["NIMBRA_TRACE_IPC"] = "1"
    ours, bare, procs = [], [], []
    for _ in range(ROUNDS):
        (a, n), (b, _) = program_mb(exe), minimal_mb(minimal)
        ours.append(a)
        bare.append(b)
        procs.append(n)
    a, b = statistics.median(ours), statistics.median(bare)
    print(f"memory.pss ratio {a / b:.2f} program {a:.1f} MB minimal {b:.1f} MB processes {max(procs)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
