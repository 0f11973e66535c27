#pragma once
// The program's one writer of JSON text by hand, for answers too large to build as a value first (a store's rows,
// a batch's results). It writes byte for byte what the JSON library's compact writer writes for the same value:
// UTF-8 kept as it is, quote, backslash and control characters escaped, numbers in the library's shortest form.
#include <cstdint>
#include <string>
#include <string_view>

namespace nimbra::base {

// Appends `text` as a JSON string, escaped in one pass. False, with nothing appended, when `text` is not UTF-8.
bool append_json_string_utf8(std::string& out, std::string_view text);
// Appends `text` as a JSON string; text that is not UTF-8 is written as the JSON library writes it, each malformed
// sequence replaced by U+FFFD.
void append_json_string(std::string& out, std::string_view text);

void append_json_number(std::string& out, std::int64_t n);
void append_json_number(std::string& out, std::uint64_t n);
// A number that is not finite is written as null, as the JSON library does.
void append_json_number(std::string& out, double d);

}  // namespace nimbra::base
