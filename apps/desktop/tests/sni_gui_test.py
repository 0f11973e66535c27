#!/usr/bin/python3
"""The real program's notification-area icon on a desktop whose panel speaks the StatusNotifierItem protocol: a
private session bus with the test's own watcher (sni_watcher.py), this test as the panel that draws the item, and
trayer beside it for the embedded icon. The program registers its item instead of embedding an icon; the item's
pictures are the glyphs; Activate brings the main window forward ("tray:click"); the menu comes through
com.canonical.dbusmenu and a clicked entry reaches the page ("tray:action"), a new model updates the layout; the
page's tooltips reach the bus cut and cleaned; with the watcher gone the icon is embedded, and with it back the
item registers again, one icon at a time.

Usage: sni_gui_test.py <path to nimbra> <folder for the screenshots>
Needs an X display of its own (xvfb-run), dbus-daemon, openbox, trayer, xdotool, x11-utils, Debian's python3-gi
with GTK 3 and what webdriver_session needs.
"""
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, Gio, GLib  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import webdriver_session  # noqa: E402
from private_bus import PrivateBus  # noqa: E402
from webdriver_session import wait_until as wait_for  # noqa: E402
from x_desktop import Openbox, require_tools, screenshot, viewable, wait_active  # noqa: E402

EXE = SHOTS = None
GLYPHS = os.path.join(HERE, "..", "icons", "tray")
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
MODEL = {
    "tooltip": "Nimbra: 2 due today",
    "dir": "ltr",
    "items": [
        {"kind": "item", "id": "show", "label": "Show Nimbra", "enabled": True},
        {"kind": "separator"},
        {"kind": "check", "id": "compact", "label": "Compact mode", "checked": True, "enabled": True},
        {"kind": "item", "id": "addTask", "label": "Add task", "hint": "Ctrl+N", "enabled": True},
    ],
}


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True).stdout


def embedded_icons():
    """The program's embedded icons that a tray shows (GtkStatusIcon's name is their window's class)."""
    return [w for w in run("xdotool", "search", "--onlyvisible", "--class", r"\.main-tray$").split()
            if viewable(hex(int(w)))]


def glyph_argb(size, colour):
    """A stored glyph's pixels as the protocol carries them: ARGB32, network byte order."""
    pb = GdkPixbuf.Pixbuf.new_from_file(os.path.join(GLYPHS, f"tray-{size}-{colour}.png"))
    data, stride = pb.get_pixels(), pb.get_rowstride()
    out = bytearray()
    for y in range(pb.get_height()):
        for x in range(pb.get_width()):
            r, g, b, a = data[y * stride + x * 4:y * stride + x * 4 + 4]
            out += bytes((a, r, g, b))
    return bytes(out)


