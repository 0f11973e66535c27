#pragma once
// A pool of threads for queued jobs. Internal to the framework.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nimbra::fw {

// The longest thread name Linux keeps (16 bytes with the terminating zero): longer names are cut to it.
inline constexpr size_t kThreadNameMaxBytes = 15;

// Threads that run queued jobs in order. A thread is started when a job finds none idle, up to `max_threads`.
class WorkerPool {
 public:
  WorkerPool(std::string name, unsigned max_threads);
  ~WorkerPool();
  // Queues fn. After shutdown() fn is dropped: destroyed at once, without running.
  void submit(std::function<void()> fn);
  // Runs the jobs still queued, then joins the threads.
  void shutdown();

 private:
  void work();
  std::string name_;
  unsigned max_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> q_;
  std::vector<std::thread> threads_;
  unsigned idle_ = 0;
  bool stop_ = false;
};

}  // namespace nimbra::fw
