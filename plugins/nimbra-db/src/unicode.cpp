/*
 * Classifies code points and trims white space from UTF-8 text. Trimming returns views into the
 * caller's bytes, so nothing is copied and the text must outlive the result.
 */
#include "unicode.hpp"

#include "nimbra/base/utf8.hpp"

#include <locale.h>
#include <wctype.h>

#include <cstring>

namespace nimbra::db::unicode {

bool is_white_space(char32_t c) {
  if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || c == 0x20;
  switch (c) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

namespace {
locale_t unicode_ctype() {
  // Created on first use and kept for the life of the process; null when the system lacks C.UTF-8,
  // which is_alphanumeric handles.
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}
}  // namespace

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  // Ruled out before the fallback below, which would otherwise accept it like any other non-ASCII
  // character.
  if (c == base::kReplacementCharacter) return false;
  locale_t loc = unicode_ctype();
  // Without a Unicode locale every non-ASCII character counts, as it does for SQLite's own identifiers.
  if (!loc) return true;
  return iswalnum_l(static_cast<wint_t>(c), loc) != 0;
}


std::string_view trim_leading_white_space(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (!is_white_space(b)) break;
      ++i;
      continue;
    }
    std::size_t len;
    if (!is_white_space(base::decode_utf8_at(s, i, len))) break;
    i += len;
  }
  return s.substr(i);
}

std::string_view trim_white_space(std::string_view s) {
  s = trim_leading_white_space(s);
  // Trailing ASCII is settled from the end; a non-ASCII last byte needs a forward walk to find character starts.
  while (!s.empty()) {
    unsigned char last = static_cast<unsigned char>(s.back());
    if (last >= 0x80) break;
    if (!is_white_space(last)) return s;
    s.remove_suffix(1);
  }
  // One past the last character that is not white space. For "a" followed by U+00A0, the "a" sets
  // it to 1 and the two bytes after leave it there.
  std::size_t end = 0, i = 0;
  while (i < s.size()) {
    std::size_t len;
    char32_t c = base::decode_utf8_at(s, i, len);
    i += len;
    if (!is_white_space(c)) end = i;
  }
  return s.substr(0, end);
}

}  // namespace nimbra::db::unicode
