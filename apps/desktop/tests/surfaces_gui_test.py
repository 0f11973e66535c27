#!/usr/bin/python3
"""The real program's tray menu and quitting, on an X desktop with a window manager (openbox) and a tray (trayer):
a right click on the icon shows the menu the main page built ("Add task…" with its hot key, ..., "Quit"); a title
typed in the editor and then "Quit" from the tray ends the program with the title stored; with the store held by
another connection the same quit asks first (one edit could not be saved), "Quit anyway" ends it and the next start
applies the edit from the failed-writes journal; a link of the program's scheme from a second start brings the hidden
main window forward on its list, while another identity's link or one that climbs out of its place opens nothing.
The capture chord is grabbed on the X server (Caps Lock on or not) and shows the capture window; a chord another
X client holds fails, named, and the tray menu shows "Add task…" without it. Screenshots go to the given folder.

Usage: surfaces_gui_test.py <path to nimbra> <folder for the screenshots>
Needs an X display of its own (xvfb-run), openbox, trayer, xdotool, x11-utils, Debian's python3-gi with GTK 3 (for
the screenshots) and what webdriver_session needs.
"""
import os
import sqlite3
import subprocess
import sys
import time
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver_session  # noqa: E402
from tray_gui_test import geometry, menu_windows, start_trayer, tray_icon  # noqa: E402
from webdriver_session import gone, wait_until  # noqa: E402
from x_desktop import Openbox, require_tools, screenshot  # noqa: E402

EXE = SHOTS = None


