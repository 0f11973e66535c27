#pragma once
// Percent-encoding of bytes for URLs, shared by every part that writes one.
#include <string>
#include <string_view>

namespace nimbra::base {

// Every byte but the unreserved ones (ASCII letters, digits, "-", ".", "_", "~") as "%" and two upper-case hex
// digits: "a/b c" -> "a%2Fb%20c"; each byte of a multi-byte character on its own.
std::string percent_encode(std::string_view bytes);

}  // namespace nimbra::base
