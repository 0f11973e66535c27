#!/usr/bin/python3
"""A small stand-in for the desktop's notification service, for tests: it owns org.freedesktop.Notifications on
the bus named by DBUS_SESSION_BUS_ADDRESS, records every call as one JSON line in the file given as its argument,
and offers the test a private interface (org.nimbra.TestNotifications) to make it send ActionInvoked and
NotificationClosed. It prints READY once it owns the name."""
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

IFACE = "org.freedesktop.Notifications"
TEST_IFACE = "org.nimbra.TestNotifications"
PATH = "/org/freedesktop/Notifications"


def plain(v):
    """dbus values as JSON values."""
    if isinstance(v, (dbus.Array, list)):
        return [plain(x) for x in v]
    if isinstance(v, (dbus.Dictionary, dict)):
        return {str(k): plain(x) for k, x in v.items()}
    if isinstance(v, dbus.Boolean):
        return bool(v)
    if isinstance(v, (dbus.Byte, dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32, dbus.UInt64)):
        return int(v)
    if isinstance(v, dbus.Double):
        return float(v)
    return str(v)


class Server(dbus.service.Object):
    def __init__(self, bus, record):
        super().__init__(bus, PATH)
        self.record = record
        self.next_id = 1

    def write(self, entry):
        with open(self.record, "a") as f:
            f.write(json.dumps(entry) + "\n")

    @dbus.service.method(IFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, icon, summary, body, actions, hints, timeout):
        nid = int(replaces_id) or self.next_id
        if not replaces_id:
            self.next_id += 1
        hints = {k: v for k, v in plain(hints).items() if k != "sender-pid"}
        self.write({"call": "Notify", "id": nid, "appName": str(app_name), "replacesId": int(replaces_id),
                    "icon": str(icon), "summary": str(summary), "body": str(body), "actions": plain(actions),
                    "hints": hints, "timeout": int(timeout)})
        return dbus.UInt32(nid)

    @dbus.service.method(IFACE, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        self.write({"call": "CloseNotification", "id": int(nid)})
        self.NotificationClosed(nid, dbus.UInt32(3))

    @dbus.service.method(IFACE, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body", "body-markup"]

    @dbus.service.method(IFACE, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("fake-notifications", "nimbra tests", "1", "1.2")

    @dbus.service.signal(IFACE, signature="us")
    def ActionInvoked(self, nid, key):
        pass

    @dbus.service.signal(IFACE, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass

    @dbus.service.method(TEST_IFACE, in_signature="us", out_signature="")
    def InvokeAction(self, nid, key):
        self.ActionInvoked(dbus.UInt32(nid), key)


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    server = Server(bus, sys.argv[1])  # the object before the name, so that no call finds the name without it
    name = dbus.service.BusName(IFACE, bus, do_not_queue=True)
    print("READY", flush=True)
    GLib.MainLoop().run()
    del server, name


if __name__ == "__main__":
    main()
