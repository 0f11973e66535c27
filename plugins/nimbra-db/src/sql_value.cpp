/*
 * Carries values between JSON and SQLite. On the way in, check_bind_values first runs the
 * parameters through read_bind_value and reports a refusal as a DbError; bind_params then binds
 * the same list through bind_one, which can answer only with an SQLite code. On the way out,
 * append_column_json writes a column straight into the JSON text. Blobs of one list share a single
 * scratch buffer, while texts stay in the JSON they came from.
 */
#include "sql_value.hpp"
#include "nimbra/base/json_text.hpp"
#include "nimbra/base/utf8.hpp"

#include <sqlite3.h>

#include <cmath>
#include <limits>

#include "unicode.hpp"

namespace nimbra::db {

namespace {

// "+" or "-" at most once, then one or more ASCII digits, within the signed 64-bit range.
bool parse_bigint(const std::string& s, std::int64_t& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  // Refuses an empty text and a lone sign.
  if (i == s.size()) return false;
  // 2^63, the magnitude of the smallest signed value and one more than the largest. Hence
  // "-9223372036854775808" is accepted and the same digits without the sign are refused below.
  constexpr std::uint64_t kLimit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  std::uint64_t magnitude = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c < '0' || c > '9') return false;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so the magnitude never passes kLimit. After 922337203685477580 a
    // digit 8 still fits, as (kLimit - 8) / 10 is that same number; for a 9 the quotient is one
    // less and the text is refused.
    if (magnitude > (kLimit - d) / 10) return false;
    magnitude = magnitude * 10 + d;
  }
  if (negative) {
    // kLimit does not fit the signed type, so its negative is given directly instead of being
    // negated.
    out = magnitude == kLimit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
    return true;
  }
  if (magnitude >= kLimit) return false;
  out = static_cast<std::int64_t>(magnitude);
  return true;
}

DbError unsupported_bind_value() { return DbError(DbErrorCode::InvalidArgument, "unsupported bind value"); }

}  // namespace

Result<BindValue> read_bind_value(const json& value, std::vector<std::uint8_t>& bytes) {
  switch (value.type()) {
    case json::value_t::null:
      return BindValue(std::monostate{});
    case json::value_t::boolean:
      return BindValue(std::int64_t(value.get<bool>() ? 1 : 0));
    case json::value_t::number_unsigned: {
      auto u = value.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return BindValue(static_cast<std::int64_t>(u));
      // Above the signed range the value becomes a Real and may lose its low digits: 2^64 - 1 is
      // bound as 2^64.
      return BindValue(static_cast<double>(u));
    }
    case json::value_t::number_integer:
      return BindValue(value.get<std::int64_t>());
    case json::value_t::number_float:
      return BindValue(value.get<double>());
    case json::value_t::string:
      return BindValue(std::string_view(value.get_ref<const std::string&>()));
    case json::value_t::object: {
      // Exactly one key, which also makes begin() valid to read below.
      if (value.size() != 1) return unsupported_bind_value();
      auto it = value.begin();
      if (it.key() == "bytes") {
        const json& list = it.value();
        if (!list.is_array()) return unsupported_bind_value();
        // Overwrites the previous blob, so an earlier BlobView on this buffer must no longer be in
        // use.
        bytes.clear();
        bytes.reserve(list.size());
        for (const json& e : list) {
          std::uint64_t b;
          // A non-negative integer may be stored as signed or unsigned, depending on how the JSON
          // was built; both are taken. A float such as 3.0 is refused.
          if (e.is_number_unsigned()) {
            b = e.get<std::uint64_t>();
          } else if (e.is_number_integer() && e.get<std::int64_t>() >= 0) {
            b = static_cast<std::uint64_t>(e.get<std::int64_t>());
          } else {
            return unsupported_bind_value();
          }
          if (b > 255) return unsupported_bind_value();
          bytes.push_back(static_cast<std::uint8_t>(b));
        }
        return BindValue(BlobView{std::span<const std::uint8_t>(bytes)});
      }
      if (it.key() == "bigint") {
        const json& text = it.value();
        std::int64_t v;
        // The number must be text: {"bigint": 5} is refused, {"bigint": "5"} is bound as 5. v is
        // read only after a successful parse.
        if (!text.is_string() || !parse_bigint(text.get_ref<const std::string&>(), v))
          return unsupported_bind_value();
        return BindValue(v);
      }
      return unsupported_bind_value();
    }
    default:
      return unsupported_bind_value();
  }
}

