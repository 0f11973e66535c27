#!/usr/bin/python3
"""Sync of a server the user adds, as the user meets it: another device has put a list with two tasks on the
fixture server; the user types the fixture's address as "127.0.0.1:PORT" on the data sources page and opens it; after
the restart the first-sync panel shows, then the server's tasks. A task added in the program reaches the server;
with the fixture stopped the badge says "Offline" and another task is added; switching to This device leaves its
tasks as they were, and switching back with the fixture up sends the second task and the badge says "Synced". The
test follows every restart on the same folders. Screenshots in English and Arabic go to the given folder.

Usage: sync_user_webdriver_test.py <path to nimbra> <folder for the screenshots>
Needs an X display (the "gui" tests run under xvfb-run), WebKitWebDriver, python3-selenium and node.
"""
import json
import os
import shutil
import signal
import sys
import tempfile
import traceback
import unittest
import urllib.request

from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sources_webdriver_test as sources  # noqa: E402
import sync_webdriver_test as two_devices  # noqa: E402
import webdriver_session  # noqa: E402
from fixture_server import FixtureServer  # noqa: E402

EXE = SHOTS = None

LIVE_TITLES = "SELECT title FROM tasks WHERE deleted_at IS NULL ORDER BY title"
CASES = {
    "en": {"first": "Call the plumber", "second": "Buy stamps"},
    "ar": {"first": "الاتصال بالسباك", "second": "شراء طوابع"},
}


def arm(fixture, fault, **options):
    request = urllib.request.Request(
        f"{fixture.url}/__fixture/fault", data=json.dumps({"fault": fault, **options}).encode(), headers={"Content-Type": "application/json"}
    )
    with urllib.request.urlopen(request, timeout=10) as answer:
        answer.read()


def fixture_task_titles(fixture):
    """The titles of the tasks the fixture holds, read from its change feed."""
    with urllib.request.urlopen(f"{fixture.url}/api/sync/pull?since=0&limit=5000", timeout=10) as answer:
        changes = json.loads(answer.read())["changes"]
    titles = []
    for change in changes:
        data = json.loads(change["data"]) if isinstance(change.get("data"), str) else change.get("data") or {}
        if change.get("entity") == "task" and change.get("op") == "put":
            titles.append(data.get("title"))
    return sorted(titles)


