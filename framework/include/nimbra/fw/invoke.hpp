#pragma once
// One command call from a page: its name, the caller's window label, its arguments and the resolver that answers
// it exactly once.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nimbra/fw/json.hpp"
#include "nimbra/fw/outcome.hpp"

namespace nimbra::fw {

// Answers a call exactly once, from any thread; later answers are ignored.
class Resolver {
 public:
  // ok = true: value is the result; ok = false: value is the error value (an object or a bare string).
  // Values keep their members in the order they were written (a sorted `json` converts as sorted).
  using Sink = std::function<void(bool ok, const ojson& value)>;
  // Takes a successful answer as JSON text written by the command (see Outcome::ok_text), to put into the reply
  // message as it stands.
  using TextSink = std::function<void(std::string_view json_text)>;
  Resolver() = default;
  explicit Resolver(Sink sink, TextSink text_sink = nullptr);
  bool resolve(const ojson& value) const;
  // Answers with JSON text: to the text sink, or to the sink as the value read back from the text when there is
  // no text sink.
  bool resolve_text(const std::string& json_text) const;
  bool reject(const ojson& error) const;
  bool answered() const;

 private:
  struct Shared {
    std::atomic<bool> done{false};
    Sink sink;
    TextSink text_sink;
  };
  std::shared_ptr<Shared> s_;
  bool answer(bool ok, const ojson& v) const;
};

// A plug-in's command is called as "plugin:" + plug-in + "|" + command; the app's own commands by bare name.
inline constexpr std::string_view kPluginPrefix = "plugin:";
inline constexpr char kPluginCommandSeparator = '|';
// The ACL key of a command: the bare name for the app's own (empty `plugin`), else "plugin:<plugin>|<command>".
std::string command_key(const std::string& plugin, const std::string& command);

// The scope that the grants of a command hand to it: entries (JSON objects such as {"url": "https://*"} or
// {"path": "$APPCONFIG/attachments/**"}) that what the command touches must match, and entries it must not.
struct CommandScope {
  std::vector<json> allow;
  std::vector<json> deny;
};

struct Invoke {
  std::string cmd;           // bare command name ("open", "launch_args")
  std::string key;           // ACL key: the bare name, or "plugin:" + plug-in + "|" + command
  std::string plugin;        // plug-in name, empty for the app's own commands
  std::string window_label;  // taken from the web view the call arrived on, never from the arguments
  json args = json::object();
  Resolver resolver;
  // Set by the ACL when a grant that admitted the call carries a scope; the command applies it.
  std::optional<CommandScope> scope;

  // Reads a required argument: a missing or mistyped one is an ArgumentError naming it.
  template <class T>
  ArgResult<T> read(const std::string& name) const;
  // Reads an optional argument: absent or null gives nullopt; a mistyped one is an ArgumentError.
  template <class T>
  ArgResult<std::optional<T>> read_opt(const std::string& name) const;

  // Answers the call with `o` (once; later answers are ignored).
  void answer(const Outcome& o) const;
};

namespace detail {
// Strict conversions: no coercion between JSON types; integers must fit.
bool read_as(const json& j, std::string& out);
bool read_as(const json& j, bool& out);
bool read_as(const json& j, int64_t& out);
bool read_as(const json& j, uint64_t& out);
bool read_as(const json& j, double& out);
bool read_as(const json& j, json& out);
bool read_as(const json& j, std::vector<std::string>& out);
const char* type_name(const std::string*);
const char* type_name(const bool*);
const char* type_name(const int64_t*);
const char* type_name(const uint64_t*);
const char* type_name(const double*);
const char* type_name(const json*);
const char* type_name(const std::vector<std::string>*);
}  // namespace detail

template <class T>
ArgResult<T> Invoke::read(const std::string& name) const {
  auto it = args.is_object() ? args.find(name) : args.end();
  if (!args.is_object() || it == args.end()) return ArgumentError{name, "missing required key " + name};
  T out{};
  if (!detail::read_as(*it, out))
    return ArgumentError{name, std::string("invalid type: expected ") + detail::type_name(static_cast<const T*>(nullptr))};
  return out;
}

template <class T>
ArgResult<std::optional<T>> Invoke::read_opt(const std::string& name) const {
  if (!args.is_object()) return std::optional<T>();
  auto it = args.find(name);
  if (it == args.end() || it->is_null()) return std::optional<T>();
  T out{};
  if (!detail::read_as(*it, out))
    return ArgumentError{name, std::string("invalid type: expected ") + detail::type_name(static_cast<const T*>(nullptr))};
  return std::optional<T>(std::move(out));
}

}  // namespace nimbra::fw
