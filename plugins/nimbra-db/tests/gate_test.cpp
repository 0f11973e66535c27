/*
 * Checks what a SQL text and its values go through before they reach SQLite: refusal by first
 * word, the rule of one statement per text, the rewrite of `$1` to `?1`, and the conversion of
 * JSON values to bind values. The first tests call each step alone with tables of input and
 * expected answer. The later ones run the steps together through `check_statements` and
 * `GatedTexts`, where the order of the steps decides which error is reported. The one-statement
 * rule is also compared with a slow, literal reading of itself on random texts, and timed in
 * effect by very long ones.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cmath>
#include <random>

#include "statement_gate.hpp"

namespace nimbra::db {
namespace {

TEST(GateTest, TransactionControlAndForeignKeySwitchesAreRefusedByTheirFirstWord) {
  struct Case {
    const char* sql;
    const char* refused_word;  // nullptr: passes
  } cases[] = {
      {"/*x*/ --y\n commit", "COMMIT"},
      {"BEGIN TRANSACTION", "BEGIN"},
      {"  begin immediate", "BEGIN"},
      {"ROLLBACK TO sp", "ROLLBACK"},
      {"release savepoint sp", "RELEASE"},
      {"SAVEPOINT a", "SAVEPOINT"},
      {"end", "END"},
      {"COMMIT2", "COMMIT"},
      {"BEGIN_X", "BEGIN"},
      {"\xE3\x80\x80\xC2\xA0 commit", "COMMIT"},  // Unicode blanks count as blanks
      {"EXPLAIN BEGIN", nullptr},
      {"BEGINS", nullptr},
      {"WITH x AS (SELECT 1) SELECT * FROM x", nullptr},
      {"/* never closed BEGIN", nullptr},
      {"", nullptr},
      {"PRAGMA foreign_keys = OFF", "PRAGMA"},
      {"pragma  Foreign_Keys=0", "PRAGMA"},
      {"PRAGMA main.foreign_keys = OFF", "PRAGMA"},
      {"PRAGMA temp . foreign_keys=OFF", nullptr},  // a blank before the dot keeps the prefix in place
      {"PRAGMA main. foreign_keys (0)", "PRAGMA"},
      {"PRAGMA foreign_keys(0)", "PRAGMA"},
      {"PRAGMA foreign_keys", nullptr},
      {"PRAGMA foreign_keys;", nullptr},
      {"PRAGMA foreign_key_list(t)", nullptr},
      {"PRAGMA defer_foreign_keys = ON", nullptr},
      {"PRAGMA /*c*/ foreign_keys = OFF", nullptr},    // passes here; the connection's authorizer refuses it
      {"PRAGMA \"main\".foreign_keys = OFF", nullptr},  // likewise
  };
  for (const auto& c : cases) {
    auto s = refuse_transaction_control(c.sql);
    if (!c.refused_word) {
      EXPECT_TRUE(s.ok()) << c.sql;
      continue;
    }
    // ASSERT leaves the test at once, so `error()` is not asked of a status that passed.
    ASSERT_FALSE(s.ok()) << c.sql;
    EXPECT_EQ(s.error(), DbError(DbErrorCode::Unsupported,
                                 std::string("SqlExecutor: ") + c.refused_word + " is not accepted from JS"))
        << c.sql;
  }
}

// A `;` counts as an end only outside literals, comments and trigger bodies. After that end, just
// blanks, comments and more `;` may follow. An empty statement ends too, which is why `; SELECT 1`
// fails although it holds a single real statement.
TEST(GateTest, OneStatementPerText) {
  struct Case {
    const char* sql;
    bool passes;
  } cases[] = {
      {"SELECT 1", true},
      {"SELECT 1;", true},
      {"SELECT 1; ;", true},
      {"SELECT 1; -- done\n /* really */", true},
      {"SELECT ';' || 'x'", true},
      {"SELECT 1 -- ; SELECT 2", true},
      {";", true},
      {"CREATE TRIGGER t AFTER INSERT ON a BEGIN INSERT INTO b VALUES (1); DELETE FROM c; END", true},
      {"SELECT 1; SELECT 2", false},
      {"SELECT 1; x", false},
      {"; SELECT 1", false},
      {"SELECT 1;; SELECT 2", false},
  };
  for (const auto& c : cases) {
    auto s = check_single_statement(c.sql);
    EXPECT_EQ(s.ok(), c.passes) << c.sql;
    if (!s.ok()) {
      EXPECT_EQ(s.error(), DbError(DbErrorCode::InvalidArgument, "one statement per call"));
    }
  }
}

