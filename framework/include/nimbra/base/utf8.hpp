#pragma once
// The program's one UTF-8 reader: shortest forms only, no surrogates, nothing above U+10FFFF. Malformed input is
// replaced the way browsers do (the "maximal subpart" rule): each maximal prefix of a valid sequence, or each
// byte that can start none, becomes one U+FFFD. So 61 E2 82 7A reads as "a", U+FFFD, "z".
#include <cstddef>
#include <string>
#include <string_view>

namespace nimbra::base {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

bool is_valid_utf8(std::string_view s);

// Decodes the character at `pos` (pos < text.size()). Sets `len` to the bytes it took, at least 1; a malformed
// sequence gives U+FFFD and the length of its maximal subpart.
char32_t decode_utf8_at(std::string_view text, std::size_t pos, std::size_t& len);

// Appends `c` as UTF-8; a surrogate or a value above U+10FFFF appends U+FFFD.
void append_utf8(std::string& out, char32_t c);

// How many UTF-16 code units the text takes, as a page's script counts its length: a character outside the Basic
// Multilingual Plane takes two, every other one (a malformed sequence's U+FFFD too) one.
std::size_t utf16_length(std::string_view text);

// Appends `text` to `out` with every malformed sequence replaced by one U+FFFD.
void append_repaired_utf8(std::string& out, std::string_view text);
std::string repaired_utf8(std::string_view text);

}  // namespace nimbra::base
