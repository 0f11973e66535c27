#pragma once
// The first frame: the background colour and the language in which every new window paints before its page exists,
// so that no window flashes a colour that does not belong to the user's theme. A page stores them with
// first_frame_set in "first-frame.json" in the data root ({"bg":"#rrggbb","lang":"ar"|"en"|null}, compact); every
// window built afterwards reads them back. Without a usable file the default theme's page background applies.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "nimbra/fw/json.hpp"
#include "nimbra/host/cmd_error.hpp"
#include "nimbra/windows/open_request.hpp"

namespace nimbra::first_frame {

inline constexpr const char* kFirstFrameFile = "first-frame.json";

struct FirstFrame {
  std::string bg;
  std::optional<std::string> lang;
  bool operator==(const FirstFrame&) const = default;
};

// An object (other members ignored; `bg` required) or the two-element array [bg, lang].
base::Result<FirstFrame, windows::ReadError> read_first_frame(const fw::json& j);
// The file's bytes: {"bg":…,"lang":…} with lang null when absent, no white space.
std::string first_frame_text(const FirstFrame& frame);

// 0xRRGGBB of "#" and six hex digits (either case); nothing otherwise.
std::optional<uint32_t> is_hex_colour(std::string_view text);

// Checks the record ("bg must be #rrggbb", "lang must be en or ar", code "invalid_model"), creates the data root
// when it is missing and writes the file (code "io" with the system's text).
host::CmdStatus save_first_frame(const std::string& data_root, const FirstFrame& frame);
// The stored record; nothing when the file is missing, unreadable or not exactly one record.
std::optional<FirstFrame> load_first_frame(const std::string& data_root);

// The `--bg` value of a theme and mode in a stylesheet: the first block of the selector
// [data-theme="<id>"][data-mode="<mode>"] that declares it.
std::optional<std::string> theme_css_background(std::string_view css, std::string_view theme_id, std::string_view mode);
// The default theme's page backgrounds (light, dark) from the front end's palette.
std::pair<uint32_t, uint32_t> default_theme_backgrounds();

struct FirstPaint {
  uint32_t background_rgba = 0;  // 0xRRGGBBAA, opaque
  std::string lang = "en";
};
// What a window built now paints first: the stored colour when it is one, else the default theme's background
// for the desktop's light or dark mode; the stored language when it is "ar", else "en".
FirstPaint first_paint(const std::string& data_root);

}  // namespace nimbra::first_frame
