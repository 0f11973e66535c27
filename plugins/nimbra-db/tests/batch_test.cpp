/*
 * Tests the batch command, which runs a list of statements in one call, each with its own values,
 * optional guard and optional group. Atomic mode undoes everything on a failure, while resilient
 * mode undoes the failing group and reports it beside the results. The fixture's helpers build
 * statements and arguments, and the tests then compare the answer with what the table really
 * holds. Some errors stop a batch in either mode, such as a refused statement or a read-only
 * database.
 */
#include <gtest/gtest.h>

#include "test_support.hpp"

namespace nimbra::db {
namespace {

class BatchTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    db = open_db();
    // The constraints let tests provoke different failures: a repeated v, a NULL v, or a negative
    // n. Inserts that leave n out pass the CHECK, since SQLite accepts a NULL result there.
    exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT NOT NULL UNIQUE, n INTEGER CHECK (n >= 0))");
  }
  // Keys in extra are merged over the statement, so a test can add a group or replace sql or
  // params.
  static json ins(const std::string& v, json extra = json::object()) {
    json s = {{"sql", "INSERT INTO t(v) VALUES ($1)"}, {"params", {v}}};
    s.update(extra);
    return s;
  }
  json batch_args(const char* mode, json statements) {
    return {{"db", db}, {"mode", mode}, {"statements", std::move(statements)}};
  }
  // Lists v in id order with a comma after each value, so two rows give "a,b," and an empty table
  // gives "".
  std::string values() {
    std::string out;
    for (const auto& r : rows(db, "SELECT v FROM t ORDER BY id")) out += r["v"].get<std::string>() + ",";
    return out;
  }
  std::string db;
};

TEST_F(BatchTest, AnEmptyBatchRunsNothing) {
  EXPECT_EQ(testing::dump(ok("batch", batch_args("atomic", json::array()))), R"({"results":[],"failedGroups":[]})");
  // The database is looked up even when there is nothing to run, so an empty list does not hide a
  // wrong handle.
  EXPECT_EQ(fails("batch", {{"db", "nope"}, {"mode", "resilient"}, {"statements", json::array()}}), not_open_error());
}

TEST_F(BatchTest, AtomicBatchCommitsEverythingOrNothing) {
  EXPECT_EQ(testing::dump(ok("batch", batch_args("atomic", {ins("a"), ins("b")}))),
            R"({"results":[{"rowsAffected":1,"lastInsertId":1},{"rowsAffected":1,"lastInsertId":2}],"failedGroups":[]})");
  // The insert of c succeeds first and is undone when a repeats an existing value. The index is 1,
  // counted from 0.
  DbError dup = fails("batch", batch_args("atomic", {ins("c"), ins("a")}));
  EXPECT_EQ(dup.code, DbErrorCode::Constraint);
  EXPECT_EQ(dup.statement_index, 1u);
  EXPECT_EQ(dup.sqlite_code, 2067);
  EXPECT_EQ(values(), "a,b,");
  // The connection is outside any transaction afterwards.
  exec(db, "INSERT INTO t(v) VALUES ('after')");
  EXPECT_EQ(values(), "a,b,after,");
}

TEST_F(BatchTest, AFailedGuardUndoesTheBatch) {
  // No row holds 'missing', so the update changes 0 rows where the guard wants exactly 1. SQLite
  // itself sees no error here; the guard alone makes the batch fail.
  json update = {{"sql", "UPDATE t SET v = 'x' WHERE v = 'missing'"}, {"expect", {{"rowsAffected", 1}}}};
  DbError e = fails("batch", batch_args("atomic", {ins("a"), ins("b"), update}));
  EXPECT_EQ(testing::dump(serialize_db_error(e)),
            R"({"code":"guard_mismatch","message":"guard mismatch at statement 2","statementIndex":2})");
  EXPECT_EQ(values(), "");
  json lenient = update;
  // The same update passes now, because 0 changed rows meet a minimum of 0.
  lenient["expect"] = {{"minRowsAffected", 0}};
  ok("batch", batch_args("atomic", {ins("a"), lenient}));
  // RETURNING reports no changed rows, so an at-least-one guard on it fails.
  json returning = {{"sql", "INSERT INTO t(v) VALUES ('r') RETURNING id"}, {"expect", {{"minRowsAffected", 1}}}};
  EXPECT_EQ(fails("batch", batch_args("atomic", {returning})).code, DbErrorCode::GuardMismatch);
  EXPECT_EQ(values(), "a,");
}

