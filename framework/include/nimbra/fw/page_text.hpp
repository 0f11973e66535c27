#pragma once
// What a page may hand to a window: sizes a window can take, and texts the desktop shows (see
// nimbra/base/desktop_text.hpp for the texts' limits).
#include <string>

#include "nimbra/base/desktop_text.hpp"
#include "nimbra/fw/invoke.hpp"

namespace nimbra::fw {

// The sizes a page may ask for, in logical pixels: a window is at least one pixel and at most this wide or high.
// Anything else (not finite, a fraction of a pixel, beyond any screen) is refused before it reaches a window,
// where it would round to nothing or overflow the backend's pixel counts.
inline constexpr double kMinWindowExtent = 1;
inline constexpr double kMaxWindowExtent = 100000;
inline bool is_window_extent(double v) { return v >= kMinWindowExtent && v <= kMaxWindowExtent; }

// Reads a required text that goes to the desktop (a title, a label): one holding a NUL is an ArgumentError.
inline ArgResult<std::string> read_desktop_text(const Invoke& inv, const std::string& name) {
  auto text = TRY(inv.read<std::string>(name));
  if (auto fault = base::desktop_text_fault(text); !fault.empty()) return ArgumentError{name, fault};
  return text;
}

}  // namespace nimbra::fw
