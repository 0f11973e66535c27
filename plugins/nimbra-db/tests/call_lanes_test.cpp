/*
 * Tests that calls sharing a lane run one after another in submission order, without taking up
 * workers that other lanes need. A small two-thread pool stands behind the lanes, and the tests
 * block one lane on purpose to see whether other work still gets through. The first tests use
 * plain jobs, and the last one uses real database commands with one connection's mutex held.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <thread>

#include "call_lanes.hpp"
#include "nimbra/db/commands.hpp"
#include "connections.hpp"
#include "test_support.hpp"

namespace nimbra::db {
namespace {

// A fixed pool like the framework's: N threads over one FIFO queue.
class SmallPool {
 public:
  explicit SmallPool(int n) {
    for (int i = 0; i < n; ++i)
      threads_.emplace_back([this] {
        for (;;) {
          std::function<void()> job;
          {
            std::unique_lock<std::mutex> l(m_);
            cv_.wait(l, [&] { return stop_ || !q_.empty(); });
            // The queue is empty here only after a stop, so jobs still waiting at shutdown are run
            // before the worker leaves.
            if (q_.empty()) return;
            job = std::move(q_.front());
            q_.pop_front();
          }
          // Runs outside the lock, so a job may submit further jobs to this pool. It must not
          // throw, as an exception that leaves a thread function ends the process.
          job();
        }
      });
  }
  ~SmallPool() {
    {
      // Setting the flag under the mutex keeps a worker from missing the wake-up between testing
      // its condition and going to sleep.
      std::lock_guard<std::mutex> l(m_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }
  void submit(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> l(m_);
      q_.push_back(std::move(job));
    }
    cv_.notify_one();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> q_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

TEST(CallLanesTest, ABlockedLaneHoldsOneWorkerAndKeepsItsOrder) {
  SmallPool pool(2);
  CallLanes lanes([&](CallLanes::Job j) { pool.submit(std::move(j)); });
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::mutex m;
  std::vector<int> order;
  // Occupies one of the two workers until release is set. If the five jobs queued behind it took
  // the other worker, db:b could not finish.
  lanes.submit("db:a", [&] {
    released.wait();
    std::lock_guard<std::mutex> l(m);
    order.push_back(0);
  });
  for (int i = 1; i <= 5; ++i)
    lanes.submit("db:a", [&, i] {
      std::lock_guard<std::mutex> l(m);
      order.push_back(i);
    });
  std::promise<void> other_done;
  lanes.submit("db:b", [&] { other_done.set_value(); });
  std::promise<void> unlaned_done;
  lanes.submit("", [&] { unlaned_done.set_value(); });
  // Both waits end before release is set, so success means the second worker was free all along.
  EXPECT_EQ(other_done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(unlaned_done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  release.set_value();
  // Polls for up to 5 seconds. Once no lane is busy, the order can be read without the mutex.
  for (int i = 0; i < 1000 && lanes.busy_lanes() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(lanes.busy_lanes(), 0u);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(CallLanesTest, JobsThatCannotBeSpawnedAreDroppedUnrun) {
  CallLanes lanes([](CallLanes::Job) { throw std::runtime_error("pool is gone"); });
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  EXPECT_THROW(lanes.submit("db:a", [token] {}), std::runtime_error);
  // Drops the test's own reference, so watch expires only if the lanes kept no copy of the job.
  token.reset();
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(lanes.busy_lanes(), 0u);
}

class LongBatchTest : public testing::StoreTest {};

// A long batch on one database, with calls queued behind it, leaves the second worker to another database.
TEST_F(LongBatchTest, CallsOnOtherDatabasesAreNotStarvedByALongBatch) {
  std::string a = open_db("a.db");
  std::string b = open_db("b.db");
  exec(a, "CREATE TABLE t(x)");
  SmallPool pool(2);
  CallLanes lanes([&](CallLanes::Job j) { pool.submit(std::move(j)); });
  auto submit = [&](const std::string& cmd, json args, std::function<void(DispatchResult)> done) {
    const CommandEntry* e = command_table().find(cmd);
    auto read = e->read(std::move(args), *state);
    PreparedCall call = std::move(read).value();
    lanes.submit(call.lane, [this, cmd, body = call.body, done] {
      auto r = run_command_body(cmd, *state, body);
      done(r ? DispatchResult(std::move(r).value()) : DispatchResult(std::move(r).error()));
    });
  };
  // Hold database a's connection so that its batch and every call behind it wait.
  auto ref = get_connection(*state, a);
  // The batch's body will wait on this mutex inside a worker, leaving one worker for everything
  // else.
  auto held = lock_or_internal(ref.value().connection->mutex);
  std::atomic<int> a_done{0};
  json statements = json::array();
  for (int i = 0; i < 100; ++i) statements.push_back({{"sql", "INSERT INTO t VALUES ($1)"}, {"params", {i}}});
  submit("batch", {{"db", a}, {"mode", "atomic"}, {"statements", statements}}, [&](DispatchResult) { ++a_done; });
  for (int i = 0; i < 6; ++i)
    submit("select", {{"db", a}, {"sql", "SELECT count(*) AS n FROM t"}}, [&](DispatchResult) { ++a_done; });
  std::promise<DispatchResult> on_b;
  submit("select", {{"db", b}, {"sql", "SELECT 42 AS answer"}}, [&](DispatchResult r) { on_b.set_value(r); });
  auto fb = on_b.get_future();
  ASSERT_EQ(fb.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(testing::dump(std::get<ojson>(fb.get())), R"([{"answer":42}])");
  // Still 0, so the answer from b arrived while the batch and the six selects on a were waiting.
  EXPECT_EQ(a_done.load(), 0);
  // Must come before the polling and the final count, as both need a's connection. The total of 7
  // is one batch plus six selects.
  held.value().release();
  for (int i = 0; i < 2000 && a_done.load() < 7; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(a_done.load(), 7);
  EXPECT_EQ(rows(a, "SELECT count(*) AS n FROM t")[0]["n"], 100);
}

}  // namespace
}  // namespace nimbra::db
