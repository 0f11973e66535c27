#pragma once
// Whether plug-ins write desktop entries into the user's folders: the URL-scheme handler of the deep-link plug-in
// and the start-at-login entry of the autostart plug-in. The test driver runs with them off, so that no run ever
// registers the driver with the desktop.
namespace nimbra::fw::plugins {

enum class DesktopEntries { Write, Off };

}  // namespace nimbra::fw::plugins
