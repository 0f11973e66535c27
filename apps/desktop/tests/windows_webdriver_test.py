#!/usr/bin/python3
"""The real program's satellite windows on an X desktop with a window manager (openbox): a task window opened by the
main page lands where the placement puts it, as the X server reports it, and a sticky note kept on top stays above
the main window. A screenshot of the screen with both goes to the screenshot folder.

Usage: windows_webdriver_test.py <path to nimbra> <folder for the screenshot>
Needs an X display (xvfb-run), openbox, x11-utils (xwininfo, xprop), Debian's python3-gi with GTK 3 (for the
screenshot) and what webdriver_session needs.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver_session  # noqa: E402

EXE = SHOTS = None
TASK_TITLE = "Nimbra task under test"
STICKY_TITLE = "Nimbra sticky under test"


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


def find_window(size, titles, timeout=20):
    """The viewable window of this size with one of these titles (a page may retitle its window), once the window
    manager has put it in place (the same place twice in a row)."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        found = next(
            ((wid, x, y, w, h) for wid, t, x, y, w, h in x_windows() if t in titles and (w, h) == size and viewable(wid)),
            None,
        )
        if found and found == last:
            return found
        last = found
        time.sleep(0.2)
    raise AssertionError(f"no viewable window {titles} of {size}")


def stacking_order():
    """Client windows from bottom to top, as the window manager keeps them."""
    out = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], capture_output=True, text=True).stdout
    return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", out)]


class SatelliteWindowsOnARealDesktop(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not shutil.which("openbox"):
            raise unittest.SkipTest("openbox is not installed")
        # The window manager keeps its settings in folders of its own.
        cls.wm_home = tempfile.mkdtemp(prefix="nimbra-openbox-")
        env = dict(os.environ, HOME=cls.wm_home, XDG_CONFIG_HOME=cls.wm_home, XDG_DATA_HOME=cls.wm_home)
        cls.wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while "_NET_SUPPORTING_WM_CHECK(WINDOW)" not in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True
        ).stdout:
            if time.monotonic() > deadline:
                raise AssertionError("openbox did not start")
            time.sleep(0.1)
        cls.program = webdriver_session.ProgramSession(EXE, prefix="nimbra-windows-")

    @classmethod
    def tearDownClass(cls):
        cls.program.close()
        cls.wm.terminate()
        try:
            cls.wm.wait(5)
        except subprocess.TimeoutExpired:
            cls.wm.kill()
        shutil.rmtree(cls.wm_home, ignore_errors=True)

    def test_a_task_window_lands_where_placed_and_a_sticky_note_stays_above_main(self):
        main_id, mx, my, mw, mh = find_window((1360, 800), {"Nimbra"})
        opened = self.program.invoke(
            "window_open", {"req": {"role": "task", "id": "t1", "title": TASK_TITLE, "focus": True, "uiDir": "ltr"}}
        )
        self.assertEqual(opened, {"ok": {"label": "task-t1", "created": True}})
        task_id, tx, ty, tw, th = find_window((520, 780), {TASK_TITLE, "Nimbra"})
        # Centred over main, kept on the 1920 x 1080 screen.
        expect_x = max(min(mx + round((mw - 520) / 2), 1920 - 520), 0)
        expect_y = max(min(my + round((mh - 780) / 2), 1080 - 780), 0)
        self.assertEqual((tx, ty, tw, th), (expect_x, expect_y, 520, 780))

        sticky = self.program.invoke(
            "window_open",
            {"req": {"role": "stickyNext", "title": STICKY_TITLE, "focus": True, "keepOnTop": True, "uiDir": "ltr"}},
        )
        self.assertEqual(sticky, {"ok": {"label": "sticky-next", "created": True}})
        sticky_id, sx, sy, *_ = find_window((320, 440), {STICKY_TITLE, "Nimbra"})
        self.assertEqual((sx, sy), (mx + (mw - 320) // 2, my + (mh - 440) // 2))
        state = subprocess.run(["xprop", "-id", sticky_id, "_NET_WM_STATE"], capture_output=True, text=True).stdout
        self.assertIn("_NET_WM_STATE_ABOVE", state)
        # The main window comes to the front; the note stays above it.
        focus = self.program.invoke("plugin:window|set_focus")
        self.assertIn("ok", focus, focus)
        time.sleep(0.5)
        order = stacking_order()
        self.assertLess(order.index(int(main_id, 16)), order.index(int(sticky_id, 16)), order)

        os.makedirs(SHOTS, exist_ok=True)
        webdriver_session.screenshot(os.path.join(SHOTS, "windows-task-and-sticky.png"))


if __name__ == "__main__":
    webdriver_session.run_program_tests(sys.modules[__name__], sys.argv)
