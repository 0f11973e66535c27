#include <gtest/gtest.h>

#include "connections.hpp"
#include "execute.hpp"
#include "test_support.hpp"

namespace nimbra::db {
namespace {

class ExecuteTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    db = open_db();
    exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, v)");
  }
  std::size_t cached_statements() {
    auto ref = get_connection(*state, db);
    auto guard = lock_or_internal(ref.value().connection->mutex);
    return ref.value().connection->cache().size();
  }
  std::string db;
};

TEST_F(ExecuteTest, ResultShapesFollowWhetherTheStatementHasColumns) {
  EXPECT_EQ(testing::dump(exec(db, "INSERT INTO t(v) VALUES ($1)", {"a"})), R"({"rowsAffected":1,"lastInsertId":1})");
  EXPECT_EQ(testing::dump(exec(db, "INSERT INTO t(v) VALUES ('b') RETURNING id")),
            R"({"rowsAffected":0,"rows":[{"id":2}]})");
  EXPECT_EQ(rows(db, "SELECT count(*) AS n FROM t")[0]["n"], 2);
  EXPECT_EQ(testing::dump(exec(db, "SELECT v FROM t WHERE id > 5")), R"({"rowsAffected":0,"rows":[]})");
  exec(db, "INSERT INTO t(v) VALUES ('c')");
  EXPECT_EQ(exec(db, "UPDATE t SET v = 'z'")["rowsAffected"], 3);
  EXPECT_EQ(testing::dump(exec(db, "CREATE TABLE u(x)")), R"({"rowsAffected":3,"lastInsertId":3})");
  // select of a statement without columns still runs it.
  EXPECT_EQ(testing::dump(rows(db, "UPDATE t SET v = 'y'")), "[]");
  EXPECT_EQ(rows(db, "SELECT DISTINCT v FROM t")[0]["v"], "y");
}

TEST_F(ExecuteTest, ValuesTravelBothWays) {
  exec(db, "CREATE TABLE vals(k INTEGER PRIMARY KEY, v)");
  const char* in[] = {"true", R"({"bigint":"-9223372036854775808"})", R"({"bytes":[0,255]})", R"({"bytes":[]})",
                      "9223372036854775807", "9223372036854775808", "-1.5", "\"text\"", "null"};
  const char* out[] = {"1", "-9223372036854775808", R"({"bytes":[0,255]})", R"({"bytes":[]})",
                       "9223372036854775807", "9.223372036854776e+18", "-1.5", "\"text\"", "null"};
  for (std::size_t i = 0; i < std::size(in); ++i) {
    exec(db, "INSERT INTO vals(k, v) VALUES ($1, $2)", json::array({i, json::parse(in[i])}));
    EXPECT_EQ(rows(db, "SELECT v FROM vals WHERE k = $1", {i})[0]["v"].dump(), out[i]) << in[i];
  }
  EXPECT_EQ(rows(db, "SELECT typeof(v) AS t FROM vals WHERE k = 3")[0]["t"], "blob");  // empty bytes, not NULL
  EXPECT_EQ(rows(db, "SELECT 1e999 AS inf, -1e999 AS ninf")[0].dump(), R"({"inf":null,"ninf":null})");
  EXPECT_EQ(rows(db, "SELECT CAST(x'41ff42' AS TEXT) AS t")[0]["t"], "A\xEF\xBF\xBD" "B");
}

// Text that is not UTF-8 reaches the page the way a browser would show it: each maximal subpart of a broken
// sequence, or each byte that can start none, becomes one U+FFFD.
TEST_F(ExecuteTest, BrokenTextIsRepairedOneReplacementPerMaximalSubpart) {
  struct Case {
    const char* blob;  // hex
    const char* text;
  };
  const Case cases[] = {
      {"61E2827A", "a\xEF\xBF\xBDz"},                          // a truncated three-byte sequence: one
      {"61F09F987A", "a\xEF\xBF\xBDz"},                        // a truncated four-byte sequence: one
      {"6180BF7A", "a\xEF\xBF\xBD\xEF\xBF\xBDz"},             // lone continuation bytes: one each
      {"61C0AF7A", "a\xEF\xBF\xBD\xEF\xBF\xBDz"},             // an overlong form starts nothing: one each
      {"61EDA0807A", "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz"},  // a surrogate: one per byte
      {"61EFBFBD7A", "a\xEF\xBF\xBDz"},                        // U+FFFD itself stays as it is
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rows(db, std::string("SELECT CAST(x'") + c.blob + "' AS TEXT) AS t")[0]["t"], c.text) << c.blob;
  }
}

TEST_F(ExecuteTest, DollarSignsInLiteralsAreStoredAsWritten) {
  exec(db, "INSERT INTO t(v) VALUES ('costs $5'), ($1)", {"and $2 too"});
  auto r = rows(db, "SELECT v FROM t ORDER BY id");
  EXPECT_EQ(r[0]["v"], "costs $5");
  EXPECT_EQ(r[1]["v"], "and $2 too");
}

