#include "batch.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "connections.hpp"
#include "nimbra/base/json_text.hpp"

namespace nimbra::db {

std::string failure_label(const DbError& e) {
  if (e.code == DbErrorCode::Constraint && e.sqlite_code) {
    switch (*e.sqlite_code) {
      case SQLITE_CONSTRAINT_CHECK: return "check";
      case SQLITE_CONSTRAINT_FOREIGNKEY: return "foreign_key";
      case SQLITE_CONSTRAINT_NOTNULL: return "not_null";
      case SQLITE_CONSTRAINT_PRIMARYKEY:
      case SQLITE_CONSTRAINT_UNIQUE: return "unique";
      default: break;
    }
  }
  return std::string(db_error_code_name(e.code));
}

Result<StatementResult> run_guarded_statement(const json& statement, std::size_t position, GatedTexts& texts,
                                              StatementRunner& runner, ReplyBudget& budget) {
  const StmtView view = stmt_view(statement);
  const std::string& sql = texts.rewritten(view.sql->get_ref<const std::string&>());
  auto r = runner.run(sql, view.params, budget);
  if (!r) return std::move(r).error().at_statement(position);
  if (const auto expect = expect_of(view); expect && !expect->holds(r.value().rows_affected)) {
    return DbError(DbErrorCode::GuardMismatch, "guard mismatch at statement " + std::to_string(position))
        .at_statement(position);
  }
  return r;
}

namespace {

constexpr std::string_view kEmptyBatchText = "{\"results\":[],\"failedGroups\":[]}";

// A group's statements are always consecutive: [first, end).
struct BatchGroup {
  std::int64_t key;
  std::size_t first;
  std::size_t end;
};

// Ends an open transaction; a failure of the rollback is ignored in favour of the error that led here.
DbError abort_with(sqlite3* db, DbError e) {
  if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return e;
}

Status finish_transaction(sqlite3* db) {
  int rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) return {};
  DbError e = connection_error(db, rc);
  return abort_with(db, std::move(e));
}

DbError not_contiguous(std::int64_t key) {
  return DbError(DbErrorCode::Unsupported, "SqlExecutor.batch: group " + std::to_string(key) + " is not contiguous");
}

Result<std::vector<BatchGroup>> form_groups(const json::array_t& list) {
  std::vector<BatchGroup> groups;
  for (std::size_t p = 0; p < list.size(); ++p) {
    const std::optional<std::int64_t> group = group_of(stmt_view(list[p]));
    if (group && !groups.empty() && groups.back().key == *group && groups.back().end == p) {
      groups.back().end = p + 1;
      continue;
    }
    std::int64_t key = group ? *group : static_cast<std::int64_t>(p);
    groups.push_back(BatchGroup{key, p, p + 1});
  }
  // A key may start only one group. Sorting finds whether any key repeats; the error names the first group, in
  // statement order, whose key was already used.
  std::vector<std::int64_t> keys;
  keys.reserve(groups.size());
  for (const auto& g : groups) keys.push_back(g.key);
  std::sort(keys.begin(), keys.end());
  if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) {
    std::unordered_set<std::int64_t> used;
    for (const auto& g : groups)
      if (!used.insert(g.key).second) return not_contiguous(g.key);
  }
  return groups;
}

// The answer {"results": [...], "failedGroups": [{"group", "error"}]}, members in this order, written as the
// statements run.
class BatchText {
 public:
  explicit BatchText(std::size_t statements) {
    // A result without rows takes about 40 bytes.
    out_.reserve(40 * statements + 64);
    out_ = "{\"results\":[";
  }
  void add(const StatementResult& r) {
    if (count_++) out_ += ',';
    r.append_json(out_);
  }
  // Where the next result begins, to take back the results of a failed group.
  struct Mark {
    std::size_t size;
    std::size_t count;
  };
  Mark mark() const { return Mark{out_.size(), count_}; }
  void back_to(Mark m) {
    out_.resize(m.size);
    count_ = m.count;
  }
  std::string finish(const std::vector<FailedGroup>& failed_groups) && {
    out_ += "],\"failedGroups\":[";
    for (std::size_t i = 0; i < failed_groups.size(); ++i) {
      out_ += i ? ",{\"group\":" : "{\"group\":";
      base::append_json_number(out_, failed_groups[i].group);
      out_ += ",\"error\":";
      base::append_json_string(out_, failed_groups[i].error);
      out_ += '}';
    }
    out_ += "]}";
    return std::move(out_);
  }

 private:
  std::string out_;
  std::size_t count_ = 0;
};

