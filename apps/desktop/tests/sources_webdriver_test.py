#!/usr/bin/python3
"""Adding a server as a user does it: on the data sources page the user types the fixture's address as
"127.0.0.1:PORT", tests it (https first, then the http the fixture speaks), connects and opens it; the program
restarts on the server's own store. The test follows the restart on the same folders. Screenshots in English and
Arabic go to the given folder.

Usage: sources_webdriver_test.py <path to nimbra> <folder for the screenshots>
Needs an X display (the "gui" tests run under xvfb-run), WebKitWebDriver and python3-selenium.
"""
import os
import shutil
import signal
import sys
import tempfile
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver_session  # noqa: E402
from fixture_server import FixtureServer  # noqa: E402

EXE = SHOTS = None


def programs_on(home):
    """Ids of the program's processes whose data folder is under `home`: the relaunched program is detached from
    the driver, so it is found by the folders the test gave it."""
    data = f"XDG_DATA_HOME={os.path.join(home, 'data')}".encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as environ:
                if data not in environ.read().split(b"\0"):
                    continue
            if os.path.realpath(f"/proc/{entry}/exe") == os.path.realpath(EXE):
                found.append(int(entry))
        except OSError:
            continue
    return found


class ServerHome:
    """A fixture server and the program's folders, kept over the program's relaunches; `prefix` names the folders."""

    prefix = "nimbra-sources-"

    def setUp(self):
        self.fixture = FixtureServer()
        self.home = tempfile.mkdtemp(prefix=self.prefix)
        self.program = None

    def tearDown(self):
        if self.program is not None:
            self.program.close(keep_home=True)
        for pid in programs_on(self.home):
            os.kill(pid, signal.SIGKILL)
        self.fixture.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def end_relaunched(self):
        """Waits for the program a switch relaunched, then ends it and the session it left (the page went with it)."""
        webdriver_session.wait_until(lambda: programs_on(self.home) and all(pid not in self.program.program for pid in programs_on(self.home)), 30, "the relaunched program")
        self.program.close(keep_home=True)
        for pid in programs_on(self.home):
            os.kill(pid, signal.SIGKILL)
        webdriver_session.wait_until(lambda: not programs_on(self.home), 10, "the relaunched program to end")


class AddAServer(ServerHome, unittest.TestCase):

    def start(self, language):
        self.program = webdriver_session.ProgramSession(EXE, prefix="nimbra-sources-", home=self.home)
        self.driver = self.program.driver
        self.wait = WebDriverWait(self.driver, 30)
        self.program.start_empty()
        self.driver.execute_script("localStorage.setItem('nimbra.pref.language', JSON.stringify(arguments[0])); location.reload();", language)
        self.wait.until(lambda d: d.execute_script("return document.documentElement.lang === arguments[0] && document.querySelector('.shell [data-nav=workspace]') !== null", language))
        self.driver.execute_async_script("document.fonts.ready.then(() => arguments[0]())")

    def screenshot(self, name):
        os.makedirs(SHOTS, exist_ok=True)
        self.driver.execute_async_script("requestAnimationFrame(() => requestAnimationFrame(arguments[0]))")
        self.driver.save_screenshot(os.path.join(SHOTS, name))

    def stored(self, key):
        return self.driver.execute_script("return JSON.parse(localStorage.getItem(arguments[0]) ?? 'null')", key)

    def test_typing_the_fixtures_address_adds_it_and_opens_it_after_the_restart(self):
        port = self.fixture.url.rsplit(":", 1)[1]
        for language in ("en", "ar"):
            with self.subTest(language=language):
                self.start(language)
                self.driver.execute_script("location.hash = '#/settings/data'")
                webdriver_session.clicked(self.wait, "[data-action=add-server]")
                address = self.wait.until(lambda d: d.find_element(By.CSS_SELECTOR, "[data-server-dialog] [data-field=address]"))
                address.send_keys(f"127.0.0.1:{port}")
                webdriver_session.clicked(self.wait, "[data-action=test]")
                self.wait.until(lambda d: d.execute_script("return document.querySelector('[data-server-dialog]')?.dataset.phase") == "ok")
                self.screenshot(f"sources-add-fixture-{language}.png")
                webdriver_session.clicked(self.wait, "[data-action=connect]")
                self.wait.until(lambda d: d.execute_script("return document.querySelector('[data-switch-dialog]')?.dataset.phase") == "confirm")
                servers = self.stored("nimbra.pref.dataSources")
                self.assertEqual([s["url"] for s in servers], [f"http://127.0.0.1:{port}"])
                server_id = servers[0]["id"]
                self.screenshot(f"sources-switch-{language}.png")
                # Opening it writes the choice and relaunches: the page goes with the program it belonged to.
                webdriver_session.clicked(self.wait, "[data-action=switch]")
                self.end_relaunched()

                # The next start opens the server's own store, with the server's row open on the data page.
                self.program = webdriver_session.ProgramSession(EXE, prefix="nimbra-sources-", home=self.home)
                self.driver = self.program.driver
                self.wait = WebDriverWait(self.driver, 60)
                self.program.start_empty()
                self.assertEqual(self.stored("nimbra.pref.activeSourceId"), server_id)
                self.driver.execute_script("location.hash = '#/settings/data'")
                self.wait.until(lambda d: d.execute_script("return document.querySelector(`[data-source='${arguments[0]}'] [data-action=openNow]`) !== null", server_id))
                root = self.program.data_root()
                self.assertTrue(os.path.exists(os.path.join(root, f"nimbra-src-{server_id}.db")), os.listdir(root))
                self.screenshot(f"sources-opened-{language}.png")
                # Back to this device for the next language, through the store the user left.
                self.program.close(keep_home=True)
                self.program = None
                shutil.rmtree(self.home, ignore_errors=True)
                self.home = tempfile.mkdtemp(prefix="nimbra-sources-")


if __name__ == "__main__":
    webdriver_session.run_program_tests(sys.modules[__name__], sys.argv)
