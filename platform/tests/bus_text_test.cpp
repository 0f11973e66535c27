// Text bound for the session bus: whatever comes in, what goes out is valid UTF-8 without control characters and
// no longer than asked, and a cut is marked.
#include <gtest/gtest.h>

#include <string>

#include "nimbra/base/utf8.hpp"
#include "nimbra/platform/bus_text.hpp"

using nimbra::platform::bus_text;

// Runs each row through bus_text() and checks the exact result as well as its UTF-8 validity.
TEST(BusText, CleansAndCutsEveryKindOfInput) {
  // 201 letters of two bytes each, one more than the limit of 200 in their row. The expected
  // result keeps 199 letters (398 bytes) and gives the last place to the ellipsis; a limit counted
  // in bytes would cut far earlier.
  std::string letters;
  for (int i = 0; i < 201; ++i) letters += "\xD8\xB9";  // ع
  // Inputs with a NUL inside need the explicit length, as a plain literal would end there.
  const struct {
    const char* name;
    std::string in;
    std::size_t max;
    bool multiline;
    std::string out;
  } cases[] = {
      {"plain text stays", "Nimbra: 2 due today", 500, true, "Nimbra: 2 due today"},
      {"malformed bytes become U+FFFD", std::string("a\xE2\x82z\xFF", 5), 500, true, "a\xEF\xBF\xBDz\xEF\xBF\xBD"},
      {"a NUL inside is dropped", std::string("a\0b", 3), 500, true, "ab"},
      {"C0, DEL and C1 are dropped", "a\x07\x1b[1m\x7f\xC2\x85z", 500, true, "a[1mz"},
      {"a tab is a space", "a\tb", 500, true, "a b"},
      {"a line break stays in multi-line text", "a\nb", 500, true, "a\nb"},
      {"and is a space on one line", "a\nb", 500, false, "a b"},
      {"exactly the limit stays whole", "abcde", 5, true, "abcde"},
      {"one more is cut with an ellipsis", "abcdef", 5, true, "abcd\xE2\x80\xA6"},
      {"code points count, not bytes", letters, 200, false, letters.substr(0, 199 * 2) + "\xE2\x80\xA6"},
      {"dropped characters do not count", "ab\x01\x02\x03", 2, true, "ab"},
      {"no room at all", "abc", 0, true, ""},
  };
  for (const auto& c : cases) {
    const std::string out = bus_text(c.in, c.max, c.multiline);
    // The row's name is printed on failure, since all rows share this line.
    EXPECT_EQ(out, c.out) << c.name;
    EXPECT_TRUE(nimbra::base::is_valid_utf8(out)) << c.name;
  }
}
