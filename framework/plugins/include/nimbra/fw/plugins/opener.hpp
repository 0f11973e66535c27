#pragma once
// Opens URLs and paths with the system handler: `xdg-open` found on PATH (or the program named by the
// environment variable NIMBRA_OPENER), started with an argument vector, never through a shell, and not waited
// for. Commands:
//   open_url {url}             only http, https and mailto links
//   open_path {path}           only paths inside the fs scope
//   reveal_item_in_dir {path}  opens the folder that holds the path (inside the fs scope)
// Its page script hands clicks on links to other sites to open_url.
#include <memory>
#include <string>

#include "nimbra/fw/plugin.hpp"
#include "nimbra/fw/result.hpp"

namespace nimbra::fw::plugins {

// Starts the system handler for `url` (any scheme, as the caller decides; no control characters, must not start
// with "-"). An error when the handler cannot be started.
fw::Status open_url(const std::string& url);
// `path` must be absolute.
fw::Status open_path(const std::string& path);

std::shared_ptr<fw::Plugin> opener_plugin();

}  // namespace nimbra::fw::plugins
