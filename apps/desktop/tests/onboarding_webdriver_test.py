#!/usr/bin/python3
"""First-run setup in the real program: a fresh data folder shows setup, Arabic turns the page right to left at
once, "Start empty" opens "My tasks" with Next steps and the tour started by itself, the tour runs from Help, the
templates page opens, and a restart opens the shell. Setup's "Your server" checks the fixture server, relaunches
on it and starts empty there. Screenshots go to the given folder.

Usage: onboarding_webdriver_test.py <path to nimbra> <folder for the screenshots>
Needs an X display (the "gui" tests run under xvfb-run), WebKitWebDriver and python3-selenium.
"""
import os
import sqlite3
import sys
import unittest

from selenium.common.exceptions import WebDriverException
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver_session  # noqa: E402
import sources_webdriver_test  # noqa: E402

EXE = SHOTS = None


class FirstRunSetup(webdriver_session.ShellUser, unittest.TestCase):
    prefix = "nimbra-onboarding-"
    exe = staticmethod(lambda: EXE)
    shots = staticmethod(lambda: SHOTS)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def step(self):
        return self.js("return document.querySelector(\"[data-panel='setup']\")?.getAttribute('data-setup-step') ?? null")

    def test_setup_then_next_steps_the_tour_and_templates_and_a_restart_opens_the_shell(self):
        self.program = webdriver_session.ProgramSession(EXE, prefix=self.prefix)
        self.driver = self.program.driver
        self.wait = WebDriverWait(self.driver, 60, ignored_exceptions=(WebDriverException,))
        self.wait.until(lambda d: self.step() == "language")
        self.driver.execute_async_script("document.fonts.ready.then(() => arguments[0]())")
        self.screenshot("onboarding-setup-language.png")

        self.click("[data-choice='ar']")
        self.wait.until(lambda d: self.js("return document.documentElement.dir") == "rtl")
        self.assertEqual(self.js("return document.querySelector('#setup-title').innerText"), "مرحبًا بك في نمبرا")
        self.screenshot("onboarding-setup-language-ar.png")
        # Nothing is kept before the end: a stored preference would end the first-run rule.
        self.assertEqual(self.js("return Object.keys(localStorage).filter((k) => k.startsWith('nimbra.pref.'))"), [])
        self.click("[data-choice='en']")
        self.wait.until(lambda d: self.js("return document.documentElement.dir") == "ltr")

        for expected in ("look", "data", "start"):
            self.click("[data-action='setup-next']")
            self.wait.until(lambda d, e=expected: self.step() == e)
            if expected == "look":
                self.screenshot("onboarding-setup-look.png")
        self.click("[data-setup-step='start'] [data-choice='empty']")
        self.click("[data-action='setup-finish']")
        # The very first run starts the tour by itself, with today's tip of the day hidden.
        self.wait_for_shell(keep_tour=True)
        self.wait.until(lambda d: self.js("return document.querySelector('[data-tour-step]')?.getAttribute('data-tour-step')") == "1")
        self.assertTrue(self.js("return JSON.parse(localStorage.getItem('nimbra.pref.tour.dailyTip')).hidden"))
        self.screenshot("onboarding-tour-by-itself.png")
        self.click("[data-action='tour-stop']")
        self.wait.until(lambda d: self.js("return !document.querySelector('[data-tour-step]')"))

        self.assertEqual(self.query("SELECT title FROM lists WHERE is_default = 1 AND deleted_at IS NULL"), [("My tasks",)])
        self.click("[data-nav=workspace]")
        self.wait.until(lambda d: self.js("return !!document.querySelector('[data-next-steps]')"))
        self.assertEqual(self.js("return document.querySelector('[data-next-count]').innerText"), "0 of 5 done")
        self.screenshot("onboarding-next-steps.png")

        self.click("[data-nav=help]")
        self.wait.until(lambda d: self.js("return !!document.querySelector('[data-help-prefs]')"))
        self.click("[data-action='tour-start']")
        self.wait.until(lambda d: self.js("return document.querySelector('[data-tour-step]')?.getAttribute('data-tour-step')") == "1")
        self.click("[data-action='tour-next']")
        self.click("[data-action='tour-next']")
        self.click("[data-action='tour-next']")
        self.wait.until(lambda d: self.js("return document.querySelector('[data-tour-step]')?.getAttribute('data-tour-step')") == "4")
        self.screenshot("onboarding-tour.png")
        self.click("[data-action='tour-stop']")
        self.assertEqual(self.js("return JSON.parse(localStorage.getItem('nimbra.pref.tour.progress')).guide"), 4)

        self.click("[data-nav=templates]")
        self.wait.until(lambda d: self.js("return !!document.querySelector(\"[data-page='templates'] [data-state='empty']\")"))
        self.screenshot("onboarding-templates.png")

        self.restart()
        self.assertIsNone(self.step())


