#include "worker_pool.hpp"

#include <pthread.h>

#include <iostream>

#include "nimbra/fw/guarded.hpp"

namespace nimbra::fw {

WorkerPool::WorkerPool(std::string name, unsigned max_threads) : name_(std::move(name)), max_(max_threads ? max_threads : 1) {}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::work() {
  pthread_setname_np(pthread_self(), name_.substr(0, kThreadNameMaxBytes).c_str());
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    cv_.wait(lock, [&] { return stop_ || !q_.empty(); });
    --idle_;
    if (q_.empty()) return;
    std::function<void()> job = std::move(q_.front());
    q_.pop_front();
    lock.unlock();
    guarded("a background job", job);
    // The job's captures go before the lock is taken again: their destructors may queue more work.
    job = nullptr;
    lock.lock();
  }
}

void WorkerPool::submit(std::function<void()> fn) {
  std::unique_lock lock(mu_);
  if (stop_) {
    lock.unlock();
    fn = nullptr;  // dropped outside the lock
    return;
  }
  q_.push_back(std::move(fn));
  if (q_.size() > idle_ && threads_.size() < max_) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::exception& e) {
      // The threads already running take the job.
      std::cerr << "nimbra: unable to start a " << name_ << " thread: " << e.what() << std::endl;
    }
  }
  lock.unlock();
  cv_.notify_one();
}

void WorkerPool::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    stop_ = true;
    threads.swap(threads_);
  }
  cv_.notify_all();
  for (auto& t : threads) {
    if (!t.joinable()) continue;
    // A job that let go of the app's last handle ends the app on its own thread: that thread cannot join itself.
    if (t.get_id() == std::this_thread::get_id())
      t.detach();
    else
      t.join();
  }
  // Without any thread (none could start), queued jobs are dropped here.
  std::deque<std::function<void()>> left;
  {
    std::lock_guard lock(mu_);
    left.swap(q_);
  }
}

}  // namespace nimbra::fw