TEST_F(BatchTest, GuardsAreReadAsExactFirstThenAtLeast) {
  json both = {{"sql", "UPDATE t SET n = 1"}, {"expect", {{"rowsAffected", 2}, {"minRowsAffected", 1}}}};
  // A count of -1 can't be read as an exact guard, so the reader falls back to the minimum of 1,
  // which the two updated rows meet.
  json negative = {{"sql", "UPDATE t SET n = 1"}, {"expect", {{"rowsAffected", -1}, {"minRowsAffected", 1}}}};
  ok("batch", batch_args("atomic", {ins("a"), ins("b")}));
  ok("batch", batch_args("atomic", {both}));
  ok("batch", batch_args("atomic", {negative}));
  json exact3 = both;
  // Two rows satisfy the minimum of 1 but not the exact 3. The mismatch therefore proves that the
  // exact count wins when both keys are present.
  exact3["expect"]["rowsAffected"] = 3;
  EXPECT_EQ(fails("batch", batch_args("atomic", {exact3})).code, DbErrorCode::GuardMismatch);
  json neither = {{"sql", "SELECT 1"}, {"expect", {{"rows", 1}}}};
  // These calls fail while their arguments are being read, so they yield a message text and not a
  // DbError.
  EXPECT_EQ(refused("batch", batch_args("atomic", {neither})),
            "invalid args `statements` for command `batch`: statement 0: data did not match any variant of untagged "
            "enum Expect");
  EXPECT_NE(refused("batch", batch_args("atomic", {{{"params", json::array()}}})).find("missing field `sql`"),
            std::string::npos);
  EXPECT_NE(refused("batch", batch_args("atomic", {{{"sql", "SELECT 1"}, {"params", nullptr}}})).find("sequence"),
            std::string::npos);
  EXPECT_NE(refused("batch", batch_args("atomic", {{{"sql", "SELECT 1"}, {"group", 1.5}}})).find("i64"),
            std::string::npos);
  EXPECT_NE(refused("batch", batch_args("sometimes", json::array())).find("unknown variant `sometimes`"),
            std::string::npos);
}

TEST_F(BatchTest, TheGateChecksTheWholeListBeforeAnythingRuns) {
  // COMMIT is last in the list, yet a and b leave no trace. Letting it through would end the
  // transaction that the batch relies on for undoing its work.
  DbError e = fails("batch", batch_args("atomic", {ins("a"), ins("b"), {{"sql", "COMMIT"}}}));
  EXPECT_EQ(e.code, DbErrorCode::Unsupported);
  EXPECT_EQ(e.statement_index, 2u);
  EXPECT_EQ(values(), "");
}

TEST_F(BatchTest, EachStatementBindsItsOwnValuesWhateverTextCameBefore) {
  // x and y have no declared type, so SQLite stores the bound values unconverted and typeof shows
  // which kind was bound.
  exec(db, "CREATE TABLE k(pos INTEGER, x, y)");
  // Two texts taking turns or following themselves (with fewer values, which leave none of the last ones bound),
  // and a third seen once, each with values of every kind a page can send.
  const char* a = "INSERT INTO k(pos, x) VALUES ($1, $2)";
  // $3 comes before $2 in this text, so binding by order of appearance instead of by number would
  // swap x and y.
  const char* b = "INSERT INTO k(pos, y, x) VALUES ($1, $3, $2)";
  // Each pos equals the case's place in the array, which lets the final loop match rows by index.
  // Cases 8 and 10 repeat the text before them with fewer values: after 7 bound a text to $2, case
  // 8 must store NULL. Case 2 is one above the largest 64-bit integer and becomes a real, and in
  // case 6 the quoted '$2' stays plain text.
  struct Case {
    const char* sql;
    json params;
    const char* row;  // pos, typeof(x), quote(x), typeof(y), quote(y)
  } cases[] = {
      {a, {0, nullptr}, "0|null|NULL|null|NULL"},
      {b, {1, true, "y"}, "1|integer|1|text|'y'"},
      {a, json::parse("[2, 9223372036854775808]"), "2|real|9.2233720368547758078e+18|null|NULL"},
      {b, json::parse(R"([3, {"bigint":"-9223372036854775808"}, -5])"),
       "3|integer|-9223372036854775808|integer|-5"},
      {a, json::parse(R"([4, {"bytes":[0,255]}])"), "4|blob|X'00FF'|null|NULL"},
      {b, json::parse(R"([5, {"bytes":[]}, 1.5])"), "5|blob|X''|real|1.5"},
      {"INSERT INTO k(pos, x, y) VALUES ($1, '$2', $2)", {6}, "6|text|'$2'|null|NULL"},
      {a, {7, "it's ٣"}, "7|text|'it''s ٣'|null|NULL"},
      {a, {8}, "8|null|NULL|null|NULL"},
      {b, json::parse(R"([9, {"bytes":[1]}, "z"])"), "9|blob|X'01'|text|'z'"},
      {b, {10}, "10|null|NULL|null|NULL"},
  };
  json statements = json::array();
  for (const auto& c : cases) statements.push_back({{"sql", c.sql}, {"params", c.params}});
  ok("batch", batch_args("atomic", statements));
  // typeof and quote return text even for NULL. Joining the bare columns would turn the whole row
  // string into NULL.
  auto got = rows(db, "SELECT pos || '|' || typeof(x) || '|' || quote(x) || '|' || typeof(y) || '|' || quote(y) AS r "
                      "FROM k ORDER BY pos");
  ASSERT_EQ(got.size(), std::size(cases));
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i]["r"].get<std::string>(), cases[i].row) << i;
}

