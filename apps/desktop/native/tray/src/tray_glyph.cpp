/*
 * Picks a glyph size for a display scale and decodes PNG bytes held in memory into 8-bit RGBA
 * pixels. decode_tray_glyph hands libpng a Source to read from and a Reader that owns libpng's
 * structures and keeps the error text. A libpng failure goes through on_error, which stores its
 * message and jumps back into decode_tray_glyph, where it becomes the returned error. Decoding
 * first fills a frame in the image's own channel count, and to_rgba then widens that row by row.
 */
#include "nimbra/tray/tray_glyph.hpp"

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstring>
#include <vector>

namespace nimbra::tray {

namespace {

// 64 MiB. It bounds a single chunk's allocation inside libpng, the decoded frame and the RGBA
// result, each by itself.
constexpr std::size_t kMemoryLimit = 64u << 20;
constexpr double kStepMargin = 1e-9;

// `at` never passes the end of `bytes`, since read_bytes checks before it advances; the
// subtraction there relies on this.
struct Source {
  std::string_view bytes;
  std::size_t at = 0;
};

struct Reader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::string error;
  // Runs on every return of decode_tray_glyph, also after a jump. `info` is still null when its
  // creation failed, so it is passed only when there is one.
  ~Reader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

void on_error(png_structp png, png_const_charp message) {
  static_cast<Reader*>(png_get_error_ptr(png))->error = message ? message : "PNG error";
  // libpng requires that an error handler does not return, hence the jump.
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// png_error does not return, so a short read copies nothing.
void read_bytes(png_structp png, png_bytep out, png_size_t n) {
  auto* src = static_cast<Source*>(png_get_io_ptr(png));
  if (src->bytes.size() - src->at < n) png_error(png, "unexpected end of file");
  std::memcpy(out, src->bytes.data() + src->at, n);
  src->at += n;
}

// Spreads one decoded row of `channels` samples per pixel into RGBA.
void to_rgba(const png_byte* row, std::uint32_t width, int channels, std::uint8_t* out) {
  for (std::uint32_t x = 0; x < width; ++x, out += 4) {
    const png_byte* p = row + static_cast<std::size_t>(x) * channels;
    switch (channels) {
      case 1: out[0] = out[1] = out[2] = p[0], out[3] = 255; break;
      case 2: out[0] = out[1] = out[2] = p[0], out[3] = p[1]; break;
      case 3: out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = 255; break;
      default: std::memcpy(out, p, 4); break;
    }
  }
}

}  // namespace

std::uint32_t tray_glyph_size(double scale) {
  // NaN and infinities count as scale 1. A scale between steps takes the next larger glyph: 1.1
  // gives 17.6 and so 20.
  const double p = std::isfinite(scale) ? 16.0 * scale : 16.0;
  if (p <= 16.0 + kStepMargin) return 16;
  if (p <= 20.0 + kStepMargin) return 20;
  if (p <= 24.0 + kStepMargin) return 24;
  return 32;
}

base::Result<platform::RgbaImage, std::string> decode_tray_glyph(std::string_view bytes) {
  Reader r;
  Source src{bytes};
  platform::RgbaImage image;
  std::vector<png_byte> frame;
  std::vector<png_bytep> rows;
  int channels = 0;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, on_error, on_warning);
  if (!r.png) return std::string("cannot start the PNG decoder");
  r.info = png_create_info_struct(r.png);
  if (!r.info) return std::string("cannot start the PNG decoder");
  // Every object the decoder may jump over lives above this line; a failure lands here with its message.
  if (setjmp(png_jmpbuf(r.png))) return r.error;
  png_set_read_fn(r.png, &src, read_bytes);
  png_set_chunk_malloc_max(r.png, kMemoryLimit);
  png_read_info(r.png, r.info);
  png_set_expand(r.png);  // palettes to RGB, grey below 8 bits to 8, a transparent colour to alpha
  png_set_strip_16(r.png);
  png_set_interlace_handling(r.png);
  png_read_update_info(r.png, r.info);
  image.width = png_get_image_width(r.png, r.info);
  image.height = png_get_image_height(r.png, r.info);
  const int colour = png_get_color_type(r.png, r.info);
  if (colour & PNG_COLOR_MASK_PALETTE) return std::string("indexed PNG left unexpanded");
  channels = png_get_channels(r.png, r.info);
  if (channels < 1 || channels > 4 || png_get_bit_depth(r.png, r.info) != 8)
    return std::string("unexpected PNG sample layout");
  const std::size_t row_bytes = png_get_rowbytes(r.png, r.info);
  const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
  // Dividing the limit keeps the test itself from overflowing, and height 0 is kept away from the
  // division. At most 16,777,216 pixels pass, for example 4096 x 4096.
  if (image.height != 0 && (row_bytes > kMemoryLimit / image.height || pixels > kMemoryLimit / 4))
    return std::string("memory limit exceeded");
  frame.resize(row_bytes * image.height);
  rows.resize(image.height);
  for (std::uint32_t y = 0; y < image.height; ++y) rows[y] = frame.data() + y * row_bytes;
  png_read_image(r.png, rows.data());
  image.pixels.resize(pixels * 4);
  for (std::uint32_t y = 0; y < image.height; ++y)
    to_rgba(rows[y], image.width, channels, image.pixels.data() + static_cast<std::size_t>(y) * image.width * 4);
  return image;
}

}  // namespace nimbra::tray
