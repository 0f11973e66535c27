// The hand writer of JSON text writes what the JSON library's compact writer writes for the same value.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "nimbra/base/json_text.hpp"
#include "nimbra/fw/json.hpp"

namespace nimbra::base {
namespace {

using fw::ojson;

// Checks the hand-written JSON text functions against the JSON library by comparing their output
// for the same value. This helper supplies the expected text: compact, with non-ASCII characters
// left as they are and malformed UTF-8 replaced instead of throwing. The tests cover valid
// strings, malformed strings and numbers.
std::string library_text(const ojson& v) { return v.dump(-1, ' ', false, ojson::error_handler_t::replace); }

TEST(JsonText, StringsAreWrittenAsTheLibraryWritesThem) {
  std::string every_ascii;
  for (int c = 0; c < 0x80; ++c) every_ascii += static_cast<char>(c);
  const std::string texts[] = {
      "",
      "plain text",
      every_ascii,
      "quote \" backslash \\ slash / tab \t line \n return \r",
      "مهمة جديدة — \xF0\x9F\x98\x80 é",
      "a genuine replacement character: \xEF\xBF\xBD",
      std::string("nul \0 inside", 12),
      "\x7F\x1F\x01",
  };
  for (const auto& t : texts) {
    // The leading "x" proves that the function appends to the buffer and does not overwrite it.
    std::string out = "x";
    EXPECT_TRUE(append_json_string_utf8(out, t));
    EXPECT_EQ(out, "x" + library_text(ojson(t))) << t;
    std::string again;
    append_json_string(again, t);
    EXPECT_EQ(again, library_text(ojson(t)));
  }
}

TEST(JsonText, TextThatIsNotUtf8IsLeftToTheCallerOrWrittenAsTheLibraryRepairsIt) {
  // In order: a byte UTF-8 never uses, a three-byte sequence cut off by "z", a four-byte one
  // missing its last byte, an overlong "/", an encoded surrogate, and a lone lead byte at the end.
  const std::string malformed[] = {"\xFF", "a\xE2\x82z", "\xF0\x9F\x98", "\xC0\xAF", "\xED\xA0\x80", "ok \xC3"};
  for (const auto& t : malformed) {
    std::string out = "keep";
    EXPECT_FALSE(append_json_string_utf8(out, t));
    // On failure the buffer must be as it was, with no half-written string, so the caller can go
    // on with the same buffer, as the next call does.
    EXPECT_EQ(out, "keep");
    append_json_string(out, t);
    EXPECT_EQ(out, "keep" + library_text(ojson(t)));
  }
}

TEST(JsonText, NumbersAreWrittenInTheLibrarysForm) {
  // Covers the sign of zero, the switch to exponent form, the smallest and largest doubles, and
  // the values JSON has no number for.
  const double doubles[] = {0.0, -0.0, 0.5, 1.0, -2.0, 100.0, 1e20, 1e21, 1e-7, 0.1, 1.0 / 3, 5e-324,
                            std::numeric_limits<double>::max(), std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (double d : doubles) {
    std::string out;
    append_json_number(out, d);
    EXPECT_EQ(out, library_text(ojson(d))) << d;
  }
  const std::int64_t ints[] = {0, -1, 42, std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::max()};
  for (std::int64_t n : ints) {
    std::string out;
    append_json_number(out, n);
    EXPECT_EQ(out, library_text(ojson(n)));
  }
  std::string out;
  // This value has every bit set, so passing through a signed 64-bit integer would print -1.
  append_json_number(out, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(out, "18446744073709551615");
}

}  // namespace
}  // namespace nimbra::base
