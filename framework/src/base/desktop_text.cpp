/*
 * Finds NUL characters in a text and cuts a text to a number of characters without splitting a
 * UTF-8 sequence.
 */
#include "nimbra/base/desktop_text.hpp"

#include "nimbra/base/utf8.hpp"

namespace nimbra::base {

std::string desktop_text_fault(std::string_view text) {
  return text.find('\0') == std::string_view::npos ? std::string() : std::string("holds a NUL character");
}

std::string cut_to_chars(std::string_view text, std::size_t max_chars) {
  std::size_t pos = 0;
  // A malformed sequence counts as one character too.
  for (std::size_t chars = 0, len = 0; pos < text.size() && chars < max_chars; pos += len, ++chars)
    (void)decode_utf8_at(text, pos, len);
  return std::string(text.substr(0, pos));
}

}  // namespace nimbra::base
