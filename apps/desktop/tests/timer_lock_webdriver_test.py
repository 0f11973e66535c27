#!/usr/bin/python3
"""The real program used as a user would: a list locked with a PIN (set twice, a wrong PIN told with the tries
left, the right one shows the task, still locked after a restart), a task timer started from a row's menu that
keeps running while the program is ended without quitting and is stopped after the restart as one session, and a
focus session started from the Time card shown as the window's card, paused and ended there.
Screenshots go to the given folder.

Usage: timer_lock_webdriver_test.py <path to nimbra> <folder for the screenshots>
Needs an X display (the "gui" tests run under xvfb-run), WebKitWebDriver and python3-selenium.
"""
import os
import sys
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver_session  # noqa: E402

EXE = SHOTS = None


def page_text(driver):
    return driver.execute_script("return document.body.innerText")


class TimerAndLockAsAUser(webdriver_session.ShellUser, unittest.TestCase):
    prefix = "nimbra-timer-lock-"
    exe = staticmethod(lambda: EXE)
    shots = staticmethod(lambda: SHOTS)


    def list_with_task(self, name, title):
        self.click("[data-nav=workspace]")
        self.click("[data-action=new-list]")
        self.click("[data-new-list]").send_keys(name, Keys.ENTER)
        self.wait.until(lambda d: d.execute_script("return document.querySelector('h1.view-frame__title')?.innerText") == name)
        self.click("[data-quick-add] input").send_keys(title, Keys.ENTER)
        self.wait.until(lambda d: d.execute_script(self.FIND_ROW + " return !!row;", title))
        return self.query("SELECT id FROM lists WHERE title = ?", name)[0][0]

    def enter_pin(self, pin):
        field = self.wait.until(lambda d: d.find_element(By.CSS_SELECTOR, "[data-pin-field=pin-first]"))
        field.clear()
        field.send_keys(pin)
        self.click("[data-action=pin-submit]")

    def test_1_locked_list(self):
        self.start()
        self.set_language("en")
        list_id = self.list_with_task("Private", "Gift for Sam")
        # The column draws its rows again as the new task's count arrives, which can close a menu opened before.
        self.wait.until(
            lambda d: d.execute_script(
                "const item = document.querySelector('[role=menu] [data-item=lock-list]');"
                "if (item) { item.click(); return true; }"
                "document.querySelector(arguments[0])?.click(); return false;",
                f".lists-column [data-list-actions={list_id}]",
            )
        )
        self.wait.until(lambda d: d.find_element(By.CSS_SELECTOR, "[data-pin-field=pin-first]")).send_keys("4826")
        self.wait.until(lambda d: d.find_element(By.CSS_SELECTOR, "[data-pin-field=pin-again]")).send_keys("4826")
        self.click("[data-action=pin-submit]")
        self.wait.until(lambda d: "This list is locked" in page_text(d))
        self.assertNotIn("Gift for Sam", page_text(self.driver))
        self.assertEqual(self.query("SELECT entity_type, entity_id FROM local_locks"), [("list", list_id)])
        self.screenshot("lock-locked.png")
        self.assertTrue(
            self.driver.execute_script("const b = [...document.querySelectorAll('#content button')].find((b) => b.innerText === 'Unlock'); b?.click(); return !!b;")
        )
        self.enter_pin("1111")
        self.wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "[data-pin-error]"))
        self.assertEqual(self.driver.find_element(By.CSS_SELECTOR, "[data-pin-error]").text, "Wrong PIN. 4 tries left before a short wait.")
        self.screenshot("lock-wrong-pin.png")
        self.enter_pin("4826")
        self.wait.until(lambda d: d.execute_script(self.FIND_ROW + " return !!row;", "Gift for Sam"))
        self.screenshot("lock-unlocked.png")
        self.restart()
        self.click("[data-nav=workspace]")
        self.driver.execute_script("location.hash = arguments[0]", f"#/workspace/lists/{list_id}")
        self.wait.until(lambda d: "This list is locked" in page_text(d))
        self.assertNotIn("Gift for Sam", page_text(self.driver))
        self.screenshot("lock-restarted.png")

    def test_2_timer_across_a_restart(self):
        self.start()
        self.set_language("en")
        self.list_with_task("Work", "Write the report")
        self.driver.execute_script(self.FIND_ROW + " row.querySelector('[data-task-title]').focus();", "Write the report")
        self.driver.switch_to.active_element.send_keys(Keys.SHIFT, Keys.F10)
        self.click("[role=menu] [data-item=timer]")
        self.wait.until(lambda d: self.query("SELECT state FROM timer_state") == [("running",)])
        started = self.query("SELECT session_started_at FROM timer_state")[0][0]
        self.restart()
        self.assertEqual(self.query("SELECT state, session_started_at FROM timer_state"), [("running", started)])
        self.click("[data-nav=workspace]")
        self.wait.until(lambda d: d.execute_script(self.FIND_ROW + " return !!row;", "Write the report"))
        self.driver.execute_script(self.FIND_ROW + " row.querySelector('[data-task-title]').focus();", "Write the report")
        self.driver.switch_to.active_element.send_keys(Keys.SHIFT, Keys.F10)
        item = self.wait.until(lambda d: d.find_element(By.CSS_SELECTOR, "[role=menu] [data-item=timer]"))
        self.assertTrue(item.text.startswith("Stop timer"), item.text)
        self.screenshot("timer-menu-after-restart.png")
        item.click()
        self.wait.until(lambda d: self.query("SELECT count(*) FROM timer_state") == [(0,)])
        entries = self.query("SELECT kind, started_at FROM time_entries")
        self.assertEqual(entries, [("session", started)])
        self.wait.until(lambda d: "Logged" in (d.execute_script("return document.querySelector('.toasts')?.innerText") or ""))
        self.assertIn("Total", self.driver.execute_script("return document.querySelector('.toasts').innerText"))
        self.screenshot("timer-stopped.png")

    def test_3_focus_session_card(self):
        self.start()
        self.set_language("en")
        self.list_with_task("Study", "Read chapter two")
        self.driver.execute_script(self.FIND_ROW + " row.querySelector('[data-task-title]').click();", "Read chapter two")
        self.click("[data-action=focus-start]")
        card = self.wait.until(lambda d: d.find_element(By.CSS_SELECTOR, ".timer-card[data-card=focus]"))
        self.wait.until(lambda d: "left" in card.text and "Read chapter two" in card.text)
        self.assertEqual(self.query("SELECT state, focus_length_min, focus_state FROM timer_state"), [("running", 25, "running")])
        self.screenshot("focus-card.png")
        self.click(".timer-card [data-action=focus-pause]")
        self.wait.until(lambda d: self.query("SELECT state FROM timer_state") == [("paused",)])
        self.click(".timer-card [data-action=focus-end]")
        self.wait.until(lambda d: self.query("SELECT count(*) FROM timer_state") == [(0,)])
        self.wait.until(lambda d: not d.find_elements(By.CSS_SELECTOR, ".timer-card"))


if __name__ == "__main__":
    webdriver_session.run_program_tests(sys.modules[__name__], sys.argv)
