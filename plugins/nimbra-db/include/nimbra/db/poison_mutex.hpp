#pragma once
// A mutex that remembers that an exception passed while it was held. Such a failure may have left the data it
// guards half-changed, so every later lock attempt fails until the owner of the data is dropped.
#include <exception>
#include <mutex>
#include <utility>

#include "nimbra/db/result.hpp"

namespace nimbra::db {

class PoisonMutex {
 public:
  PoisonMutex() = default;
  PoisonMutex(const PoisonMutex&) = delete;
  PoisonMutex& operator=(const PoisonMutex&) = delete;

  bool poisoned() const {
    std::lock_guard<std::mutex> g(m_);
    return poisoned_;
  }

 private:
  friend class PoisonGuard;
  mutable std::mutex m_;
  bool poisoned_ = false;  // changed only while m_ is held
};

class PoisonGuard {
 public:
  PoisonGuard() = default;
  explicit PoisonGuard(PoisonMutex& m) : m_(&m), uncaught_(std::uncaught_exceptions()) { m.m_.lock(); }
  PoisonGuard(PoisonGuard&& o) noexcept : m_(std::exchange(o.m_, nullptr)), uncaught_(o.uncaught_) {}
  PoisonGuard& operator=(PoisonGuard&& o) noexcept {
    if (this != &o) {
      release();
      m_ = std::exchange(o.m_, nullptr);
      uncaught_ = o.uncaught_;
    }
    return *this;
  }
  PoisonGuard(const PoisonGuard&) = delete;
  PoisonGuard& operator=(const PoisonGuard&) = delete;
  ~PoisonGuard() { release(); }

  bool held() const { return m_ != nullptr; }
  bool poisoned() const { return m_ && m_->poisoned_; }

  // Releases the lock; when an exception is passing, the mutex is marked poisoned first.
  void release() {
    if (!m_) return;
    if (std::uncaught_exceptions() > uncaught_) m_->poisoned_ = true;
    m_->m_.unlock();
    m_ = nullptr;
  }

 private:
  PoisonMutex* m_ = nullptr;
  int uncaught_ = 0;
};

// The lock, or "internal" "a lock was poisoned" (the lock is released before the error is returned).
inline Result<PoisonGuard> lock_or_internal(PoisonMutex& m) {
  PoisonGuard g(m);
  if (g.poisoned()) {
    g.release();
    return poisoned_lock_error();
  }
  return Result<PoisonGuard>(std::move(g));
}

}  // namespace nimbra::db
