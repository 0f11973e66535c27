/*
 * Decodes, checks, measures, writes and repairs UTF-8. The readers share decode, which accepts
 * only well-formed sequences and reports how many bytes to step over; that is at least one even
 * for bad input, so their loops move forward.
 */
#include "nimbra/base/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace nimbra::base {
namespace {

// The bounds of the second byte after each lead byte; later continuation bytes are always 80..BF.
struct Lead {
  std::size_t len;  // 0: this byte starts no sequence
  unsigned char lo, hi;
  // The payload of the lead byte, which becomes the top of the code point.
  char32_t bits;
};

// The narrowed second-byte bounds keep out overlong forms (after E0 and F0), surrogates (after ED)
// and values above U+10FFFF (after F4).
Lead lead_of(unsigned char c) {
  if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF, static_cast<char32_t>(c & 0x1F)};
  if (c == 0xE0) return {3, 0xA0, 0xBF, 0};
  if (c == 0xED) return {3, 0x80, 0x9F, 0xD};
  if (c >= 0xE1 && c <= 0xEF) return {3, 0x80, 0xBF, static_cast<char32_t>(c & 0x0F)};
  if (c == 0xF0) return {4, 0x90, 0xBF, 0};
  if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF, static_cast<char32_t>(c & 0x07)};
  if (c == 0xF4) return {4, 0x80, 0x8F, 4};
  return {0, 0, 0, 0};
}

// Decodes one character; returns false for a malformed sequence, whose maximal subpart is `len`.
bool decode(std::string_view text, std::size_t pos, std::size_t& len, char32_t& cp) {
  auto c = static_cast<unsigned char>(text[pos]);
  len = 1;
  cp = c;
  if (c < 0x80) return true;
  Lead lead = lead_of(c);
  if (lead.len == 0) return false;
  cp = lead.bits;
  for (std::size_t k = 1; k < lead.len; ++k) {
    if (pos + k >= text.size()) return false;
    auto cc = static_cast<unsigned char>(text[pos + k]);
    unsigned char lo = k == 1 ? lead.lo : 0x80, hi = k == 1 ? lead.hi : 0xBF;
    if (cc < lo || cc > hi) return false;
    // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (cc & 0x3F);
    // Grows only once a byte is accepted, so an offending byte is left to start the next
    // character.
    len = k + 1;
  }
  return true;
}

}  // namespace

// A genuine U+FFFD gives the same result as a malformed sequence; a caller that must tell them
// apart has to compare the bytes.
char32_t decode_utf8_at(std::string_view text, std::size_t pos, std::size_t& len) {
  char32_t cp;
  return decode(text, pos, len, cp) ? cp : kReplacementCharacter;
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    // ASCII eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      // The mask tests the top bit of all eight bytes; a word with any of them set is left to the
      // steps below.
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    char32_t cp;
    if (!decode(s, i, len, cp)) return false;
    i += len;
  }
  return true;
}

void append_utf8(std::string& out, char32_t c) {
  // Surrogates and values above U+10FFFF have no UTF-8 form.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacementCharacter;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0, len = 0; i < text.size(); i += len) {
    char32_t cp;
    // Characters above U+FFFF take a surrogate pair; a malformed part counts as one unit, like the
    // U+FFFD that would replace it.
    units += decode(text, i, len, cp) && cp > 0xFFFF ? 2 : 1;
  }
  return units;
}

// Well-formed text is copied as it is, and each malformed part becomes one U+FFFD.
void append_repaired_utf8(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t len;
    char32_t cp;
    if (decode(text, i, len, cp)) {
      out.append(text.substr(i, len));
    } else {
      append_utf8(out, kReplacementCharacter);
    }
    i += len;
  }
}

std::string repaired_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_repaired_utf8(out, text);
  return out;
}

}  // namespace nimbra::base