// The rule read literally: for each ";", pass when only blanks, comments and ";" follow it, refuse when the text
// through it is complete (a prefix holding a NUL is not tested). Costs the whole text for every ";".
bool passes_as_written(std::string_view sql) {
  // For `SELECT 1; SELECT 2` the first `;` is followed by text and `SELECT 1;` is complete, so the
  // answer is false. For `SELECT ';' || 'x'` the prefix `SELECT ';` has an open literal and is not
  // complete, so the search moves on, finds no other `;` and the text passes.
  for (std::size_t pos = sql.find(';'); pos != std::string_view::npos; pos = sql.find(';', pos + 1)) {
    std::string_view after = sql.substr(pos + 1);
    for (;;) {
      after = skip_blanks_and_comments(after);
      if (after.empty() || after[0] != ';') break;
      after.remove_prefix(1);
    }
    if (after.empty()) return true;
    // `sqlite3_complete` needs a NUL-terminated string, which a view into the middle of the text
    // is not, hence the copy. A NUL inside the prefix would make it judge a shorter text than the
    // one meant.
    std::string head(sql.substr(0, pos + 1));
    if (head.find('\0') == std::string::npos && sqlite3_complete(head.c_str()) == 1) return false;
  }
  return true;
}

TEST(GateTest, OneStatementPerTextAgreesWithTheRuleAsWrittenOnRandomTexts) {
  // Pieces that move SQLite's completeness test and the trailing-text rule: literals, quoted names, comments,
  // trigger bodies, END in several spellings, blanks of both kinds, NUL.
  const std::vector<std::string> pieces = {
      ";", ";", ";", " ", "\n", "\t", "\v", "\xC2\xA0", "'", "\"", "`", "[", "]", "--", "/*", "*/", "/", "-", "*",
      "x", "1", "END", "end", "EnD", "xend", "end_", "$", "CREATE", "TEMP", "TRIGGER", "BEGIN", "EXPLAIN", "SELECT 1",
      "CREATE TRIGGER t AFTER INSERT ON a BEGIN", std::string(1, '\0'), "\xE3\x80\x80", "(", ")"};
  // The seed is fixed and the engine's output is set by the C++ standard, so each run checks the
  // same texts and a failure can be repeated.
  std::mt19937 rng(20240611);
  // Refusals are counted because agreement alone proves little: if nearly all the texts passed, a
  // check that passes everything would agree almost as often.
  int refused = 0;
  for (int round = 0; round < 200000; ++round) {
    std::string sql;
    // Gives 0 to 13 pieces, so the empty text takes part as well.
    const int n = static_cast<int>(rng() % 14);
    for (int i = 0; i < n; ++i) sql += pieces[rng() % pieces.size()];
    const bool passes = passes_as_written(sql);
    // `PrintToString` escapes control characters, so a failing text with a NUL or a tab in it can
    // still be read.
    ASSERT_EQ(check_single_statement(sql).ok(), passes) << testing::PrintToString(sql);
    refused += passes ? 0 : 1;
  }
  // Both answers came up often.
  EXPECT_GT(refused, 20000);
  EXPECT_LT(refused, 180000);
}

TEST(GateTest, ALongTextWithManySemicolonsIsCheckedInOnePass) {
  // A megabyte of ";" inside a literal, inside a comment and inside a trigger body: checking each ";" against the
  // whole text before it would take hours.
  const std::string many(1 << 20, ';');
  EXPECT_TRUE(check_single_statement("SELECT '" + many + "'").ok());
  EXPECT_TRUE(check_single_statement("SELECT 1 /*" + many + "*/").ok());
  std::string body = "CREATE TRIGGER t AFTER INSERT ON a BEGIN ";
  // Each inner `SELECT 1;` looks like an end, but inside a trigger body SQLite takes the statement
  // as complete only after `; END;`.
  for (int i = 0; i < 200000; ++i) body += "SELECT 1; ";
  EXPECT_TRUE(check_single_statement(body + "END").ok());
  // Here `END;` does close the trigger, so the text after it is a second statement. Without this
  // case, a check that gave up on long texts and passed them would go unnoticed.
  EXPECT_FALSE(check_single_statement(body + "END; SELECT 2").ok());
  EXPECT_FALSE(check_single_statement("SELECT '" + many + "'; SELECT 2").ok());
}

