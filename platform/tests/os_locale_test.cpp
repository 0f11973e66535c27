// The interface language from the environment, its direction from the locale data, and the scripts that carry
// them into pages.
#include <gtest/gtest.h>

#include <cstdlib>

#include "nimbra/platform/os_locale.hpp"

using namespace nimbra::platform;

namespace {

// Sets the four variables for one case (nullptr: unset) and restores them afterwards.
class LocaleEnv {
 public:
  LocaleEnv(const char* language, const char* all, const char* messages, const char* lang) {
    set("LANGUAGE", language);
    set("LC_ALL", all);
    set("LC_MESSAGES", messages);
    set("LANG", lang);
  }
  // Runs at the end of each case's scope, so the next case starts from the process's own
  // environment. A variable that was unset before is removed again, not left empty.
  ~LocaleEnv() {
    for (auto& [name, value] : saved_) value ? setenv(name, value->c_str(), 1) : unsetenv(name);
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    // The old value is copied because the setenv below may invalidate the pointer that getenv
    // returned.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    value ? setenv(name, value, 1) : unsetenv(name);
  }
};

}  // namespace

// Of the list ar:en only the first entry counts. In sr_RS.UTF-8@latin the codeset and the modifier
// are cut off and the underscore becomes a hyphen, giving sr-RS. C and POSIX name no language, so
// they give no tag, just as when all four variables are unset.
TEST(OsLanguage, TakesTheFirstOfLanguageLcAllLcMessagesAndLangInLanguageTagForm) {
  const struct {
    const char *language, *all, *messages, *lang;
    std::optional<std::string> tag;
  } cases[] = {
      {"ar:en", nullptr, nullptr, "en_US.UTF-8", "ar"},
      {nullptr, "he_IL.UTF-8", "en_GB.UTF-8", "en_US.UTF-8", "he-IL"},
      {nullptr, nullptr, "fa_IR.UTF-8", "en_US.UTF-8", "fa-IR"},
      {nullptr, nullptr, nullptr, "sr_RS.UTF-8@latin", "sr-RS"},
      {nullptr, nullptr, nullptr, "C", std::nullopt},
      {nullptr, nullptr, nullptr, "POSIX", std::nullopt},
      {nullptr, nullptr, nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    LocaleEnv env(c.language, c.all, c.messages, c.lang);
    EXPECT_EQ(os_ui_language_tag(), c.tag) << (c.lang ? c.lang : "-");
  }
}

TEST(OsLanguage, DirectionComesFromTheLocaleData) {
  for (const char* rtl : {"ar", "ar-SA", "he-IL", "fa_IR", "ur-PK", "ckb", "ps", "yi", "dv", "ug"})
    EXPECT_TRUE(locale_is_rtl(rtl)) << rtl;
  // An empty or unknown tag counts as left to right.
  for (const char* ltr : {"en-US", "ja", "zh-TW", "sr-RS", "tr", "", "xx-unknown"})
    EXPECT_FALSE(locale_is_rtl(ltr)) << ltr;
}

TEST(OsLanguage, OnlyAPlainTagBecomesAPageScript) {
  EXPECT_EQ(os_lang_init_script(std::string("en-US")), "window.__NIMBRA_OS_LANG__='en-US';");
  EXPECT_EQ(os_lang_init_script(std::string(85, 'a')), "window.__NIMBRA_OS_LANG__='" + std::string(85, 'a') + "';");
  // An unsuitable tag gives no script at all, rather than an escaped or shortened one. A quote
  // would end the JavaScript string and let the rest run as code, an underscore is not accepted
  // here, and 86 characters is one more than the longest tag accepted above.
  for (const std::optional<std::string>& bad :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("sr_Latn"),
        std::optional<std::string>("en'-US"), std::optional<std::string>(std::string(86, 'a')),
        std::optional<std::string>("ar\xC3\xA9"), std::optional<std::string>("en-US';alert(1);'")})
    EXPECT_FALSE(os_lang_init_script(bad)) << bad.value_or("(none)");
  EXPECT_EQ(os_dir_init_script(true), "window.__NIMBRA_OS_DIR__='rtl';");
  EXPECT_EQ(os_dir_init_script(false), "window.__NIMBRA_OS_DIR__='ltr';");
}
