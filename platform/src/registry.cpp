/*
 * Keeps registry-like values in one JSON object of the form subkey, name, value, either in a file
 * or, with an empty path, in memory. Each read loads the document anew, and each write loads it,
 * changes one value and stores it whole, so changes made to the file from outside are seen.
 */
#include "nimbra/platform/registry.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "detail.hpp"  // the framework plug-ins' file helpers

namespace nimbra::platform {


Registry::Registry(std::string path) : path_(std::move(path)) {}

// Takes no lock itself: callers must hold mu_. A file that is missing or holds no JSON object
// counts as empty.
fw::json Registry::load() const {
  if (path_.empty()) return memory_;
  std::ifstream in(path_, std::ios::binary);
  if (!in) return fw::json::object();
  std::stringstream ss;
  ss << in.rdbuf();
  fw::json j = fw::parse_json_bounded(ss.str(), 4);
  return j.is_object() ? j : fw::json::object();
}

fw::json Registry::value(const std::string& subkey, const std::string& name) const {
  std::lock_guard lock(mu_);
  fw::json all = load();
  auto key = all.find(subkey);
  if (key == all.end() || !key->is_object()) return nullptr;
  auto v = key->find(name);
  return v == key->end() ? fw::json(nullptr) : *v;
}

std::optional<std::uint32_t> Registry::read_dword(const std::string& subkey, const std::string& name) const {
  fw::json v = value(subkey, name);
  // Out-of-range numbers read as absent: 4294967296 gives nullopt, not 0.
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(v.get<std::uint64_t>());
}

std::optional<std::string> Registry::read_string(const std::string& subkey, const std::string& name) const {
  fw::json v = value(subkey, name);
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

WinosStatus Registry::set_value(const std::string& subkey, const std::string& name, fw::json value) {
  // One lock spans load and store; otherwise two writers could start from the same document and
  // lose a value.
  std::lock_guard lock(mu_);
  fw::json all = load();
  // Creates a missing subkey and replaces one that is not an object.
  if (!all[subkey].is_object()) all[subkey] = fw::json::object();
  all[subkey][name] = std::move(value);
  if (path_.empty()) {
    memory_ = std::move(all);
    return {};
  }
  namespace detail = fw::plugins::detail;
  const std::string folder = std::filesystem::path(path_).parent_path().string();
  // Cleared so that an older error number is not reported; if the helpers leave it at 0, EIO
  // stands in.
  errno = 0;
  auto made = folder.empty() ? fw::Status{} : detail::make_dirs(folder, 0700);
  if (made.ok()) made = detail::write_file_atomic(path_, all.dump(2, ' ', false, fw::json::error_handler_t::replace) + "\n", 0600);
  if (!made.ok()) return WinosError{WinosErrorKind::IoError, "RegSetKeyValueW " + std::to_string(errno ? errno : EIO)};
  return {};
}

WinosStatus Registry::set_string(const std::string& subkey, const std::string& name, const std::string& value) {
  return set_value(subkey, name, value);
}

WinosStatus Registry::set_dword(const std::string& subkey, const std::string& name, std::uint32_t value) {
  return set_value(subkey, name, value);
}

}  // namespace nimbra::platform

namespace nimbra::platform {
PersonalizeFlags read_personalize_flags(const Registry& registry, const std::string& subkey) {
  auto transparency = registry.read_dword(subkey, "EnableTransparency");
  auto light = registry.read_dword(subkey, "SystemUsesLightTheme");
  // The defaults differ: a missing transparency value means on, while the light theme needs
  // exactly 1.
  return PersonalizeFlags{!transparency || *transparency != 0, light && *light == 1};
}
}  // namespace nimbra::platform