// A `$` is replaced only when a digit follows and it does not continue a word. In `$$1` the first
// `$` has no digit after it and stays, giving `$?1`; in `price$1` the `$` belongs to the name. A
// doubled quote, as in `'it''s $1'`, does not end the literal, so the `$1` in it is kept.
TEST(GateTest, DollarPlaceholdersBecomeNumberedOutsideLiteralsNamesAndComments) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"SELECT $1, $10", "SELECT ?1, ?10"},
      {"VALUES($1,$2)", "VALUES(?1,?2)"},
      {"SELECT $$1", "SELECT $?1"},
      {"SELECT $a, $", "SELECT $a, $"},
      {"INSERT INTO t VALUES ('costs $5', $1)", "INSERT INTO t VALUES ('costs $5', ?1)"},
      {"SELECT 'it''s $1' AS \"col $2\", `q$3`, [b$4] FROM t", "SELECT 'it''s $1' AS \"col $2\", `q$3`, [b$4] FROM t"},
      {"SELECT 1 -- $1\n, $2 /* $3 */", "SELECT 1 -- $1\n, ?2 /* $3 */"},
      {"SELECT price$1 FROM t WHERE x=$1", "SELECT price$1 FROM t WHERE x=?1"},
      {"SELECT '$1", "SELECT '$1"},  // an unclosed literal runs to the end
  };
  for (const auto& c : cases) EXPECT_EQ(rewrite_dollar_params(c.in), c.out) << c.in;
}

TEST(GateTest, BindValuesConvertByTheirJsonKind) {
  // All conversions share this buffer, so each result is compared in the statement that makes it,
  // before a later call can touch the bytes.
  std::vector<std::uint8_t> bytes;
  auto conv = [&bytes](const json& j) { return read_bind_value(j, bytes); };
  using SqlValue = BindValue;
  const std::uint8_t ends[] = {0, 255};
  EXPECT_EQ(conv(json(nullptr)).value(), SqlValue(std::monostate{}));
  EXPECT_EQ(conv(json(true)).value(), SqlValue(std::int64_t(1)));
  EXPECT_EQ(conv(json(false)).value(), SqlValue(std::int64_t(0)));
  EXPECT_EQ(conv(json::parse("9223372036854775807")).value(), SqlValue(INT64_MAX));
  // One above INT64_MAX no longer fits a 64-bit integer and turns into a double, whereas the same
  // number in the `bigint` form below is refused.
  EXPECT_EQ(conv(json::parse("9223372036854775808")).value(), SqlValue(9223372036854775808.0));
  EXPECT_EQ(conv(json::parse("-1")).value(), SqlValue(std::int64_t(-1)));
  EXPECT_EQ(conv(json::parse("1.5")).value(), SqlValue(1.5));
  EXPECT_EQ(conv(json("x")).value(), SqlValue(std::string_view("x")));
  // The `bigint` form carries digits as text and reaches the lowest 64-bit value exactly. A sign
  // and leading zeros are allowed, so `+007` is 7.
  EXPECT_EQ(conv(json::parse(R"({"bigint":"-9223372036854775808"})")).value(), SqlValue(INT64_MIN));
  EXPECT_EQ(conv(json::parse(R"({"bigint":"+007"})")).value(), SqlValue(std::int64_t(7)));
  EXPECT_EQ(conv(json::parse(R"({"bytes":[0,255]})")).value(), SqlValue(BlobView{ends}));
  // An empty byte list is an empty blob, not null.
  EXPECT_EQ(conv(json::parse(R"({"bytes":[]})")).value(), SqlValue(BlobView{}));
  // Near misses of the accepted forms: a number one past the range, a blank, no digits, a wrong
  // type, a byte outside 0 to 255 or written as `1.0`, and an extra key beside `bytes`.
  const char* refused[] = {
      R"({"bigint":"9223372036854775808"})", R"({"bigint":" 1"})", R"({"bigint":""})", R"({"bigint":"+"})",
      R"({"bigint":5})", R"({"bigint":"1_000"})", R"({"bytes":[256]})", R"({"bytes":[1.0]})", R"({"bytes":[-1]})",
      R"({"bytes":[1],"x":1})", R"({"bytes":"AA=="})", "[1]", "{}", R"({"other":1})",
  };
  for (const char* r : refused) {
    auto v = conv(json::parse(r));
    ASSERT_FALSE(v.ok()) << r;
    EXPECT_EQ(v.error(), DbError(DbErrorCode::InvalidArgument, "unsupported bind value")) << r;
  }
}

