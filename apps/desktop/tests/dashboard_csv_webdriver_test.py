#!/usr/bin/python3
"""The dashboard's CSV saved through the real save dialog: the dialog that takes the foreground is answered by
typing a path with xdotool under a window manager, and the file written there starts with the byte-order mark and
the header line, every line ended by CR LF, the task added before it counted as remaining, and the toast names the file as typed.

Usage: dashboard_csv_webdriver_test.py <path to nimbra> <folder for the screenshots>
Needs an X display of its own (xvfb-run), openbox, xdotool, x11-utils (xprop), WebKitWebDriver and python3-selenium.
"""
import os
import shutil
import sys
import tempfile
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver_session  # noqa: E402
from x_desktop import UnderAWindowManager, active_window, answer_file_chooser  # noqa: E402

EXE = SHOTS = None
HEADER = "section_id,section,metric_id,metric,value,unit,period_start,period_end,scope"


class DashboardCsvUnderAWindowManager(UnderAWindowManager, webdriver_session.ShellUser, unittest.TestCase):
    prefix = "nimbra-dashboard-csv-"
    exe = staticmethod(lambda: EXE)
    shots = staticmethod(lambda: SHOTS)

    def test_the_csv_saved_through_the_dialog(self):
        files = tempfile.mkdtemp(prefix="nimbra-dashboard-files-")
        self.addCleanup(shutil.rmtree, files, True)
        self.start()
        self.click("[data-nav=workspace]")
        self.click("[data-quick-add] input").send_keys("Pay rent today", Keys.ENTER)
        self.wait.until(lambda d: self.query("SELECT id FROM tasks WHERE title = 'Pay rent' AND deleted_at IS NULL"))
        self.driver.execute_script("location.hash = '#/dashboard?period=7'")
        self.wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "[data-section=trends]"))
        main = webdriver_session.wait_until(lambda: active_window(), 20, "the main window in the foreground")
        saved = os.path.join(files, "week.csv")
        self.click("[data-action=export-csv]")
        answer_file_chooser(main, saved, save=True)
        webdriver_session.wait_until(lambda: os.path.exists(saved) and os.path.getsize(saved) > 0, 30, "the saved file")
        with open(saved, "rb") as f:
            data = f.read()
        self.assertTrue(data.startswith(b"\xef\xbb\xbf" + HEADER.encode() + b"\r\n"), data[:120])
        lines = data[3:].decode("utf-8").split("\r\n")
        self.assertEqual(lines[-1], "")
        self.assertTrue(all("\n" not in line for line in lines))
        self.assertIn("now,Now,remaining,Now · Remaining,1,tasks,", data.decode("utf-8"))
        # The toast names the file under the name typed into the dialog.
        # Other toasts (the task just added) may stand before it.
        self.wait.until(lambda d: "week.csv" in d.execute_script("return [...document.querySelectorAll('.toast__text')].map((t) => t.innerText).join('\\n')"))
        self.screenshot("dashboard-csv-saved.png")


if __name__ == "__main__":
    webdriver_session.run_program_tests(sys.modules[__name__], sys.argv)
