#!/usr/bin/python3
"""First-run setup in the real program: a fresh data folder shows setup, Arabic turns the page right to left at
once, "Start empty" opens "My tasks" with Next steps and the tour started by itself, the tour runs from Help, the
templates page opens, and a restart opens the shell. Screenshots go to the given folder.

Usage: onboarding_webdriver_test.py <path to nimbra> <folder for the screenshots>
Needs an X display (the "gui" tests run under xvfb-run), WebKitWebDriver and python3-selenium.
"""
import os
import sys
import unittest

from selenium.common.exceptions import WebDriverException
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver_session  # noqa: E402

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


if __name__ == "__main__":
    webdriver_session.run_program_tests(sys.modules[__name__], sys.argv)
