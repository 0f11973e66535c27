/*
 * Decides whether the running program must register its own identity and, if so, writes the icon
 * file and the registry values for it. needs_dev_aumid_registration is a pure check on the
 * identifier and paths; register_aumid does the writing and checks its input before touching the
 * disk. The icon is written before the registry value that names its path.
 */
#include "nimbra/winos/identity.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "nimbra/winos/toast.hpp"

extern const unsigned char kNimbraAumidIcon[];
extern const std::size_t kNimbraAumidIcon_size;

namespace nimbra::winos {

namespace {

// Splits at both kinds of slash and drops empty parts, so "/opt/app/" and "/opt//app" both give
// {"opt", "app"}.
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : path) {
    if (c == '/' || c == '\\') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

bool ends_with(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

}  // namespace

bool is_valid_aumid(const std::string& id) {
  if (id.empty() || id.size() > 128 || id[0] == '.' || id.find("..") != std::string::npos) return false;
  for (unsigned char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
      return false;
  return true;
}

// An identifier ending in ".dev" or ".e2e" registers wherever it runs. Otherwise the program's
// directory must equal an install directory exactly; a subdirectory of one still registers.
bool needs_dev_aumid_registration(const std::string& identifier, const std::string& exe,
                                  const std::vector<std::string>& install_dirs) {
  if (ends_with(identifier, ".dev") || ends_with(identifier, ".e2e")) return true;
  auto dir = components(exe);
  if (dir.empty()) return true;
  dir.pop_back();
  for (const auto& d : install_dirs)
    if (!d.empty() && components(d) == dir) return false;
  return true;
}

std::string_view aumid_icon_bytes() {
  return std::string_view(reinterpret_cast<const char*>(kNimbraAumidIcon), kNimbraAumidIcon_size);
}

platform::WinosStatus register_aumid(platform::Registry& registry, const std::string& root,
                                     const std::string& identifier, const std::string& display_name,
                                     const std::string& folder) {
  if (!is_valid_aumid(identifier)) return WinosError{WinosErrorKind::InvalidModel, "identifier is not a valid AUMID"};
  if (is_blank(display_name)) return WinosError{WinosErrorKind::InvalidModel, "display name is empty"};
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return WinosError{WinosErrorKind::IoError, ec.message()};
  const std::string icon = (std::filesystem::path(folder) / kAumidIconName).string();
  std::string current;
  {
    std::ifstream in(icon, std::ios::binary);
    if (in) {
      std::stringstream ss;
      ss << in.rdbuf();
      current = ss.str();
    }
  }
  // An absent or unreadable file leaves `current` empty and so differs from the icon; an identical
  // file is not rewritten.
  if (current != aumid_icon_bytes()) {
    std::ofstream out(icon, std::ios::binary | std::ios::trunc);
    out.write(aumid_icon_bytes().data(), static_cast<std::streamsize>(aumid_icon_bytes().size()));
    out.close();
    if (!out) return WinosError{WinosErrorKind::IoError, std::strerror(errno ? errno : EIO)};
  }
  const std::string key = root + "\\" + identifier;
  // A failure here returns before IconUri is set; the icon file stays on disk.
  if (auto st = registry.set_string(key, "DisplayName", display_name); !st.ok()) return st;
  return registry.set_string(key, "IconUri", icon);
}

}  // namespace nimbra::winos
