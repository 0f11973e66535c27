#pragma once
// Value-or-DbError: the return type of every store operation that can fail.
#include <optional>
#include <utility>
#include <variant>

#include "nimbra/db/db_error.hpp"

namespace nimbra::db {

template <class T>
class Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(DbError error) : v_(std::in_place_index<1>, std::move(error)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  DbError& error() & { return std::get<1>(v_); }
  const DbError& error() const& { return std::get<1>(v_); }
  DbError&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, DbError> v_;
};

template <>
class Result<void> {
 public:
  Result() = default;
  Result(DbError error) : e_(std::move(error)) {}
  bool ok() const { return !e_.has_value(); }
  explicit operator bool() const { return ok(); }
  DbError& error() & { return *e_; }
  const DbError& error() const& { return *e_; }
  DbError&& error() && { return std::move(*e_); }

 private:
  std::optional<DbError> e_;
};

using Status = Result<void>;

}  // namespace nimbra::db
