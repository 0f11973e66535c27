"""The X desktop of the gui tests that need a window manager: openbox started in folders of its own, the windows
the X server knows, the window manager's view of them (stacking, active window, states) and screenshots.

Needs an X display (xvfb-run), openbox, x11-utils (xwininfo, xprop) and Debian's python3-gi with GTK 3 (for the
screenshot)."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import webdriver_session


# A plain GTK window of another process (title, x, y): the program the user works in besides this one.
OTHER_PROGRAM = """
import sys
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
w = Gtk.Window(title=sys.argv[1])
w.set_default_size(420, 260)
w.move(int(sys.argv[2]), int(sys.argv[3]))
w.add(Gtk.Label(label="another program"))
w.connect("destroy", Gtk.main_quit)
w.show_all()
Gtk.main()
"""


def other_program(title, x, y):
    """Starts another program's window titled `title` at (x, y); answers its process."""
    return subprocess.Popen(["/usr/bin/python3", "-c", OTHER_PROGRAM, title, str(x), str(y)])


def require_tools(*tools):
    """Skips the test class when one of the desktop's tools is not installed."""
    for tool in tools:
        if not shutil.which(tool):
            raise unittest.SkipTest(f"{tool} is not installed")


class Openbox:
    """openbox on the current display, with its settings in a temporary folder; stop() ends it and removes them.
    `env` is the environment it runs in, for other desktop programs that keep their settings beside its own."""

    def __init__(self):
        self.home = tempfile.mkdtemp(prefix="nimbra-openbox-")
        self.env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=self.home, XDG_DATA_HOME=self.home)
        self.process = subprocess.Popen(
            ["openbox", "--sm-disable"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL
        )
        deadline = time.monotonic() + 10
        while "_NET_SUPPORTING_WM_CHECK(WINDOW)" not in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True
        ).stdout:
            if time.monotonic() > deadline:
                self.stop()
                raise AssertionError("openbox did not start")
            time.sleep(0.1)

    def stop(self):
        webdriver_session.end_process(self.process)
        shutil.rmtree(self.home, ignore_errors=True)


class UnderAWindowManager:
    """Mixed into a test class whose tests drive the desktop with xdotool: openbox for the whole class."""

    @classmethod
    def setUpClass(cls):
        require_tools("openbox", "xdotool", "xprop")
        cls.wm = Openbox()

    @classmethod
    def tearDownClass(cls):
        cls.wm.stop()


class ProgramBesideAnotherProgram(unittest.TestCase):
    """For a class of tests: openbox, the real program (under WebDriver, from the test module's EXE) and another
    program's window titled OTHER_TITLE at OTHER_AT. A subclass names its PREFIX and may add to set_up_more, which
    runs once both programs have started; whatever fails on the way ends what had started."""

    PREFIX = "nimbra-"
    OTHER_TITLE = "Another program under test"
    OTHER_AT = (60, 60)

    @classmethod
    def setUpClass(cls):
        require_tools("openbox", "xdotool")
        cls.wm = Openbox()
        cls.program = cls.other = None
        try:
            cls.program = webdriver_session.ProgramSession(sys.modules[cls.__module__].EXE, prefix=cls.PREFIX)
            cls.driver = cls.program.driver
            cls.other = other_program(cls.OTHER_TITLE, *cls.OTHER_AT)
            cls.set_up_more()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def set_up_more(cls):
        pass

    @classmethod
    def tearDownClass(cls):
        if cls.other is not None:
            cls.other.kill()
            cls.other.wait(5)
        if cls.program is not None:
            cls.program.close()
        cls.wm.stop()


def x_windows():
    """Every window the X server knows: (id, title, x, y, width, height), positions relative to the root."""
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, check=True).stdout
    found = []
    for m in re.finditer(r'^\s*(0x[0-9a-f]+) "([^"]*)".*?\s(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$', out, re.M):
        wid, title, w, h, x, y = m.groups()
        found.append((wid, title, int(x), int(y), int(w), int(h)))
    return found


def viewable(wid):
    out = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True).stdout
    return "IsViewable" in out


def find_window(matches, what, timeout=20):
    """The viewable window for which matches(title, width, height) holds, once the window manager has put it in
    place (the same place twice in a row): (id, x, y, width, height)."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        found = next(
            ((wid, x, y, w, h) for wid, t, x, y, w, h in x_windows() if matches(t, w, h) and viewable(wid)),
            None,
        )
        if found and found == last:
            return found
        last = found
        time.sleep(0.2)
    raise AssertionError(f"no viewable window {what}")


def find_window_of_size(size, titles, timeout=20):
    """The viewable window of this size with one of these titles (a page may retitle its window)."""
    return find_window(lambda t, w, h: t in titles and (w, h) == size, f"{titles} of {size}", timeout)


def stacking_order():
    """Client windows from bottom to top, as the window manager keeps them."""
    out = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], capture_output=True, text=True).stdout
    return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", out)]


def active_window():
    """The window the window manager reports active (_NET_ACTIVE_WINDOW), or 0."""
    out = subprocess.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], capture_output=True, text=True).stdout
    m = re.search(r"window id # (0x[0-9a-f]+)", out)
    return int(m.group(1), 16) if m else 0


def wait_active(wid, timeout=10):
    """Waits until the window (an id as int or "0x..." text) is the active window; the last active one otherwise."""
    want = int(wid, 16) if isinstance(wid, str) else wid
    deadline = time.monotonic() + timeout
    while True:
        now = active_window()
        if now == want or time.monotonic() > deadline:
            return now
        time.sleep(0.1)


def window_state(wid):
    """The window's _NET_WM_STATE atoms."""
    out = subprocess.run(["xprop", "-id", wid, "_NET_WM_STATE"], capture_output=True, text=True).stdout
    return set(re.findall(r"_NET_WM_STATE_[A-Z_]+", out))


def answer_file_chooser(main_window, path, save):
    """Waits for the file chooser that took the foreground from `main_window` and types `path` into it: the name
    field of a save dialog (its text selected first), the location field (Ctrl+L) of an open dialog; then Enter."""
    chooser = webdriver_session.wait_until(
        lambda: (lambda w: w if w not in (0, main_window) else None)(active_window()), 30, "the file chooser")
    time.sleep(0.5)  # the chooser draws its fields before it takes keys
    run = lambda *args: subprocess.run(["xdotool", *args], check=True, timeout=20)  # noqa: E731
    run("key", "--clearmodifiers", "ctrl+a" if save else "ctrl+l")
    if not save:
        time.sleep(0.3)
        run("key", "--clearmodifiers", "ctrl+a")
    run("type", "--delay", "20", path)
    time.sleep(0.3)
    run("key", "Return")
    return chooser


def screenshot(path):
    """The whole screen as a PNG, through GDK (the test's own process, not the program)."""
    script = (
        "import gi, sys; gi.require_version('Gdk', '3.0'); from gi.repository import Gdk; "
        "root = Gdk.get_default_root_window(); "
        "Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height()).savev(sys.argv[1], 'png', [], [])"
    )
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run(["/usr/bin/python3", "-c", script, path], check=True)
