#pragma once
// Byte-level text helpers shared by the URL, listener and page code.
#include <string>
#include <string_view>

namespace nimbra::oauth {

// ASCII letters, digits, "-", ".", "_" and "~" stay; every other byte becomes "%" and two upper-case hex digits.
std::string percent_encode(std::string_view bytes);

}  // namespace nimbra::oauth
