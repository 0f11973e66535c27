#pragma once
// Opens URLs and paths with the system handler: the application the desktop chose for the link's scheme or the
// file's type, started through GIO's default-handler launch (which goes through the desktop portal when the program
// runs sandboxed). When the environment variable NIMBRA_OPENER names a program, that program is started instead
// with the target as its one argument (never through a shell, not waited for): tests put a recorder there. Commands:
//   open_url {url}             only http, https and mailto links
//   open_path {path}           only paths inside the fs scope
//   reveal_item_in_dir {path}  opens the folder that holds the path (inside the fs scope)
// A failure is a clear message: "cannot open <target>: <reason>", for example "no application is set to open
// mailto links". Its page script hands clicks on links to other sites to open_url.
#include <memory>
#include <string>

#include "nimbra/fw/plugin.hpp"
#include "nimbra/fw/result.hpp"

namespace nimbra::fw::plugins {

// Starts the system handler for `url` (any scheme, as the caller decides; no control characters, must not start
// with "-"). An error when there is no handler or it cannot be started. Blocks briefly: call it off the UI thread.
fw::Status open_url(const std::string& url);
// `path` must be absolute.
fw::Status open_path(const std::string& path);

std::shared_ptr<fw::Plugin> opener_plugin();

}  // namespace nimbra::fw::plugins
