#pragma once
// Small UTF-8 helpers for the store's text rules. Malformed bytes decode as U+FFFD, one byte at a time.
#include <cstddef>
#include <string>
#include <string_view>

namespace nimbra::db::unicode {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the character at `pos`; sets `len` to the bytes it took (at least 1 when pos < text.size()).
char32_t decode_at(std::string_view text, std::size_t pos, std::size_t& len);

// Unicode White_Space.
bool is_white_space(char32_t c);
// C0 and C1 controls (U+0000-U+001F, U+007F-U+009F).
bool is_control(char32_t c);
// A letter or digit by the Unicode classification (Alphabetic, decimal digits of every script).
bool is_alphanumeric(char32_t c);

// Appends `text` to `out`, each malformed sequence replaced by U+FFFD.
void append_repaired(std::string& out, std::string_view text);
std::string repaired(std::string_view text);

// The text without leading/trailing White_Space.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_leading_white_space(std::string_view text);

}  // namespace nimbra::db::unicode
