/*
 * Percent-encodes bytes: ASCII letters, digits and "-._~" stay, and every other byte becomes %
 * with two uppercase hex digits, so a space gives %20.
 */
#include "nimbra/base/percent.hpp"

namespace nimbra::base {

namespace {
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}
}  // namespace

std::string percent_encode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The worst case, in which every byte is encoded.
  out.reserve(bytes.size() * 3);
  for (unsigned char c : bytes) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace nimbra::base
