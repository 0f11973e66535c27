#!/usr/bin/python3
"""The real program's keys with the X keyboard in the Arabic layout: keys pressed by position with xdotool (the
Arabic letter that sits where the English key does) under a window manager. Ctrl+K opens the palette and typed
Arabic finds its task, X marks the focused task done, G then U opens Upcoming; in the English and the Arabic
interface. Screenshots of the palette go to the given folder.

Usage: palette_webdriver_test.py <path to nimbra> <folder for the screenshots>
Needs an X display of its own (xvfb-run), openbox, xdotool, setxkbmap (x11-xkb-utils), x11-utils (xprop),
WebKitWebDriver and python3-selenium.
"""
import os
import subprocess
import sys
import time
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver_session  # noqa: E402
from x_desktop import Openbox, active_window, require_tools  # noqa: E402

EXE = SHOTS = None


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=20)


def layout(name):
    subprocess.run(["setxkbmap", name], check=True, timeout=20)


class ArabicLayoutKeys(webdriver_session.ShellUser, unittest.TestCase):
    prefix = "nimbra-palette-"
    exe = staticmethod(lambda: EXE)
    shots = staticmethod(lambda: SHOTS)

    @classmethod
    def setUpClass(cls):
        require_tools("openbox", "xdotool", "setxkbmap", "xprop")
        cls.wm = Openbox()

    @classmethod
    def tearDownClass(cls):
        layout("us")
        cls.wm.stop()

    def add_task(self, title):
        field = self.click("[data-quick-add] input")
        field.send_keys(title, Keys.ENTER)
        self.wait.until(lambda d: self.query("SELECT id FROM tasks WHERE title = ? AND deleted_at IS NULL", title))

    def status(self, title):
        return self.query("SELECT status FROM tasks WHERE title = ? AND deleted_at IS NULL", title)[0][0]

    def focus_row(self, title):
        self.driver.execute_script(self.FIND_ROW + "row.querySelector('[data-task-title]').focus();", title)

    def test_keys_by_position_in_both_languages(self):
        self.start()
        self.click("[data-nav=workspace]")
        self.click("[data-action=new-list]")
        self.click("[data-new-list]").send_keys("Home", Keys.ENTER)
        self.wait.until(lambda d: d.find_element(By.CSS_SELECTOR, "h1.view-frame__title").text == "Home")
        for title in ("Call أحمد", "Pay rent", "Water the plants", "Buy bread"):
            self.add_task(title)
        address = self.driver.execute_script("return location.hash")
        webdriver_session.wait_until(lambda: active_window(), 20, "the main window in the foreground")
        for language, done_title in (("en", "Pay rent"), ("ar", "Water the plants")):
            with self.subTest(language=language):
                layout("us")
                self.set_language(language)
                self.driver.execute_script("location.hash = arguments[0]", address)
                self.wait.until(lambda d: d.execute_script(self.FIND_ROW + "return !!row;", done_title))
                layout("ara")
                try:
                    # X, pressed as the Arabic layout's key in its place (ء), marks the focused task done.
                    self.focus_row(done_title)
                    xdotool("key", "Arabic_hamza")
                    self.wait.until(lambda d: self.status(done_title) == "done")

                    # Ctrl+K (ن in K's place) opens the palette, and the Arabic typed there finds its task.
                    self.driver.execute_script("document.getElementById('content').focus()")
                    xdotool("key", "ctrl+Arabic_noon")
                    self.wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "[data-palette-input]"))
                    xdotool("type", "--delay", "60", "احمد")
                    self.wait.until(lambda d: d.execute_script(
                        "return [...document.querySelectorAll('[data-palette] [data-kind=task]')].some((r) => r.innerText.includes('أحمد'))"))
                    self.screenshot(f"palette-arabic-layout-{language}.png")
                    xdotool("key", "Escape")
                    self.wait.until(lambda d: not d.find_elements(By.CSS_SELECTOR, "[data-palette]"))

                    # G then U (ل then ع) opens Upcoming.
                    self.driver.execute_script("document.getElementById('content').focus()")
                    xdotool("key", "Arabic_lam")
                    time.sleep(0.1)
                    xdotool("key", "Arabic_ain")
                    self.wait.until(lambda d: d.execute_script("return location.hash.startsWith('#/upcoming')"))
                finally:
                    layout("us")


if __name__ == "__main__":
    if len(sys.argv) < 3 or not os.environ.get("DISPLAY"):
        print("needs an X display and: palette_webdriver_test.py <nimbra> <screenshots folder>")
        sys.exit(77)
    EXE, SHOTS = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
