#pragma once
// Value-or-error results shared by the framework and the plug-ins, and `TRY`, which unwraps a result or returns
// its error from the enclosing function. Each layer names its own alias with its own error type.
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace nimbra::base {

template <class T, class E>
class Result {
 public:
  using value_type = T;
  using error_type = E;

  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  Result(E error) : e_(std::move(error)) {}
  bool ok() const { return !e_.has_value(); }
  explicit operator bool() const { return ok(); }
  // Lets `TRY` on a status be used as a statement; there is nothing to take.
  void value() const {}
  E& error() & { return *e_; }
  const E& error() const& { return *e_; }
  E&& error() && { return std::move(*e_); }

 private:
  std::optional<E> e_;
};

}  // namespace nimbra::base

// Evaluates `expr` (a Result); on failure returns its error from the enclosing function, otherwise yields the
// value (nothing for a status). The enclosing function's return type must be constructible from the error.
#define TRY(expr)                                              \
  ({                                                           \
    auto&& nimbra_try_result_ = (expr);                        \
    if (!nimbra_try_result_.ok()) {                            \
      return std::move(nimbra_try_result_).error();            \
    }                                                          \
    std::move(nimbra_try_result_).value();                     \
  })
