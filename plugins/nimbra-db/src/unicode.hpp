#pragma once
// The store's own text classes and trimming, over the program's one UTF-8 reader (nimbra/base/utf8.hpp).
#include <string_view>

namespace nimbra::db::unicode {

// Unicode White_Space.
bool is_white_space(char32_t c);
// C0 and C1 controls (U+0000-U+001F, U+007F-U+009F).
bool is_control(char32_t c);
// A letter or digit by the Unicode classification (Alphabetic, decimal digits of every script).
bool is_alphanumeric(char32_t c);

// The text without leading/trailing White_Space.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_leading_white_space(std::string_view text);

}  // namespace nimbra::db::unicode
