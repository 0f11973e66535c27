#!/usr/bin/python3
"""A StatusNotifierWatcher for tests, on the session bus of DBUS_SESSION_BUS_ADDRESS: owns
org.kde.StatusNotifierWatcher, keeps the items that register (dropping those whose bus name goes away) and says
itself a host is present. Prints "READY" once it owns the name, then "registered <service>" for each registration.
"""
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "org.kde.StatusNotifierWatcher"
XML = """<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
</interface></node>"""

items = {}  # "bus name/path" -> name watch


def on_call(conn, sender, path, iface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        service = params.unpack()[0]
        bus_name, obj = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
        key = bus_name + obj
        if key not in items:
            def gone(_conn, _name, key=key):
                Gio.bus_unwatch_name(items.pop(key))
                conn.emit_signal(None, "/StatusNotifierWatcher", NAME, "StatusNotifierItemUnregistered",
                                 GLib.Variant("(s)", (key,)))
            items[key] = Gio.bus_watch_name_on_connection(conn, bus_name, Gio.BusNameWatcherFlags.NONE, None, gone)
            conn.emit_signal(None, "/StatusNotifierWatcher", NAME, "StatusNotifierItemRegistered",
                             GLib.Variant("(s)", (key,)))
        print("registered", key, flush=True)
    invocation.return_value(None)


def on_get(conn, sender, path, iface, prop):
    if prop == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", sorted(items))
    if prop == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


def main():
    conn = Gio.bus_get_sync(Gio.BusType.SESSION)
    info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
    conn.register_object("/StatusNotifierWatcher", info, on_call, on_get, None)
    loop = GLib.MainLoop()
    Gio.bus_own_name_on_connection(conn, NAME, Gio.BusNameOwnerFlags.NONE,
                                   lambda *_: print("READY", flush=True), lambda *_: loop.quit())
    loop.run()
    return 1


if __name__ == "__main__":
    sys.exit(main())