TEST_F(ExecuteTest, RowObjectsAreSortedByNameAndTheLastOfEqualNamesWins) {
  EXPECT_EQ(testing::dump(rows(db, "SELECT 2 AS b, 1 AS a, 3 AS B")), R"([{"B":3,"a":1,"b":2}])");
  EXPECT_EQ(testing::dump(rows(db, "SELECT 1 AS x, 2 AS x")), R"([{"x":2}])");
}

// The column form carries the same values as the row objects: the names once, in the objects' member order, and
// each row's values in that order.
TEST_F(ExecuteTest, TheColumnFormNamesEachColumnOnceAndKeepsTheObjectsOrderAndValues) {
  exec(db, "INSERT INTO t(v) VALUES ('a'), (NULL), (x'00ff')");
  auto columns = [&](const std::string& sql) {
    return testing::dump(ok("select", {{"db", db}, {"sql", sql}, {"columns", true}}));
  };
  struct Case {
    const char* sql;
    const char* objects;
    const char* columns;
  };
  const Case cases[] = {
      {"SELECT v, id FROM t ORDER BY id", R"([{"id":1,"v":"a"},{"id":2,"v":null},{"id":3,"v":{"bytes":[0,255]}}])",
       R"({"columns":["id","v"],"rows":[[1,"a"],[2,null],[3,{"bytes":[0,255]}]]})"},
      {"SELECT 2 AS b, 1 AS a, 3 AS b", R"([{"a":1,"b":3}])", R"({"columns":["a","b"],"rows":[[1,3]]})"},
      {"SELECT id FROM t WHERE 0", "[]", R"({"columns":["id"],"rows":[]})"},
      // A statement without result columns answers an empty list in either form.
      {"UPDATE t SET v = v", "[]", "[]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(testing::dump(ok("select", {{"db", db}, {"sql", c.sql}})), c.objects) << c.sql;
    EXPECT_EQ(columns(c.sql), c.columns) << c.sql;
  }
  // false or null is the object form.
  EXPECT_EQ(testing::dump(ok("select", {{"db", db}, {"sql", "SELECT 1 AS x"}, {"columns", false}})), R"([{"x":1}])");
  EXPECT_EQ(testing::dump(ok("select", {{"db", db}, {"sql", "SELECT 1 AS x"}, {"columns", nullptr}})), R"([{"x":1}])");
}

// The by-column form: the names once, the number of rows, and per column its values in row order, or the one value
// every row holds (never a blob: each row's byte array is its own).
TEST_F(ExecuteTest, TheByColumnFormWritesEachColumnOnceAndAColumnThatDoesNotVaryAsItsValue) {
  exec(db, "INSERT INTO t(v) VALUES ('a'), ('a'), ('b'), (NULL)");
  auto by_column = [&](const std::string& sql) {
    return testing::dump(ok("select", {{"db", db}, {"sql", sql}, {"form", "columns"}}));
  };
  struct Case {
    const char* sql;
    const char* columns;
  };
  const Case cases[] = {
      {"SELECT v, id FROM t ORDER BY id", R"({"columns":["id","v"],"count":4,"values":[[1,2,3,4],["a","a","b",null]]})"},
      {"SELECT 'x\"y' AS s, NULL AS n, 1.5 AS r, id FROM t ORDER BY id",
       R"({"columns":["id","n","r","s"],"count":4,"values":[[1,2,3,4],null,1.5,"x\"y"]})"},
      {"SELECT x'00ff' AS b, x'' AS e FROM t WHERE id < 3",
       R"({"columns":["b","e"],"count":2,"values":[[{"bytes":[0,255]},{"bytes":[0,255]}],[{"bytes":[]},{"bytes":[]}]]})"},
      {"SELECT CASE id WHEN 1 THEN 9223372036854775807 ELSE -9223372036854775808 END AS big FROM t WHERE id < 3 ORDER BY id",
       R"({"columns":["big"],"count":2,"values":[[9223372036854775807,-9223372036854775808]]})"},
      {"SELECT 2 AS b, 1 AS a, 3 AS b", R"({"columns":["a","b"],"count":1,"values":[1,3]})"},
      {"SELECT id, v FROM t WHERE 0", R"({"columns":["id","v"],"count":0,"values":[[],[]]})"},
      // A statement without result columns answers an empty list in every form.
      {"UPDATE t SET v = v", "[]"},
  };
  for (const Case& c : cases) EXPECT_EQ(by_column(c.sql), c.columns) << c.sql;
  // "table" is the older "columns": true, and "objects" the default.
  EXPECT_EQ(testing::dump(ok("select", {{"db", db}, {"sql", "SELECT 1 AS x"}, {"form", "table"}})), R"({"columns":["x"],"rows":[[1]]})");
  EXPECT_EQ(testing::dump(ok("select", {{"db", db}, {"sql", "SELECT 1 AS x"}, {"form", "objects"}})), R"([{"x":1}])");
}

