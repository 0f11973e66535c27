// The tray glyphs: the size for a display scale, the eight stored images, and the decoder on every kind of PNG
// it may meet.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "nimbra/tray/tray_glyph.hpp"

using namespace nimbra;

// Dividing by 16 is exact in binary, so (16 + 1e-9) / 16 comes back exactly to the upper bound of
// the 16 step and stays there, while 2e-9 passes it and takes 20. Scale 1.75 asks for 28 pixels
// and gets 32, the next stored size. NaN and both infinities count as scale 1.
TEST(TrayGlyphSize, FollowsTheScaleWithAMarginAboveEachStep) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const struct {
    double scale;
    std::uint32_t size;
  } cases[] = {
      {1.0, 16},  {1.25, 20}, {1.5, 24}, {1.75, 32}, {2.0, 32}, {3.0, 32}, {0.5, 16},
      {(16 + 1e-9) / 16, 16}, {(16 + 2e-9) / 16, 20}, {(20 + 2e-9) / 16, 24}, {(24 + 2e-9) / 16, 32},
      {nan, 16},  {inf, 16},  {-inf, 16},
  };
  for (const auto& c : cases) EXPECT_EQ(tray::tray_glyph_size(c.scale), c.size) << c.scale;
}

TEST(TrayGlyphs, EightImagesOfOneDrawingInTheTwoColours) {
  for (std::uint32_t size : {16u, 20u, 24u, 32u}) {
    for (bool light : {false, true}) {
      SCOPED_TRACE(std::to_string(size) + (light ? " near-black" : " white"));
      auto image = tray::decode_tray_glyph(tray::tray_glyph_png(light, size));
      ASSERT_TRUE(image.ok()) << image.error();
      const auto& g = image.value();
      ASSERT_EQ(g.width, size);
      ASSERT_EQ(g.height, size);
      ASSERT_EQ(g.pixels.size(), size * size * 4u);
      // The glyph is near-black on a light taskbar and white on a dark one.
      const std::uint8_t r = light ? 0x1c : 0xff, gr = light ? 0x1c : 0xff, b = light ? 0x1f : 0xff;
      size_t clear = 0, solid = 0;
      for (size_t i = 0; i < g.pixels.size(); i += 4) {
        // A failed ASSERT leaves the whole test, so a wrong colour is reported once and not for
        // every pixel.
        ASSERT_EQ(g.pixels[i], r);  // the colour in every pixel, the shape in alpha only
        ASSERT_EQ(g.pixels[i + 1], gr);
        ASSERT_EQ(g.pixels[i + 2], b);
        clear += g.pixels[i + 3] == 0;
        solid += g.pixels[i + 3] == 255;
      }
      // At size 16 this asks for more than 64 clear pixels of 256, and the next line for more than
      // 16 solid ones.
      EXPECT_GT(clear, size * size / 4) << "a transparent background";
      EXPECT_GT(solid, size) << "a drawing";
      auto alpha = [&](double ux, double uy) {  // at a point of the 32-unit drawing
        // Scaled down and truncated to a pixel: at size 16 the point (27, 5) becomes 13.5 and 2.5,
        // so pixel (13, 2), whose alpha is byte (2 * 16 + 13) * 4 + 3 = 183.
        const auto x = static_cast<std::uint32_t>(ux * size / 32), y = static_cast<std::uint32_t>(uy * size / 32);
        return g.pixels[(y * size + x) * 4 + 3];
      };
      EXPECT_EQ(alpha(27, 5), 255) << "the dot on the top-right corner";
      EXPECT_EQ(alpha(0.5, 31.5), 0) << "outside the rounded corner";
      EXPECT_EQ(alpha(3.5, 16), 255) << "the outline's left side";
      EXPECT_GT(alpha(14, 20.5), 200) << "the check mark's corner";
    }
  }
  // 48 is not a stored size, so the lookup gives an empty view instead of a neighbouring glyph.
  EXPECT_TRUE(tray::tray_glyph_png(false, 48).empty());
}

namespace {

// A PNG written with libpng's own encoder: `rows` hold the samples as the colour type and depth pack them.
std::string encode(std::uint32_t w, std::uint32_t h, int colour, int depth, const std::vector<std::vector<png_byte>>& rows,
                   const std::vector<png_color>& palette = {}, const std::vector<png_byte>& trns = {}) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng's default error handler jumps here; the empty result is what the decoder test asserts
  // against before it decodes.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  // The address of `out` travels as libpng's I/O pointer, and each block written is appended to
  // it.
  png_set_write_fn(
      png, &out, [](png_structp p, png_bytep d, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(d), n);
      },
      nullptr);
  png_set_IHDR(png, info, w, h, depth, colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  // One alpha value per palette entry, in palette order.
  if (!trns.empty()) png_set_tRNS(png, info, trns.data(), static_cast<int>(trns.size()), nullptr);
  png_write_info(png, info);
  for (const auto& row : rows) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::vector<std::uint8_t> rgba(std::initializer_list<int> v) { return {v.begin(), v.end()}; }

}  // namespace

