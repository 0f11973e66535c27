#include "execute.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <climits>

#include "connections.hpp"
#include "statement_gate.hpp"
#include "nimbra/base/json_text.hpp"
#include "nimbra/base/utf8.hpp"
#include "unicode.hpp"

namespace nimbra::db {

void StatementResult::append_json(std::string& out) const {
  out += "{\"rowsAffected\":";
  base::append_json_number(out, rows_affected);
  if (last_insert_id) {
    out += ",\"lastInsertId\":";
    base::append_json_number(out, *last_insert_id);
  }
  if (rows) {
    out += ",\"rows\":";
    out += rows->text;
  }
  out += '}';
}

namespace {

// For each distinct column name, in ascending byte order, the right-most column of that name.
struct RowShape {
  std::vector<std::pair<std::string, int>> members;
  // Each member's name written once as JSON text, with the separator before it and the colon after it.
  std::vector<std::string> member_text;
  std::size_t row_cost = 0;  // the row object and its member names, as counted against the reply cap
};

// A JSON value's own charge against the reply cap (see kReplyCapBytes).
constexpr std::size_t kValueCost = 16;

// What one column of the current row will take as a JSON value, read before the value is built.
std::size_t column_cost(sqlite3_stmt* st, int col) {
  switch (sqlite3_column_type(st, col)) {
    case SQLITE_TEXT: return kValueCost + static_cast<std::size_t>(sqlite3_column_bytes(st, col));
    case SQLITE_BLOB: return kValueCost + kValueCost * static_cast<std::size_t>(sqlite3_column_bytes(st, col));
    default: return kValueCost;
  }
}

DbError reply_too_large() { return DbError(DbErrorCode::TooLarge, "the reply is over the size limit"); }

Result<RowShape> read_row_shape(sqlite3_stmt* st, int columns, RowForm form) {
  std::vector<std::pair<std::string, int>> named;
  named.reserve(static_cast<std::size_t>(columns));
  for (int i = 0; i < columns; ++i) {
    const char* name = sqlite3_column_name(st, i);
    // SQLite gives no name only when it runs out of memory; the call fails and the connection is left intact.
    if (!name) return DbError(DbErrorCode::Internal, "a result column name could not be read");
    // A name that is not UTF-8 (possible in a schema written by another program) is repaired, not refused.
    named.emplace_back(base::repaired_utf8(name), i);
  }
  // Stable sort keeps column order among equal names; the last of each run wins.
  std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  RowShape shape;
  shape.members.reserve(named.size());
  for (auto& n : named) {
    if (!shape.members.empty() && shape.members.back().first == n.first)
      shape.members.back().second = n.second;
    else
      shape.members.push_back(std::move(n));
  }
  shape.row_cost = kValueCost;
  for (const auto& m : shape.members) shape.row_cost += 2 * kValueCost + m.first.size();
  shape.member_text.reserve(shape.members.size());
  for (const auto& m : shape.members) {
    const bool first = shape.member_text.empty();
    if (form != RowForm::Objects) {
      shape.member_text.emplace_back(first ? "[" : ",");
      continue;
    }
    std::string text = first ? "{" : ",";
    base::append_json_string_utf8(text, m.first);  // repaired above, so always UTF-8
    text += ':';
    shape.member_text.push_back(std::move(text));
  }
  return shape;
}

// The values of the column form, one text per column while the rows are stepped. A column holds its first
// value alone for as long as every row repeats it, and is spelled out as an array from the first row that differs.
class ColumnsText {
 public:
  explicit ColumnsText(std::size_t columns) : columns_(columns) {}

  // Adds the value of result column `col` of the current row (row number `row`) to column `m`.
  void add(std::size_t m, sqlite3_stmt* st, int col, std::size_t row) {
    Column& c = columns_[m];
    if (row == 0) {
      append_column_json(c.first, st, col);
      // A blob is written out per row, so that each row's byte array is its own.
      if (sqlite3_column_type(st, col) == SQLITE_BLOB) spell_out(c, 1);
      return;
    }
    if (c.spelled) {
      c.values += ',';
      append_column_json(c.values, st, col);
      return;
    }
    scratch_.clear();
    append_column_json(scratch_, st, col);
    if (scratch_ == c.first) return;
    spell_out(c, row);
    c.values += ',';
    c.values += scratch_;
  }

  // Appends "count":n,"values":[...]} to `out`.
  void finish(std::string& out, std::size_t count) const {
    out += "\"count\":";
    base::append_json_number(out, static_cast<std::uint64_t>(count));
    out += ",\"values\":[";
    for (std::size_t m = 0; m < columns_.size(); ++m) {
      if (m > 0) out += ',';
      const Column& c = columns_[m];
      if (count == 0) {
        out += "[]";
      } else if (c.spelled) {
        out += c.values;
        out += ']';
      } else {
        out += c.first;
      }
    }
    out += "]}";
  }

 private:
  struct Column {
    std::string first;   // the first row's value as JSON text
    std::string values;  // once spelled out: '[' and the values so far, comma separated
    bool spelled = false;
  };

  // Writes the first value for each of the `rows` rows read so far: the column varies (or holds blobs).
  static void spell_out(Column& c, std::size_t rows) {
    c.spelled = true;
    c.values.reserve(1 + rows * (c.first.size() + 1));
    c.values += '[';
    for (std::size_t i = 0; i < rows; ++i) {
      if (i > 0) c.values += ',';
      c.values += c.first;
    }
  }