Result<std::string> run_atomic(SharedConnection& conn, const json::array_t& list, GatedTexts& texts) {
  BatchText out(list.size());
  ReplyBudget budget;
  StatementRunner runner(conn);
  for (std::size_t p = 0; p < list.size(); ++p) {
    auto r = run_guarded_statement(list[p], p, texts, runner, budget);
    if (!r) return abort_with(conn.handle(), std::move(r).error());
    out.add(r.value());
  }
  TRY(finish_transaction(conn.handle()));
  return std::move(out).finish({});
}

// The savepoint statements of one resilient batch, each prepared on first use and stepped for every group. Groups
// never nest, so one savepoint name serves them all.
class SavepointControl {
 public:
  explicit SavepointControl(sqlite3* db) : db_(db) {}
  SavepointControl(const SavepointControl&) = delete;
  SavepointControl& operator=(const SavepointControl&) = delete;
  ~SavepointControl() {
    for (sqlite3_stmt* st : stmts_) sqlite3_finalize(st);
  }

  enum Step { Open = 0, Release = 1, RollBack = 2 };

  // `ordinal` numbers the group in error messages, as in "no such savepoint: g3" when a statement of the group
  // already ended the whole transaction.
  Status run(Step step, std::uint64_t ordinal) {
    static constexpr const char* kText[] = {"SAVEPOINT g", "RELEASE g", "ROLLBACK TO g"};
    sqlite3_stmt*& st = stmts_[step];
    if (!st) {
      int rc = sqlite3_prepare_v3(db_, kText[step], -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
      if (rc != SQLITE_OK) {
        st = nullptr;
        return connection_error(db_, rc);
      }
    }
    int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) {
      sqlite3_reset(st);
      return {};
    }
    DbError e = connection_error(db_, rc);
    sqlite3_reset(st);
    constexpr std::string_view kMissing = "no such savepoint: g";
    if (std::string_view(e.message).ends_with(kMissing)) e.message += std::to_string(ordinal);
    return e;
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmts_[3] = {nullptr, nullptr, nullptr};
};

Result<std::string> run_resilient(SharedConnection& conn, const json::array_t& list, GatedTexts& texts,
                                  const std::vector<BatchGroup>& groups) {
  sqlite3* db = conn.handle();
  BatchText out(list.size());
  std::vector<FailedGroup> failed_groups;
  SavepointControl control(db);
  ReplyBudget budget;
  StatementRunner runner(conn);
  std::uint64_t ordinal = 0;
  for (const BatchGroup& g : groups) {
    const std::uint64_t n = ordinal++;
    if (auto s = control.run(SavepointControl::Open, n); !s) return abort_with(db, std::move(s).error());
    // Results are written as they come; a failed group's are taken back and each of its statements answers an
    // empty result.
    const BatchText::Mark group_start = out.mark();
    bool failed = false;
    for (std::size_t p = g.first; p < g.end; ++p) {
      auto r = run_guarded_statement(list[p], p, texts, runner, budget);
      if (r) {
        out.add(r.value());
        continue;
      }
      DbError e = std::move(r).error();
      if (is_batch_fatal(e.code)) return abort_with(db, std::move(e));
      failed_groups.push_back(FailedGroup{g.key, failure_label(e) + ": " + e.message});
      if (auto s = control.run(SavepointControl::RollBack, n); !s) return abort_with(db, std::move(s).error());
      if (auto s = control.run(SavepointControl::Release, n); !s) return abort_with(db, std::move(s).error());
      out.back_to(group_start);
      for (std::size_t q = g.first; q < g.end; ++q) out.add(StatementResult{});
      failed = true;
      break;
    }
    if (failed) continue;
    if (auto s = control.run(SavepointControl::Release, n); !s) return abort_with(db, std::move(s).error());
  }
  TRY(finish_transaction(db));
  return std::move(out).finish(failed_groups);
}

}  // namespace

Result<std::string> run_batch(DbState& state, const std::string& db, BatchMode mode, const json& statements) {
  static const json::array_t kNone;
  const auto* listed = statements.get_ptr<const json::array_t*>();
  const json::array_t& list = listed ? *listed : kNone;
  GatedTexts texts;
  TRY(check_statements(list, texts));

  const ConnectionRef ref = TRY(get_connection(state, db));
  if (list.empty()) return std::string(kEmptyBatchText);

  SharedConnection& conn = *ref.connection;
  auto guard = TRY(lock_connection(conn));

  std::vector<BatchGroup> groups;
  if (mode == BatchMode::Resilient) {
    groups = TRY(form_groups(list));
  }

  TRY(exec_sql(conn.handle(), ref.read_only ? "BEGIN" : "BEGIN IMMEDIATE"));

  return mode == BatchMode::Atomic ? run_atomic(conn, list, texts) : run_resilient(conn, list, texts, groups);
}

}  // namespace nimbra::db
