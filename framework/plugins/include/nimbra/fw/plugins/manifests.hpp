#pragma once
// The framework's permission vocabulary: its built-in "event" group and the permissions of every plug-in of
// framework/plugins. A program's build resolves its capabilities against these and its own owners' manifests.
#include <string>
#include <utility>
#include <vector>

#include "nimbra/fw/acl.hpp"

namespace nimbra::fw::plugins {

// (plug-in name as in command keys, its permissions).
std::vector<std::pair<std::string, std::vector<Permission>>> platform_permissions();

}  // namespace nimbra::fw::plugins
