#pragma once
// The one UTF-8 check of the program: shortest forms only, no surrogates, nothing above U+10FFFF.
#include <string_view>

namespace nimbra::fw {
bool is_valid_utf8(std::string_view s);
}
