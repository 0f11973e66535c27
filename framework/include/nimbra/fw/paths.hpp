#pragma once
// The folders the application keeps its files in, read from the environment.
#include <string>

namespace nimbra::fw {

// Folders from the environment (tests point them at temporary folders).
struct Paths {
  std::string data_home;    // $XDG_DATA_HOME or ~/.local/share
  std::string data_root;    // data_home + "/" + identifier
  std::string config_home;  // $XDG_CONFIG_HOME or ~/.config
  std::string runtime_dir;  // private per-user folder for sockets ($XDG_RUNTIME_DIR or a 0700 folder in the temp dir)
  std::string temp_dir;     // the system temporary folder ($TMPDIR or /tmp)
  static Paths from_env(const std::string& identifier);
};

}  // namespace nimbra::fw
