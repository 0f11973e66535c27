#include "sql_value.hpp"
#include "nimbra/base/json_text.hpp"
#include "nimbra/base/utf8.hpp"

#include <sqlite3.h>

#include <cmath>
#include <limits>

#include "unicode.hpp"

namespace nimbra::db {

namespace {

DbError unsupported_bind_value() { return DbError(DbErrorCode::InvalidArgument, "unsupported bind value"); }

// "+" or "-" at most once, then one or more ASCII digits, within the signed 64-bit range.
bool parse_bigint(const std::string& s, std::int64_t& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  if (i == s.size()) return false;
  constexpr std::uint64_t kLimit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  std::uint64_t magnitude = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c < '0' || c > '9') return false;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (kLimit - d) / 10) return false;
    magnitude = magnitude * 10 + d;
  }
  if (negative) {
    out = magnitude == kLimit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
    return true;
  }
  if (magnitude >= kLimit) return false;
  out = static_cast<std::int64_t>(magnitude);
  return true;
}

template <class J>
Result<SqlValue> convert(J&& value) {
  switch (value.type()) {
    case json::value_t::null:
      return SqlValue(std::monostate{});
    case json::value_t::boolean:
      return SqlValue(std::int64_t(value.template get<bool>() ? 1 : 0));
    case json::value_t::number_unsigned: {
      auto u = value.template get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return SqlValue(static_cast<std::int64_t>(u));
      return SqlValue(static_cast<double>(u));
    }
    case json::value_t::number_integer:
      return SqlValue(value.template get<std::int64_t>());
    case json::value_t::number_float:
      return SqlValue(value.template get<double>());
    case json::value_t::string:
      if constexpr (std::is_const_v<std::remove_reference_t<J>>) {
        return SqlValue(value.template get<std::string>());
      } else {
        return SqlValue(std::move(value.template get_ref<std::string&>()));
      }
    case json::value_t::object: {
      if (value.size() != 1) return unsupported_bind_value();
      auto it = value.begin();
      if (it.key() == "bytes") {
        const json& list = it.value();
        if (!list.is_array()) return unsupported_bind_value();
        Blob blob;
        blob.bytes.reserve(list.size());
        for (const json& e : list) {
          std::uint64_t b;
          if (e.is_number_unsigned()) {
            b = e.template get<std::uint64_t>();
          } else if (e.is_number_integer() && e.template get<std::int64_t>() >= 0) {
            b = static_cast<std::uint64_t>(e.template get<std::int64_t>());
          } else {
            return unsupported_bind_value();
          }
          if (b > 255) return unsupported_bind_value();
          blob.bytes.push_back(static_cast<std::uint8_t>(b));
        }
        return SqlValue(std::move(blob));
      }
      if (it.key() == "bigint") {
        const json& text = it.value();
        std::int64_t v;
        if (!text.is_string() || !parse_bigint(text.template get_ref<const std::string&>(), v))
          return unsupported_bind_value();
        return SqlValue(v);
      }
      return unsupported_bind_value();
    }
    default:
      return unsupported_bind_value();
  }
}

}  // namespace

Result<SqlValue> json_to_sql_value(json&& value) { return convert(std::move(value)); }
Result<SqlValue> json_to_sql_value(const json& value) { return convert(value); }

void append_column_json(std::string& out, sqlite3_stmt* stmt, int col) {
  switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER:
      base::append_json_number(out, static_cast<std::int64_t>(sqlite3_column_int64(stmt, col)));
      return;
    case SQLITE_FLOAT:
      base::append_json_number(out, sqlite3_column_double(stmt, col));
      return;
    case SQLITE_TEXT: {
      const char* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
      int n = sqlite3_column_bytes(stmt, col);
      std::string_view raw(p ? p : "", p ? static_cast<std::size_t>(n) : 0);
      if (!base::append_json_string_utf8(out, raw)) base::append_json_string_utf8(out, base::repaired_utf8(raw));
      return;
    }
    case SQLITE_BLOB: {
      const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, col));
      int n = sqlite3_column_bytes(stmt, col);
      out += "{\"bytes\":[";
      for (int i = 0; i < n; ++i) {
        if (i) out += ',';
        base::append_json_number(out, static_cast<std::uint64_t>(p[i]));
      }
      out += "]}";
      return;
    }
    default:
      out += "null";
      return;
  }
}

}  // namespace nimbra::db
