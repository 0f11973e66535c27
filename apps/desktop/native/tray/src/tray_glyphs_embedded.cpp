// The eight glyphs, pulled into the program by the assembler from apps/desktop/icons/tray (NIMBRA_TRAY_GLYPH_DIR),
// so that no compiler parses the bytes; each is found by a start and an end symbol.
#include <string_view>

#include "nimbra/tray/tray_glyph.hpp"

#ifndef NIMBRA_TRAY_GLYPH_DIR
#error "NIMBRA_TRAY_GLYPH_DIR names the folder of the tray glyphs"
#endif

// The section is pushed and popped so that the code after it goes back to the section it was in.
// The .hidden marks keep the symbols inside the linked binary, and extern "C" makes the declared
// names equal the assembler's labels. The file is read while assembling, so a missing glyph stops
// the build.
#define NIMBRA_TRAY_GLYPH(name, file)                                                                      \
  asm(".pushsection .rodata.nimbra_tray_glyphs,\"a\",@progbits\n"                                          \
      ".globl nimbra_tray_glyph_" #name "\n.hidden nimbra_tray_glyph_" #name "\n"                          \
      ".globl nimbra_tray_glyph_" #name "_end\n.hidden nimbra_tray_glyph_" #name "_end\n"                  \
      "nimbra_tray_glyph_" #name ":\n.incbin \"" NIMBRA_TRAY_GLYPH_DIR "/" file "\"\n"                     \
      "nimbra_tray_glyph_" #name "_end:\n.popsection\n");                                                  \
  extern "C" const char nimbra_tray_glyph_##name[];                                                        \
  extern "C" const char nimbra_tray_glyph_##name##_end[];

// The first argument becomes part of the symbols and must keep the form size_colour, because
// NIMBRA_GLYPH_CASE builds the same names again.
NIMBRA_TRAY_GLYPH(16_white, "tray-16-white.png")
NIMBRA_TRAY_GLYPH(16_dark, "tray-16-dark.png")
NIMBRA_TRAY_GLYPH(20_white, "tray-20-white.png")
NIMBRA_TRAY_GLYPH(20_dark, "tray-20-dark.png")
NIMBRA_TRAY_GLYPH(24_white, "tray-24-white.png")
NIMBRA_TRAY_GLYPH(24_dark, "tray-24-dark.png")
NIMBRA_TRAY_GLYPH(32_white, "tray-32-white.png")
NIMBRA_TRAY_GLYPH(32_dark, "tray-32-dark.png")

namespace nimbra::tray {

namespace {
// The length is the distance between the two labels; no NUL follows the bytes.
std::string_view between(const char* begin, const char* end) { return {begin, static_cast<std::size_t>(end - begin)}; }
}  // namespace

// A light taskbar gets the dark glyph, a dark one the white glyph. A size that is not stored gives
// an empty view, which the decoder refuses as an unexpected end of file.
std::string_view tray_glyph_png(bool taskbar_light, std::uint32_t size) {
#define NIMBRA_GLYPH_CASE(px)                                                            \
  case px:                                                                               \
    return taskbar_light ? between(nimbra_tray_glyph_##px##_dark, nimbra_tray_glyph_##px##_dark_end) \
                         : between(nimbra_tray_glyph_##px##_white, nimbra_tray_glyph_##px##_white_end);
  switch (size) {
    NIMBRA_GLYPH_CASE(16)
    NIMBRA_GLYPH_CASE(20)
    NIMBRA_GLYPH_CASE(24)
    NIMBRA_GLYPH_CASE(32)
    default: return {};
  }
#undef NIMBRA_GLYPH_CASE
}

}  // namespace nimbra::tray
