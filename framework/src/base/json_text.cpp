/*
 * Appends JSON strings and numbers to an output string, escaping text directly where it can.
 * append_json_string tries the strict UTF-8 writer first and turns to the JSON library only for
 * malformed text, which works because the strict writer takes back what it wrote before it fails.
 */
#include "nimbra/base/json_text.hpp"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "nimbra/base/utf8.hpp"

namespace nimbra::base {

namespace {

// Bytes that need a look: control characters, quote, backslash, and the bytes of characters beyond ASCII.
struct Attention {
  bool table[256] = {};
  constexpr Attention() {
    for (int c = 0; c < 0x20; ++c) table[c] = true;
    for (int c = 0x80; c < 0x100; ++c) table[c] = true;
    table[static_cast<unsigned char>('"')] = true;
    table[static_cast<unsigned char>('\\')] = true;
  }
};
constexpr Attention kAttention;

// The bytes of a genuine U+FFFD, which tell one that stands in the text from a decoding failure.
constexpr std::string_view kReplacementBytes = "\xEF\xBF\xBD";

}  // namespace

// Copies stretches that need no escape in one go. On malformed UTF-8 it returns false with out
// back at its old length.
bool append_json_string_utf8(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::size_t start = out.size();
  out.reserve(start + text.size() + 2);
  out += '"';
  std::size_t run = 0;  // the start of the bytes not yet appended
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!kAttention.table[c]) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      std::size_t len;
      if (decode_utf8_at(text, i, len) == kReplacementCharacter && text.substr(i, len) != kReplacementBytes) {
        out.resize(start);
        return false;
      }
      // A valid character beyond ASCII stays in the current run and is copied unescaped.
      i += len;
      continue;
    }
    out.append(text.data() + run, i - run);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(esc, sizeof esc);
      }
    }
    run = ++i;
  }
  out.append(text.data() + run, n - run);
  out += '"';
  return true;
}

void append_json_string(std::string& out, std::string_view text) {
  if (append_json_string_utf8(out, text)) return;
  // Malformed parts become U+FFFD; other characters beyond ASCII stay unescaped.
  out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void append_json_number(std::string& out, std::int64_t n) {
  // The longest 64-bit value takes 20 characters, sign included, so the conversion cannot run out
  // of room.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

void append_json_number(std::string& out, std::uint64_t n) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

void append_json_number(std::string& out, double d) {
  // JSON has no form for infinity or NaN.
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  // The JSON library's own shortest form (an integral value keeps ".0").
  char buf[64];
  char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, d);
  out.append(buf, end);
}

}  // namespace nimbra::base
