#!/usr/bin/python3
"""memory.pss: the proportional set size of all the real program's processes (the program and every process it
started: web and network processes), with its main window shown and settled and the capture window and the popup
surface pre-created, next to the minimal WebKitGTK program with its one page loaded, measured in the same run.

Both programs run the same way: started directly (no automation session, which would add its own inspector
machinery to the program only), each in fresh XDG folders of its own under the same environment, each with a window
of the main window's initial size (what a view paints and composites grows with its size). Rounds alternate
which program goes first; the figures are the medians of the rounds. The figures after the ratio split each side by
kind of process (ui: the program itself; web; net: the network process) and give the unique set size (uss: the
pages no other process shares), which stays put while other programs on the machine come and go.

Usage (under an X display): run.py <build folder> [rounds]
"""
import collections
import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "apps", "desktop", "tests"))
from webdriver_session import children_of, end_process  # noqa: E402

ROUNDS = 5
SETTLE_S = 3.0
SATELLITES = ("capture", "popup-surface")
START_TIMEOUT_S = 60


def main_window_size():
    """The main window's initial size in logical pixels ("WxH"), from the program's constants."""
    with open(os.path.join(HERE, "..", "..", "apps", "desktop", "constants", "k.json")) as f:
        k = json.load(f)
    return f"{k['desktopDefaultW']['value']}x{k['desktopDefaultH']['value']}"


def tree_of(pid):
    """pid and every process below it."""
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children_of(p))
    return out


def rollup_kb(pid):
    """(PSS, USS) of a process in kB. USS (its private pages) does not move with what other programs on the machine
    share with it, which PSS does."""
    pss = uss = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    pss = int(line.split()[1])
                elif line.startswith(("Private_Clean:", "Private_Dirty:")):
                    uss += int(line.split()[1])
    except OSError:
        pass  # a process that ended meanwhile holds nothing
    return pss, uss


def kind_of(pid, root):
    if pid == root:
        return "ui"
    try:
        name = os.path.basename(os.readlink(f"/proc/{pid}/exe"))
    except OSError:
        return "other"
    return {"WebKitWebProcess": "web", "WebKitNetworkProcess": "net"}.get(name, "other")


def settled_pss(pid):
    """The tree's PSS in MB by kind of process once it stops moving: sampled after SETTLE_S, the median of a few
    samples."""
    time.sleep(SETTLE_S)
    samples, private = [], []
    for _ in range(3):
        by_kind = collections.Counter()
        uss = 0
        for p in tree_of(pid):
            pss_p, uss_p = rollup_kb(p)
            by_kind[kind_of(p, pid)] += pss_p / 1024
            uss += uss_p / 1024
        samples.append(by_kind)
        private.append(uss)
        time.sleep(0.5)
    total = statistics.median(sum(s.values()) for s in samples)
    kinds = {k: statistics.median(s.get(k, 0) for s in samples) for k in set().union(*samples)}
    kinds["uss"] = statistics.median(private)
    return total, kinds


def fresh_env(home):
    """The environment both programs run under: the caller's, with XDG folders of their own."""
    env = dict(os.environ)
    for name in ("data", "config", "cache", "tmp"):
        os.makedirs(os.path.join(home, name))
    os.makedirs(os.path.join(home, "run"), mode=0o700)
    env.update(
        XDG_DATA_HOME=os.path.join(home, "data"),
        XDG_CONFIG_HOME=os.path.join(home, "config"),
        XDG_CACHE_HOME=os.path.join(home, "cache"),
        XDG_RUNTIME_DIR=os.path.join(home, "run"),
        TMPDIR=os.path.join(home, "tmp"),
    )
    return env


def wait_for(log_path, markers, child):
    """Waits until the program's log holds every marker (a label's first command)."""
    deadline = time.monotonic() + START_TIMEOUT_S
    while time.monotonic() < deadline:
        if child.poll() is not None:
            raise RuntimeError(f"the program ended early ({child.returncode})")
        with open(log_path, errors="replace") as f:
            text = f.read()
        if all(m in text for m in markers):
            return
        time.sleep(0.02)
    raise RuntimeError("the program's windows never called the host")


def stop(child):
    """Ends the program; its web and network processes end with it (any left are ended by their id)."""
    below = tree_of(child.pid)[1:]
    end_process(child, 10)
    for p in below:
        try:
            os.kill(p, signal.SIGKILL)
        except ProcessLookupError:
            pass


def program_mb(exe):
    with tempfile.TemporaryDirectory(prefix="nimbra-bench-memory-") as home:
        env = fresh_env(home)
        # Each command's name (never its arguments) goes to standard error: that is how the pages are seen running.
        env["NIMBRA_TRACE_IPC"] = "1"
        log_path = os.path.join(home, "program.log")
        with open(log_path, "w") as log:
            child = subprocess.Popen([exe], env=env, stdout=log, stderr=subprocess.STDOUT)
        try:
            # The satellites are pre-created after main's first load; each one's page calls the host once it runs.
            wait_for(log_path, [f"nimbra: ipc {label} " for label in ("main",) + SATELLITES], child)
            return settled_pss(child.pid)
        finally:
            stop(child)


def minimal_mb(minimal):
    with tempfile.TemporaryDirectory(prefix="nimbra-bench-memory-") as home:
        child = subprocess.Popen([minimal, "--stay", "--size", main_window_size()], env=fresh_env(home),
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            for line in child.stdout:
                if line.strip() == b"loaded":
                    break
            else:
                raise RuntimeError("the minimal program never loaded its page")
            return settled_pss(child.pid)
        finally:
            stop(child)
            child.stdout.close()


def describe(total, kinds):
    parts = " ".join(f"{k} {kinds[k]:.1f}" for k in ("ui", "web", "net", "other") if k in kinds)
    return f"{total:.1f} MB ({parts}; uss {kinds['uss']:.1f})"


def median_kinds(runs):
    names = set().union(*(k for _, k in runs))
    return {n: statistics.median(k.get(n, 0) for _, k in runs) for n in names}


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else ROUNDS
    exe = os.path.abspath(os.path.join(build, "bin", "nimbra"))
    minimal = os.path.abspath(os.path.join(build, "bin", "bench_gtk_minimal"))
    for needed in (exe, minimal):
        if not os.access(needed, os.X_OK):
            print(f"memory.pss skipped: {needed} is missing", file=sys.stderr)
            return 1
    ours, bare, procs = [], [], []
    for r in range(rounds):
        if r % 2 == 0:
            a, b = program_mb(exe), minimal_mb(minimal)
        else:
            b, a = minimal_mb(minimal), program_mb(exe)
        ours.append(a)
        bare.append(b)
    a, b = statistics.median(t for t, _ in ours), statistics.median(t for t, _ in bare)
    print(f"memory.pss ratio {a / b:.2f} program {describe(a, median_kinds(ours))}"
          f" minimal {describe(b, median_kinds(bare))} rounds {rounds}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
