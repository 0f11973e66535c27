/*
 * Checks parsed JSON against the shape a caller expects and words the first mismatch as a message.
 * Readers that produce a value return it or the message in a Read; the others return an optional
 * message, where nothing means success. The record and sequence walkers hand each member to a
 * callback, which may itself be built from these readers, so nested models are read by the same
 * means. No state is kept between calls.
 */
#include "nimbra/winos/decode.hpp"

namespace nimbra::winos::decode {

std::string describe(const json& j) {
  switch (j.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (j.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + j.dump() + "`";
    case json::value_t::number_float: return "floating point `" + j.dump() + "`";
    // With the replace handler, bytes that are not valid UTF-8 are substituted; the default one
    // would throw while the error message is being built.
    case json::value_t::string: return "string " + j.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type(const json& j, const std::string& expected) {
  return "invalid type: " + describe(j) + ", expected " + expected;
}

std::optional<std::string> text(const json& j, std::string& out) {
  if (!j.is_string()) return invalid_type(j, "a string");
  out = j.get<std::string>();
  return std::nullopt;
}

Read<bool> boolean(const json& j) {
  if (!j.is_boolean()) return invalid_type(j, "a boolean");
  return j.get<bool>();
}

Read<std::optional<std::string>> optional_text(const json& j) {
  if (j.is_null()) return std::optional<std::string>();
  if (!j.is_string()) return invalid_type(j, "a string");
  return std::optional<std::string>(j.get<std::string>());
}

namespace {
std::string expected_names(const std::vector<std::string>& names) {
  if (names.size() == 2) return "expected `" + names[0] + "` or `" + names[1] + "`";
  std::string out = "expected one of ";
  for (size_t i = 0; i < names.size(); ++i) out += (i ? ", `" : "`") + names[i] + "`";
  return out;
}

// Gives the position in `names`, so reordering a list changes what its indices mean: "help" in
// {"about", "help", "quit"} is 1.
Read<size_t> by_name(const std::string& s, const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == s) return i;
  return "unknown variant `" + s + "`, " + expected_names(names);
}
}  // namespace

// Accepts "rtl" and {"rtl": null} alike; {"rtl": 1} fails with "invalid type: integer `1`,
// expected unit".
Read<size_t> variant(const json& j, const std::vector<std::string>& names) {
  if (j.is_string()) return by_name(j.get<std::string>(), names);
  if (!j.is_object()) return invalid_type(j, "string or map");
  // Has to come before begin() is read, since an empty map has no first key.
  if (j.size() != 1) return std::string("invalid value: map, expected map with a single key");
  auto it = j.begin();
  auto found = by_name(it.key(), names);
  if (!found.ok()) return found;
  if (!it.value().is_null()) return invalid_type(it.value(), "unit");
  return found;
}

Read<size_t> tag(const json& j, const std::vector<std::string>& names) {
  if (!j.is_string()) return invalid_type(j, "variant identifier");
  return by_name(j.get<std::string>(), names);
}

std::optional<std::string> record(const json& j, const std::vector<Field>& fields, const std::string& record_name,
                                  const std::string& seq_expected, size_t array_min, Unknown unknown) {
  if (j.is_array()) {
    // An array fills the fields by position and gets no missing-field check, so `array_min` must
    // cover every required field.
    if (j.size() < array_min)
      return "invalid length " + std::to_string(j.size()) + ", expected " + seq_expected;
    if (j.size() > fields.size())
      return "invalid length " + std::to_string(j.size()) + ", expected fewer elements in array";
    for (size_t i = 0; i < j.size(); ++i) {
      const auto& f = fields[i];
      // A null for an optional field skips its reader, so the target keeps the default it had.
      if (!f.required && j[i].is_null()) continue;
      if (auto e = f.read(j[i])) return e;
    }
    return std::nullopt;
  }
  if (!j.is_object()) return invalid_type(j, record_name);
  // Members in the byte order of their names (the reader keeps objects sorted); unknown names are skipped or,
  // where the record refuses them, fail where they stand in that order.
  std::vector<bool> seen(fields.size(), false);
  for (auto it = j.begin(); it != j.end(); ++it) {
    size_t i = 0;
    while (i < fields.size() && fields[i].name != it.key()) ++i;
    if (i == fields.size()) {
      if (unknown == Unknown::Ignore) continue;
      std::vector<std::string> names;
      for (const auto& f : fields) names.push_back(f.name);
      return "unknown field `" + it.key() + "`, " + expected_names(names);
    }
    seen[i] = true;
    // A null for a required field does go to its reader, so it is reported by that reader and not
    // as a missing field.
    if (!fields[i].required && it.value().is_null()) continue;
    if (auto e = fields[i].read(it.value())) return e;
  }
  // Runs last, so a bad or refused member is reported before an absent one; absent ones are named
  // in the order of `fields`.
  for (size_t i = 0; i < fields.size(); ++i)
    if (!seen[i] && fields[i].required) return "missing field `" + fields[i].name + "`";
  return std::nullopt;
}

std::optional<std::string> sequence(const json& j, const std::function<std::optional<std::string>(const json&)>& each) {
  if (!j.is_array()) return invalid_type(j, "a sequence");
  for (const auto& e : j)
    if (auto err = each(e)) return err;
  return std::nullopt;
}

}  // namespace nimbra::winos::decode
