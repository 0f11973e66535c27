#pragma once
// The user's session bus for the desktop services. Without one in the environment, each lookup of the bus starts
// a helper program that tries to find or launch one, and waits for it: so the program looks once, at the first
// lookup, and a start without a session bus answers every later lookup at once. Where there is one, every lookup
// goes to the bus as GIO keeps it (a bus that went away is found again).
#include <gio/gio.h>

namespace nimbra::platform {

// A new reference to the session bus, or null when the process has none. Any thread.
GDBusConnection* session_bus_ref();

}  // namespace nimbra::platform
