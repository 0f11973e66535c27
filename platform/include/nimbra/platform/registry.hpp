#pragma once
// The per-user registry stand-in: a JSON file of keys, each an object of named values (a DWORD as a whole number
// 0..4294967295, a text as a string). Every read reads the file anew; a write rewrites it whole beside itself and
// moves it over. Without a path the values live in memory only.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "nimbra/fw/json.hpp"
#include "nimbra/platform/winos_error.hpp"

namespace nimbra::platform {

class Registry {
 public:
  explicit Registry(std::string path = {});
  // A DWORD value; nothing when the key or the value is missing, of another type or unreadable.
  std::optional<std::uint32_t> read_dword(const std::string& subkey, const std::string& name) const;
  std::optional<std::string> read_string(const std::string& subkey, const std::string& name) const;
  // Creates the key when missing and replaces the value. A failure is {"io_error", "RegSetKeyValueW <errno>"}.
  WinosStatus set_string(const std::string& subkey, const std::string& name, const std::string& value);
  WinosStatus set_dword(const std::string& subkey, const std::string& name, std::uint32_t value);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  mutable std::mutex mu_;
  fw::json memory_ = fw::json::object();
  fw::json load() const;
  // The named value as stored, or null.
  fw::json value(const std::string& subkey, const std::string& name) const;
  WinosStatus set_value(const std::string& subkey, const std::string& name, fw::json value);
};

// The keys the shell reads and writes.
inline constexpr const char* kPersonalizeKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
inline constexpr const char* kPushNotificationsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\PushNotifications";
inline constexpr const char* kIdentityKeyRoot = "Software\\Classes\\AppUserModelId";

}  // namespace nimbra::platform

namespace nimbra::platform {
// The transparency and light-taskbar flags of a Personalize key: transparency unless "EnableTransparency" is read
// and is 0; light only when "SystemUsesLightTheme" is read and is exactly 1.
struct PersonalizeFlags {
  bool transparency = true;
  bool light = false;
};
PersonalizeFlags read_personalize_flags(const Registry& registry, const std::string& subkey);
}  // namespace nimbra::platform
