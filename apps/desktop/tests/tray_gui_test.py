#!/usr/bin/python3
"""The real program's notification-area icon on an X desktop with a window manager (openbox) and a tray (trayer):
the icon is embedded in the tray (a screenshot of it goes to the screenshot folder), a left click on it brings the
hidden main window forward and the main page receives "tray:click", and a right click opens the native menu built
from the model the page set, whose clicked entry comes back to the page as "tray:action".

Usage: tray_gui_test.py <path to nimbra> <folder for the screenshots>
Needs an X display of its own (xvfb-run), openbox, trayer, xdotool, x11-utils, Debian's python3-gi with GTK 3 (for
the screenshots) and what webdriver_session needs.
"""
import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver_session  # noqa: E402
from webdriver_session import wait_until as wait_for  # noqa: E402
from x_desktop import Openbox, require_tools, screenshot  # noqa: E402

EXE = SHOTS = None
MODEL = {
    "tooltip": "Nimbra: 2 due today",
    "dir": "ltr",
    "rtl": False,
    "items": [
        {"kind": "item", "id": "show", "label": "Show Nimbra", "enabled": True},
        {"kind": "separator"},
        {"kind": "check", "id": "compact", "label": "Compact mode", "checked": True, "enabled": True},
        {"kind": "item", "id": "addTask", "label": "Add task", "hint": "Ctrl+N", "enabled": True},
    ],
}


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True).stdout


def geometry(wid):
    """(x, y, width, height) of a window on the screen, or None once it is gone."""
    out = run("xwininfo", "-id", wid)
    m = re.search(r"Absolute upper-left X:\s+(-?\d+).*?Absolute upper-left Y:\s+(-?\d+).*?Width:\s+(\d+).*?Height:\s+(\d+)",
                  out, re.S)
    return tuple(int(v) for v in m.groups()) if m and "IsViewable" in out else None


def parent_chain(wid):
    """The window's ancestors below the root, nearest first."""
    chain = []
    while True:
        # The root's own parent is 0x0, which xwininfo would take as "pick a window with the pointer".
        m = re.search(r"Parent window id: (0x[0-9a-f]+)(?! \(the root window\))", run("xwininfo", "-children", "-id", wid))
        if not m or int(m.group(1), 16) == 0 or m.group(1) in chain:
            return chain
        wid = m.group(1)
        chain.append(wid)


def start_trayer(wm):
    """trayer at the top right of the screen, beside the window manager's settings; answers its process once the
    notification area is there."""
    trayer = subprocess.Popen(
        ["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120", "--height", "32",
         "--SetDockType", "true", "--transparent", "true", "--alpha", "0", "--tint", "0x303038"],
        env=wm.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: "_NET_SYSTEM_TRAY_S0" in run("xprop", "-root") or run("xdotool", "search", "--class", "trayer"),
             10, "trayer")
    return trayer


def tray_icon():
    """The icon's window and its place once the tray has embedded it and it stays put (it settles shortly after)."""
    last = None
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        # GtkStatusIcon's name becomes the class of the icon's window (its title, the program's name, is the window's
        # name).
        ids = run("xdotool", "search", "--onlyvisible", "--class", r"\.main-tray$").split()
        found = next(((w, g) for w in ids if (g := geometry(hex(int(w)))) and g[2] > 0), None)
        if found and found == last:
            return found
        last = found
        time.sleep(0.2)
    raise AssertionError("the tray icon was not embedded")


def distinct_colours(x, y, w, h):
    """How many colours the screen shows inside a rectangle."""
    script = (
        "import gi, sys; gi.require_version('Gdk', '3.0'); from gi.repository import Gdk; "
        "x, y, w, h = map(int, sys.argv[1:]); "
        "p = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), x, y, w, h); "
        "d = p.get_pixels(); n = p.get_n_channels(); r = p.get_rowstride(); "
        "print(len({bytes(d[j * r + i * n:j * r + i * n + 3]) for j in range(h) for i in range(w)}))"
    )
    return int(subprocess.run(["/usr/bin/python3", "-c", script, str(x), str(y), str(w), str(h)],
                              capture_output=True, text=True, check=True).stdout)


def menu_windows():
    """Viewable override-redirect windows on the screen (open menus); the toolkit's off-screen helper windows (at
    negative places) are left out."""
    out = run("xwininfo", "-root", "-children")
    found = []
    for wid in re.findall(r"^\s+(0x[0-9a-f]+)", out, re.M):
        info = run("xwininfo", "-id", wid)
        if "IsViewable" in info and "Override Redirect State: yes" in info and (g := geometry(wid)) and g[0] >= 0 and g[1] >= 0:
            found.append(wid)
    return found


