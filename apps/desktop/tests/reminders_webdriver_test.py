#!/usr/bin/python3
"""Reminders of the real program: started hidden at a chosen time (libfaketime, the zone Europe/Berlin) on a store
whose ledger has armed reminders, on a private session bus with a fake notification service. The reminders missed
while it was closed become one Notify each with their title, body and two buttons; a restart adds none; the clock
moved past a fire time adds that one; "Snooze" brings a reminder back 5 minutes later; "Mark done" completes the
task and closes its notification; started by a "Mark done" link with closeToTray "quit", the program completes the
task and ends.

Usage: reminders_webdriver_test.py <path to nimbra> <screenshot folder>  (under Xvfb: the "gui" tests)"""
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest
from datetime import datetime, timedelta
from zoneinfo import ZoneInfo

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import webdriver_session  # noqa: E402
from private_bus import PrivateBus  # noqa: E402
from webdriver_session import wait_for, wait_until  # noqa: E402

EXE = SHOTS = None
FAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
FAKE_SERVER = os.path.join(HERE, "..", "..", "..", "plugins", "nimbra-winos", "tests", "fake_notifications.py")
DAY = "2026-05-04"
# Due times in Berlin (UTC+2 in May); each fires 5 minutes before (the offset quick add gives a timed task).
TASKS = {"Call the bank": "09:00", "Send the report": "12:00", "Book the train": "15:00", "Water the plants": "20:00"}


