/*
 * Turns fractional coordinates into 32-bit screen coordinates held within the type's range, and
 * derives idle seconds from two tick counts.
 */
#include "nimbra/winos/screen_point.hpp"

#include <cmath>
#include <limits>

namespace nimbra::winos {

namespace {
// Casting NaN or an out-of-range double to an integer is undefined, so both are settled before the
// cast.
std::int32_t held(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}
}  // namespace

std::int32_t screen_coordinate(double v) { return held(std::round(v)); }

std::int32_t client_to_screen(double v, double scale, std::int32_t origin) {
  // The sum is 64-bit, so adding origin cannot overflow before held() clamps it.
  const std::int64_t sum = static_cast<std::int64_t>(screen_coordinate(v * scale)) + origin;
  return held(static_cast<double>(sum));
}

std::uint32_t idle_seconds(std::uint32_t now, std::uint32_t last_input) {
  // Unsigned subtraction survives a counter wrap: 500 - 4294966796 is 1000, which gives 1.
  return static_cast<std::uint32_t>(now - last_input) / 1000;
}

}  // namespace nimbra::winos
