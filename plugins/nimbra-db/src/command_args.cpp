/*
 * Reads command arguments out of JSON and checks them, answering a wrong or missing one with a
 * message that names the expected type. The ArgReader methods look a key up with find and mostly
 * move the value out, so each key should be read once. Statements are checked in full by
 * check_stmt when their list is read; later stmt_view, group_of and expect_of take them apart
 * again without reporting errors.
 */
#include "nimbra/db/command_args.hpp"

#include <limits>
#include <string_view>

namespace nimbra::db {

namespace {

// Signed and unsigned integers both end in the default case, so messages do not tell them apart.
const char* type_text(const json& j) {
  switch (j.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::string: return "a string";
    case json::value_t::array: return "an array";
    case json::value_t::object: return "an object";
    case json::value_t::number_float: return "a floating-point number";
    default: return "an integer";
  }
}

}  // namespace

std::string invalid_type(const json& j, const char* expected) {
  return std::string("invalid type: ") + type_text(j) + ", expected " + expected;
}

namespace {

// The unsigned case must come first: is_number_integer is true for unsigned values too, and one
// above the signed maximum would turn negative in the signed read. Floats are refused, even 1.0,
// and `out` is then left as it was.
bool read_u64(const json& j, std::uint64_t& out) {
  if (j.is_number_unsigned()) {
    out = j.get<std::uint64_t>();
    return true;
  }
  if (j.is_number_integer() && j.get<std::int64_t>() >= 0) {
    out = static_cast<std::uint64_t>(j.get<std::int64_t>());
    return true;
  }
  return false;
}

}  // namespace

// Arguments that are not an object count as having no keys, so required readers report a missing
// key and optional ones give their default. The pointer is mutable so that callers can move the
// value out.
json* ArgReader::find(const char* key) {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

namespace {

ArgumentError missing(const char* key) { return ArgumentError{key, std::string("missing required key ") + key}; }

}  // namespace

// Only an absent key is missing; an explicit null gives "invalid type: null, expected a string".
// The string is moved out, so a second read of the key would not see its text.
ArgResult<std::string> ArgReader::required_string(const char* key) {
  json* v = find(key);
  if (!v) return missing(key);
  if (!v->is_string()) return ArgumentError{key, invalid_type(*v, "a string")};
  return std::move(v->get_ref<std::string&>());
}

ArgResult<std::optional<std::string>> ArgReader::optional_string(const char* key) {
  json* v = find(key);
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return ArgumentError{key, invalid_type(*v, "a string")};
  return std::optional<std::string>(std::move(v->get_ref<std::string&>()));
}

ArgResult<bool> ArgReader::optional_bool(const char* key) {
  json* v = find(key);
  if (!v || v->is_null()) return false;
  if (!v->is_boolean()) return ArgumentError{key, invalid_type(*v, "a boolean")};
  return v->get<bool>();
}

// Absent and null both give an empty array, so the caller can iterate without a check.
ArgResult<json> ArgReader::optional_list(const char* key) {
  json* v = find(key);
  if (!v || v->is_null()) return json::array();
  if (!v->is_array()) return ArgumentError{key, invalid_type(*v, "a sequence")};
  return std::move(*v);
}

ArgResult<json> ArgReader::required_object(const char* key) {
  json* v = find(key);
  if (!v) return missing(key);
  if (!v->is_object()) return ArgumentError{key, invalid_type(*v, "a map")};
  return std::move(*v);
}

ArgResult<std::vector<std::string>> ArgReader::required_string_list(const char* key) {
  json* v = find(key);
  if (!v) return missing(key);
  if (!v->is_array()) return ArgumentError{key, invalid_type(*v, "a sequence")};
  std::vector<std::string> out;
  out.reserve(v->size());
  for (json& e : *v) {
    if (!e.is_string()) return ArgumentError{key, invalid_type(e, "a string")};
    // Elements are moved one at a time, so when a later element is refused the earlier ones have
    // already lost their text in the arguments.
    out.push_back(std::move(e.get_ref<std::string&>()));
  }
  return out;
}

ArgResult<BatchMode> ArgReader::required_mode(const char* key) {
  json* v = find(key);
  if (!v) return missing(key);
  if (!v->is_string()) return ArgumentError{key, invalid_type(*v, "`atomic` or `resilient`")};
  const auto& s = v->get_ref<const std::string&>();
  if (s == "atomic") return BatchMode::Atomic;
  if (s == "resilient") return BatchMode::Resilient;
  return ArgumentError{key, "unknown variant `" + s + "`, expected `atomic` or `resilient`"};
}

// Every statement is checked before the list is moved, so a refused list stays intact. The first
// bad statement ends the check and is named by its position from 0, as in "statement 1: missing
// field `sql`".
ArgResult<json> ArgReader::required_statements(const char* key) {
  json* v = find(key);
  if (!v) return missing(key);
  if (!v->is_array()) return ArgumentError{key, invalid_type(*v, "a sequence")};
  const auto& list = v->get_ref<const json::array_t&>();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (auto why = check_stmt(list[i])) return ArgumentError{key, "statement " + std::to_string(i) + ": " + *why};
  }
  return std::move(*v);
}

// Hands out the value in place instead of moving it, so the pointer lasts no longer than the
// arguments. A null value counts as present.
ArgResult<json*> ArgReader::required_value(const char* key) {
  json* v = find(key);
  if (!v) return missing(key);
  return v;
}

ArgResult<std::uint64_t> ArgReader::required_u64(const char* key) {
  json* v = find(key);
  if (!v) return missing(key);
  // The order matters: the signed pointer is also non-null for an unsigned number, so testing it
  // first would refuse valid values. What reaches the signed branch is stored as signed, such as
  // -3, which gives "invalid value: integer `-3`, expected u64".
  if (const auto* u = v->get_ptr<const json::number_unsigned_t*>()) return std::uint64_t{*u};
  if (const auto* s = v->get_ptr<const json::number_integer_t*>())
    return ArgumentError{key, "invalid value: integer `" + std::to_string(*s) + "`, expected u64"};
  if (v->is_number_float()) return ArgumentError{key, "invalid type: floating point `" + v->dump() + "`, expected u64"};
  return ArgumentError{key, "invalid type: " + std::string(v->type_name()) + ", expected u64"};
}

// Returns nothing on success and the reason on failure. An exact count wins when both keys are
// readable, but an unreadable one does not stop the search: {"rowsAffected": -1,
// "minRowsAffected": 2} becomes at least 2.
std::optional<std::string> read_expect(const json& value, Expect& out) {
  if (value.is_object()) {
    std::uint64_t n;
    if (auto it = value.find("rowsAffected"); it != value.end() && read_u64(*it, n)) {
      out = Expect{Expect::Kind::Exact, n};
      return std::nullopt;
    }
    if (auto it = value.find("minRowsAffected"); it != value.end() && read_u64(*it, n)) {
      out = Expect{Expect::Kind::AtLeast, n};
      return std::nullopt;
    }
  }
  return std::string("data did not match any variant of untagged enum Expect");
}

// The view points into `statement` and copies nothing, so it must not outlive it. Unknown keys are
// ignored and types are not checked here.
StmtView stmt_view(const json& statement) {
  StmtView out;
  const auto* members = statement.get_ptr<const json::object_t*>();
  if (!members) return out;
  for (const auto& [key, v] : *members) {
    const std::string_view k = key;
    if (k == "sql") out.sql = &v;
    else if (k == "params") out.params = &v;
    else if (k == "group") out.group = &v;
    else if (k == "expect") out.expect = &v;
  }
  return out;
}

namespace {

// A group number within the signed 64-bit range; on failure returns why.
std::optional<std::string> read_group(const json& group, std::int64_t& out) {
  if (group.is_number_unsigned()) {
    auto u = group.get<std::uint64_t>();
    // The bound is tested before the cast, because 9223372036854775808 would otherwise wrap to a
    // negative group.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::string("invalid value: integer `") + std::to_string(u) + "`, expected i64";
    out = static_cast<std::int64_t>(u);
    return std::nullopt;
  }
  if (group.is_number_integer()) {
    out = group.get<std::int64_t>();
    return std::nullopt;
  }
  return invalid_type(group, "i64");
}

}  // namespace

// No group, null and an unreadable group all give nothing; form_groups then uses the statement's
// position as its key. A value returned by read_group means failure, so `g` is read only after it
// was set.
std::optional<std::int64_t> group_of(const StmtView& s) {
  std::int64_t g;
  if (!s.group || s.group->is_null() || read_group(*s.group, g)) return std::nullopt;
  return g;
}

// An unreadable expectation looks the same as none, and run_guarded_statement would then check
// nothing. That is why check_stmt has to refuse it beforehand.
std::optional<Expect> expect_of(const StmtView& s) {
  Expect e;
  if (!s.expect || s.expect->is_null() || read_expect(*s.expect, e)) return std::nullopt;
  return e;
}

// Returns nothing for a valid statement, otherwise the first problem found. run_guarded_statement
// dereferences `sql` and reads it as a string without a test, so it relies on this check having
// passed.
std::optional<std::string> check_stmt(const json& value) {
  if (!value.is_object()) return invalid_type(value, "struct Stmt");
  // One pass over the members finds the known keys; the checks below then run in a fixed order.
  const StmtView s = stmt_view(value);
  if (!s.sql) return std::string("missing field `sql`");
  if (!s.sql->is_string()) return invalid_type(*s.sql, "a string");
  // Unlike group and expect, params may not be null: it is either left out or an array.
  if (s.params && !s.params->is_array()) return invalid_type(*s.params, "a sequence");
  if (s.group && !s.group->is_null()) {
    std::int64_t g;
    if (auto why = read_group(*s.group, g)) return why;
  }
  if (s.expect && !s.expect->is_null()) {
    Expect e;
    if (auto why = read_expect(*s.expect, e)) return why;
  }
  return std::nullopt;
}

}  // namespace nimbra::db