class TrayIconOnARealDesktop(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_tools("openbox", "trayer", "xdotool")
        # The tray keeps its settings beside the window manager's, in a folder of their own.
        cls.wm = Openbox()
        cls.trayer = start_trayer(cls.wm)
        cls.program = webdriver_session.ProgramSession(EXE, prefix="nimbra-tray-")
        cls.driver = cls.program.driver
        webdriver_session.keep_tray_events(cls.driver)
        webdriver_session.wait_for_page_services(cls.driver)

    @classmethod
    def tearDownClass(cls):
        cls.program.close()
        webdriver_session.end_process(cls.trayer)
        cls.wm.stop()

    def tray_events(self, count):
        return wait_for(lambda: (lambda e: e if len(e) >= count else None)(
            self.driver.execute_script("return window.__tray")), 15, f"{count} tray events")

    def click(self, x, y, button):
        # Synthetic events sent to a window are ignored by GTK: move the real pointer and click (XTEST).
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y)], check=True)
        time.sleep(0.2)
        subprocess.run(["xdotool", "click", str(button)], check=True)

    def test_1_the_icon_is_embedded_in_the_tray(self):
        wid, (x, y, w, h) = tray_icon()
        trayers = set(run("xdotool", "search", "--class", "trayer").split())
        ancestors = {str(int(a, 16)) for a in parent_chain(hex(int(wid)))}
        self.assertTrue(trayers & ancestors, f"the icon {wid} is not inside trayer {trayers}: {ancestors}")
        self.assertLessEqual(y + h, 40, "on the tray at the top edge")
        # The glyph is drawn: more than the tray's one background colour shows where the icon is.
        self.assertGreater(distinct_colours(x, y, w, h), 2)
        os.makedirs(SHOTS, exist_ok=True)
        screenshot(os.path.join(SHOTS, "tray-icon-embedded.png"))

    def test_2_a_left_click_brings_main_forward_and_tells_the_page(self):
        # The main window: the program's one window on screen besides the icon (its page retitles it).
        icons = set(run("xdotool", "search", "--class", r"\.main-tray$").split())
        mains = [w for w in run("xdotool", "search", "--onlyvisible", "--name", "Nimbra$").split() if w not in icons]
        self.assertEqual(len(mains), 1, mains)
        self.assertEqual(self.program.invoke("plugin:window|hide"), {"ok": None})
        wait_for(lambda: not geometry(hex(int(mains[0]))), 10, "main hidden")
        _, (x, y, w, h) = tray_icon()
        before = len(self.driver.execute_script("return window.__tray"))
        self.click(x + w // 2, y + h // 2, 1)
        events = self.tray_events(before + 1)
        self.assertEqual(events[before], ["tray:click", None])
        wait_for(lambda: geometry(hex(int(mains[0]))), 10, "main shown")
        wait_for(lambda: (m := re.search(r"window id # (0x[0-9a-f]+)", run("xprop", "-root", "_NET_ACTIVE_WINDOW")))
                 and int(m.group(1), 16) == int(mains[0]), 10, "main to become the active window")

    def test_3_a_right_click_opens_the_pages_menu_and_the_clicked_entry_comes_back(self):
        self.assertEqual(self.program.invoke("tray_set_model", {"model": MODEL}), {"ok": None})
        _, (x, y, w, h) = tray_icon()
        before = len(self.driver.execute_script("return window.__tray"))
        others = set(menu_windows())
        self.click(x + w // 2, y + h // 2, 3)
        menu = wait_for(lambda: [m for m in menu_windows() if m not in others], 10, "the menu")[0]
        mx, my, mw, mh = wait_for(lambda: geometry(menu), 5, "the menu's place")
        self.assertGreater(mh, 60, "four entries")
        time.sleep(0.3)
        screenshot(os.path.join(SHOTS, "tray-menu-open.png"))
        # The last entry, "Add task", sits at the menu's bottom, above its padding.
        self.click(mx + mw // 2, my + mh - 16, 1)
        events = self.tray_events(before + 1)
        self.assertEqual(events[before:], [["tray:action", {"id": "addTask"}]])
        wait_for(lambda: menu not in menu_windows(), 5, "the menu to close")


if __name__ == "__main__":
    webdriver_session.run_program_tests(sys.modules[__name__], sys.argv)
