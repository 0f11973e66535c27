#include "nimbra/platform/bus_text.hpp"

#include <algorithm>

#include "nimbra/base/utf8.hpp"

namespace nimbra::platform {

std::string bus_text(std::string_view text, std::size_t max_chars, bool multiline) {
  if (max_chars == 0) return {};
  std::string out;
  out.reserve(std::min(text.size(), max_chars * 4));
  std::size_t kept = 0;
  std::size_t cut_at = std::string::npos;  // where the text ends when the ellipsis has to replace the rest
  for (std::size_t pos = 0, len = 0; pos < text.size(); pos += len) {
    char32_t c = base::decode_utf8_at(text, pos, len);
    if (c == U'\t' || (c == U'\n' && !multiline)) c = U' ';
    else if (c != U'\n' && (c < 0x20 || (c >= 0x7F && c <= 0x9F))) continue;
    if (kept == max_chars) {
      // One more character than fits: the last kept one gives way to the ellipsis.
      out.resize(cut_at);
      base::append_utf8(out, U'\u2026');
      return out;
    }
    if (kept + 1 == max_chars) cut_at = out.size();
    base::append_utf8(out, c);
    ++kept;
  }
  return out;
}

}  // namespace nimbra::platform
