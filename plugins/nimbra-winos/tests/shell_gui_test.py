#!/usr/bin/python3
"""The real program's shell services under Xvfb, on a private session bus with a fake notification service: a page's
toast becomes one Notify call, a picked button comes back to the main page as a deep link, and clearing closes it;
the windows carry the program's class name and icon; the page opens its window menu.

Usage: shell_gui_test.py <path to nimbra> <screenshot folder>  (under Xvfb: the "gui" tests)"""
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "apps", "desktop", "tests"))
import webdriver_session  # noqa: E402
from private_bus import PrivateBus  # noqa: E402
from webdriver_session import wait_for  # noqa: E402

EXE = SHOTS = None


class ProgramShell(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="nimbra-notify-")
        cls.private_bus = PrivateBus(cls.home)
        cls.bus_address = cls.private_bus.address
        cls.record = os.path.join(cls.home, "calls.jsonl")
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=cls.bus_address)
        cls.server = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "fake_notifications.py"), cls.record],
                                      env=env, stdout=subprocess.PIPE, text=True)
        assert cls.server.stdout.readline().strip() == "READY"
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = cls.bus_address
        cls.program = webdriver_session.ProgramSession(EXE, prefix="nimbra-notify-program-")
        cls.driver = cls.program.driver

    @classmethod
    def tearDownClass(cls):
        cls.program.close()
        cls.server.terminate()
        cls.server.wait(5)
        cls.private_bus.stop()
        subprocess.run(["rm", "-rf", cls.home])

    def calls(self, name):
        if not os.path.exists(self.record):
            return []
        with open(self.record) as f:
            return [c for c in map(json.loads, f) if c["call"] == name]

    def test_a_toast_its_button_and_its_clearing(self):
        # The main page listens for deep links as the front end does.
        self.driver.execute_async_script(
            """
            const done = arguments[0];
            window.__links = [];
            window.__NIMBRA_IPC__.listen("deep-link://new-url", (e) => window.__links.push(e.payload)).then(() => done());
            """
        )
        model = {
            "tag": "rem-7", "group": "reminder", "title": "Tom & Jerry's", "body": "Call <b>now</b>",
            "launch": "nimbra://action/open?n=7&k=r1",
            "actions": [{"label": "Done", "uri": "nimbra://action/done?n=7&k=r1&task=T-7"},
                        {"label": "Snooze", "uri": "nimbra://action/snooze?n=7&k=r1"}],
        }
        answer = self.program.invoke("plugin:nimbra-winos|notify_with_actions", {"model": model})
        self.assertEqual(answer, {"ok": None})
        notify = self.calls("Notify")
        self.assertEqual(len(notify), 1, notify)
        n = notify[0]
        # The server reads markup in bodies: the page's texts reach it escaped, the title as the body.
        self.assertEqual(n["summary"], "Tom &amp; Jerry&apos;s")
        self.assertEqual(n["body"], "Call &lt;b&gt;now&lt;/b&gt;")
        self.assertEqual(n["actions"], ["default", "Tom & Jerry's", "action-0", "Done", "action-1", "Snooze"])
        self.assertEqual(n["hints"].get("desktop-entry"), "zuzi.ulvo.nimbra2")

        self.assertEqual(self.program.invoke("plugin:nimbra-winos|notify_setting"), {"ok": "enabled"})

        # The user picks "Done": the main page receives its link as a deep link.
        subprocess.run(["dbus-send", f"--bus={self.bus_address}", "--type=method_call", "--print-reply",
                        "--dest=org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                        "org.nimbra.TestNotifications.InvokeAction", f"uint32:{n['id']}", "string:action-0"],
                       check=True, capture_output=True)
        links = wait_for(lambda: self.driver.execute_script("return window.__links.length ? window.__links : null"))
        self.assertEqual(links, [["nimbra://action/done?n=7&k=r1&task=T-7"]])

        answer = self.program.invoke("plugin:nimbra-winos|notify_clear", {"tag": "rem-7", "group": "reminder"})
        self.assertEqual(answer, {"ok": None})
        self.assertEqual([c["id"] for c in self.calls("CloseNotification")], [n["id"]])

    def windows(self):
        """(id, name) of every window on the display."""
        out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, check=True).stdout
        found = []
        for line in out.splitlines():
            parts = line.split()
            if parts and parts[0].startswith("0x") and '"' in line:
                found.append((parts[0], line.split('"')[1]))
        return found

    def test_the_main_window_carries_the_programs_class_and_icon(self):
        mains = [w for w, name in self.windows() if name == "Nimbra"]
        self.assertTrue(mains, self.windows())
        props = subprocess.run(["xprop", "-id", mains[0], "WM_CLASS", "_NET_WM_ICON"], capture_output=True, text=True).stdout
        # The launcher's StartupWMClass names this class.
        self.assertIn('WM_CLASS(STRING) = "zuzi.ulvo.nimbra2", "zuzi.ulvo.nimbra2"', props.splitlines()[0])
        # The toolkit hands the window manager the sizes that fit in one request.
        sizes = re.findall(r"Icon \((\d+ x \d+)\)", props)
        for size in (16, 32, 48, 64):
            self.assertIn(f"{size} x {size}", sizes)

    def test_the_page_opens_its_window_menu_with_its_own_entries(self):
        model = {"dir": "ltr", "items": [{"kind": "item", "label": "About Nimbra", "action": "about"},
                                         {"kind": "separator"},
                                         {"kind": "item", "label": "Quit Nimbra", "hint": "Ctrl+Q", "action": "quit"}]}
        self.assertEqual(self.program.invoke("plugin:nimbra-winos|system_menu_set", {"model": model}), {"ok": None})
        before = {w for w, _ in self.windows()}
        self.assertEqual(self.program.invoke("plugin:nimbra-winos|system_menu_show", {"x": 40, "y": 30}), {"ok": None})
        # The menu is a window of its own, shown over the main window.
        def menu_window():
            for w, _ in self.windows():
                if w in before:
                    continue
                info = subprocess.run(["xwininfo", "-id", w], capture_output=True, text=True).stdout
                if "IsViewable" in info and "Override Redirect State: yes" in info:
                    return w
            return None
        self.assertTrue(wait_for(menu_window, 10), "no menu window appeared")


if __name__ == "__main__":
    webdriver_session.run_program_tests(sys.modules[__name__], sys.argv)
