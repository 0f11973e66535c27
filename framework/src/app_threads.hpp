#pragma once
// The application's named threads. Internal to the framework.
#include <pthread.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nimbra::fw {

// The named threads of AppHandle::spawn_thread. Each is joined: finished ones when the next one starts, the rest
// at exit, after the exit hooks (which stop what plug-ins started) and the stop request (which wakes sleepers).
class AppThreads {
 public:
  ~AppThreads();
  void spawn(const std::string& name, size_t stack_bytes, std::function<void()> fn);
  // Refuses new threads and joins every thread started so far.
  void join_all();

 private:
  struct Entry {
    pthread_t thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mu_;
  std::vector<Entry> threads_;
  bool closed_ = false;
};

}  // namespace nimbra::fw
