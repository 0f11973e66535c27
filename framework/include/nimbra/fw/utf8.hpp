#pragma once
// The framework reads UTF-8 through the program's one reader.
#include "nimbra/base/utf8.hpp"

namespace nimbra::fw {
using base::is_valid_utf8;
}