class QuitFromTheTray(webdriver_session.ShellUser, unittest.TestCase):
    prefix = "nimbra-surfaces-"
    exe = staticmethod(lambda: EXE)
    shots = staticmethod(lambda: SHOTS)

    @classmethod
    def setUpClass(cls):
        require_tools("openbox", "trayer", "xdotool")
        cls.wm = Openbox()
        cls.trayer = start_trayer(cls.wm)

    @classmethod
    def tearDownClass(cls):
        webdriver_session.end_process(cls.trayer)
        cls.wm.stop()

    def click_at(self, x, y, button):
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y)], check=True)
        time.sleep(0.2)
        subprocess.run(["xdotool", "click", str(button)], check=True)

    def open_tray_menu(self, shot):
        _, (x, y, w, h) = tray_icon()
        others = set(menu_windows())
        self.click_at(x + w // 2, y + h // 2, 3)
        menu = wait_until(lambda: [m for m in menu_windows() if m not in others], 10, "the tray menu")[0]
        place = wait_until(lambda: geometry(menu), 5, "the menu's place")
        time.sleep(0.3)
        screenshot(os.path.join(SHOTS, shot))
        return place

    def quit_from_tray(self, shot):
        mx, my, mw, mh = self.open_tray_menu(shot)
        # Nine entries and two separators: "Add task…" ... "About Nimbra", "Quit".
        self.assertGreater(mh, 200, "the page's menu, not the icon's default")
        self.click_at(mx + mw // 2, my + mh - 16, 1)

    def add_task(self, title):
        self.click("[data-nav=workspace]")
        field = self.click("[data-quick-add] input")
        field.send_keys(title, Keys.ENTER)
        self.wait.until(lambda d: self.stored(title) is not None)

    def stored(self, title):
        path = os.path.join(self.program.data_root(), "nimbra.db")
        try:
            with sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=0.2) as db:
                return db.execute("SELECT id FROM tasks WHERE title = ? AND deleted_at IS NULL", (title,)).fetchone()
        except sqlite3.OperationalError:
            return None

    def type_title(self, old, new):
        self.driver.execute_script(self.FIND_ROW + " row.querySelector('[data-task-title]').click();", old)
        field = self.wait.until(lambda d: d.find_element(By.CSS_SELECTOR, ".editor [data-field=title]"))
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(new)

    def restart(self, home):
        self.program = webdriver_session.ProgramSession(EXE, prefix=self.prefix, home=home)
        self.driver = self.program.driver
        from selenium.webdriver.support.ui import WebDriverWait
        self.wait = WebDriverWait(self.driver, 30)
        self.wait_for_shell()

    def end_and_wait(self):
        pids = list(self.program.program)
        wait_until(lambda: all(gone(p) for p in pids), 20, "the program to end")
        home = self.program.home
        self.program.close(keep_home=True)
        self.program = None
        return home

    def test_1_a_typed_title_survives_quit_from_the_tray(self):
        self.start()
        self.add_task("Water the plants")
        self.type_title("Water the plants", "Water the fern")
        self.quit_from_tray("tray-menu-page-model.png")
        home = self.end_and_wait()
        self.restart(home)
        self.assertIsNotNone(self.stored("Water the fern"))
        self.wait.until(lambda d: d.execute_script(self.FIND_ROW + " return !!row;", "Water the fern"))

    def test_2_a_locked_store_asks_first_and_the_journal_applies_the_edit_later(self):
        self.start()
        self.add_task("Call the bank")
        path = os.path.join(self.program.data_root(), "nimbra.db")
        holder = sqlite3.connect(path, timeout=10, isolation_level=None)
        try:
            # The write lock: the program's writes wait out their busy time-out, then fail.
            holder.execute("BEGIN IMMEDIATE")
            self.type_title("Call the bank", "Call the bank back")
            self.quit_from_tray("tray-menu-locked-store.png")
            from selenium.webdriver.support.ui import WebDriverWait
            dialog = WebDriverWait(self.driver, 60).until(lambda d: d.find_element(By.CSS_SELECTOR, "[data-quit-dialog] [data-line=failed]"))
            self.assertIn("1", dialog.text)
            self.screenshot("quit-dialog-failed-edit.png")
            pids = list(self.program.program)
            self.click("[role=alertdialog] [data-action=confirm]")
            wait_until(lambda: all(gone(p) for p in pids), 20, "the program to end")
        finally:
            holder.execute("ROLLBACK")
            holder.close()
        home = self.program.home
        self.program.close(keep_home=True)
        self.restart(home)
        self.wait.until(lambda d: self.stored("Call the bank back") is not None)

    def test_3_a_link_from_a_second_start_brings_hidden_main_forward_on_its_list(self):
        self.start()
        self.click("[data-nav=workspace]")
        self.click("[data-action=new-list]")
        self.click("[data-new-list]").send_keys("Garden", Keys.ENTER)
        path = os.path.join(self.program.data_root(), "nimbra.db")
        list_id = wait_until(lambda: (lambda r: r and r[0])(sqlite3.connect(f"file:{path}?mode=ro", uri=True).execute(
            "SELECT id FROM lists WHERE title = 'Garden' AND deleted_at IS NULL").fetchone()), 15, "the list")
        self.click("[data-nav=upcoming]")
        self.assertEqual(self.program.invoke("plugin:window|hide"), {"ok": None})
        self.assertFalse(self.program.invoke("plugin:window|is_visible")["ok"])
        home = self.program.home
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_RUNTIME_DIR=os.path.join(home, "run"), TMPDIR=os.path.join(home, "tmp"))
        second = subprocess.run([EXE, f"nimbra://lists/{list_id}"], env=env, timeout=30, capture_output=True)
        self.assertEqual(second.returncode, 0, second.stderr)
        wait_until(lambda: self.program.invoke("plugin:window|is_visible")["ok"], 15, "main to come forward")
        wait_until(lambda: self.driver.execute_script("return location.hash").endswith(f"/workspace/lists/{list_id}"), 15,
                   "main on the list")
        self.wait.until(lambda d: d.execute_script("return document.querySelector('h1.view-frame__title')?.innerText") == "Garden")
        self.screenshot("deep-link-list.png")
        # A link of another identity's scheme, or one that climbs out of its place, opens nothing.
        for bad in ("nimbra-dev://lists/" + list_id, "nimbra://lists/%2e%2e"):
            self.click("[data-nav=upcoming]")
            subprocess.run([EXE, bad], env=env, timeout=30, capture_output=True)
            time.sleep(1)
            self.assertNotIn("/workspace/lists/", self.driver.execute_script("return location.hash"))

    def capture_shown(self):
        windows = self.program.invoke("plugin:window|list")["ok"]
        return any(w["label"] == "capture" and w["visible"] for w in windows)

    def test_4_the_hot_key_is_grabbed_on_the_x_server_and_shows_capture(self):
        self.start()
        shortcut = {"shortcut": "Control+Shift+Space"}
        wait_until(lambda: self.program.invoke("plugin:global-shortcut|is_registered", shortcut)["ok"], 15, "the grab")
        self.assertFalse(self.capture_shown())
        # Caps Lock on: the chord still counts.
        subprocess.run(["xdotool", "key", "Caps_Lock"], check=True)
        subprocess.run(["xdotool", "key", "ctrl+shift+space"], check=True)
        wait_until(self.capture_shown, 15, "the capture window")
        subprocess.run(["xdotool", "key", "Caps_Lock"], check=True)
        screenshot(os.path.join(SHOTS, "hotkey-capture-shown.png"))

    def test_5_a_chord_another_program_holds_is_a_conflict_and_loses_its_hint(self):
        holder = subprocess.Popen(["/usr/bin/python3", "-c", HOLD_CHORD], stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(holder.stdout.readline().strip(), "held")
            self.start()
            shortcut = {"shortcut": "Control+Shift+Space"}
            self.assertEqual(self.program.invoke("plugin:global-shortcut|register", shortcut),
                             {"err": "the shortcut Control+Shift+Space is held by another program"})
            self.assertFalse(self.program.invoke("plugin:global-shortcut|is_registered", shortcut)["ok"])
            # Main is on screen: the banner names the chord.
            self.wait.until(lambda d: "Another app uses Ctrl+Shift+Space." in d.execute_script("return document.body.innerText"))
            # The tray menu's "Add task…" shows no chord (the screenshot), and the chord does nothing here.
            self.open_tray_menu("tray-menu-hotkey-conflict.png")
            subprocess.run(["xdotool", "key", "Escape"], check=True)
            subprocess.run(["xdotool", "key", "ctrl+shift+space"], check=True)
            time.sleep(1)
            self.assertFalse(self.capture_shown())
        finally:
            webdriver_session.end_process(holder)


# Another X client that grabs Ctrl+Shift+Space on the root window and keeps it until it is ended.
HOLD_CHORD = """
import ctypes, sys, time
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XStringToKeysym.restype = ctypes.c_ulong
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
dpy = x.XOpenDisplay(None)
code = x.XKeysymToKeycode(dpy, x.XStringToKeysym(b"space"))
x.XGrabKey(dpy, code, 4 | 1, x.XDefaultRootWindow(dpy), 0, 1, 1)
x.XSync(dpy, 0)
print("held", flush=True)
while True:
    time.sleep(1)
"""


if __name__ == "__main__":
    webdriver_session.run_program_tests(sys.modules[__name__], sys.argv)