class SyncAnAddedServer(unittest.TestCase, webdriver_session.ShellUser):
    prefix = "nimbra-syncuser-"

    def exe(self):
        return EXE

    def shots(self):
        return SHOTS

    def setUp(self):
        sources.EXE = two_devices.EXE = EXE
        self.fixture = self.program = None
        self.home = self.home_a = None

    def fresh(self):
        """A fixture and folders of their own for one run."""
        self.tearDown()
        self.fixture = FixtureServer()
        self.home = tempfile.mkdtemp(prefix=self.prefix)
        self.home_a = tempfile.mkdtemp(prefix="nimbra-syncuser-a-")

    def tearDown(self):
        if self.program is not None:
            self.program.close(keep_home=True)
            self.program = None
        if self.home is not None:
            for pid in sources.programs_on(self.home):
                os.kill(pid, signal.SIGKILL)
        if self.fixture is not None:
            self.fixture.close()
            self.fixture = None
        for folder in (self.home, self.home_a):
            if folder is not None:
                shutil.rmtree(folder, ignore_errors=True)
        self.home = self.home_a = None

    def state(self):
        return self.driver.execute_script("return document.querySelector('[data-sync-state]')?.dataset.syncState ?? null")

    def store_titles(self, file):
        import sqlite3

        with sqlite3.connect(f"file:{os.path.join(self.program.data_root(), file)}?mode=ro", uri=True) as db:
            return [row[0] for row in db.execute(LIVE_TITLES).fetchall()]

    def server_titles(self):
        return two_devices.sync_client(self.home_a, self.fixture.url, "a", "titles")["titles"]

    def relaunched(self):
        """Whether the program started anew. A switch with changes not yet synced asks once, in the switch dialog:
        the quit flow of the relaunch must not ask about them again (no quit dialog is ever answered here)."""
        return sources.programs_on(self.home) and all(pid not in self.program.program for pid in sources.programs_on(self.home))

    def follow_restart(self, what):
        """The program relaunched itself: the page went with it; end it and start it again on the same folders."""
        webdriver_session.wait_until(self.relaunched, 30, what)
        self.program.close(keep_home=True)
        for pid in sources.programs_on(self.home):
            os.kill(pid, signal.SIGKILL)
        webdriver_session.wait_until(lambda: not sources.programs_on(self.home), 10, "the relaunched program to end")
        self.program = webdriver_session.ProgramSession(EXE, prefix=self.prefix, home=self.home)
        self.driver = self.program.driver
        self.wait = WebDriverWait(self.driver, 60)

    def open_source(self, source_id):
        self.driver.execute_script("location.hash = '#/settings/data'")
        self.click(f"[data-source='{source_id}'] [data-action=open]")
        self.wait.until(lambda d: d.execute_script("return document.querySelector('[data-switch-dialog]')?.dataset.phase") == "confirm")
        self.click("[data-action=switch]")

    def add_task(self, title):
        def typed(d):
            try:
                field = self.click("[data-quick-add] input")
                field.send_keys(title, Keys.ENTER)
                return True
            except StaleElementReferenceException:  # the list was drawn anew under the cursor: type again
                return False

        self.wait.until(typed)
        self.wait.until(lambda d: d.execute_script(self.FIND_ROW + " return !!row;", title))

    def test_a_server_typed_in_syncs_both_ways_and_survives_going_offline_and_switching(self):
        for language in ("en", "ar"):
            with self.subTest(language=language):
                self.fresh()
                try:
                    self.run_flow(language)
                except BaseException:
                    traceback.print_exc()
                    self.screenshot(f"syncuser-failed-{language}.png")
                    raise

    def run_flow(self, language):
        case = CASES[language]
        list_id = two_devices.sync_client(self.home_a, self.fixture.url, "a", "seed")["list"]
        port = self.fixture.url.rsplit(":", 1)[1]
        self.program = webdriver_session.ProgramSession(EXE, prefix=self.prefix, home=self.home)
        self.driver = self.program.driver
        self.wait = WebDriverWait(self.driver, 60)
        self.program.start_empty()
        self.wait_for_shell()
        self.set_language(language)
        device_titles = self.store_titles("nimbra.db")

        # Adding the server by its typed address and opening it.
        self.driver.execute_script("location.hash = '#/settings/data'")
        self.click("[data-action=add-server]")
        address = self.wait.until(lambda d: d.find_element(By.CSS_SELECTOR, "[data-server-dialog] [data-field=address]"))
        address.send_keys(f"127.0.0.1:{port}")
        self.click("[data-action=test]")
        self.wait.until(lambda d: d.execute_script("return document.querySelector('[data-server-dialog]')?.dataset.phase") == "ok")
        self.click("[data-action=connect]")
        self.wait.until(lambda d: d.execute_script("return document.querySelector('[data-switch-dialog]')?.dataset.phase") == "confirm")
        server_id = self.driver.execute_script("return JSON.parse(localStorage.getItem('nimbra.pref.dataSources'))[0].id")
        # The first count of the new store is held a moment so the first-sync panel can be seen.
        arm(self.fixture, "stall_next", path="/api/sync/count", ms=8000)
        self.click("[data-action=switch]")
        self.follow_restart("the program relaunched on the server")
        self.program.start_empty()
        # The restart comes back to the data page the switch was made on, and the first sync shows over it.
        self.wait.until(lambda d: d.execute_script("return document.querySelector('[data-panel=first-sync]') !== null"))
        self.driver.execute_async_script("document.fonts.ready.then(() => arguments[0]())")
        self.screenshot(f"syncuser-first-sync-{language}.png")
        self.wait.until(lambda d: d.execute_script("return document.querySelector('[data-panel=first-sync]') === null"))
        self.click("[data-nav=workspace]")
        self.click(f"[data-list='{list_id}']")
        self.wait.until(lambda d: d.execute_script(self.FIND_ROW + " return !!row;", "Milk") and d.execute_script(self.FIND_ROW + " return !!row;", "Bread"))
        self.wait.until(lambda d: self.state() == "synced")
        self.screenshot(f"syncuser-server-tasks-{language}.png")

        # A task added here reaches the server by itself.
        self.add_task(case["first"])
        webdriver_session.wait_until(lambda: case["first"] in self.server_titles(), 30, "the first task on the server")

        # The server goes away: the badge says so and the program keeps taking tasks.
        self.fixture.close()
        self.fixture = None
        WebDriverWait(self.driver, 60).until(lambda d: self.state() == "offline")
        self.add_task(case["second"])
        self.screenshot(f"syncuser-offline-{language}.png")

        # This device is untouched by what happened on the server.
        self.open_source("local")
        self.follow_restart("the program relaunched on this device")
        self.program.start_empty()
        self.wait_for_shell()
        self.assertEqual(self.store_titles("nimbra.db"), device_titles)
        self.assertEqual(self.state(), "local")
        self.screenshot(f"syncuser-device-{language}.png")

        # Back on the server with it up again: the task added while offline arrives and all is synced.
        self.fixture = FixtureServer("--port", port)
        self.open_source(server_id)
        self.follow_restart("the program relaunched on the server again")
        self.program.start_empty()
        self.wait_for_shell()
        WebDriverWait(self.driver, 60).until(lambda d: self.state() == "synced")
        # The fixture came back empty (it keeps nothing across a stop): what it holds now came from the program.
        self.assertEqual(fixture_task_titles(self.fixture), [case["second"]])
        self.assertEqual(self.store_titles(f"nimbra-src-{server_id}.db"), sorted(["Bread", "Milk", case["first"], case["second"]]))
        self.click("[data-action=sync-badge]")
        self.screenshot(f"syncuser-synced-{language}.png")


if __name__ == "__main__":
    webdriver_session.run_program_tests(sys.modules[__name__], sys.argv)