TEST(GateTest, TheFirstFailingStatementEndsTheCheckWithItsIndex) {
  // Every call gets a new `GatedTexts`, so no text passed in one check is remembered in the next.
  auto check = [](std::vector<std::pair<std::string, json>> list) {
    json statements = json::array();
    for (auto& [sql, params] : list) statements.push_back({{"sql", sql}, {"params", params}});
    GatedTexts texts;
    return check_statements(statements.get_ref<const json::array_t&>(), texts);
  };
  // The third text would fail as well, since `x;` is followed by `y`, but the check stops at index
  // 1, counted from 0.
  auto r = check({{"SELECT 1", json::array()}, {"ROLLBACK", json::array()}, {"x;y", json::array()}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().statement_index, 1u);
  EXPECT_EQ(r.error().code, DbErrorCode::Unsupported);
  // Refusal beats several statements, which beats a bad value.
  r = check({{"BEGIN; SELECT 1", json::array()}});
  EXPECT_EQ(r.error().code, DbErrorCode::Unsupported);
  r = check({{"SELECT 1; SELECT 2", json::parse("[[1]]")}});
  EXPECT_EQ(r.error().message, "one statement per call");
  r = check({{"SELECT $1", json::parse(R"([{"bytes":[300]}])")}});
  EXPECT_EQ(r.error(), DbError(DbErrorCode::InvalidArgument, "unsupported bind value").at_statement(0));
  // A text already passed still has its statement's values checked, under that statement's index.
  r = check({{"SELECT $1", json::array({1})}, {"SELECT $1", json::array({1})}, {"SELECT $1", json::parse("[[1]]")}});
  EXPECT_EQ(r.error(), DbError(DbErrorCode::InvalidArgument, "unsupported bind value").at_statement(2));
  // The `$1` inside the literal is no placeholder, and two plain values pass beside a text that
  // uses just `$2`.
  EXPECT_TRUE(check({{"SELECT $2, '$1'", json::parse("[1, \"a\"]")}}).ok());
}

TEST(GateTest, EachDistinctTextIsRewrittenOnceAndFoundAgainInAnyOrder) {
  const std::string a = "SELECT $1", b = "SELECT $2, '$1'", bad = "COMMIT";
  // `gate` hands back a pointer-like value to the stored rewrite. Asking for `a` again, after `b`
  // was added, must give the same one, so adding a text may not move earlier rewrites.
  GatedTexts texts;
  auto ra = texts.gate(a);
  ASSERT_TRUE(ra.ok());
  EXPECT_EQ(*ra.value(), "SELECT ?1");
  auto rb = texts.gate(b);
  ASSERT_TRUE(rb.ok());
  EXPECT_EQ(*rb.value(), "SELECT ?2, '$1'");
  // A text seen before answers the same rewrite, whichever text came last.
  EXPECT_EQ(texts.gate(a).value(), ra.value());
  // The order b, a, a covers both a change of text and the same text twice in a row.
  EXPECT_EQ(texts.rewritten(b), "SELECT ?2, '$1'");
  EXPECT_EQ(texts.rewritten(a), "SELECT ?1");
  EXPECT_EQ(texts.rewritten(a), "SELECT ?1");
  // A refused text is refused every time it is asked for, also right after a text that passed.
  EXPECT_EQ(texts.gate(bad).error(), refused_from_pages("COMMIT"));
  EXPECT_EQ(texts.gate(bad).error(), refused_from_pages("COMMIT"));
  EXPECT_EQ(*texts.gate(b).value(), "SELECT ?2, '$1'");
}

}  // namespace
}  // namespace nimbra::db
