/*
 * Repairs malformed UTF-8 by walking the input one sequence at a time, and passes percent-encoding
 * on to the base library. The walk relies on the sequence check giving either a length or a
 * nonzero skip, so it advances on every pass.
 */
#include "oauth/text.hpp"

#include "nimbra/base/percent.hpp"
#include "nimbra/fw/utf8.hpp"

#include <cstdint>

namespace nimbra::oauth {

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 with `bad` = the length of the maximal invalid subpart.
size_t utf8_seq(std::string_view s, size_t i, size_t& bad) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return 1;
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    // The narrowed second byte rejects overlong forms after E0 and surrogates after ED (ED A0
    // would be U+D800).
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  for (size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) {
      bad = k;
      return 0;
    }
    auto c = static_cast<unsigned char>(s[i + k]);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (c < l || c > h) {
      // For E2 82 41 the third byte fails, so bad is 2: one U+FFFD replaces E2 82, and 41 is read
      // again as "A".
      bad = k;
      return 0;
    }
  }
  return len;
}

}  // namespace

std::string percent_encode(std::string_view bytes) { return base::percent_encode(bytes); }

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t bad = 0, n = utf8_seq(s, i, bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace nimbra::oauth