// Reads each value only for its refusal and drops the result. A missing list and a JSON null both
// pass.
Status check_bind_values(const json* params) {
  if (!params || params->is_null()) return {};
  if (!params->is_array()) return unsupported_bind_value();
  std::vector<std::uint8_t> bytes;
  for (const json& p : *params) TRY(read_bind_value(p, bytes));
  return {};
}

namespace {

// Unsigned numbers take the slower way through read_bind_value, which chooses between Integer and
// Real by range.
int bind_one(sqlite3_stmt* st, int index, const json& value, std::vector<std::uint8_t>& bytes) {
  // The common kinds straight from the value; the rest through the reader.
  switch (value.type()) {
    case json::value_t::number_integer:
      return sqlite3_bind_int64(st, index, value.get<std::int64_t>());
    case json::value_t::number_float:
      return sqlite3_bind_double(st, index, value.get<double>());
    case json::value_t::string: {
      // The parameters outlive the run: the bindings are cleared before the statement goes back to the cache.
      const std::string& s = value.get_ref<const std::string&>();
      return sqlite3_bind_text64(st, index, s.data(), s.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    default:
      break;
  }
  auto v = read_bind_value(value, bytes);
  if (!v) return SQLITE_MISUSE;  // checked before binding, so never here
  // The cases follow the order of the alternatives in BindValue; reordering that variant means
  // changing them as well.
  switch (v.value().index()) {
    case 0: return sqlite3_bind_null(st, index);
    case 1: return sqlite3_bind_int64(st, index, std::get<1>(v.value()));
    case 2: return sqlite3_bind_double(st, index, std::get<2>(v.value()));
    case 3: {
      std::string_view s = std::get<3>(v.value());
      // The view points into the JSON string, not into v, so it stays valid after this function
      // returns.
      return sqlite3_bind_text64(st, index, s.data(), s.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    default: {
      const auto& b = std::get<4>(v.value()).bytes;
      // A zero-length blob, never NULL.
      if (b.empty()) return sqlite3_bind_zeroblob(st, index, 0);
      // SQLite must copy here: the buffer is cleared for the next blob and is gone when
      // bind_params returns.
      return sqlite3_bind_blob64(st, index, b.data(), b.size(), SQLITE_TRANSIENT);
    }
  }
}

}  // namespace

int bind_params(sqlite3_stmt* stmt, const json* params) {
  // This is the highest parameter number, not how many are written: "?3" alone gives 3, and its
  // value is the third element. Elements beyond the count are ignored.
  const int count = sqlite3_bind_parameter_count(stmt);
  // Null for anything but an array, so a JSON null binds like a missing list.
  const json::array_t* list = params ? params->get_ptr<const json::array_t*>() : nullptr;
  const std::size_t have = list ? list->size() : 0;
  std::vector<std::uint8_t> bytes;
  for (int i = 1; i <= count; ++i) {
    const std::size_t at = static_cast<std::size_t>(i - 1);
    int rc = at < have ? bind_one(stmt, i, (*list)[at], bytes) : sqlite3_bind_null(stmt, i);
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

void append_column_json(std::string& out, sqlite3_stmt* stmt, int col) {
  // The type is asked first, because reading a column may convert it and make the type unreliable.
  switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER:
      base::append_json_number(out, static_cast<std::int64_t>(sqlite3_column_int64(stmt, col)));
      return;
    case SQLITE_FLOAT:
      base::append_json_number(out, sqlite3_column_double(stmt, col));
      return;
    case SQLITE_TEXT: {
      const char* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
      // Asked after the text, so it is the length of the UTF-8 form. Using it keeps text that
      // holds a NUL whole.
      int n = sqlite3_column_bytes(stmt, col);
      std::string_view raw(p ? p : "", p ? static_cast<std::size_t>(n) : 0);
      if (!base::append_json_string_utf8(out, raw)) base::append_json_string_utf8(out, base::repaired_utf8(raw));
      return;
    }
    case SQLITE_BLOB: {
      // SQLite gives a null pointer for an empty blob; n is then 0, the pointer is not read, and
      // the result is {"bytes":[]}.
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
