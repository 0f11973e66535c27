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

}  // namespace
}  // namespace nimbra::fw
