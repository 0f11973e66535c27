#pragma once
#include <nlohmann/json.hpp>

namespace nimbra::fw {
// Objects hold their members in ascending byte order of their keys.
using json = nlohmann::json;
// Objects keep the order in which members were added.
using ojson = nlohmann::ordered_json;
}  // namespace nimbra::fw
