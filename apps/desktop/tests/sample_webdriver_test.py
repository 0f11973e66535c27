#!/usr/bin/python3
"""The sample workspace in the real program, with the interface in Arabic: a fresh start seeds the sample projects
in Arabic, the banner offers to delete them, and after the confirmation the store holds no sample row and the
user's default list remains. Screenshots go to the given folder.

Usage: sample_webdriver_test.py <path to nimbra> <folder for the screenshots>
Needs an X display (the "gui" tests run under xvfb-run), WebKitWebDriver and python3-selenium.
"""
import os
import re
import sys
import unittest

from selenium.common.exceptions import WebDriverException
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver_session  # noqa: E402

EXE = SHOTS = None
ARABIC = re.compile("[\u0600-\u06ff]")
SAMPLE_TABLES = ("tasks", "lists", "projects", "tags", "smart_lists", "templates")


class SampleWorkspace(webdriver_session.ShellUser, unittest.TestCase):
    prefix = "nimbra-sample-"
    exe = staticmethod(lambda: EXE)
    shots = staticmethod(lambda: SHOTS)


    def live_sample_rows(self):
        return {t: self.query(f"SELECT count(*) FROM {t} WHERE is_sample = 1 AND deleted_at IS NULL")[0][0] for t in SAMPLE_TABLES}

    def test_seeds_the_sample_in_arabic_and_deletes_it_from_the_banner(self):
        # The desktop speaks Arabic: a stored language preference would count as a start already made.
        saved = {name: os.environ.get(name) for name in ("LANGUAGE", "LANG")}
        os.environ.update(LANGUAGE="ar", LANG="ar_EG.UTF-8")
        try:
            self.program = webdriver_session.ProgramSession(EXE, prefix=self.prefix)
        finally:
            for name, value in saved.items():
                if value is None:
                    os.environ.pop(name, None)
                else:
                    os.environ[name] = value
        self.driver = self.program.driver
        # A poll cut short by a reload's unload counts as not yet.
        self.wait = WebDriverWait(self.driver, 60, ignored_exceptions=(WebDriverException,))
        self.wait.until(
            lambda d: d.execute_script(
                webdriver_session.TO_START_STEP
                + "return document.documentElement.dir === 'rtl' && !!document.querySelector(\"[data-setup-step='start'] [data-choice]\")"
            )
        )
        self.click("[data-setup-step='start'] [data-choice='sample']")
        self.click("[data-action='setup-finish']")
        self.wait_for_shell()
        self.wait.until(lambda d: d.execute_script("return !!document.querySelector(\"[data-banner='sample']\")"))
        # The sample's eight lists less "My tasks", which is the first-run default list and not sample data.
        self.assertEqual(self.live_sample_rows(), {"tasks": 29, "lists": 7, "projects": 4, "tags": 6, "smart_lists": 2, "templates": 3})
        titles = [row[0] for row in self.query("SELECT title FROM tasks WHERE is_sample = 1")]
        self.assertTrue(all(ARABIC.search(title) for title in titles), titles[:3])
        self.screenshot("sample-banner-ar.png")

        self.click("[data-action='sample-delete']")
        self.wait.until(lambda d: d.execute_script("return document.querySelectorAll('.consequence').length") == 2)
        self.screenshot("sample-confirm-ar.png")
        self.click("[role=alertdialog] [data-action='confirm']")
        self.wait.until(lambda d: d.execute_script("return !document.querySelector(\"[data-banner='sample']\")"))
        self.assertEqual(set(self.live_sample_rows().values()), {0})
        self.assertEqual(self.query("SELECT title FROM lists WHERE is_default = 1 AND deleted_at IS NULL"), [("مهامي",)])
        self.screenshot("sample-deleted-ar.png")


if __name__ == "__main__":
    webdriver_session.run_program_tests(sys.modules[__name__], sys.argv)
