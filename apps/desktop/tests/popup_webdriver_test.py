#!/usr/bin/python3
"""The real program's menu on the popup surface, on an X desktop with a window manager (openbox), ended by a switch
to another program: the main page opens a menu with popup_surface_open, the surface's own page renders it and
reports its size, the surface shows next to the anchor and main hears "popup:surface-ready"; then another program
takes the foreground and main hears "popup:surface-closed" with the reason "outside", the surface is hidden and the
other program keeps the foreground. A second popup is ended by the active-window change alone, with the surface
keeping the keyboard focus, so that only the watch of the desktop's active window can end it. A screenshot of the
open menu goes to the screenshot folder.

Usage: popup_webdriver_test.py <path to nimbra> <folder for the screenshot>
Needs an X display (xvfb-run), openbox, xdotool, x11-utils (xwininfo, xprop), Debian's python3-gi with GTK 3 (the
other program and the screenshot) and what webdriver_session needs.
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver_session  # noqa: E402
from webdriver_session import wait_until as wait_for  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402
from x_desktop import (  # noqa: E402
    ProgramBesideAnotherProgram, active_window, find_window, screenshot, viewable, wait_active, x_windows)

EXE = SHOTS = None
OTHER_TITLE = "Another program under test"


def payload(request_id):
    """A menu of two items, a separator and a disabled item, as the front end's menu owners describe one."""
    return {
        "requestId": request_id,
        "locale": "en",
        "dir": "ltr",
        "theme": "light",
        "mode": "menu",
        "entries": [
            {"kind": "item", "label": "Open task", "act": "open"},
            {"kind": "item", "label": "Rename", "act": "rename"},
            {"kind": "separator"},
            {"kind": "item", "label": "Archive", "disabled": True},
        ],
    }


def request(request_id):
    return {
        "requestId": request_id,
        "owner": "main",
        "anchor": {"x": 220, "y": 100, "width": 32, "height": 20},
        "width": 240,
        "height": 120,
        "dir": "ltr",
        "payload": payload(request_id),
    }


# Writes the root window's _NET_ACTIVE_WINDOW (of type WINDOW, as a window manager does) without moving the focus.
NAME_ACTIVE_WINDOW = """
import ctypes, ctypes.util, sys
x = ctypes.CDLL(ctypes.util.find_library("X11"))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                              ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
dpy = x.XOpenDisplay(None)
if not dpy:
    sys.exit("no display")
value = ctypes.c_ulong(int(sys.argv[1], 16))
x.XChangeProperty(dpy, x.XDefaultRootWindow(dpy), x.XInternAtom(dpy, b"_NET_ACTIVE_WINDOW", 0),
                  33, 32, 0, ctypes.byref(value), 1)  # XA_WINDOW, format 32, PropModeReplace
x.XCloseDisplay(dpy)
"""


