/*
 * Carries a command's result back to its caller and turns JSON arguments into C++ values.
 * Invoke::answer sorts an outcome into ready text, value or error and passes it to the Resolver,
 * whose atomic done flag lets one answer through and turns later ones away. The read_as overloads
 * report a wrong type by returning false, and the type_name overloads supply matching words for
 * it.
 */
#include "nimbra/fw/invoke.hpp"

#include <limits>

namespace nimbra::fw {

Resolver::Resolver(Sink sink, TextSink text_sink) : s_(std::make_shared<Shared>()) {
  s_->sink = std::move(sink);
  s_->text_sink = std::move(text_sink);
}

bool Resolver::answer(bool ok, const ojson& v) const {
  if (!s_) return false;
  bool expected = false;
  // The exchange comes before the sink runs, so of two threads that answer at once one wins and
  // the other gets false.
  if (!s_->done.compare_exchange_strong(expected, true)) return false;
  if (s_->sink) s_->sink(ok, v);
  return true;
}

bool Resolver::resolve(const ojson& value) const { return answer(true, value); }
bool Resolver::reject(const ojson& error) const { return answer(false, error); }
bool Resolver::resolve_text(const std::string& json_text) const {
  if (!s_) return false;
  // Without a text sink the text is parsed and takes the usual path, where answer() claims the
  // flag itself.
  if (!s_->text_sink) return answer(true, ojson::parse(json_text));
  bool expected = false;
  if (!s_->done.compare_exchange_strong(expected, true)) return false;
  s_->text_sink(json_text);
  return true;
}

bool Resolver::answered() const { return s_ && s_->done.load(); }

std::string command_key(const std::string& plugin, const std::string& command) {
  if (plugin.empty()) return command;
  return std::string(kPluginPrefix) + plugin + kPluginCommandSeparator + command;
}

std::string arg_error_text(const std::string& command, const std::string& argument, const std::string& why) {
  return "invalid args `" + argument + "` for command `" + command + "`: " + why;
}

ojson outcome_error_value(const std::string& command, const Outcome& o) {
  // A bad argument is kept as a name and a reason; the command's name is joined in here.
  if (o.kind() == Outcome::Kind::BadArgument)
    return arg_error_text(command, o.argument_error().argument, o.argument_error().why);
  return o.value();
}

void Invoke::answer(const Outcome& o) const {
  if (o.has_text()) {
    resolver.resolve_text(o.text());
  } else if (o.succeeded()) {
    resolver.resolve(o.value());
  } else {
    resolver.reject(outcome_error_value(cmd, o));
  }
}


namespace detail {

bool read_as(const json& j, std::string& out) {
  if (!j.is_string()) return false;
  out = j.get<std::string>();
  return true;
}
bool read_as(const json& j, bool& out) {
  if (!j.is_boolean()) return false;
  out = j.get<bool>();
  return true;
}
bool read_as(const json& j, int64_t& out) {
  // is_number_integer() is also true for unsigned numbers, so those are left to the range check
  // below.
  if (j.is_number_integer() && !j.is_number_unsigned()) {
    out = j.get<int64_t>();
    return true;
  }
  if (j.is_number_unsigned()) {
    auto u = j.get<uint64_t>();
    // 9223372036854775808 is one above the int64_t maximum and is refused instead of wrapping to a
    // negative number.
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    out = static_cast<int64_t>(u);
    return true;
  }
  return false;
}
bool read_as(const json& j, uint64_t& out) {
  if (j.is_number_unsigned()) {
    out = j.get<uint64_t>();
    return true;
  }
  if (j.is_number_integer()) {
    auto v = j.get<int64_t>();
    if (v < 0) return false;
    out = static_cast<uint64_t>(v);
    return true;
  }
  return false;
}
bool read_as(const json& j, double& out) {
  if (!j.is_number()) return false;
  out = j.get<double>();
  return true;
}
bool read_as(const json& j, json& out) {
  out = j;
  return true;
}
bool read_as(const json& j, std::vector<std::string>& out) {
  if (!j.is_array()) return false;
  // Earlier contents go first; after a failure, as with ["a", 1], out still holds "a".
  out.clear();
  for (const auto& e : j) {
    if (!e.is_string()) return false;
    out.push_back(e.get<std::string>());
  }
  return true;
}
// The pointer only picks the overload by its type and is not read, so null will do.
const char* type_name(const std::string*) { return "a string"; }
const char* type_name(const bool*) { return "a boolean"; }
const char* type_name(const int64_t*) { return "an integer"; }
const char* type_name(const uint64_t*) { return "an unsigned integer"; }
const char* type_name(const double*) { return "a number"; }
const char* type_name(const json*) { return "a value"; }
const char* type_name(const std::vector<std::string>*) { return "a list of strings"; }

}  // namespace detail
}  // namespace nimbra::fw
