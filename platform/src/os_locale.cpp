#include "nimbra/platform/os_locale.hpp"

#include <glib.h>
#include <unicode/uloc.h>

namespace nimbra::platform {

std::optional<std::string> os_ui_language_tag() {
  // GLib's list starts with the most specific form of the first of LANGUAGE, LC_ALL, LC_MESSAGES and LANG.
  const gchar* const* names = g_get_language_names();
  if (!names || !names[0]) return std::nullopt;
  std::string s = names[0];
  // "ar_SA.UTF-8@euro" -> "ar-SA": the codeset and the modifier do not belong in a language tag.
  s = s.substr(0, s.find_first_of(".@"));
  if (s.empty() || s == "C" || s == "POSIX") return std::nullopt;
  for (auto& c : s)
    if (c == '_') c = '-';
  return s;
}

bool locale_is_rtl(const std::string& tag) {
  if (tag.empty()) return false;
  // The locale data's own direction (the likely script of the language), not a list kept here.
  return uloc_isRightToLeft(tag.c_str()) != 0;
}

bool os_ui_is_rtl() {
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
  // The only way a language tag reaches a page's script: nothing but ASCII letters, digits and "-".
  if (!tag || tag->empty() || tag->size() > 85) return std::nullopt;
  for (unsigned char c : *tag)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return std::nullopt;
  return "window.__NIMBRA_OS_LANG__='" + *tag + "';";
}

}  // namespace nimbra::platform
