#!/usr/bin/python3
"""The real program under WebKitGTK's WebDriver: its main window's page, with our bridge and our policy in force.

Usage: webdriver_test.py <path to nimbra> <folder for the screenshot>
Needs an X display (the "gui" tests run under xvfb-run), WebKitWebDriver (webkit2gtk-driver) and Debian's
python3-selenium. The program gets its own XDG folders, so a running copy of the user's is never reached.
"""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

from selenium import webdriver
from selenium.webdriver.common.by import By
from selenium.webdriver.webkitgtk.options import Options
from selenium.webdriver.support.ui import WebDriverWait

DRIVER = "/usr/bin/WebKitWebDriver"
EXE = SHOTS = None
SESSION_TIMEOUT_S = 60


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def children_of(pid):
    """Process ids whose parent is pid (the program the driver started)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                found.append(int(entry))
        except (OSError, IndexError, ValueError):
            pass
    return found


def invoke(driver, cmd, args=None):
    """Calls a command through the page's real bridge; answers {"ok": value} or {"err": value}."""
    return driver.execute_async_script(
        """
        const [cmd, args, done] = arguments;
        window.__NIMBRA_IPC__.invoke(cmd, args).then((ok) => done({ ok }), (err) => done({ err }));
        """,
        cmd,
        args or {},
    )


class RealProgramUnderWebDriver(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="nimbra-webdriver-")
        env = dict(os.environ)
        for name in ("data", "config", "tmp"):
            os.makedirs(os.path.join(cls.home, name))
        os.makedirs(os.path.join(cls.home, "run"), mode=0o700)
        env.update(
            XDG_DATA_HOME=os.path.join(cls.home, "data"),
            XDG_CONFIG_HOME=os.path.join(cls.home, "config"),
            XDG_RUNTIME_DIR=os.path.join(cls.home, "run"),
            TMPDIR=os.path.join(cls.home, "tmp"),
        )
        cls.port = free_port()
        cls.driver_log = open(os.path.join(cls.home, "driver.log"), "w")
        cls.driver_process = subprocess.Popen(
            [DRIVER, f"--port={cls.port}", "--host=127.0.0.1"], env=env, stdout=cls.driver_log, stderr=subprocess.STDOUT
        )
        deadline = time.monotonic() + 10
        while True:
            try:
                urllib.request.urlopen(f"http://127.0.0.1:{cls.port}/status", timeout=1).read()
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)
        options = Options()
        options.binary_location = EXE
        options.add_argument("--automation")
        # The program names itself "nimbra" to the session; only the options that WebKitWebDriver reads are sent.
        capabilities = {"webkitgtk:browserOptions": options.to_capabilities()["webkitgtk:browserOptions"]}
        cls.driver = None
        socket.setdefaulttimeout(SESSION_TIMEOUT_S)  # a session whose program never connects would wait forever
        try:
            cls.driver = webdriver.Remote(command_executor=f"http://127.0.0.1:{cls.port}", options=_Raw(capabilities))
        finally:
            socket.setdefaulttimeout(None)
        cls.driver.set_script_timeout(10)
        cls.program = children_of(cls.driver_process.pid)

    @classmethod
    def tearDownClass(cls):
        if cls.driver is not None:
            try:
                cls.driver.quit()
            except Exception:
                pass
        for pid in cls.program if hasattr(cls, "program") else []:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        cls.driver_process.terminate()
        try:
            cls.driver_process.wait(5)
        except subprocess.TimeoutExpired:
            cls.driver_process.kill()
        cls.driver_log.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    def launch_record_shown(self):
        text = self.driver.find_element(By.ID, "launch-args").text
        return json.loads(text) if text.startswith("{") else None

    def test_the_main_page_reads_launch_args_through_the_real_bridge(self):
        self.assertTrue(self.driver.current_url.startswith("nimbra-app://localhost/index.html"), self.driver.current_url)
        shown = WebDriverWait(self.driver, 15).until(lambda d: self.launch_record_shown())
        answer = invoke(self.driver, "launch_args")
        self.assertIn("ok", answer, answer)
        self.assertEqual(shown, answer["ok"])
        self.assertEqual(answer["ok"]["identity"], "release")
        self.assertFalse(answer["ok"]["safeMode"])
        self.assertEqual(self.driver.execute_script("return window.__NIMBRA_IPC__.metadata.windowLabel"), "main")
        os.makedirs(SHOTS, exist_ok=True)
        # Wait for a frame painted after the text arrived, so that the screenshot shows it.
        self.driver.execute_async_script("requestAnimationFrame(() => requestAnimationFrame(arguments[0]))")
        self.driver.save_screenshot(os.path.join(SHOTS, "webdriver-main-window.png"))

    def test_the_window_policy_holds_for_scripts_the_driver_runs(self):
        # The menu surface's commands are not granted to the main window.
        answer = invoke(self.driver, "popup_surface_payload")
        self.assertEqual(answer, {"err": "Command popup_surface_payload not allowed by ACL"})
        # The bridge is frozen: a page script cannot swap it.
        replaced = self.driver.execute_script(
            "try { window.__NIMBRA_IPC__ = null; } catch (e) {} return window.__NIMBRA_IPC__ !== null;"
        )
        self.assertTrue(replaced)
        # The second window's command answers with the host's failure until the windows are built.
        opened = invoke(
            self.driver, "window_open", {"req": {"role": "compact", "title": "t", "focus": False, "uiDir": "ltr"}}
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


class _Raw(webdriver.common.options.ArgOptions):
    """Options that send exactly the given capabilities."""

    def __init__(self, capabilities):
        super().__init__()
        self._raw = capabilities

    def to_capabilities(self):
        return dict(self._raw)

    @property
    def default_capabilities(self):
        return {}


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: webdriver_test.py <nimbra> <screenshot folder>")
    EXE, SHOTS = os.path.abspath(sys.argv[1]), sys.argv[2]
    if not os.environ.get("DISPLAY"):
        print("no display: skipped")
        sys.exit(77)
    for needed in (DRIVER, EXE):
        if not os.access(needed, os.X_OK):
            sys.exit(f"missing {needed}")
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
