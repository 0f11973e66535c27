#!/usr/bin/python3
"""The real program's satellite windows and settings under WebDriver (each window is a window of the session): a task
opened in its own window, renamed and given a due date there, shows both in main's row within a second; a theme
chosen in main reaches an open task window; a list's note opened from its menu adds to the list and comes back
after a restart; every settings section opens in English and Arabic, a screenshot each.

Usage: satellites_webdriver_test.py <path to nimbra> <folder for the screenshots>
Needs an X display (the "gui" tests run under xvfb-run), WebKitWebDriver and python3-selenium.
"""
import os
import sys
import time
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver_session  # noqa: E402

EXE = SHOTS = None
SECTIONS = ["appearance", "language", "notifications", "focus", "keyboard", "desktop", "ai", "account", "data", "backup", "security", "about"]


class SatellitesAndSettings(webdriver_session.ShellUser, unittest.TestCase):
    prefix = "nimbra-satellites-"
    exe = staticmethod(lambda: EXE)
    shots = staticmethod(lambda: SHOTS)

    def setUp(self):
        self.start()

    def row_text(self, title_part):
        return self.driver.execute_script(
            "const row = [...document.querySelectorAll('.task-row')].find((r) => r.innerText.includes(arguments[0]));"
            "return row ? row.innerText : null;",
            title_part,
        )

    def test_task_window_edits_reach_main_and_the_theme_reaches_the_window(self):
        main = self.driver.current_window_handle
        self.new_list_with_task("Errands", "Post the letter")
        task_id = self.driver.execute_script(
            "const row = [...document.querySelectorAll('.task-row')].find((r) => r.innerText.includes('Post the letter'));"
            "return row.closest('[data-task-id]')?.dataset.taskId ?? row.dataset.taskId;"
        )
        self.assertTrue(task_id)
        opened = self.program.invoke("window_open", {"req": {"role": "task", "id": task_id, "title": "Nimbra", "focus": True, "uiDir": "ltr"}})
        self.assertIn("ok", opened, opened)

        self.window_with("return document.querySelector('.app.sat[data-role=task] [data-field=title]') !== null", 30)
        title = self.driver.find_element(By.CSS_SELECTOR, "[data-field=title]")
        title.send_keys(Keys.CONTROL, "a")
        title.send_keys("Post the parcel", Keys.TAB)
        # Clicked in the page: a notice over the window's corner must not turn the click away.
        self.driver.execute_script("document.querySelector(\"[data-preset='1']\").click()")
        self.screenshot("satellite-task-window.png")

        self.driver.switch_to.window(main)
        start = time.monotonic()
        webdriver_session.wait_until(
            lambda: (self.row_text("Post the parcel") or "").find("Tomorrow") >= 0, seconds=5, what="the renamed row with its due date"
        )
        self.assertLess(time.monotonic() - start, 1.5)
        self.screenshot("satellite-main-after-edit.png")

        # A theme chosen in main's settings reaches the open task window.
        self.driver.execute_script("location.hash = '#/settings/appearance'")
        self.wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "[data-page=appearance] [data-choice=night] input"))
        self.driver.find_element(By.CSS_SELECTOR, "[data-choice=night] input").click()
        self.window_with("return document.querySelector('.app.sat[data-role=task]') !== null")
        webdriver_session.wait_until(lambda: self.driver.execute_script("return document.documentElement.dataset.theme") == "night", what="the task window's theme")
        self.screenshot("satellite-task-window-night.png")

    def test_a_list_note_adds_to_its_list_and_comes_back_after_a_restart(self):
        self.driver.find_element(By.CSS_SELECTOR, "[data-nav=workspace]").click()
        self.driver.find_element(By.CSS_SELECTOR, "[data-action=new-list]").click()
        self.wait.until(lambda d: d.find_element(By.CSS_SELECTOR, "[data-new-list]")).send_keys("Post office", Keys.ENTER)
        webdriver_session.wait_until(lambda: self.query("SELECT id FROM lists WHERE title = 'Post office'"), what="the new list")
        list_id = self.query("SELECT id FROM lists WHERE title = 'Post office'")[0][0]
        # The column draws its rows again as the list arrives, which can close a menu opened before.
        self.wait.until(
            lambda d: d.execute_script(
                "const item = document.querySelector('[role=menu] [data-item=open-sticky]');"
                "if (item) { item.click(); return true; }"
                "document.querySelector(arguments[0])?.click(); return false;",
                f".lists-column [data-list-actions={list_id}]",
            )
        )
        self.window_with("return document.querySelector('.app.sat[data-role=sticky] [data-quick-add] input') !== null", 30)
        field = self.driver.find_element(By.CSS_SELECTOR, "[data-quick-add] input")
        self.assertEqual(field.get_attribute("placeholder"), "Add to this list")
        field.send_keys("Buy stamps tomorrow", Keys.ENTER)
        webdriver_session.wait_until(
            lambda: self.query("SELECT list_id, parent_id, due_date IS NOT NULL FROM tasks WHERE title = 'Buy stamps'") == [(list_id, None, 1)],
            what="the task added from the note, its date read from the phrase",
        )
        webdriver_session.wait_until(lambda: "Buy stamps" in self.driver.execute_script("return document.body.innerText"), what="the note's row")
        self.screenshot("sticky-list.png")

        self.restart()
        self.window_with(
            "return document.querySelector('.app.sat[data-role=sticky]') !== null && document.body.innerText.includes('Buy stamps')", 60
        )
        self.screenshot("sticky-list-after-restart.png")

    def test_every_settings_section_in_english_and_arabic(self):
        for language in ("en", "ar"):
            if language == "ar":
                self.set_language("ar")
            for section in SECTIONS:
                self.driver.execute_script("location.hash = arguments[0]", f"#/settings/{section}")
                self.wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, f"[data-page={section}]"))
                self.screenshot(f"settings-{section}-{language}.png")


if __name__ == "__main__":
    webdriver_session.run_program_tests(sys.modules[__name__], sys.argv)
