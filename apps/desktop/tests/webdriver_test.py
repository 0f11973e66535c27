#!/usr/bin/python3
"""The real program under WebKitGTK's WebDriver: its main window's page, with our bridge and our policy in force.

Usage: webdriver_test.py <path to nimbra> <folder for the screenshot>
Needs an X display (the "gui" tests run under xvfb-run), WebKitWebDriver (webkit2gtk-driver) and Debian's
python3-selenium. The program gets its own XDG folders, so a running copy of the user's is never reached.
"""
import os
import sys
import unittest

from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver_session  # noqa: E402

EXE = SHOTS = None


class RealProgramUnderWebDriver(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.program = webdriver_session.ProgramSession(EXE)
        cls.driver = cls.program.driver

    @classmethod
    def tearDownClass(cls):
        cls.program.close()

    def test_the_main_page_reads_launch_args_through_the_real_bridge(self):
        self.assertTrue(self.driver.current_url.startswith("nimbra-app://localhost/index.html"), self.driver.current_url)
        # The page boots (its first step reads the launch record) and paints the main window's frame.
        WebDriverWait(self.driver, 30).until(lambda d: d.execute_script("return document.querySelector('.titlebar') !== null"))
        answer = self.program.invoke("launch_args")
        self.assertIn("ok", answer, answer)
        self.assertEqual(answer["ok"]["identity"], "release")
        self.assertFalse(answer["ok"]["safeMode"])
        self.assertEqual(self.driver.execute_script("return window.__NIMBRA_IPC__.metadata.windowLabel"), "main")
        os.makedirs(SHOTS, exist_ok=True)
        # Wait for a painted frame, so that the screenshot shows it.
        self.driver.execute_async_script("requestAnimationFrame(() => requestAnimationFrame(arguments[0]))")
        self.driver.save_screenshot(os.path.join(SHOTS, "webdriver-main-window.png"))

    def test_the_window_policy_holds_for_scripts_the_driver_runs(self):
        # The menu surface's commands are not granted to the main window.
        answer = self.program.invoke("popup_surface_payload")
        self.assertEqual(answer, {"err": "Command popup_surface_payload not allowed by ACL"})
        # The bridge is frozen: a page script cannot swap it.
        replaced = self.driver.execute_script(
            "try { window.__NIMBRA_IPC__ = null; } catch (e) {} return window.__NIMBRA_IPC__ !== null;"
        )
        self.assertTrue(replaced)
        # The second window's command answers with the host's failure until the windows are built.
        opened = self.program.invoke(
            "window_open", {"req": {"role": "compact", "title": "t", "focus": False, "uiDir": "ltr"}}
        )
        if "err" in opened:
            self.assertEqual(opened["err"]["code"], "internal")

    def test_the_programs_origin_has_the_window_bus_channel_and_local_storage(self):
        heard = self.driver.execute_async_script(
            """
            const done = arguments[0];
            const a = new BroadcastChannel("nimbra"), b = new BroadcastChannel("nimbra");
            b.onmessage = (m) => { a.close(); b.close(); done(m.data); };
            a.postMessage({ event: "data:changed", payload: { entities: ["task"], v: 1, from: "sticky-x" } });
            """
        )
        self.assertEqual(heard["payload"]["from"], "sticky-x")
        self.assertTrue(
            self.driver.execute_script(
                "localStorage.setItem('nimbra.test.k', '1'); return localStorage.getItem('nimbra.test.k') === '1';"
            )
        )


if __name__ == "__main__":
    webdriver_session.run_program_tests(sys.modules[__name__], sys.argv)
