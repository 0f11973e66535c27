#pragma once
// Reading the shell's records from a page's JSON with the messages pages get: a record is an object (members read
// in the byte order of their names, unknown ones ignored, missing ones reported afterwards in the record's own
// order) or an array of its fields in that order; a tagged entry names its kind in "kind"; a name out of a closed
// set is a string or an object with that one name and a null value.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "nimbra/base/result.hpp"
#include "nimbra/fw/json.hpp"

namespace nimbra::winos::decode {

using fw::json;
template <class T>
using Read = base::Result<T, std::string>;

// How the reader names a value it did not expect: "integer `2`", "string \"x\"", "map", "null"...
std::string describe(const json& j);
std::string invalid_type(const json& j, const std::string& expected);

// A text into `out`; the message when the value is no text.
std::optional<std::string> text(const json& j, std::string& out);
Read<bool> boolean(const json& j);
// A text or nothing (null).
Read<std::optional<std::string>> optional_text(const json& j);

// A name out of `names`: "unknown variant `x`, expected one of `a`, `b`, `c`" (or "expected `a` or `b`").
Read<size_t> variant(const json& j, const std::vector<std::string>& names);
// The kind of a tagged entry (a string only).
Read<size_t> tag(const json& j, const std::vector<std::string>& names);

// One field of a record: its name and how its value is read into the record under construction.
struct Field {
  std::string name;
  std::function<std::optional<std::string>(const json&)> read;  // an error message, or nothing
  bool required = true;                                          // optional fields may be absent or null
};

// Reads an object or an array of fields into what the fields' readers fill. `record` names the record for the
// type error ("struct ToastModel"); `seq_expected` for too few elements ("struct ToastModel with 6 elements").
// `array_min` is the least number of array elements accepted (the fields after it may be left out). With
// `Unknown::Refuse`, a member of another name fails with "unknown field `x`, expected one of `a`, `b`, `c`".
enum class Unknown { Ignore, Refuse };
std::optional<std::string> record(const json& j, const std::vector<Field>& fields, const std::string& record,
                                  const std::string& seq_expected, size_t array_min,
                                  Unknown unknown = Unknown::Ignore);

// Reads the elements of an array with `each`; "invalid type: …, expected a sequence" otherwise.
std::optional<std::string> sequence(const json& j, const std::function<std::optional<std::string>(const json&)>& each);

}  // namespace nimbra::winos::decode
