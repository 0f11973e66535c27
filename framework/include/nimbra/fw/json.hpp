#pragma once
#include <string_view>

#include <nlohmann/json.hpp>

namespace nimbra::fw {
// Objects hold their members in ascending byte order of their keys.
using json = nlohmann::json;
// Objects keep the order in which members were added.
using ojson = nlohmann::ordered_json;

// The deepest nesting of arrays and objects that the program reads from outside (a page's message, a file it
// keeps); the outermost value is level 1. Reading JSON is iterative, but copying, comparing, converting and
// writing a value recurse once per level: bounding the depth bounds the stack those need.
inline constexpr int kMaxJsonDepth = 256;

// Reads JSON text whose arrays and objects nest at most `max_depth` levels. Text that is not JSON, or nests
// deeper, gives a discarded value; the deeper part is never built.
json parse_json_bounded(std::string_view text, int max_depth = kMaxJsonDepth);
}  // namespace nimbra::fw