class RemindersOfTheProgram(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(FAKETIME):
            raise unittest.SkipTest("libfaketime is missing")
        cls.home = tempfile.mkdtemp(prefix="nimbra-reminders-")
        cls.bus = PrivateBus(cls.home)
        cls.record = os.path.join(cls.home, "calls.jsonl")
        cls.saved_env = dict(os.environ)
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = cls.bus.address
        cls.server = subprocess.Popen(["/usr/bin/python3", FAKE_SERVER, cls.record], stdout=subprocess.PIPE, text=True)
        assert cls.server.stdout.readline().strip() == "READY"
        cls.clock = os.path.join(cls.home, "faketime")

    @classmethod
    def tearDownClass(cls):
        cls.server.terminate()
        cls.server.wait(5)
        cls.bus.stop()
        os.environ.clear()
        os.environ.update(cls.saved_env)
        shutil.rmtree(cls.home, ignore_errors=True)

    def set_clock(self, local_time):
        """The program's wall clock, read again on every call (the monotonic clock stays real)."""
        with open(self.clock, "w") as f:
            f.write(f"@{DAY} {local_time}\n")

    def start(self, home=None, faked=True, extra=()):
        if faked:
            os.environ.update(LD_PRELOAD=FAKETIME, FAKETIME_TIMESTAMP_FILE=self.clock, FAKETIME_NO_CACHE="1",
                              DONT_FAKE_MONOTONIC="1", TZ="Europe/Berlin")
        try:
            # Started hidden, as at login: no window of the program has focus, so reminders become notifications.
            program = webdriver_session.ProgramSession(EXE, prefix="nimbra-reminders-program-", home=home,
                                                       extra_args=(("--hidden",) if faked else ()) + tuple(extra))
        finally:
            for name in ("LD_PRELOAD", "FAKETIME_TIMESTAMP_FILE", "FAKETIME_NO_CACHE", "DONT_FAKE_MONOTONIC", "TZ"):
                os.environ.pop(name, None)
        return program

    def notify_calls(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record) as f:
            return [c for c in map(json.loads, f)]

    def notified(self):
        return [c for c in self.notify_calls() if c["call"] == "Notify"]

    def invoke_action(self, nid, key):
        subprocess.run(["dbus-send", f"--bus={self.bus.address}", "--type=method_call", "--print-reply",
                        "--dest=org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                        "org.nimbra.TestNotifications.InvokeAction", f"uint32:{nid}", f"string:{key}"],
                       check=True, capture_output=True)

    def db(self, program):
        return sqlite3.connect(os.path.join(program.data_root(), "nimbra.db"))

    def seed(self):
        """A first start adds the tasks by quick add; with the program closed they get their due times and the
        ledger its armed rows, as a run at 08:00 would have left them."""
        program = self.start(faked=False)
        try:
            program.start_empty()
            user = program.driver
            wait_until(lambda: user.execute_script("return !!document.querySelector('.shell [data-nav=workspace]')"), 90, "the shell")
            user.find_element(By.CSS_SELECTOR, "[data-nav=workspace]").click()
            for title in TASKS:
                field = wait_until(lambda: user.find_elements(By.CSS_SELECTOR, "[data-quick-add] input:not([disabled])"), 30, "quick add")[0]
                field.send_keys(title, Keys.ENTER)
                wait_until(lambda: self.stored(program, title), 30, f"the task {title}")
        finally:
            program.close(keep_home=True)
        with self.db(program) as db:
            for title, due in TASKS.items():
                task_id = self.stored(program, title)[0]
                db.execute("UPDATE tasks SET due_date = ?, due_time = ?, reminder_offset_min = 5 WHERE id = ?", (DAY, due, task_id))
                db.execute("INSERT INTO reminder_ledger (task_id, fire_signature, fired_at, snoozed_until) VALUES (?, ?, NULL, NULL)",
                           (task_id, f"{task_id}|{DAY}|{due}|5"))
        return program.home

    def stored(self, program, title):
        try:
            with self.db(program) as db:
                return db.execute("SELECT id, status FROM tasks WHERE title = ? AND deleted_at IS NULL", (title,)).fetchone()
        except sqlite3.Error:
            return None

    def test_reminders_fire_once_with_working_buttons(self):
        home = self.seed()
        ids = {}

        # Started at 18:00: the three reminders missed while closed, one Notify each, in fire-time order.
        self.set_clock("18:00:00")
        program = self.start(home)
        try:
            missed = wait_until(lambda: len(self.notified()) >= 3 and self.notified(), 90, "three notifications")
            time.sleep(3)
            missed = self.notified()
            order = ["Call the bank", "Send the report", "Book the train"]
            self.assertEqual(len(missed), 3, missed)
            for n, title in zip(missed, order):
                self.assertIn(title, n["body"])
            for n in missed:
                self.assertEqual(n["summary"], "Task overdue")
                self.assertEqual(n["actions"][2:], ["action-0", "Mark done", "action-1", "Snooze 5 min"])
            with self.db(program) as db:
                ids = dict(db.execute("SELECT title, id FROM tasks"))
                fired = db.execute("SELECT COUNT(*) FROM reminder_ledger WHERE fired_at IS NOT NULL").fetchone()[0]
            self.assertEqual(fired, 3)
        finally:
            program.close(keep_home=True)

        # A restart adds none.
        self.set_clock("18:01:00")
        program = self.start(home)
        try:
            time.sleep(15)
            self.assertEqual(len(self.notified()), 3)

            # The clock moved past the last fire time: that one alone, at the next poll.
            self.set_clock("19:56:00")
            last = wait_until(lambda: len(self.notified()) == 4 and self.notified()[3], 90, "the fourth notification")
            self.assertIn("Water the plants", last["body"])
            self.assertEqual(last["summary"], "Due soon")

            # "Snooze": the reminder returns 5 minutes later.
            self.invoke_action(last["id"], "action-1")
            until = wait_until(lambda: self.snoozed(program, ids["Water the plants"]), 30, "the snooze in the ledger")
            # The faked clock runs on from each time set, so the snooze ends 5 minutes after whenever it was taken:
            # the clock goes just past that end, and the next poll brings the reminder back.
            self.set_clock(self.local_time_after(until, 30))
            again = wait_until(lambda: len(self.notified()) == 5 and self.notified()[4], 90, "the snoozed reminder")
            self.assertIn("Water the plants", again["body"])

            # "Mark done": the task is completed and its notification closed.
            self.invoke_action(again["id"], "action-0")
            wait_until(lambda: self.stored(program, "Water the plants")[1] == "done", 30, "the task done")
            wait_until(lambda: again["id"] in [c["id"] for c in self.notify_calls() if c["call"] == "CloseNotification"], 30,
                       "its notification closed")

            # The "Mark done" link of another reminder's notification, as the desktop would start the program with it.
            link = program.driver.execute_async_script(
                """
                const [taskId, done] = arguments;
                window.__NIMBRA_IPC__.invoke("launch_args", {}).then((args) => {
                  const token = JSON.parse(localStorage.getItem("nimbra.device.notificationActionToken"));
                  const entries = JSON.parse(localStorage.getItem("nimbra.device.notificationActions"));
                  const n = Object.keys(entries).find((key) => entries[key].taskId === taskId);
                  localStorage.setItem("nimbra.pref.closeToTray", JSON.stringify("quit"));
                  done(`${args.scheme}://action/done?task=${taskId}&n=${n}&k=${token}`);
                });
                """,
                ids["Book the train"],
            )
        finally:
            program.close(keep_home=True)

        # Started by that button with closeToTray "quit": the task is completed and the program ends by itself.
        self.assertNotEqual(self.stored(program, "Book the train")[1], "done")
        program = self.start(home, extra=(link,))
        try:
            wait_until(lambda: self.stored(program, "Book the train")[1] == "done", 60, "the task done by the cold start")
            wait_until(lambda: not any(os.path.exists(f"/proc/{pid}") and not self.zombie(pid) for pid in program.program), 60,
                       "the program to quit")
        finally:
            program.close()

    @staticmethod
    def zombie(pid):
        try:
            with open(f"/proc/{pid}/stat") as f:
                return f.read().rsplit(")", 1)[1].split()[0] == "Z"
        except OSError:
            return True

    def snoozed(self, program, task_id):
        with self.db(program) as db:
            row = db.execute("SELECT snoozed_until FROM reminder_ledger WHERE task_id = ?", (task_id,)).fetchone()
        return row[0] if row is not None else None

    @staticmethod
    def local_time_after(instant, seconds):
        """The local time (HH:MM:SS in Berlin, on DAY) a number of seconds after an ISO instant of the ledger."""
        at = datetime.fromisoformat(instant.replace("Z", "+00:00")) + timedelta(seconds=seconds)
        local = at.astimezone(ZoneInfo("Europe/Berlin"))
        assert local.date().isoformat() == DAY, local
        return local.strftime("%H:%M:%S")


if __name__ == "__main__":
    webdriver_session.run_program_tests(sys.modules[__name__], sys.argv)