TEST_F(BatchTest, ResilientBatchKeepsTheGroupsThatSucceed) {
  json bad = {{"sql", "INSERT INTO t(v) VALUES (NULL)"}, {"group", 2}};
  // The insert of two succeeds and is then undone because bad shares its group. That frees id 2,
  // which is why three gets lastInsertId 2 below.
  ojson r = ok("batch", batch_args("resilient", {ins("one", {{"group", 1}}), ins("two", {{"group", 2}}), bad,
                                                  ins("three", {{"group", 3}})}));
  EXPECT_EQ(values(), "one,three,");
  EXPECT_EQ(r["failedGroups"].size(), 1u);
  EXPECT_EQ(r["failedGroups"][0]["group"], 2);
  EXPECT_EQ(r["failedGroups"][0]["error"], "not_null: NOT NULL constraint failed: t.v");
  // The failed group's statements keep the empty result, even the one that had succeeded.
  EXPECT_EQ(testing::dump(r["results"]),
            R"([{"rowsAffected":1,"lastInsertId":1},{"rowsAffected":0},{"rowsAffected":0},{"rowsAffected":1,"lastInsertId":2}])");
}

TEST_F(BatchTest, ResilientFailureLabels) {
  ok("batch", batch_args("atomic", {ins("a")}));
  // Statements without a group are labelled by their index, so the four failures carry 0 to 3. The
  // negative n reaches the CHECK only because row a already exists for the UPDATE to touch.
  ojson r = ok("batch", batch_args("resilient", {
                                                    ins("a"),
                                                    {{"sql", "UPDATE t SET n = -1"}},
                                                    {{"sql", "UPDATE t SET v = 'q' WHERE 0"}, {"expect", {{"rowsAffected", 1}}}},
                                                    {{"sql", "SELEC 1"}},
                                                    ins("ok"),
                                                }));
  std::vector<std::string> errors;
  for (const auto& f : r["failedGroups"]) errors.push_back(std::to_string(f["group"].get<int>()) + " " + f["error"].get<std::string>());
  ASSERT_EQ(errors.size(), 4u);
  // rfind with position 0 tests for a prefix, which leaves the rest of SQLite's message open.
  EXPECT_EQ(errors[0].rfind("0 unique: ", 0), 0u) << errors[0];
  EXPECT_EQ(errors[1].rfind("1 check: ", 0), 0u) << errors[1];
  EXPECT_EQ(errors[2], "2 guard_mismatch: guard mismatch at statement 2");
  EXPECT_EQ(errors[3].rfind("3 sql_error: near \"SELEC\"", 0), 0u) << errors[3];
  EXPECT_EQ(values(), "a,ok,");
}

TEST_F(BatchTest, ResilientGroupsMustBeContiguous) {
  // A null group takes the statement's index as its number but starts a group of its own. In {1,
  // null} the second statement gets number 1, which is already used, so the batch is refused
  // although the two are neighbours. In {3, null, null, null} the numbers become 3, 1, 2, 3. An
  // explicit 0 straight after statement 0 is accepted, and numbers may fall or be negative.
  struct Case {
    json groups;
    const char* key;  // nullptr: accepted
  } cases[] = {
      {{1, 2, 1}, "1"}, {{1, nullptr}, "1"}, {{3, nullptr, nullptr, nullptr}, "3"},
      {{5, 5, 3, 3}, nullptr}, {{nullptr, 0}, nullptr}, {{-7, -7}, nullptr},
  };
  for (const auto& c : cases) {
    json stmts = json::array();
    int i = 0;
    // The index and the group list go into v, for example "v0[1,2,1]". This keeps values unique
    // across cases and lets the last check search for rows of the refused first case.
    for (const auto& g : c.groups) stmts.push_back(ins("v" + std::to_string(i++) + c.groups.dump(), {{"group", g}}));
    auto r = call("batch", batch_args("resilient", stmts));
    if (!c.key) {
      EXPECT_TRUE(std::holds_alternative<ojson>(r)) << c.groups.dump();
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<DbError>(r)) << c.groups.dump();
    EXPECT_EQ(std::get<DbError>(r),
              DbError(DbErrorCode::Unsupported, std::string("SqlExecutor.batch: group ") + c.key + " is not contiguous"));
  }
  EXPECT_EQ(rows(db, "SELECT count(*) AS n FROM t WHERE v LIKE '%1,2,1%'")[0]["n"], 0);
}

TEST_F(BatchTest, AFatalCodeEndsAResilientBatchAsAWhole) {
  ok("close", {{"db", db}});
  ok("open", {{"name", "nimbra.db"}, {"readOnly", true}});
  // The SELECT succeeds and the insert hits the read-only database. This comes back as an error
  // for the whole call with index 1, not as an entry in failedGroups.
  DbError e = fails("batch", batch_args("resilient", {{{"sql", "SELECT 1"}}, ins("x")}));
  EXPECT_EQ(e.code, DbErrorCode::ReadOnly);
  EXPECT_EQ(e.statement_index, 1u);
  EXPECT_EQ(testing::dump(ok("batch", batch_args("resilient", {{{"sql", "SELECT 7 AS s"}}}))),
            R"({"results":[{"rowsAffected":0,"rows":[{"s":7}]}],"failedGroups":[]})");
}

}  // namespace
}  // namespace nimbra::db
