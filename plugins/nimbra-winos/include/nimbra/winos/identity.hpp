#pragma once
// The program's identity on the desktop: whether a build must register itself, and the registration (display
// name and icon in the registry stand-in, the icon file in the identity's data folder).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nimbra/platform/registry.hpp"
#include "nimbra/platform/winos_error.hpp"

namespace nimbra::winos {

// 1 to 128 bytes of ASCII letters, digits, "." and "-", no leading ".", no "..".
bool is_valid_aumid(const std::string& identifier);

// A development (".dev") or test (".e2e") build always registers; any other build registers unless its executable
// lies directly in one of `install_dirs` (compared component by component).
bool needs_dev_aumid_registration(const std::string& identifier, const std::string& exe,
                                  const std::vector<std::string>& install_dirs);

// The icon file's name and content.
inline constexpr const char* kAumidIconName = "aumid-icon.png";
std::string_view aumid_icon_bytes();

// Checks the identifier and the display name, writes the icon into `folder` unless it already holds exactly these
// bytes, then "DisplayName" and "IconUri" under `root` + "\" + identifier.
platform::WinosStatus register_aumid(platform::Registry& registry, const std::string& root,
                                     const std::string& identifier, const std::string& display_name,
                                     const std::string& folder);

}  // namespace nimbra::winos