// Grey, grey with alpha, RGB and RGBA reach the four branches of to_rgba; the other cases depend
// on libpng's expansion first. In 1-bit grey the leftmost pixel is the highest bit, so 0x80 is
// white, then black. In the 2-bit palette 0x10 holds the indices 0 and 1, which take the alphas 0
// and 128. A 16-bit sample such as 0x1234 becomes 0x12.
TEST(TrayGlyphDecoder, EveryColourTypeBecomesRgba) {
  const struct {
    const char* name;
    std::string png;
    std::vector<std::uint8_t> pixels;
  } cases[] = {
      {"grey", encode(2, 1, PNG_COLOR_TYPE_GRAY, 8, {{10, 200}}), rgba({10, 10, 10, 255, 200, 200, 200, 255})},
      {"grey with alpha", encode(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {{7, 99}}), rgba({7, 7, 7, 99})},
      {"1-bit grey", encode(2, 1, PNG_COLOR_TYPE_GRAY, 1, {{0x80}}), rgba({255, 255, 255, 255, 0, 0, 0, 255})},
      {"RGB", encode(1, 1, PNG_COLOR_TYPE_RGB, 8, {{1, 2, 3}}), rgba({1, 2, 3, 255})},
      {"RGBA", encode(1, 2, PNG_COLOR_TYPE_RGBA, 8, {{1, 2, 3, 4}, {5, 6, 7, 8}}), rgba({1, 2, 3, 4, 5, 6, 7, 8})},
      {"16-bit RGBA keeps the high bytes", encode(1, 1, PNG_COLOR_TYPE_RGBA, 16, {{0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0}}),
       rgba({0x12, 0x56, 0x9a, 0xde})},
      {"a palette", encode(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {{1, 0}}, {{9, 8, 7}, {40, 50, 60}}),
       rgba({40, 50, 60, 255, 9, 8, 7, 255})},
      {"a 2-bit palette with transparency", encode(2, 1, PNG_COLOR_TYPE_PALETTE, 2, {{0x10}}, {{9, 8, 7}, {40, 50, 60}}, {0, 128}),
       rgba({9, 8, 7, 0, 40, 50, 60, 128})},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.png.empty()) << c.name;
    auto image = tray::decode_tray_glyph(c.png);
    ASSERT_TRUE(image.ok()) << c.name << ": " << image.error();
    EXPECT_EQ(image.value().pixels, c.pixels) << c.name;
  }
}

// Each error must carry a text, and where a message is given it must match exactly. The cut-short
// case gives none and only needs some text. The flipped byte lies in the height field and the
// checksum is left alone, so the checksum is what refuses it. The false PNG is longer than the
// 8-byte signature, so it fails on its content and not on its length.
TEST(TrayGlyphDecoder, BrokenOrOversizedImagesAreRefusedWithTheDecodersText) {
  const std::string good = encode(4, 4, PNG_COLOR_TYPE_RGBA, 8, std::vector<std::vector<png_byte>>(4, std::vector<png_byte>(16, 9)));
  ASSERT_TRUE(tray::decode_tray_glyph(good).ok());
  // The header claims 20000 x 20000 pixels (1.6 GB as RGBA): refused before anything is allocated for them.
  std::string huge = good;
  // PNG stores its numbers big-endian, hence htonl. After the 8-byte signature and the 4-byte
  // chunk length, the IHDR type starts at byte 12, the width at 16 and the height at 20.
  const std::uint32_t side = htonl(20000);
  std::memcpy(&huge[16], &side, 4);
  std::memcpy(&huge[20], &side, 4);
  // The checksum covers the 4 type bytes and the 13 data bytes, 17 in all, and is stored at byte
  // 29. It has to be made anew, or the image would be refused for its checksum and never reach the
  // size limit. There a row of 80,000 bytes meets 67,108,864 / 20,000 = 3,355.
  const std::uint32_t crc = htonl(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(&huge[12]), 17)));
  std::memcpy(&huge[29], &crc, 4);
  const struct {
    const char* name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"nothing", "", "unexpected end of file"},
      {"not a PNG", "GIF89a and more bytes", "Not a PNG file"},
      {"cut short", good.substr(0, good.size() / 2), ""},
      {"a flipped byte in the header", std::string(good).replace(20, 1, "\x7f"), "IHDR: CRC error"},
      {"too large", huge, "memory limit exceeded"},
  };
  for (const auto& c : cases) {
    auto image = tray::decode_tray_glyph(c.bytes);
    ASSERT_FALSE(image.ok()) << c.name;
    EXPECT_FALSE(image.error().empty()) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(image.error(), c.message) << c.name;
    }
  }
}
