#!/usr/bin/python3
"""The real program's quick-capture window on an X desktop with a window manager (openbox), while another program
has the foreground: capture_show from the main page puts the capture window, centred on the cursor's monitor, above
everything and in the foreground; capture_hide hides it and gives the foreground back to that other program. A
screenshot of the screen with the capture window shown goes to the screenshot folder.

Usage: capture_webdriver_test.py <path to nimbra> <folder for the screenshot>
Needs an X display (xvfb-run), openbox, xdotool, x11-utils (xwininfo, xprop), Debian's python3-gi with GTK 3 (the
other program and the screenshot) and what webdriver_session needs.
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver_session  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402
from x_desktop import (  # noqa: E402
    ProgramBesideAnotherProgram, find_window, screenshot, viewable, wait_active, window_state)

EXE = SHOTS = None
OTHER_TITLE = "Another program under test"
SCREEN = (1920, 1080)
CAPTURE_WIDTH = 600  # captureWidthPx at scale 1


def half_up(v):
    """Rounded to the nearest whole number, halves away from zero (as the program rounds positions)."""
    return int(v + 0.5) if v >= 0 else -int(-v + 0.5)


class CaptureWindowOverAnotherProgram(ProgramBesideAnotherProgram):
    PREFIX = "nimbra-capture-"
    OTHER_TITLE = OTHER_TITLE

    def test_capture_shows_over_the_other_program_and_hands_the_foreground_back(self):
        # The main page has booted, so the boot thread has built the capture window before it is asked for.
        WebDriverWait(self.program.driver, 30).until(
            lambda d: d.execute_script("return performance.getEntriesByName('nimbra:boot-finished').length > 0")
        )
        other_id, *_ = find_window(lambda t, w, h: t == OTHER_TITLE, OTHER_TITLE)
        subprocess.run(["xdotool", "windowactivate", "--sync", other_id], check=True, timeout=10)
        self.assertEqual(wait_active(other_id), int(other_id, 16), "the other program has the foreground")
        subprocess.run(["xdotool", "mousemove", "1500", "700"], check=True, timeout=10)

        self.assertEqual(self.program.invoke("capture_show"), {"ok": "capture"})
        capture_id, x, y, w, h = find_window(lambda t, w, h: t == "Nimbra" and w == CAPTURE_WIDTH, "capture")
        # Centred on the monitor under the cursor (the one screen), whatever height its page fitted it to.
        self.assertEqual((x, y), (half_up((SCREEN[0] - w) / 2), half_up((SCREEN[1] - h) / 2)))
        state = window_state(capture_id)
        self.assertIn("_NET_WM_STATE_ABOVE", state)
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", state)
        self.assertEqual(wait_active(capture_id), int(capture_id, 16), "the capture window takes the foreground")
        time.sleep(2)  # its page paints
        screenshot(os.path.join(SHOTS, "capture-window-over-another-program.png"))

        self.assertEqual(self.program.invoke("capture_hide"), {"ok": None})
        self.assertEqual(wait_active(other_id), int(other_id, 16), "the foreground goes back to the other program")
        self.assertFalse(viewable(capture_id))


if __name__ == "__main__":
    webdriver_session.run_program_tests(sys.modules[__name__], sys.argv)
