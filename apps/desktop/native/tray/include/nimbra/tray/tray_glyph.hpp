#pragma once
// The notification-area glyphs: eight PNG images stored in the program (16, 20, 24 and 32 pixels, white for a
// dark taskbar and near-black #1c1c1f for a light one; the shape in the alpha channel), the size that fits a
// display scale, and the decoder that turns one into RGBA pixels for the icon.
#include <cstdint>
#include <string>
#include <string_view>

#include "nimbra/base/result.hpp"
#include "nimbra/platform/tray_icon.hpp"

namespace nimbra::tray {

// The glyph's size in pixels for the primary monitor's scale: 16 x scale rounded up to 16, 20, 24 or 32, with a
// margin of 1e-9 above each step so that 1.25 and 1.5 land on 20 and 24. A scale that is not finite gives 16.
std::uint32_t tray_glyph_size(double scale);

// The stored PNG of that size (16, 20, 24 or 32) and colour: near-black when the taskbar is light, white when it
// is dark. Empty for any other size.
std::string_view tray_glyph_png(bool taskbar_light, std::uint32_t size);

// Decodes a PNG into 8-bit RGBA: palettes and low bit depths expanded, 16-bit samples cut to 8, grey and grey with
// alpha spread over R, G and B, a missing alpha made opaque. At most 64 MiB of pixels. The error is the decoder's
// own text.
base::Result<platform::RgbaImage, std::string> decode_tray_glyph(std::string_view png);

}  // namespace nimbra::tray
