#pragma once
// Byte-level text helpers shared by the URL, listener and page code.
#include "nimbra/base/percent.hpp"

namespace nimbra::oauth {

// ASCII letters, digits, "-", ".", "_" and "~" stay; every other byte becomes "%" and two upper-case hex digits.
using base::percent_encode;

}  // namespace nimbra::oauth
