#include "nimbra/db/unicode.hpp"

#include "nimbra/fw/utf8.hpp"

#include <locale.h>
#include <wctype.h>

#include <cstring>

namespace nimbra::db::unicode {

char32_t decode_at(std::string_view s, std::size_t pos, std::size_t& len) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + pos;
  const std::size_t left = s.size() - pos;
  const unsigned char b0 = p[0];
  len = 1;
  if (b0 < 0x80) return b0;
  auto cont = [&](std::size_t i) { return i < left && (p[i] & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(1)) return kReplacement;
    len = 2;
    return (char32_t(b0 & 0x1F) << 6) | (p[1] & 0x3F);
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return kReplacement;
    char32_t c = (char32_t(b0 & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) return kReplacement;
    len = 3;
    return c;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return kReplacement;
    char32_t c = (char32_t(b0 & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) |
                 (p[3] & 0x3F);
    if (c < 0x10000 || c > 0x10FFFF) return kReplacement;
    len = 4;
    return c;
  }
  return kReplacement;
}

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
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}
}  // namespace

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (c == kReplacement) return false;
  locale_t loc = unicode_ctype();
  // Without a Unicode locale every non-ASCII character counts, as it does for SQLite's own identifiers.
  if (!loc) return true;
  return iswalnum_l(static_cast<wint_t>(c), loc) != 0;
}


void append_repaired(std::string& out, std::string_view s) {
  if (fw::is_valid_utf8(s)) {
    out.append(s);
    return;
  }
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len;
    char32_t c = decode_at(s, i, len);
    if (c == kReplacement && !(len == 3 && s.compare(i, 3, "\xEF\xBF\xBD") == 0)) {
      out.append("\xEF\xBF\xBD");
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
}

std::string repaired(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  append_repaired(out, s);
  return out;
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
    if (!is_white_space(decode_at(s, i, len))) break;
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
  std::size_t end = 0, i = 0;
  while (i < s.size()) {
    std::size_t len;
    char32_t c = decode_at(s, i, len);
    i += len;
    if (!is_white_space(c)) end = i;
  }
  return s.substr(0, end);
}

}  // namespace nimbra::db::unicode
