#pragma once
// Files the window layer rewrites whole (the sticky family, the first frame).
#include <string>

#include "nimbra/host/cmd_error.hpp"

namespace nimbra::windows {

// Writes `text` into `tmp` (in `folder`), flushes it, moves it over `target` and flushes the folder, so that the
// target holds either its old or its new content whatever happens. A failure is {code "io", the system's text};
// a failed write leaves the temporary file for the next one.
host::CmdStatus replace_file(const std::string& folder, const std::string& tmp, const std::string& target,
                             const std::string& text);

}  // namespace nimbra::windows
