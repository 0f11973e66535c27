#!/usr/bin/python3
"""Reloads the main page at a random moment early in the very first start (fresh data folder each run) and waits
for the page to end in setup or the shell, never the boot failure and never stuck on "Opening Nimbra…".

Usage: reload_loop_webdriver_test.py <path to nimbra> <folder for the screenshots> [runs]
Needs an X display (the "gui" tests run under xvfb-run), WebKitWebDriver and python3-selenium.
"""
import os
import random
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver_session  # noqa: E402

EXE = SHOTS = None
RUNS = 6
STATE = (
    "return document.querySelector(\"[data-panel='boot-failure']\") ? 'failed'"
    " : document.querySelector(\"[data-panel='setup'], .shell\") ? 'started' : null"
)


def poll(driver):
    try:
        return driver.execute_script(STATE)
    except Exception:  # a poll cut short by the reload's unload counts as not yet
        return None


class ReloadEarlyInTheFirstStart(unittest.TestCase):
    def test_every_run_ends_started(self):
        outcomes = []
        for run in range(RUNS):
            program = webdriver_session.ProgramSession(EXE, prefix="nimbra-reload-")
            try:
                time.sleep(random.uniform(0.8, 2.5))
                program.driver.execute_script("location.reload()")
                state = webdriver_session.wait_for(lambda: poll(program.driver), 30) or "stuck"
                if state != "started" and SHOTS:
                    os.makedirs(SHOTS, exist_ok=True)
                    program.driver.save_screenshot(os.path.join(SHOTS, f"reload-loop-{run}.png"))
                outcomes.append(state)
            finally:
                program.close()
        self.assertEqual(outcomes, ["started"] * RUNS)


if __name__ == "__main__":
    EXE, SHOTS = sys.argv[1], sys.argv[2]
    if len(sys.argv) > 3:
        RUNS = int(sys.argv[3])
    del sys.argv[1:]
    unittest.main()
