#!/usr/bin/python3
"""Sync as a user with two devices meets it: device A (an engine with its own store) puts a list and two tasks on
the fixture server; a sync round brings them into the real program's store while the program is closed; the user
starts the program, opens the list, sees the tasks, renames one and quits; the next round of the program's store
sends the rename, and A's next round brings it to A. Screenshots go to the given folder.

Usage: sync_webdriver_test.py <path to nimbra> <folder for the screenshots>
Needs an X display (the "gui" tests run under xvfb-run), WebKitWebDriver, python3-selenium and node.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver_session  # noqa: E402
from fixture_server import FixtureServer  # noqa: E402

EXE = SHOTS = None
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
WEB = os.path.join(ROOT, "apps", "desktop", "web")


def sync_client(home, url, name, command):
    """One sync round of the store in `home` (the program's own folders, or device A's), in a process of its own."""
    env = dict(os.environ, NIMBRA_DRIVER=os.path.join(os.path.dirname(EXE), "nimbra-driver"))
    done = subprocess.run(
        [os.path.join(WEB, "node_modules", ".bin", "tsx"), "src/sync/testing/syncClient.ts", home, url, name, command],
        cwd=WEB, env=env, capture_output=True, text=True, timeout=120,
    )
    lines = [line for line in done.stdout.splitlines() if line.startswith("{")]
    if not lines:
        raise AssertionError(f"sync client gave no answer: {done.stderr[-2000:]}")
    answer = json.loads(lines[-1])
    if "error" in answer:
        raise AssertionError(f"sync client failed: {answer['error']}")
    return answer


def visible_text(driver, selector):
    return driver.execute_script("const e = document.querySelector(arguments[0]); return e ? e.innerText : null;", selector)


class SyncWithTheProgram(unittest.TestCase):
    FIND_ROW = "const row = [...document.querySelectorAll('.task-row')].find((r) => r.querySelector('[data-task-title]')?.innerText === arguments[0]);"

    def setUp(self):
        self.fixture = FixtureServer()
        self.home_a = tempfile.mkdtemp(prefix="nimbra-sync-a-")
        self.home_program = tempfile.mkdtemp(prefix="nimbra-sync-program-")
        self.program = None

    def tearDown(self):
        if self.program is not None:
            self.program.close()
        self.fixture.close()
        shutil.rmtree(self.home_a, ignore_errors=True)
        shutil.rmtree(self.home_program, ignore_errors=True)

    def screenshot(self, name):
        os.makedirs(SHOTS, exist_ok=True)
        self.driver.execute_async_script("requestAnimationFrame(() => requestAnimationFrame(arguments[0]))")
        self.driver.save_screenshot(os.path.join(SHOTS, name))

    def row_shown(self, title):
        return self.driver.execute_script(self.FIND_ROW + " return !!row;", title)

    def test_a_rename_in_the_program_reaches_the_other_device(self):
        list_id = sync_client(self.home_a, self.fixture.url, "a", "seed")["list"]
        # The program's store, synchronised while the program is closed.
        pulled = sync_client(self.home_program, self.fixture.url, "desktop", "sync")
        self.assertGreaterEqual(pulled["round"]["pulled"], 3)

        self.program = webdriver_session.ProgramSession(EXE, prefix="nimbra-sync-", home=self.home_program)
        self.driver = self.program.driver
        wait = WebDriverWait(self.driver, 30)
        wait.until(lambda d: d.execute_script("return document.querySelector('.shell [data-nav=workspace]') !== null"))
        self.driver.execute_script("localStorage.setItem('nimbra.pref.language', JSON.stringify('en')); location.reload();")
        wait.until(lambda d: d.execute_script("return document.documentElement.lang === 'en' && document.querySelector('.shell [data-nav=workspace]') !== null"))
        self.driver.execute_async_script("document.fonts.ready.then(() => arguments[0]())")
        webdriver_session.clicked(wait, "[data-nav=workspace]")
        webdriver_session.clicked(wait, f"[data-list='{list_id}']")
        wait.until(lambda d: visible_text(d, "h1.view-frame__title") == "Groceries")
        wait.until(lambda d: self.row_shown("Milk") and self.row_shown("Bread"))
        self.screenshot("sync-program-pulled.png")

        self.assertTrue(self.driver.execute_script(self.FIND_ROW + " const e = row?.querySelector('[data-task-title]'); if (e) e.click(); return !!e;", "Milk"))
        title = wait.until(lambda d: d.find_element(By.CSS_SELECTOR, ".editor [data-field=title]"))
        title.send_keys(Keys.CONTROL, "a")
        title.send_keys("Oat milk", Keys.ENTER)
        wait.until(lambda d: visible_text(d, ".editor__indicator") == "Saved")
        wait.until(lambda d: self.row_shown("Oat milk"))
        self.screenshot("sync-program-renamed.png")
        self.program.close(keep_home=True)
        self.program = None

        pushed = sync_client(self.home_program, self.fixture.url, "desktop", "sync")
        self.assertGreaterEqual(pushed["round"]["pushed"], 1)
        titles = sync_client(self.home_a, self.fixture.url, "a", "titles")["titles"]
        self.assertEqual(titles, ["Bread", "Oat milk"])


if __name__ == "__main__":
    webdriver_session.run_program_tests(sys.modules[__name__], sys.argv)
