#pragma once
// The user's interface language and its reading direction, and the scripts that publish them to pages.
#include <optional>
#include <string>

namespace nimbra::platform {

// The interface language as a language tag ("ar-SA"), read anew on every call from the first of LANGUAGE, LC_ALL,
// LC_MESSAGES and LANG (as GLib orders them); nothing when unset, "C" or "POSIX".
std::optional<std::string> os_ui_language_tag();
// True when the interface language reads right to left. Computed once and kept for the life of the process.
bool os_ui_is_rtl();
// True when the locale data gives the language a right-to-left script ("ar", "he", "fa-IR", "ur_PK"...).
bool locale_is_rtl(const std::string& tag);
// "window.__NIMBRA_OS_DIR__='rtl';" or the "ltr" form.
std::string os_dir_init_script(bool rtl);
// "window.__NIMBRA_OS_LANG__='en-US';", or nothing for a missing or unsafe tag.
std::optional<std::string> os_lang_init_script(const std::optional<std::string>& tag);

}  // namespace nimbra::platform
