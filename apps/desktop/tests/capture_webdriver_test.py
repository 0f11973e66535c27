#!/usr/bin/python3
"""The real program's quick-capture window on an X desktop with a window manager (openbox), while another program
has the foreground: capture_show from the main page puts the capture window, centred on the cursor's monitor, above
everything and in the foreground; capture_hide hides it and gives the foreground back to that other program. A
screenshot of the screen with the capture window shown goes to the screenshot folder. A task typed into it is stored
in the list its picker shows.

Usage: capture_webdriver_test.py <path to nimbra> <folder for the screenshot>
Needs an X display (xvfb-run), openbox, xdotool, x11-utils (xwininfo, xprop), Debian's python3-gi with GTK 3 (the
other program and the screenshot) and what webdriver_session needs.
"""
import os
import sqlite3
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver_session  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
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

    def test_a_task_typed_into_the_capture_window_is_stored_in_its_list(self):
        # The hidden window reads its lists alone at start and the rest once it shows: a list made in the main
        # window afterwards reaches its picker, and its first command stores the task in it.
        driver = self.program.driver
        self.program.start_empty()
        wait = WebDriverWait(driver, 30)
        webdriver_session.clicked(wait, "[data-nav=workspace]")
        webdriver_session.clicked(wait, "[data-action=new-list]")
        wait.until(lambda d: d.find_element(By.CSS_SELECTOR, "[data-new-list]")).send_keys("Captures", Keys.ENTER)
        main = driver.current_window_handle
        # With the main window in front, capture_show only answers "main": the other program takes the foreground.
        other_id, *_ = find_window(lambda t, w, h: t == OTHER_TITLE, OTHER_TITLE)
        subprocess.run(["xdotool", "windowactivate", "--sync", other_id], check=True, timeout=10)
        self.assertEqual(wait_active(other_id), int(other_id, 16), "the other program has the foreground")
        self.assertEqual(self.program.invoke("capture_show"), {"ok": "capture"})
        try:
            driver.switch_to.window(next(h for h in driver.window_handles if h != main and in_capture(driver, h)))
            target = WebDriverWait(driver, 30).until(lambda d: d.execute_script("return document.querySelector('.sat-capture select')?.value"))
            driver.find_element(By.CSS_SELECTOR, ".quick-add__input").send_keys("Captured while hidden", Keys.ENTER)
            path = os.path.join(self.program.data_root(), "nimbra.db")
            sql = "SELECT list_id FROM tasks WHERE title = 'Captured while hidden' AND deleted_at IS NULL"
            WebDriverWait(driver, 30).until(lambda d: query(path, sql) == [(target,)])
        finally:
            driver.switch_to.window(main)


def in_capture(driver, handle):
    """Switches to the window and answers whether it is the capture window."""
    driver.switch_to.window(handle)
    return driver.execute_script("return document.querySelector('[data-role=capture]') !== null")


def query(path, sql):
    """Rows of the store file as it stands, read-only."""
    with sqlite3.connect(f"file:{path}?mode=ro", uri=True) as db:
        return db.execute(sql).fetchall()


if __name__ == "__main__":
    webdriver_session.run_program_tests(sys.modules[__name__], sys.argv)