class StatusNotifierItemOnAPrivateBus(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_tools("dbus-daemon", "openbox", "trayer", "xdotool")
        cls.home = tempfile.mkdtemp(prefix="nimbra-sni-")
        cls.private_bus = PrivateBus(cls.home)
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = cls.private_bus.address
        cls.bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        cls.watcher = cls.start_watcher()
        cls.wm = Openbox()
        cls.trayer = subprocess.Popen(
            ["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120", "--height", "32",
             "--SetDockType", "true"], env=cls.wm.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: run("xdotool", "search", "--class", "trayer"), 10, "trayer")
        cls.program = webdriver_session.ProgramSession(EXE, prefix="nimbra-sni-program-")
        cls.driver = cls.program.driver
        webdriver_session.keep_tray_events(cls.driver)
        webdriver_session.wait_for_page_services(cls.driver)

    @classmethod
    def tearDownClass(cls):
        cls.program.close()
        cls.stop_watcher()
        webdriver_session.end_process(cls.trayer)
        cls.wm.stop()
        cls.private_bus.stop()
        subprocess.run(["rm", "-rf", cls.home])

    @classmethod
    def start_watcher(cls):
        watcher = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "sni_watcher.py")], stdout=subprocess.PIPE,
                                   text=True)
        assert watcher.stdout.readline().strip() == "READY"
        return watcher

    @classmethod
    def stop_watcher(cls):
        webdriver_session.end_process(cls.watcher)
        cls.watcher.stdout.close()

    # ---- the panel's side ----

    def call(self, dest, path, iface, method, args=None, reply=None):
        return self.bus.call_sync(dest, path, iface, method, args, GLib.VariantType(reply) if reply else None,
                                  Gio.DBusCallFlags.NONE, 5000, None).unpack()

    def registered(self):
        return self.call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties",
                         "Get", GLib.Variant("(ss)", ("org.kde.StatusNotifierWatcher",
                                                      "RegisteredStatusNotifierItems")))[0]

    def item(self):
        """(bus name, path) of the one registered item."""
        items = wait_for(lambda: self.registered(), 20, "the item to register")
        self.assertEqual(len(items), 1, items)
        name, path = re.match(r"([^/]+)(/.*)", items[0]).groups()
        return name, path

    def prop(self, iface, name, path=None):
        bus_name, item_path = self.item()
        return self.call(bus_name, path or item_path, "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", (iface, name)))[0]

    def item_call(self, method, *args):
        name, path = self.item()
        return self.call(name, path, ITEM, method, GLib.Variant("(ii)", args) if args else None)

    def menu_call(self, method, args, reply=None):
        name, _ = self.item()
        return self.call(name, self.prop(ITEM, "Menu"), MENU, method, args, reply)

    def layout(self):
        revision, (root, props, children) = self.menu_call(
            "GetLayout", GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        return revision, [(cid, cprops) for cid, cprops, _ in children]

    def tray_events(self, count):
        return wait_for(lambda: (lambda e: e if len(e) >= count else None)(
            self.driver.execute_script("return window.__tray")), 15, f"{count} tray events")

    # ---- the tests, in order ----

    def test_1_the_item_registers_and_no_icon_is_embedded(self):
        self.item()
        self.assertEqual(self.prop(ITEM, "Category"), "ApplicationStatus")
        self.assertEqual(self.prop(ITEM, "Status"), "Active")
        self.assertFalse(self.prop(ITEM, "ItemIsMenu"))
        self.assertTrue(self.prop(ITEM, "Id"))
        # The embedded icon would show in trayer: give it the time it took in the tray test.
        time.sleep(2)
        self.assertEqual(embedded_icons(), [])

    def test_2_the_pixmaps_are_the_glyphs_at_16_and_32_pixels(self):
        pixmaps = {w: (h, bytes(px)) for w, h, px in self.prop(ITEM, "IconPixmap")}
        self.assertEqual(sorted(pixmaps), [16, 20, 24, 32])
        # One colour throughout: that of the taskbar the desktop reports.
        colours = [c for c in ("white", "dark") if pixmaps[16][1] == glyph_argb(16, c)]
        self.assertEqual(len(colours), 1, "the 16-pixel picture is one of the glyphs")
        for size in (16, 32):
            self.assertEqual(pixmaps[size], (size, glyph_argb(size, colours[0])), f"{size} px")

    def test_3_activate_brings_main_forward_and_tells_the_page(self):
        mains = [w for w in run("xdotool", "search", "--onlyvisible", "--name", "Nimbra$").split()]
        self.assertEqual(len(mains), 1, mains)
        self.assertEqual(self.program.invoke("plugin:window|hide"), {"ok": None})
        wait_for(lambda: not viewable(hex(int(mains[0]))), 10, "main hidden")
        before = len(self.driver.execute_script("return window.__tray"))
        self.item_call("Activate", 10, 10)
        self.assertEqual(self.tray_events(before + 1)[before], ["tray:click", None])
        wait_for(lambda: viewable(hex(int(mains[0]))), 10, "main shown")
        self.assertEqual(wait_active(int(mains[0])), int(mains[0]), "main is the active window")

    def test_4_the_menu_comes_through_dbusmenu_and_a_click_reaches_the_page(self):
        self.assertEqual(self.program.invoke("tray_set_model", {"model": MODEL}), {"ok": None})
        # A right click on the panel's icon: the program's own menu opens there, and Escape closes it.
        self.item_call("ContextMenu", 10, 10)
        time.sleep(0.5)
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        _, entries = self.layout()
        shown = [(p.get("type", "standard"), p.get("label"), p.get("toggle-type"), p.get("toggle-state"),
                  p.get("shortcut"), p.get("enabled")) for _, p in entries]
        self.assertEqual(shown, [
            ("standard", "Show Nimbra", None, None, None, True),
            ("separator", None, None, None, None, None),
            ("standard", "Compact mode", "checkmark", 1, None, True),
            ("standard", "Add task", None, None, [["Control", "N"]], True),
        ])
        self.assertEqual(self.prop(MENU, "TextDirection", self.prop(ITEM, "Menu")), "ltr")
        before = len(self.driver.execute_script("return window.__tray"))
        self.menu_call("Event", GLib.Variant("(isvu)", (entries[3][0], "clicked", GLib.Variant("i", 0), 0)))
        self.assertEqual(self.tray_events(before + 1)[before:], [["tray:action", {"id": "addTask"}]])
        # An id the menu does not hold is refused, and nothing reaches the page.
        with self.assertRaises(GLib.Error):
            self.menu_call("Event", GLib.Variant("(isvu)", (987654, "clicked", GLib.Variant("i", 0), 0)))

    def test_5_a_new_model_updates_the_layout(self):
        updates = []
        name, _ = self.item()
        sub = self.bus.signal_subscribe(name, MENU, "LayoutUpdated", None, None, Gio.DBusSignalFlags.NONE,
                                        lambda *a: updates.append(a[5].unpack()))
        try:
            revision, _ = self.layout()
            model = {"tooltip": "نمبرا", "dir": "rtl", "items": [
                {"kind": "item", "id": "quit", "label": "خروج_الآن", "hint": "Ctrl+Q", "enabled": False}]}
            self.assertEqual(self.program.invoke("tray_set_model", {"model": model}), {"ok": None})
            ctx = GLib.MainContext.default()
            deadline = time.monotonic() + 10
            while not updates and time.monotonic() < deadline:
                ctx.iteration(False) or time.sleep(0.05)
            self.assertTrue(updates, "LayoutUpdated")
            after, entries = self.layout()
            self.assertGreater(after, revision)
            # The underscore is doubled so that it shows rather than marking an access key; the hint's isolates
            # do not hide the shortcut.
            self.assertEqual([(p["label"], p["enabled"], p.get("shortcut")) for _, p in entries],
                             [("خروج__الآن", False, [["Control", "Q"]])])
            self.assertEqual(self.prop(MENU, "TextDirection", self.prop(ITEM, "Menu")), "rtl")
        finally:
            self.bus.signal_unsubscribe(sub)

    def test_6_long_and_broken_tooltips_are_cut_and_cleaned(self):
        # 10,000 characters: cut to at most 500, wherever it is cut first (the host keeps a tooltip shorter still,
        # unmarked; the bus side marks its own cut).
        self.assertEqual(self.program.invoke("tray_set_model", {"model": dict(MODEL, tooltip="x" * 10000)}),
                         {"ok": None})
        _, _, long_title, _ = self.prop(ITEM, "ToolTip")
        self.assertLessEqual(len(long_title), 500)
        self.assertRegex(long_title, r"^x+…?$")
        # A NUL is refused by the host; other control characters: dropped, a tab made a space, the line break kept.
        answer = self.program.invoke("tray_set_model", {"model": dict(MODEL, tooltip="due\x00 today")})
        self.assertIn("err", answer)
        cleaned = "due today[31m — ok now\nsecond line"
        tooltip = "due today\x07\x1b[31m\u0085 — ok\tnow\nsecond line"
        self.assertEqual(self.program.invoke("tray_set_model", {"model": dict(MODEL, tooltip=tooltip)}), {"ok": None})
        self.assertEqual(self.prop(ITEM, "ToolTip"), ("", [], cleaned, ""))
        # Text that is not UTF-8 does not get past the bridge; the tooltip on the bus stays as it was.
        answer = self.program.invoke("tray_set_model", {"model": dict(MODEL, tooltip="broken \ud800 text")})
        self.assertIn("err", answer)
        self.assertEqual(self.prop(ITEM, "ToolTip")[2], cleaned)

    def test_7_without_the_watcher_the_icon_is_embedded_and_comes_back_as_one_item(self):
        self.stop_watcher()
        wait_for(lambda: len(embedded_icons()) == 1, 20, "the icon embedded in trayer")
        os.makedirs(SHOTS, exist_ok=True)
        screenshot(os.path.join(SHOTS, "tray-icon-without-watcher.png"))
        type(self).watcher = self.start_watcher()
        self.item()
        wait_for(lambda: not embedded_icons(), 20, "the embedded icon to go")
        time.sleep(1)
        self.assertEqual(len(self.registered()), 1, "one item, not one per appearance of the watcher")
        self.assertEqual(embedded_icons(), [])


if __name__ == "__main__":
    webdriver_session.run_program_tests(sys.modules[__name__], sys.argv)
