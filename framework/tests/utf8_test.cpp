#include <gtest/gtest.h>

#include <string>

#include "nimbra/base/utf8.hpp"

namespace nimbra::base {
namespace {

const std::string R = "\xEF\xBF\xBD";

// Replacement follows the maximal-subpart rule that browsers use.
TEST(Utf8, RepairsEachMaximalSubpartOnce) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\xE2\x82z", "a" + R + "z"},                // truncated three-byte sequence: one replacement
      {"\xE2\x82", R},                             // cut at the end
      {"\xF0\x9F\x98", R},                         // cut four-byte sequence
      {"\xC0\xAF", R + R},                         // overlong lead starts nothing
      {"\xE0\x80\xAF", R + R + R},                 // E0 needs A0..BF next
      {"\xED\xA0\x80", R + R + R},                 // a surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},         // above U+10FFFF
      {"\xF5", R},                                 // no such lead
      {"\x80\x80", R + R},                         // stray continuation bytes
      {"ok \xE2\x82\xAC \xF0\x9F\x98\x80", "ok \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {R, R},                                      // a real U+FFFD stays
  };
  for (const auto& c : cases) {
    EXPECT_EQ(repaired_utf8(c.in), c.out) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
}

TEST(Utf8, DecodesCharactersAndLengths) {
  std::string s = "a\xD8\xB9\xE2\x82\xAC\xF0\x9F\x98\x80";
  std::size_t len = 0;
  EXPECT_EQ(decode_utf8_at(s, 0, len), U'a');
  EXPECT_EQ(len, 1u);
  EXPECT_EQ(decode_utf8_at(s, 1, len), U'\u0639');
  EXPECT_EQ(len, 2u);
  EXPECT_EQ(decode_utf8_at(s, 3, len), U'\u20AC');
  EXPECT_EQ(len, 3u);
  EXPECT_EQ(decode_utf8_at(s, 6, len), U'\U0001F600');
  EXPECT_EQ(len, 4u);
  std::string out;
  append_utf8(out, 0xD800);
  EXPECT_EQ(out, R);
}

// Pages count text lengths in UTF-16 units: astral characters take two, a malformed sequence one per U+FFFD.
TEST(Utf8, CountsUtf16Units) {
  struct Case {
    std::string text;
    std::size_t units;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A", 4},        // Arabic: two bytes, one unit each
      {"\xE2\x82\xAC", 1},                          // three bytes, one unit
      {"\xEF\xBF\xBF", 1},                          // U+FFFF
      {"\xF0\x90\x80\x80", 2},                      // U+10000, the first astral character
      {"a\xF0\x9F\x98\x80" "b", 4},
      {"\xF0\x9F\x98", 1},                          // a cut astral sequence is one U+FFFD
      {"\xC0\xAF", 2},                              // two bytes that start nothing
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16_length(c.text), c.units) << c.text;
    EXPECT_EQ(utf16_length(c.text), utf16_length(repaired_utf8(c.text))) << "counts as its repaired form";
  }
}

}  // namespace
}  // namespace nimbra::base