TEST_F(ExecuteTest, ParametersBindByNumber) {
  EXPECT_EQ(testing::dump(rows(db, "SELECT $1 AS a, $2 AS b", {1, 2, 3})), R"([{"a":1,"b":2}])");
  EXPECT_EQ(testing::dump(rows(db, "SELECT $1 AS a, $2 AS b", {1})), R"([{"a":1,"b":null}])");
  EXPECT_EQ(testing::dump(rows(db, "SELECT $2 AS b", {1, 2})), R"([{"b":2}])");
  // Bindings do not leak into the next use of a cached statement.
  EXPECT_EQ(testing::dump(rows(db, "SELECT $1 AS a, $2 AS b", json::array())), R"([{"a":null,"b":null}])");
}

TEST_F(ExecuteTest, ErrorsOfPreparationAndOfTheGate) {
  DbError typo = fails("execute", {{"db", db}, {"sql", "  SELEC 1  "}});
  EXPECT_EQ(typo.code, DbErrorCode::SqlError);
  EXPECT_FALSE(typo.sqlite_code);
  EXPECT_FALSE(typo.statement_index);
  EXPECT_EQ(typo.message, "near \"SELEC\": syntax error in SELEC 1 at offset 0");

  DbError missing = fails("execute", {{"db", db}, {"sql", "SELECT * FROM nope"}});
  // A generic error without a token offset keeps SQLite's own form.
  EXPECT_EQ(missing.message, "no such table: nope");
  EXPECT_EQ(missing.sqlite_code, 1);

  DbError empty = fails("execute", {{"db", db}, {"sql", " -- nothing"}});
  EXPECT_EQ(empty.code, DbErrorCode::SqlError);
  EXPECT_EQ(empty.sqlite_code, 21);

  DbError unique = fails("execute", {{"db", db}, {"sql", "INSERT INTO t(id) VALUES (1), (1)"}});
  EXPECT_EQ(unique.code, DbErrorCode::Constraint);
  EXPECT_EQ(unique.sqlite_code, 1555);

  // The gate answers before the handle is looked up.
  EXPECT_EQ(fails("execute", {{"db", "nope"}, {"sql", "COMMIT"}}).code, DbErrorCode::Unsupported);
  EXPECT_EQ(fails("execute", {{"db", "nope"}, {"sql", "SELECT 1"}}), not_open_error());
  EXPECT_EQ(fails("execute", {{"db", db + "X"}, {"sql", "SELECT 1"}}), not_open_error());
}

TEST_F(ExecuteTest, StatementsAreCachedByTrimmedTextUpToSixteen) {
  exec(db, "SELECT 1 AS one");
  std::size_t before = cached_statements();
  exec(db, "SELECT 1 AS one  \n\t ");
  exec(db, "\xE3\x80\x80SELECT 1 AS one");
  EXPECT_EQ(cached_statements(), before);
  for (int i = 0; i < 40; ++i) exec(db, "SELECT " + std::to_string(i) + " AS n");
  EXPECT_EQ(cached_statements(), 16u);
}

TEST_F(ExecuteTest, AColumnNameThatIsNotUtf8IsRepairedAndTheConnectionKeepsWorking) {
  auto r = rows(db, "SELECT 1 AS \"bad\xFF\"");
  EXPECT_EQ(testing::dump(r), "[{\"bad\xEF\xBF\xBD\":1}]");
  exec(db, "INSERT INTO t(v) VALUES (1)");
  EXPECT_EQ(rows(db, "SELECT count(*) AS n FROM t")[0]["n"], 1);
}

TEST_F(ExecuteTest, RowsOverTheReplyCapAreRefusedBeforeTheyAreBuilt) {
  const DbError too_large(DbErrorCode::TooLarge, "the reply is over the size limit");
  // One row of three 8 MB blobs would be 24 million JSON numbers.
  EXPECT_EQ(fails("select", {{"db", db},
                             {"sql", "SELECT zeroblob($1) AS a, zeroblob($1) AS b, zeroblob($1) AS c"},
                             {"params", {8000000}}}),
            too_large);
  EXPECT_EQ(fails("batch", {{"db", db},
                            {"mode", "atomic"},
                            {"statements", {{{"sql", "INSERT INTO t(v) VALUES (1)"}},
                                            {{"sql", "SELECT zeroblob(8000000) AS a, zeroblob(8000000) AS b, "
                                                     "zeroblob(8000000) AS c"}}}}}),
            DbError(too_large).at_statement(1));
  EXPECT_EQ(rows(db, "SELECT count(*) AS n FROM t")[0]["n"], 0);

  // The statements of one call share the cap.
  for (int i = 0; i < 4; ++i) exec(db, "INSERT INTO t(v) VALUES ($1)", {std::string(100, 'x')});
  auto ref = get_connection(*state, db);
  SharedConnection& conn = *ref.value().connection;
  auto guard = lock_connection(conn);
  {
    ReplyBudget budget{500};  // a row here comes to 165
    StatementRunner runner(conn);
    auto first = runner.run("SELECT v FROM t LIMIT 2", {}, budget);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.value().rows->size(), 2u);
    auto second = runner.run("SELECT v FROM t LIMIT 2", {}, budget);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), too_large);
  }
  guard.value().release();
  EXPECT_EQ(rows(db, "SELECT count(*) AS n FROM t")[0]["n"], 4);
}

}  // namespace
}  // namespace nimbra::db