class PopupSurfaceEndedByAnotherProgram(ProgramBesideAnotherProgram):
    PREFIX = "nimbra-popup-"
    OTHER_TITLE = OTHER_TITLE
    OTHER_AT = (1400, 700)

    @classmethod
    def set_up_more(cls):
        # The main page has booted, so the boot thread has built the popup surface before a menu is asked for.
        WebDriverWait(cls.driver, 30).until(
            lambda d: d.execute_script("return performance.getEntriesByName('nimbra:boot-finished').length > 0")
        )
        # The main page keeps the popup events it hears, as an owner in the front end would receive them.
        cls.driver.execute_async_script(
            """
            const done = arguments[0];
            window.__popup = [];
            const keep = (e) => window.__popup.push([e.event, e.payload]);
            Promise.all(["popup:surface-ready", "popup:surface-closed", "popup:surface-error"].map(
              (name) => window.__NIMBRA_IPC__.listen(name, keep))).then(() => done());
            """
        )
        cls.other_id, *_ = find_window(lambda t, w, h: t == OTHER_TITLE, OTHER_TITLE)

    def events(self):
        return self.driver.execute_script("return window.__popup")

    def event(self, name, request_id):
        """The payload of the first event `name` main heard for the popup `request_id` (waits for it)."""
        return wait_for(
            lambda: next(({"payload": p} for e, p in self.events() if e == name and p.get("requestId") == request_id),
                         None),
            30, f"{name} for {request_id}")["payload"]

    def main_window(self):
        """The main window: the program's one large viewable window (its page puts the view's name before the
        program's in the title)."""
        wid, *_ = find_window(lambda t, w, h: t.endswith("Nimbra") and w > 600, "main")
        return wid

    def open_shown_popup(self, request_id):
        """Opens a popup from main with main active, and waits for its surface to be shown and focused: (id, x, y,
        width, height) of the surface's window."""
        main_id = self.main_window()
        subprocess.run(["xdotool", "windowactivate", "--sync", main_id], check=True, timeout=10)
        self.assertEqual(wait_active(main_id), int(main_id, 16), "main has the foreground")
        before = {wid for wid, *_ in x_windows() if viewable(wid)}
        self.assertEqual(self.program.invoke("popup_surface_open", {"req": request(request_id)}), {"ok": True})
        self.assertEqual(self.event("popup:surface-ready", request_id), {"requestId": request_id})
        surface = wait_for(
            lambda: next(((wid, x, y, w, h) for wid, t, x, y, w, h in x_windows()
                          if wid not in before and t and viewable(wid)), None),
            20, "the popup surface's window")
        self.assertEqual(wait_active(surface[0]), int(surface[0], 16), "the surface takes the foreground")
        return surface

    def closed_events(self, request_id):
        return [p for e, p in self.events() if e == "popup:surface-closed" and p.get("requestId") == request_id]

    def test_1_another_program_taking_the_foreground_closes_the_menu_as_outside(self):
        surface_id, x, y, w, h = self.open_shown_popup("outside-1")
        # The renderer drew the menu: the surface holds the menu's items, not an empty page.
        self.assertGreater(w, 40)
        self.assertGreater(h, 40)
        self.assertEqual(self.closed_events("outside-1"), [], "the menu stays open while nobody ends it")
        time.sleep(1)  # its page paints before the picture is taken
        screenshot(os.path.join(SHOTS, "popup-surface-menu-open.png"))

        subprocess.run(["xdotool", "windowactivate", "--sync", self.other_id], check=True, timeout=10)
        self.assertEqual(self.event("popup:surface-closed", "outside-1"),
                         {"requestId": "outside-1", "reason": "outside", "selection": None})
        wait_for(lambda: not viewable(surface_id), 20, "the surface to be hidden")
        # The user switched to the other program: it keeps the foreground after the menu closed.
        self.assertEqual(wait_active(self.other_id), int(self.other_id, 16))
        time.sleep(1)
        self.assertEqual(active_window(), int(self.other_id, 16), "the other program keeps the foreground")
        self.assertEqual(len(self.closed_events("outside-1")), 1, "one close for one popup")

    def test_2_the_active_window_change_alone_closes_the_menu(self):
        # The surface keeps the keyboard focus: its page and its loss of focus see nothing. Only the desktop's
        # active window (_NET_ACTIVE_WINDOW on the root) names the other program's window.
        surface_id, *_ = self.open_shown_popup("outside-2")
        subprocess.run(["/usr/bin/python3", "-c", NAME_ACTIVE_WINDOW, self.other_id], check=True, timeout=10)
        self.assertEqual(self.event("popup:surface-closed", "outside-2"),
                         {"requestId": "outside-2", "reason": "outside", "selection": None})
        wait_for(lambda: not viewable(surface_id), 20, "the surface to be hidden")
        self.assertEqual(len(self.closed_events("outside-2")), 1, "one close for one popup")


if __name__ == "__main__":
    webdriver_session.run_program_tests(sys.modules[__name__], sys.argv)