  std::vector<Column> columns_;
  std::string scratch_;
};

}  // namespace

StatementRunner::~StatementRunner() { release(); }

void StatementRunner::release() {
  if (!stmt_) return;
  sqlite3_clear_bindings(stmt_);
  conn_.cache().put(key_, stmt_);
  stmt_ = nullptr;
}

Result<sqlite3_stmt*> StatementRunner::acquire(std::string_view sql) {
  if (stmt_ && sql == sent_) return stmt_;
  release();
  const std::string_view text = unicode::trim_white_space(sql);
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return access_layer_error("the SQL text is too long");
  sqlite3_stmt* raw = conn_.cache().take(text);
  if (!raw) {
    sqlite3* db = conn_.handle();
    int rc = sqlite3_prepare_v3(db, text.data(), static_cast<int>(text.size()), SQLITE_PREPARE_PERSISTENT, &raw,
                                nullptr);
    if (rc != SQLITE_OK) {
      int ext = sqlite3_extended_errcode(db);
      int offset = sqlite3_error_offset(db);
      if ((ext & 0xff) == SQLITE_ERROR && offset >= 0) return sql_input_error(sqlite3_errmsg(db), text, offset);
      return conn_.statement_error(rc);
    }
    if (!raw) {
      // The text holds no statement at all: stepping it is an API misuse.
      return map_sqlite_error(SqliteFailure{SQLITE_MISUSE, std::string(sqlite3_errstr(SQLITE_MISUSE))});
    }
  }
  stmt_ = raw;
  sent_ = sql;
  key_ = text;
  return raw;
}

Result<StatementResult> StatementRunner::run(std::string_view sql, const json* params, ReplyBudget& budget,
                                             RowForm form) {
  SharedConnection& conn = conn_;
  sqlite3* db = conn.handle();
  // A database closed while a batch runs stops the batch at its next statement.
  if (conn.closed()) return not_open_error();
  conn.take_refusal();
  sqlite3_stmt* raw = TRY(acquire(sql));

  if (int rc = bind_params(raw, params); rc != SQLITE_OK) return conn.statement_error(rc);

  const int columns = sqlite3_column_count(raw);
  if (columns > 0) {
    const auto shape = TRY(read_row_shape(raw, columns, form));
    const auto& members = shape.members;
    RowsText rows;
    std::string& text = rows.text;
    ColumnsText by_column(form == RowForm::Columns ? members.size() : 0);
    if (form == RowForm::Objects) {
      text = "[";
    } else {
      // The names once, in the order of every row's values (or of the columns).
      text = "{\"columns\":[";
      for (std::size_t m = 0; m < members.size(); ++m) {
        if (m > 0) text += ',';
        base::append_json_string_utf8(text, members[m].first);
      }
      text += form == RowForm::Table ? "],\"rows\":[" : "],";
    }
    for (;;) {
      int rc = sqlite3_step(raw);
      if (rc == SQLITE_ROW) {
        std::size_t cost = shape.row_cost;
        for (const auto& member : members) cost += column_cost(raw, member.second);
        if (cost > budget.left) {
          sqlite3_reset(raw);
          return reply_too_large();
        }
        budget.left -= cost;
        if (form == RowForm::Columns) {
          for (std::size_t m = 0; m < members.size(); ++m) by_column.add(m, raw, members[m].second, rows.count);
          ++rows.count;
          continue;
        }
        if (rows.count++ > 0) text += ',';
        // A statement always has at least one result column here, so the first member opens the row.
        for (std::size_t m = 0; m < members.size(); ++m) {
          text += shape.member_text[m];
          append_column_json(text, raw, members[m].second);
        }
        text += form == RowForm::Table ? ']' : '}';
        continue;
      }
      if (rc == SQLITE_DONE) {
        switch (form) {
          case RowForm::Objects: text += ']'; break;
          case RowForm::Table: text += "]}"; break;
          case RowForm::Columns: by_column.finish(text, rows.count); break;
        }
        int reset = sqlite3_reset(raw);
        if (reset != SQLITE_OK) return conn.statement_error(reset);
        StatementResult r;
        r.rows = std::move(rows);
        return r;
      }
      DbError e = conn.statement_error(rc);
      sqlite3_reset(raw);
      return e;
    }
  }

  int rc = sqlite3_step(raw);
  if (rc == SQLITE_DONE || rc == SQLITE_ROW) {
    int reset = sqlite3_reset(raw);
    if (reset != SQLITE_OK) return conn.statement_error(reset);
    StatementResult r;
    r.rows_affected = static_cast<std::uint64_t>(sqlite3_changes64(db));
    r.last_insert_id = static_cast<std::int64_t>(sqlite3_last_insert_rowid(db));
    return r;
  }
  DbError e = conn.statement_error(rc);
  sqlite3_reset(raw);
  return e;
}

Result<StatementResult> execute_statement(DbState& state, const std::string& db, const std::string& sql,
                                          const json& params, RowForm form) {
  GatedTexts texts;
  TRY(check_statement(0, sql, &params, texts));
  const std::string& text = texts.rewritten(sql);

  const ConnectionRef conn = TRY(get_connection(state, db));
  SharedConnection& c = *conn.connection;
  auto guard = TRY(lock_connection(c));
  ReplyBudget budget;
  StatementRunner runner(c);
  return runner.run(text, &params, budget, form);
}

Result<std::string> execute_statement_text(DbState& state, const std::string& db, const std::string& sql,
                                           const json& params) {
  auto r = TRY(execute_statement(state, db, sql, params));
  std::string out;
  r.append_json(out);
  return out;
}

Result<std::string> select_rows(DbState& state, const std::string& db, const std::string& sql, const json& params,
                                RowForm form) {
  auto r = TRY(execute_statement(state, db, sql, params, form));
  if (r.rows) return std::move(r.rows->text);
  return std::string("[]");
}

}  // namespace nimbra::db
