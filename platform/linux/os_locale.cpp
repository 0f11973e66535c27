/*
 * Derives the user interface language from the POSIX locale variables, decides whether it is
 * written right to left, and builds the script lines that hand both facts to a page. A missing,
 * "C" or "POSIX" locale gives no tag, which counts as left to right.
 */
#include "nimbra/platform/os_locale.hpp"

#include <cctype>
#include <cstdlib>

namespace nimbra::platform {

namespace {
// The first variable that is set and not empty wins, so LC_ALL overrides LANG; an empty one is
// passed over.
std::optional<std::string> posix_locale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) return std::string(v);
  }
  return std::nullopt;
}
}  // namespace

std::optional<std::string> os_ui_language_tag() {
  auto loc = posix_locale();
  if (!loc) return std::nullopt;
  std::string s = *loc;
  // "ar_SA.UTF-8@euro" -> "ar-SA"
  s = s.substr(0, s.find_first_of(".@"));
  if (s.empty() || s == "C" || s == "POSIX") return std::nullopt;
  for (auto& c : s)
    if (c == '_') c = '-';
  return s;
}

bool locale_is_rtl(const std::string& tag) {
  // Compares the language part alone: "ckb-IQ" is looked up as "ckb".
  std::string lang = tag.substr(0, tag.find_first_of("-_.@"));
  for (const char* rtl : {"ar", "he", "iw", "fa", "ur", "ps", "yi", "dv", "sd", "ug", "ckb", "syr"})
    if (lang == rtl) return true;
  return false;
}

bool os_ui_is_rtl() {
  // Worked out once per process; later changes to the environment are not seen.
  static const bool rtl = [] {
    auto tag = os_ui_language_tag();
    return tag && locale_is_rtl(*tag);
  }();
  return rtl;
}

std::string os_dir_init_script(bool rtl) {
  return std::string("window.__NIMBRA_OS_DIR__='") + (rtl ? "rtl" : "ltr") + "';";
}

std::optional<std::string> os_lang_init_script(const std::optional<std::string>& tag) {
  if (!tag || tag->empty() || tag->size() > 85) return std::nullopt;
  for (unsigned char c : *tag)
    if (!(std::isalnum(c) || c == '-')) return std::nullopt;
  return "window.__NIMBRA_OS_LANG__='" + *tag + "';";
}

}  // namespace nimbra::platform
