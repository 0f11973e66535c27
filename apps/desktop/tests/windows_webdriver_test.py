#!/usr/bin/python3
"""The real program's satellite windows on an X desktop with a window manager (openbox): a task window opened by the
main page lands where the placement puts it, as the X server reports it, and a sticky note kept on top stays above
the main window. A screenshot of the screen with both goes to the screenshot folder.

Usage: windows_webdriver_test.py <path to nimbra> <folder for the screenshot>
Needs an X display (xvfb-run), openbox, x11-utils (xwininfo, xprop), Debian's python3-gi with GTK 3 (for the
screenshot) and what webdriver_session needs.
"""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver_session  # noqa: E402
from x_desktop import Openbox, require_tools, screenshot, stacking_order, window_state  # noqa: E402
from x_desktop import find_window as find_matching  # noqa: E402
from x_desktop import find_window_of_size as find_window  # noqa: E402

EXE = SHOTS = None
TASK_TITLE = "Nimbra task under test"
STICKY_TITLE = "Nimbra sticky under test"


class SatelliteWindowsOnARealDesktop(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_tools("openbox")
        cls.wm = Openbox()
        try:
            cls.program = webdriver_session.ProgramSession(EXE, prefix="nimbra-windows-")
        except BaseException:
            cls.wm.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.program.close()
        cls.wm.stop()

    def test_a_task_window_lands_where_placed_and_a_sticky_note_stays_above_main(self):
        main_id, mx, my, mw, mh = find_window((1360, 800), {"Nimbra"})
        opened = self.program.invoke(
            "window_open", {"req": {"role": "task", "id": "t1", "title": TASK_TITLE, "focus": True, "uiDir": "ltr"}}
        )
        self.assertEqual(opened, {"ok": {"label": "task-t1", "created": True}})
        # The task window's page titles it by its task: it is found by its size.
        task_id, tx, ty, tw, th = find_matching(lambda t, w, h: (w, h) == (520, 780), "the task window")
        # Centred over main, kept on the 1920 x 1080 screen.
        expect_x = max(min(mx + round((mw - 520) / 2), 1920 - 520), 0)
        expect_y = max(min(my + round((mh - 780) / 2), 1080 - 780), 0)
        self.assertEqual((tx, ty, tw, th), (expect_x, expect_y, 520, 780))

        sticky = self.program.invoke(
            "window_open",
            {"req": {"role": "stickyNext", "title": STICKY_TITLE, "focus": True, "keepOnTop": True, "uiDir": "ltr"}},
        )
        self.assertEqual(sticky, {"ok": {"label": "sticky-next", "created": True}})
        sticky_id, sx, sy, *_ = find_matching(lambda t, w, h: (w, h) == (320, 440), "the sticky note")
        self.assertEqual((sx, sy), (mx + (mw - 320) // 2, my + (mh - 440) // 2))
        self.assertIn("_NET_WM_STATE_ABOVE", window_state(sticky_id))
        # The main window comes to the front; the note stays above it.
        focus = self.program.invoke("plugin:window|set_focus")
        self.assertIn("ok", focus, focus)
        time.sleep(0.5)
        order = stacking_order()
        self.assertLess(order.index(int(main_id, 16)), order.index(int(sticky_id, 16)), order)

        screenshot(os.path.join(SHOTS, "windows-task-and-sticky.png"))


if __name__ == "__main__":
    webdriver_session.run_program_tests(sys.modules[__name__], sys.argv)