class SetupOnAServer(sources_webdriver_test.ServerHome, unittest.TestCase):
    prefix = "nimbra-onboarding-"

    def setUp(self):
        # The relaunched program is found by its folders and this executable.
        sources_webdriver_test.EXE = EXE
        super().setUp()

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def open_program(self):
        self.program = webdriver_session.ProgramSession(EXE, prefix="nimbra-onboarding-", home=self.home)
        self.driver = self.program.driver
        self.wait = WebDriverWait(self.driver, 60, ignored_exceptions=(WebDriverException,))

    def test_your_server_is_checked_then_opened_after_the_relaunch_with_the_start_applied_there(self):
        port = self.fixture.url.rsplit(":", 1)[1]
        self.open_program()
        self.wait.until(lambda d: self.js("return document.querySelector(\"[data-panel='setup']\")?.getAttribute('data-setup-step')") == "language")
        for _ in range(2):
            webdriver_session.clicked(self.wait, "[data-action='setup-next']")
        webdriver_session.clicked(self.wait, "[data-choice-of='data'][data-choice='server']")
        field = self.wait.until(lambda d: d.find_element("css selector", "[data-field='server-address']"))
        field.send_keys(f"127.0.0.1:{port}")
        webdriver_session.clicked(self.wait, "[data-action='setup-check']")
        self.wait.until(lambda d: self.js("return document.querySelector('.setup__server [data-state]')?.dataset.state") == "connected")
        self.assertEqual(self.js("return document.querySelector('.setup__server [data-state]').innerText"), "Connected. It runs Nimbra Server fixture.")
        os.makedirs(SHOTS, exist_ok=True)
        self.driver.save_screenshot(os.path.join(SHOTS, "onboarding-setup-server.png"))
        webdriver_session.clicked(self.wait, "[data-action='setup-next']")
        webdriver_session.clicked(self.wait, "[data-setup-step='start'] [data-choice='empty']")
        webdriver_session.clicked(self.wait, "[data-action='setup-finish']")
        # The switch writes the choice and relaunches: the page goes with the program it belonged to.
        self.end_relaunched()

        # The next start opens the server's store without setup, applies the waiting start and starts the tour.
        self.open_program()
        self.wait.until(lambda d: self.js("return document.querySelector('.shell [data-nav=workspace]') !== null"))
        server = self.js("return JSON.parse(localStorage.getItem('nimbra.pref.dataSources'))")
        self.assertEqual([entry["url"] for entry in server], [f"http://127.0.0.1:{port}"])
        self.assertEqual(self.js("return JSON.parse(localStorage.getItem('nimbra.pref.activeSourceId'))"), server[0]["id"])
        self.assertIsNone(self.js("return localStorage.getItem('nimbra.onb.pendingStart')"))
        self.wait.until(lambda d: self.js("return document.querySelector('[data-tour-step]')?.getAttribute('data-tour-step')") == "1")
        root = self.program.data_root()
        with sqlite3.connect(f"file:{os.path.join(root, 'nimbra-src-' + server[0]['id'] + '.db')}?mode=ro", uri=True, timeout=5) as db:
            self.assertEqual(db.execute("SELECT title FROM lists WHERE is_default = 1 AND deleted_at IS NULL").fetchall(), [("My tasks",)])


if __name__ == "__main__":
    webdriver_session.run_program_tests(sys.modules[__name__], sys.argv)
