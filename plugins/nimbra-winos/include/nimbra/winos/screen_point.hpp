#pragma once
// Points a page gives in its window's logical pixels, turned into screen coordinates for native menus.
#include <cstdint>

namespace nimbra::winos {

// Rounded to the nearest integer (halves away from zero) and held to the signed 32-bit range; NaN gives 0.
std::int32_t screen_coordinate(double v);
// The client-area point (x, y) of a window at `scale` whose client area starts at `origin`, on the screen: each
// coordinate scaled, rounded and held, then added to the origin in 64 bits and held again, so no sum overflows.
std::int32_t client_to_screen(double v, double scale, std::int32_t origin);

// Whole seconds since the last input, the tick counter's wrap absorbed.
std::uint32_t idle_seconds(std::uint32_t now, std::uint32_t last_input);

}  // namespace nimbra::winos
