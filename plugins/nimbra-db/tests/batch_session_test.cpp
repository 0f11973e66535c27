/*
 * Tests batches that are sent in pieces: a begin hands out an id, parts add statements under it,
 * and a commit runs them together. The fixture opens a database with a one-column table, and its
 * helpers wrap the commands so that a test reads as begin, part, commit, count. The row count
 * shows whether anything was written, and a second commit shows whether the id still exists. The
 * last test sends the same commands through a lane scheduler instead of calling them directly.
 */
#include <gtest/gtest.h>

#include "call_lanes.hpp"
#include "test_support.hpp"

namespace nimbra::db {
namespace {

class BatchSessionTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    db = open_db();
    exec(db, "CREATE TABLE t(v TEXT)");
  }
  std::string begin(const char* mode = "atomic") {
    return ok("batch_begin", {{"db", db}, {"mode", mode}})["batchId"].get<std::string>();
  }
  // A part answers null because it only stores statements; their results come with the commit.
  void part(const std::string& id, json statements) {
    EXPECT_EQ(testing::dump(ok("batch_part", {{"batchId", id}, {"statements", std::move(statements)}})), "null");
  }
  // Without a group the key is sent as null, which atomic batches here accept too.
  static json ins(const std::string& v, json group = nullptr) {
    return {{"sql", "INSERT INTO t VALUES ($1)"}, {"params", {v}}, {"group", group}};
  }
  std::int64_t count() { return rows(db, "SELECT count(*) AS n FROM t")[0]["n"].get<std::int64_t>(); }
  std::string db;
};

// One error covers ids that were committed, dropped by a close, or never handed out, so callers
// can't tell these cases apart.
const DbError kUnknownBatch(DbErrorCode::Unavailable, "unknown batch");

// The failed begin sits between two good ones: if it used a number, the last id would be b3. If
// each database had its own counter, it would be b1 again.
TEST_F(BatchSessionTest, IdsCountUpAcrossDatabasesAndFailedBeginsUseNoNumber) {
  EXPECT_EQ(begin(), "b1");
  EXPECT_EQ(fails("batch_begin", {{"db", "not-open"}, {"mode", "atomic"}}), not_open_error());
  std::string other = open_db("other.db");
  EXPECT_EQ(ok("batch_begin", {{"db", other}, {"mode", "resilient"}})["batchId"], "b2");
}

TEST_F(BatchSessionTest, PartsAreCommittedAsOneBatch) {
  std::string id = begin();
  EXPECT_EQ(count(), 0);
  part(id, {ins("a"), ins("b")});
  part(id, {ins("c")});
  EXPECT_EQ(count(), 0);  // nothing runs before the commit
  ojson r = ok("batch_commit", {{"batchId", id}});
  EXPECT_EQ(r["results"].size(), 3u);
  EXPECT_EQ(count(), 3);
  EXPECT_EQ(fails("batch_commit", {{"batchId", id}}), kUnknownBatch);
  EXPECT_EQ(fails("batch_part", {{"batchId", id}, {"statements", json::array()}}), kUnknownBatch);
  EXPECT_EQ(fails("batch_part", {{"batchId", "b999"}, {"statements", json::array()}}), kUnknownBatch);
}

TEST_F(BatchSessionTest, AnEmptyCommitReturnsAnEmptyResultAndEndsTheBatch) {
  std::string id = begin();
  EXPECT_EQ(testing::dump(ok("batch_commit", {{"batchId", id}})), R"({"results":[],"failedGroups":[]})");
  EXPECT_EQ(fails("batch_commit", {{"batchId", id}}), kUnknownBatch);
}

// Indexes start at 0 over the joined list: the first part holds 0 and 1, the second 2 and 3, so
// BEGIN IMMEDIATE is reported as 3 and not as 1, its place within its own part.
TEST_F(BatchSessionTest, StatementIndexesCountAcrossPartsAndAFailedCommitStillEndsTheBatch) {
  std::string id = begin();
  part(id, {ins("a"), ins("b")});
  part(id, {ins("c"), {{"sql", "BEGIN IMMEDIATE"}}});
  EXPECT_EQ(fails("batch_commit", {{"batchId", id}}),
            DbError(DbErrorCode::Unsupported, "SqlExecutor: BEGIN is not accepted from JS").at_statement(3));
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(fails("batch_commit", {{"batchId", id}}), kUnknownBatch);
}

