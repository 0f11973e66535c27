#pragma once
// For the build tools that write C++ sources: any byte string as a C++ string literal.
#include <cstdio>
#include <string>
#include <string_view>

namespace nimbra::tools {

// Printable ASCII as it is; quotes, backslashes, "?" (trigraphs) and every other byte as a three-digit octal
// escape, which never runs into the next character.
inline std::string cpp_literal(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

}  // namespace nimbra::tools
