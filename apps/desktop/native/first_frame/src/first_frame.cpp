/*
 * Keeps the colour and language a new window paints with in one small JSON file, and falls back to
 * the built-in palette when that file gives no usable colour. Saving validates the values and then
 * replaces the file; loading checks only size, syntax and member types, so first_paint tests
 * colour and language again before using them. The fallback cuts the --bg value out of the
 * embedded stylesheet and passes it through the same is_hex_colour check. Nothing is cached: a new
 * call to first_paint reads the file afresh.
 */
#include "nimbra/first_frame/first_frame.hpp"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "nimbra/windows/file_replace.hpp"

extern const char kNimbraThemePaletteCss[];

namespace nimbra::first_frame {

namespace {
// The theme the front end starts with (its catalogue marks it default).
constexpr std::string_view kDefaultThemeId = "simple";
// A stored file is a few dozen bytes; anything much larger is not one.
constexpr std::uintmax_t kMaxFileBytes = 4096;

// -1 marks a character that is no hex digit; is_hex_colour tests for it before the cast to
// unsigned.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_css_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
}  // namespace

// An absent lang (null pointer) and a JSON null both end as nullopt, while the array form must
// carry its second element even when that is null. Neither the colour's form nor the language's
// value is judged here.
base::Result<FirstFrame, windows::ReadError> read_first_frame(const fw::json& j) {
  const fw::json* bg = nullptr;
  const fw::json* lang = nullptr;
  if (j.is_array()) {
    if (j.size() != 2) return windows::ReadError{"invalid length " + std::to_string(j.size()) + ", expected struct FirstFrame with 2 elements"};
    bg = &j[0];
    lang = &j[1];
  } else if (j.is_object()) {
    if (auto it = j.find("bg"); it != j.end()) bg = &*it;
    if (auto it = j.find("lang"); it != j.end()) lang = &*it;
    if (!bg) return windows::ReadError{"missing field `bg`"};
  } else {
    return windows::invalid_type(j, "struct FirstFrame");
  }
  if (!bg->is_string()) return windows::invalid_type(*bg, "a string");
  FirstFrame f{bg->get<std::string>(), std::nullopt};
  if (lang && !lang->is_null()) {
    if (!lang->is_string()) return windows::invalid_type(*lang, "a string");
    f.lang = lang->get<std::string>();
  }
  return f;
}

std::string first_frame_text(const FirstFrame& frame) {
  fw::ojson j = fw::ojson::object();
  j["bg"] = frame.bg;
  j["lang"] = frame.lang ? fw::ojson(*frame.lang) : fw::ojson();
  return j.dump();
}

std::optional<uint32_t> is_hex_colour(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  uint32_t rgb = 0;
  // Each digit moves the earlier ones up four bits: "#1a2b3c" gives 0x1, then 0x1a, and at last
  // 0x1a2b3c.
  for (size_t i = 1; i < 7; ++i) {
    int d = hex_digit(text[i]);
    if (d < 0) return std::nullopt;
    rgb = (rgb << 4) | static_cast<uint32_t>(d);
  }
  return rgb;
}

host::CmdStatus save_first_frame(const std::string& data_root, const FirstFrame& frame) {
  // Both checks come before any disk access, so a refused record leaves the stored file as it was.
  if (!is_hex_colour(frame.bg)) return host::cmd_error("invalid_model", "bg must be #rrggbb");
  if (frame.lang && *frame.lang != "en" && *frame.lang != "ar") return host::cmd_error("invalid_model", "lang must be en or ar");
  std::string text;
  try {
    text = first_frame_text(frame);
  } catch (const std::exception& e) {
    return host::cmd_error("internal", e.what());
  }
  std::error_code ec;
  std::filesystem::create_directories(data_root, ec);
  if (ec) return host::cmd_error("io", ec.message());
  // Written beside and moved over, so that a window built meanwhile never reads half a file.
  return windows::replace_file(data_root, data_root + "/." + kFirstFrameFile + ".tmp", data_root + "/" + kFirstFrameFile,
                               text);
}

std::optional<FirstFrame> load_first_frame(const std::string& data_root) {
  const std::string path = data_root + "/" + kFirstFrameFile;
  std::error_code ec;
  // On failure file_size sets ec and returns the largest value, so a file that vanishes after the
  // first test is refused too.
  if (!std::filesystem::is_regular_file(path, ec) || std::filesystem::file_size(path, ec) > kMaxFileBytes || ec)
    return std::nullopt;
  std::string text;
  {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    char buf[kMaxFileBytes + 1];
    size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    text.assign(buf, n);
  }
  // One JSON value with nothing but white space after it.
  fw::json doc = fw::parse_json_bounded(text);
  if (doc.is_discarded()) return std::nullopt;
  auto frame = read_first_frame(doc);
  if (!frame.ok()) return std::nullopt;
  return frame.value();
}

std::optional<std::string> theme_css_background(std::string_view css, std::string_view theme_id, std::string_view mode) {
  const std::string selector = "[data-theme=\"" + std::string(theme_id) + "\"][data-mode=\"" + std::string(mode) + "\"]";
  size_t from = 0;
  for (;;) {
    size_t at = css.find(selector, from);
    if (at == std::string_view::npos) return std::nullopt;
    size_t brace = at + selector.size();
    // The stylesheet is the front end's source, formatted: white space may stand before the brace.
    while (brace < css.size() && is_css_space(css[brace])) ++brace;
    // Moves past this match before any continue, so the search goes forward and ends. A selector
    // followed by something other than a brace, such as a comma, is skipped.
    from = at + selector.size();
    if (brace >= css.size() || css[brace] != '{') continue;
    size_t end = css.find('}', brace);
    std::string_view block = css.substr(brace + 1, end == std::string_view::npos ? std::string_view::npos : end - brace - 1);
    // The colon keeps longer names such as --bg-soft from matching. From "--fg:#111111; --bg:
    // #fafafa;" the value is cut at the semicolon, or at the block's end without one, and trimmed
    // to "#fafafa".
    size_t decl = block.find("--bg:");
    if (decl == std::string_view::npos) continue;
    std::string_view value = block.substr(decl + 5);
    value = value.substr(0, value.find(';'));
    while (!value.empty() && is_css_space(value.front())) value.remove_prefix(1);
    while (!value.empty() && is_css_space(value.back())) value.remove_suffix(1);
    return std::string(value);
  }
}

std::pair<uint32_t, uint32_t> default_theme_backgrounds() {
  auto colour = [](const char* mode) {
    auto text = theme_css_background(kNimbraThemePaletteCss, kDefaultThemeId, mode);
    auto rgb = text ? is_hex_colour(*text) : std::nullopt;
    // Both modes are looked up even though first_paint uses one, so a palette lacking either
    // colour ends the process.
    if (!rgb) {
      std::cerr << "the default theme has no " << mode << " --bg (design package defect)" << std::endl;
      std::abort();
    }
    return *rgb;
  };
  uint32_t light = colour("light");
  return {light, colour("dark")};
}

namespace {
// The desktop's light or dark application mode. The desktop offers no setting this program reads yet: light.
bool desktop_prefers_dark() { return false; }
}  // namespace

FirstPaint first_paint(const std::string& data_root) {
  // An empty root would turn the path into "/first-frame.json", so it counts as nothing stored.
  auto stored = data_root.empty() ? std::nullopt : load_first_frame(data_root);
  bool dark = desktop_prefers_dark();
  FirstPaint out;
  std::optional<uint32_t> rgb = stored ? is_hex_colour(stored->bg) : std::nullopt;
  if (!rgb) {
    auto [light_bg, dark_bg] = default_theme_backgrounds();
    rgb = dark ? dark_bg : light_bg;
  }
  // The colour moves up one byte and the low byte becomes full opacity: 0x1a2b3c gives 0x1a2b3cff.
  out.background_rgba = (*rgb << 8) | 0xffu;
  // An absent language compares unequal to "ar" and gives "en"; the stored language counts even
  // when the stored colour was unusable.
  out.lang = stored && stored->lang == "ar" ? "ar" : "en";
  return out;
}

}  // namespace nimbra::first_frame
