#include "app_threads.hpp"

#include "nimbra/fw/result.hpp"
#include "worker_pool.hpp"

namespace nimbra::fw {

AppThreads::~AppThreads() { join_all(); }

void AppThreads::spawn(const std::string& name, size_t stack_bytes, std::function<void()> fn) {
  struct Start {
    std::string name;
    std::function<void()> fn;
    std::shared_ptr<std::atomic<bool>> done;
  };
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mu_);
  if (closed_) throw Error{"unable to create thread " + name + ": the application is exiting"};
  // Threads that have ended are joined here, so that they do not pile up over a long session.
  for (auto it = threads_.begin(); it != threads_.end();) {
    if (it->done->load()) {
      pthread_join(it->thread, nullptr);
      it = threads_.erase(it);
    } else {
      ++it;
    }
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stack_bytes) pthread_attr_setstacksize(&attr, stack_bytes);
  auto* s = new Start{name.substr(0, kThreadNameMaxBytes), std::move(fn), done};
  pthread_t t;
  int rc = pthread_create(
      &t, &attr,
      [](void* p) -> void* {
        std::unique_ptr<Start> s(static_cast<Start*>(p));
        if (!s->name.empty()) pthread_setname_np(pthread_self(), s->name.c_str());
        try {
          s->fn();
        } catch (...) {
        }
        // What the thread holds (an AppHandle, say) is released here, on this thread, before it counts as done.
        s->fn = nullptr;
        s->done->store(true);
        return nullptr;
      },
      s);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete s;
    throw Error{"unable to create thread " + name};
  }
  threads_.push_back(Entry{t, std::move(done)});
}

void AppThreads::join_all() {
  std::vector<Entry> threads;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    threads.swap(threads_);
  }
  for (auto& e : threads) {
    if (pthread_equal(e.thread, pthread_self()))
      pthread_detach(e.thread);  // the app ends on one of its own threads, which cannot join itself
    else
      pthread_join(e.thread, nullptr);
  }
}

}  // namespace nimbra::fw