TEST_F(BatchSessionTest, ClosingTheLastOpenDropsPendingBatches) {
  // Together with the open in SetUp this makes two opens, so the first close below leaves the
  // database usable and the second one ends it.
  open_db();  // opened twice
  std::string id = begin();
  part(id, {ins("a")});
  ok("close", {{"db", db}});
  ok("batch_commit", {{"batchId", id}});
  EXPECT_EQ(count(), 1);
  std::string dropped = begin();
  ok("close", {{"db", db}});
  EXPECT_EQ(fails("batch_part", {{"batchId", dropped}, {"statements", json::array()}}), kUnknownBatch);
  EXPECT_EQ(fails("batch_commit", {{"batchId", dropped}}), kUnknownBatch);
}

TEST_F(BatchSessionTest, ResilientGroupsSpanParts) {
  std::string id = begin("resilient");
  part(id, {ins("a", 1)});
  // Group 1 continues from the previous part, as contiguity is judged on the joined list. Group 2
  // fails on the absent table without undoing a and b.
  part(id, {ins("b", 1), {{"sql", "INSERT INTO nope VALUES (1)"}, {"group", 2}}});
  ojson r = ok("batch_commit", {{"batchId", id}});
  EXPECT_EQ(r["failedGroups"].size(), 1u);
  EXPECT_EQ(r["failedGroups"][0]["group"], 2);
  EXPECT_EQ(count(), 2);

  std::string split = begin("resilient");
  // Joined, the groups read 1, 2, 1, so group 1 comes back after group 2. That refuses the whole
  // commit, even in resilient mode, and the count stays at 2.
  part(split, {ins("c", 1), ins("d", 2)});
  part(split, {ins("e", 1)});
  EXPECT_EQ(fails("batch_commit", {{"batchId", split}}),
            DbError(DbErrorCode::Unsupported, "SqlExecutor.batch: group 1 is not contiguous"));
  EXPECT_EQ(count(), 2);
}

const DbError kPartFailed(DbErrorCode::InvalidArgument, "a part of this batch failed or is missing");

TEST_F(BatchSessionTest, ACommitAfterARefusedOrLostPartFailsAsAWholeAndWritesNothing) {
  std::string id = begin();
  part(id, {ins("a")});
  // The statement lacks its sql, so the arguments are refused before any body runs. The batch must
  // still remember it, or the commit would write a and c with a gap between them.
  EXPECT_NE(refused("batch_part", {{"batchId", id}, {"statements", {{{"params", {1}}}}}}).find("`statements`"),
            std::string::npos);
  part(id, {ins("c")});
  EXPECT_EQ(fails("batch_commit", {{"batchId", id}}), kPartFailed);
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(fails("batch_commit", {{"batchId", id}}), kUnknownBatch);

  // A part that was accepted but never ran.
  std::string lost = begin();
  part(lost, {ins("a")});
  // Calling read without running the returned body leaves a part announced but not delivered, and
  // the commit has to notice the difference.
  auto read = command_table().find("batch_part")->read({{"batchId", lost}, {"statements", {ins("b")}}}, *state);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(fails("batch_commit", {{"batchId", lost}}), kPartFailed);
  EXPECT_EQ(count(), 0);
}

TEST_F(BatchSessionTest, PartsAndTheCommitRunInTheirDatabasesLaneInTheOrderSent) {
  // A pool that starts its jobs last-submitted first: only the lane keeps the parts ahead of the commit.
  std::vector<CallLanes::Job> spawned;
  CallLanes lanes([&](CallLanes::Job job) { spawned.push_back(std::move(job)); });
  std::vector<std::pair<std::string, DispatchResult>> answers;
  // Reads the arguments at once, in sending order, and leaves just the body to the lane. The
  // command name and body are copied into the job because it runs after this call has returned.
  auto send = [&](const std::string& cmd, json args) {
    auto read = command_table().find(cmd)->read(std::move(args), *state);
    PreparedCall call = std::move(read).value();
    lanes.submit(call.lane, [&, cmd, body = call.body] {
      auto r = run_command_body(cmd, *state, body);
      answers.emplace_back(cmd, r ? DispatchResult(std::move(r).value()) : DispatchResult(std::move(r).error()));
    });
  };
  std::string id = begin();
  send("batch_part", {{"batchId", id}, {"statements", {ins("a"), ins("b")}}});
  send("batch_part", {{"batchId", id}, {"statements", {ins("c")}}});
  send("batch_commit", {{"batchId", id}});
  while (!spawned.empty()) {
    // The job is moved out and popped before it runs, because running it can make the lane push
    // its next job onto this same vector.
    CallLanes::Job job = std::move(spawned.back());
    spawned.pop_back();
    job();
  }
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[2].first, "batch_commit");
  ASSERT_TRUE(std::holds_alternative<ojson>(answers[2].second));
  EXPECT_EQ(std::get<ojson>(answers[2].second)["results"].size(), 3u);
  EXPECT_EQ(count(), 3);
}

}  // namespace
}  // namespace nimbra::db
