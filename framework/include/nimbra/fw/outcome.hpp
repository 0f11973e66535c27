#pragma once
// How every command ends, in the framework, the plug-ins and the app: its answer, an argument error that names
// the argument, or the command's own error value. Commands return an Outcome rather than throwing; argument
// readers return an ArgResult, so `TRY(inv.read<std::string>("label"))` ends the command with the argument error.
#include <string>
#include <utility>

#include "nimbra/base/result.hpp"
#include "nimbra/fw/json.hpp"

namespace nimbra::fw {

// An argument that is missing, of the wrong JSON type or out of range, and what is wrong with it ("missing
// required key label", "invalid type: expected a string").
struct ArgumentError {
  std::string argument;
  std::string why;
  bool operator==(const ArgumentError&) const = default;
};

template <class T>
using ArgResult = base::Result<T, ArgumentError>;

class Outcome {
 public:
  enum class Kind { Ok, BadArgument, Rejected };

  static Outcome ok(ojson value = nullptr) { return Outcome(Kind::Ok, std::move(value), {}); }
  // An answer whose JSON text the command wrote itself (a large one, written without building a value first). The
  // bridge puts the text into its reply message as it stands, so it must be what the JSON library would write.
  static Outcome ok_text(std::string json_text) {
    Outcome o(Kind::Ok, nullptr, {});
    o.text_ = std::move(json_text);
    o.has_text_ = true;
    return o;
  }
  // The command's own error value, handed to the page as it stands (an object or a bare string).
  static Outcome rejected(ojson error) { return Outcome(Kind::Rejected, std::move(error), {}); }
  // Implicit, so that `TRY` on an argument read ends a command.
  Outcome(ArgumentError e) : kind_(Kind::BadArgument), argument_error_(std::move(e)) {}

  Kind kind() const { return kind_; }
  bool succeeded() const { return kind_ == Kind::Ok; }
  // The answer (Ok) or the error value (Rejected).
  const ojson& value() const& { return value_; }
  ojson&& value() && { return std::move(value_); }
  const ArgumentError& argument_error() const { return argument_error_; }
  // An Ok outcome made by ok_text: its text (value() is then null).
  bool has_text() const { return has_text_; }
  const std::string& text() const { return text_; }

 private:
  Outcome(Kind k, ojson v, ArgumentError e) : kind_(k), value_(std::move(v)), argument_error_(std::move(e)) {}
  Kind kind_;
  ojson value_;
  ArgumentError argument_error_;
  std::string text_;
  bool has_text_ = false;
};

// The framework's argument error text: "invalid args `<argument>` for command `<command>`: <why>".
std::string arg_error_text(const std::string& command, const std::string& argument, const std::string& why);

// The value a page receives for an outcome that is not Ok (the argument error as its text).
ojson outcome_error_value(const std::string& command, const Outcome& o);

}  // namespace nimbra::fw
