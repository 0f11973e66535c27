#pragma once
// Text that the program puts on the session bus for other programs to show (an icon's tooltip, its menu's labels):
// always valid UTF-8, free of control characters, and of a bounded length, whatever a page handed over.
#include <cstddef>
#include <string>
#include <string_view>

namespace nimbra::platform {

// `text` with every malformed UTF-8 sequence replaced by U+FFFD, a tab made a space, a line break kept when
// `multiline` (else made a space) and every other control character (C0, DEL, C1) dropped; longer than
// `max_chars` code points, it is cut to `max_chars - 1` of them followed by "…".
std::string bus_text(std::string_view text, std::size_t max_chars, bool multiline);

}  // namespace nimbra::platform
