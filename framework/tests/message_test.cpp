// Call messages: a command's byte-array argument is read straight into one binary value.
#include <gtest/gtest.h>

#include "nimbra/fw/message.hpp"

namespace nimbra::fw {
namespace {

TEST(CallMessage, ByteArraysOfBinaryCommandsBecomeOneBinaryValue) {
  auto binary = [](const std::string& cmd) { return cmd == "plugin:p|write" ? std::string("bytes") : std::string(); };
  struct Case {
    const char* text;
    json want_bytes;  // args.bytes as read
  } cases[] = {
      {R"({"cmd":"plugin:p|write","args":{"bytes":[0,255,7],"name":"a"}})", json::binary({0, 255, 7})},
      {R"({"cmd":"plugin:p|write","args":{"bytes":[]}})", json::binary({})},
      {R"({"cmd":"plugin:p|write","args":{"bytes":[1,256]}})", "not a byte array"},
      {R"({"cmd":"plugin:p|write","args":{"bytes":[1,-1]}})", "not a byte array"},
      {R"({"cmd":"plugin:p|write","args":{"bytes":[1,[2]]}})", "not a byte array"},
      {R"({"cmd":"plugin:p|write","args":{"bytes":"x"}})", "x"},
      // Other commands, other arguments and nested arrays keep their plain JSON form.
      {R"({"cmd":"plugin:p|other","args":{"bytes":[1,2]}})", json::array({1, 2})},
      {R"({"cmd":"plugin:p|write","args":{"n":{"bytes":[1]},"bytes":[3]}})", json::binary({3})},
      {R"({"args":{"bytes":[1,2]},"cmd":"plugin:p|write"})", json::array({1, 2})},
  };
  for (auto& c : cases) {
    json m = parse_call_message(c.text, binary).value;
    ASSERT_FALSE(m.is_discarded()) << c.text;
    EXPECT_EQ(m["args"]["bytes"], c.want_bytes) << c.text;
  }
  EXPECT_EQ(parse_call_message(R"({"cmd":"plugin:p|write","args":{"n":{"bytes":[1]},"bytes":[3]}})", binary).value["args"]["n"],
            json({{"bytes", {1}}}));
  EXPECT_TRUE(parse_call_message("{not json", binary).value.is_discarded());
}

// The same value, node for node, with the same kind of number at every node (5 read as unsigned, -5 as signed).
bool same_tree(const json& a, const json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same_tree(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(), jt = b.begin(); it != a.end(); ++it, ++jt)
      if (it.key() != jt.key() || !same_tree(it.value(), jt.value())) return false;
    return true;
  }
  return a == b || (a.is_discarded() && b.is_discarded());
}

// Messages are read by a fast reader first; whatever it reads must come out exactly as the JSON library reads it,
// and what it refuses must be refused or accepted as the JSON library does.
TEST(CallMessage, EveryMessageReadsAsTheJsonLibraryReadsIt) {
  const std::string texts[] = {
      R"({"cmd":"c","args":{"n":5,"m":-5,"z":0,"nz":-0,"f":1.0,"e":1E2,"big":18446744073709551615}})",
      R"({"cmd":"c","args":{"over":18446744073709551616,"under":-9223372036854775809,"huge":1e400}})",
      R"({"cmd":"c","args":{"tiny":0.1e-400,"negzero":-0.0,"date":"2024-05-01","dash":"x-0"}})",
      R"({"cmd":"c","args":[-0]})",
      R"({"cmd":"c","args":{"a":1,"a":2},"cmd":"d"})",
      R"({"cmd":"c","args":{"s":"\u0000\ud83d\ude00\u00e9 \"q\" \\ \/"}})",
      R"({"cmd":"c","args":{"lone":"\udc00"}})",
      R"({"cmd":"c","args":{"lone":"\ud800x"}})",
      "{\"cmd\":\"c\",\"args\":{\"raw\":\"a\x01\"}}",
      "{\"cmd\":\"c\",\"args\":{\"bad\":\"\xff\"}}",
      "\xEF\xBB\xBF{\"cmd\":\"c\"}",
      R"({"cmd":"c"}{})",
      R"({"cmd":"c"} )",
      R"(["cmd",1,null,true,false,{}])",
      "",
      " ",
      R"({"cmd":"c","args":{"deep":[[[[[{"x":[]}]]]]],"empty":{},"list":[]}})",
  };
  auto none = [](const std::string&) { return std::string(); };
  for (const auto& text : texts) {
    const json want = json::parse(text, nullptr, false);
    const CallMessage got = parse_call_message(text, none);
    EXPECT_TRUE(same_tree(got.value, want)) << text << " gave " << got.value.dump();
    EXPECT_FALSE(got.too_deep) << text;
  }
}

}  // namespace
}  // namespace nimbra::fw
