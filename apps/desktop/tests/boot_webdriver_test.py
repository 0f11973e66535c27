#!/usr/bin/python3
"""The real program boots its main window on a fresh data folder: the store is migrated to version 26 on disk and
the program's frame is painted in its fonts, in the light and the dark theme, in English and in Arabic (right to
left). Screenshots of the four go to the given folder. A reload at any moment of the boot ends in the shell.

Usage: boot_webdriver_test.py <path to nimbra> <folder for the screenshots>
Needs an X display (the "gui" tests run under xvfb-run), WebKitWebDriver and python3-selenium.
"""
import os
import sqlite3
import sys
import time
import unittest

from selenium.common.exceptions import NoSuchFrameException
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver_session  # noqa: E402

EXE = SHOTS = None
PLACEHOLDER_TEXT = ("launch-args", "⟦", "TODO", "placeholder")


class MainWindowBoots(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.program = webdriver_session.ProgramSession(EXE, prefix="nimbra-boot-")
        cls.driver = cls.program.driver

    @classmethod
    def tearDownClass(cls):
        cls.program.close()

    def wait_for_boot(self, previous_page=None):
        """Waits for the main window's boot to finish (store open and migrated, first frame painted), in a page other
        than `previous_page` (the time origin of the page before a reload)."""
        # A poll that lands on the page being unloaded is cut short by its unload: it counts as not yet.
        WebDriverWait(self.driver, 30, ignored_exceptions=(NoSuchFrameException,)).until(
            lambda d: d.execute_script(
                "return performance.timeOrigin !== arguments[0]"
                " && performance.getEntriesByName('nimbra:boot-finished').length > 0"
                " && document.querySelector('.app-start') !== null"
                " && document.querySelector('.shell') !== null",
                previous_page,
            )
        )
        # The faces in use must have loaded (they are served from the program's own assets).
        self.driver.execute_async_script("document.fonts.ready.then(() => arguments[0]())")
        self.driver.execute_async_script("requestAnimationFrame(() => requestAnimationFrame(arguments[0]))")

    def store_version(self):
        path = os.path.join(self.program.data_root(), "nimbra.db")
        self.assertTrue(os.path.exists(path), path)
        with sqlite3.connect(f"file:{path}?mode=ro", uri=True) as db:
            return db.execute("SELECT version FROM schema_meta WHERE id = 1").fetchone()[0]

    def test_0_a_reload_while_the_first_start_migrates_the_store_ends_in_setup(self):
        # The page that the reload replaced may still hold the store-open lock and have a migration step running.
        self.driver.execute_script("location.reload()")
        state = webdriver_session.wait_for(
            lambda: self.poll(
                "return document.querySelector(\"[data-panel='boot-failure']\") ? 'failed'"
                " : document.querySelector(\"[data-panel='setup'], .shell\") ? 'started' : null"
            ),
            60,
        )
        self.assertEqual(state, "started")

    def poll(self, script):
        try:
            return self.driver.execute_script(script)
        except Exception:  # a poll cut short by the reload's unload counts as not yet
            return None

    def test_1_main_boots_on_a_fresh_data_folder_and_migrates_the_store_to_26(self):
        self.program.start_empty()
        self.wait_for_boot()
        self.assertEqual(self.driver.execute_script("return document.documentElement.dataset.theme"), "simple")
        self.assertEqual(self.store_version(), 26)
        text = self.driver.execute_script("return document.body.innerText")
        for marker in PLACEHOLDER_TEXT:
            self.assertNotIn(marker, text)
        self.assertIn("Nimbra", text)

    def test_2_screenshots_in_both_themes_and_languages(self):
        os.makedirs(SHOTS, exist_ok=True)
        for language in ("en", "ar"):
            for mode in ("light", "dark"):
                with self.subTest(language=language, mode=mode):
                    previous = webdriver_session.reload_in(self.driver, language, mode)
                    self.wait_for_boot(previous)
                    root = self.driver.execute_script(
                        "const r = document.documentElement; return [r.lang, r.dir, r.dataset.mode, document.title];"
                    )
                    self.assertEqual(root[:3], [language, "rtl" if language == "ar" else "ltr", mode])
                    # A fresh start opens Upcoming; the title names the view.
                    self.assertEqual(root[3], "القادمة · نمبرا" if language == "ar" else "Upcoming · Nimbra")
                    # The title bar's name is set in the program's own face, not a fallback.
                    family = "IBM Plex Sans Arabic" if language == "ar" else "IBM Plex Sans"
                    loaded = self.driver.execute_script(
                        "return document.fonts.check('600 15px \"' + arguments[0] + '\"', arguments[1])"
                        " && [...document.fonts].some((f) => f.family.replace(/\"/g, '') === arguments[0] && f.status === 'loaded');",
                        family,
                        "نمبرا" if language == "ar" else "Nimbra",
                    )
                    self.assertTrue(loaded, family)
                    self.driver.save_screenshot(os.path.join(SHOTS, f"boot-main-{language}-{mode}.png"))

    def test_3_a_reload_at_any_moment_of_the_boot_ends_in_the_shell_without_the_failure_panel(self):
        # The page left by a reload fails its pending loads and calls; it must not show them as a failure.
        failure = "[data-panel='boot-failure'], [data-window-error]"
        for delay in (0, 0.005, 0.01, 0.02, 0.03, 0.05, 0.08, 0.12, 0.2, 0.3):
            with self.subTest(delay=delay):
                for _ in range(2):
                    self.driver.execute_script("location.reload()")
                    time.sleep(delay)
                deadline, state = time.monotonic() + 30, None
                while time.monotonic() < deadline and state != "shell":
                    try:
                        state = self.driver.execute_script(
                            "return document.querySelector(arguments[0]) ? document.body.innerText.slice(0, 200)"
                            " : document.querySelector('.shell') ? 'shell' : 'booting'",
                            failure,
                        )
                    except Exception:  # a poll cut short by the reload's unload
                        state = "booting"
                    self.assertIn(state, ("shell", "booting"), f"reloaded after {delay} s")
                    time.sleep(0.01)
                self.assertEqual(state, "shell")


if __name__ == "__main__":
    webdriver_session.run_program_tests(sys.modules[__name__], sys.argv)
