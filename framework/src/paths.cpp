#include "nimbra/fw/paths.hpp"

#include <unistd.h>

#include <cstdlib>

namespace nimbra::fw {

namespace {
// Only absolute folders count: a relative one would move with the working folder.
std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v && *v == '/') ? std::string(v) : fallback;
}
}  // namespace

Paths Paths::from_env(const std::string& identifier) {
  Paths p;
  std::string home = env_or("HOME", "/");
  p.data_home = env_or("XDG_DATA_HOME", home + "/.local/share");
  p.data_root = p.data_home + "/" + identifier;
  p.config_home = env_or("XDG_CONFIG_HOME", home + "/.config");
  p.temp_dir = env_or("TMPDIR", "/tmp");
  p.runtime_dir = env_or("XDG_RUNTIME_DIR", p.temp_dir + "/nimbra-runtime-" + std::to_string(getuid()));
  return p;
}

}  // namespace nimbra::fw
