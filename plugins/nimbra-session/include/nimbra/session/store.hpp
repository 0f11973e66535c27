#pragma once
// The session lock of one running program: whether it is unlocked, the last recorded activity, the auto-lock
// setting, the windows that hold the input focus and the notification pause. Everything lives in memory; a new
// process starts locked with auto-lock after 15 minutes.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "nimbra/session/clock.hpp"
#include "nimbra/session/timer.hpp"

namespace nimbra::session {

inline constexpr std::int32_t kDefaultAutoLockMin = 15;
inline constexpr std::int64_t kMsPerMinute = 60000;
// In the zero-minute mode the session locks once the program has had no focused window for longer than this.
inline constexpr std::int64_t kFocusLossGraceMs = 499;
inline constexpr const char* kChangedEvent = "session:changed";

// The session as pages see it.
struct SessionSnapshot {
  bool unlocked = false;
  std::optional<std::int64_t> unlock_until;
  std::optional<std::int32_t> auto_lock_min;
  std::int64_t last_activity = 0;
  std::vector<std::string> focused_labels;  // ascending byte order
  std::optional<std::int64_t> notifications_paused_until;

  // {unlocked, unlockUntil, autoLockMin, lastActivity, focusedLabels, notificationsPausedUntil}, in that order.
  nlohmann::ordered_json to_json() const;
  bool operator==(const SessionSnapshot&) const = default;
};

// The guarded record.
struct SessionState {
  std::optional<std::int64_t> focus_lost_at;
  std::optional<std::int64_t> notifications_paused_until;
  std::optional<std::int32_t> auto_lock_min = kDefaultAutoLockMin;  // never negative; absent = auto-lock off
  std::int64_t last_activity = 0;
  std::set<std::string> focused_labels;
  bool unlocked = false;
};

enum class UnlockOutcome { Unlocked, InvalidProof };

class SessionStore : public std::enable_shared_from_this<SessionStore> {
 public:
  using OnChange = std::function<void(const SessionSnapshot&)>;

  // `last_activity` starts at the clock's current wall time. `on_change` is called, outside the state lock, with
  // the snapshot of every change that is announced.
  static std::shared_ptr<SessionStore> create(std::shared_ptr<Clock> clock, OnChange on_change);
  ~SessionStore();

  SessionStore(const SessionStore&) = delete;
  SessionStore& operator=(const SessionStore&) = delete;

  Clock& clock() const { return *clock_; }

  // --- the commands ---
  SessionSnapshot state() const;
  // Any non-empty proof unlocks; the proof is not examined further.
  std::pair<UnlockOutcome, SessionSnapshot> unlock(std::string_view proof_token);
  SessionSnapshot lock_now();
  // A value enables auto-lock with max(0, minutes) minutes; nullopt switches it off.
  SessionSnapshot set_auto_lock(std::optional<std::int32_t> minutes);
  // Raises the last activity to min(now, last_input_at) when that is later. Never announced.
  void activity(std::int64_t last_input_at);
  SessionSnapshot focus_changed(const std::string& label, bool focused);
  SessionSnapshot pause_notifications(std::optional<std::int64_t> until);

  // --- window events ---
  // A destroyed window no longer holds the focus. Never announced.
  void record_focus(const std::string& label);
  // The main window was minimised: it loses the focus, and in the zero-minute mode the session locks at once.
  void main_minimized();

  // --- the timer ---
  // One application of the time rules: auto-lock after inactivity or loss of focus, end of an expired pause.
  void tick();
  // Starts the timer thread (stopping a running one first). Returns an empty text on success, else the error of
  // thread creation.
  std::string start_timer(std::chrono::milliseconds interval, const ThreadSpawner& spawn);
  // Stops the timer thread and waits for it, unless called from the timer thread itself. No thread: nothing.
  void stop_timer();
  bool timer_running() const;

 private:
  SessionStore(std::shared_ptr<Clock> clock, OnChange on_change);

  SessionSnapshot snapshot_locked() const;
  // Runs `change` on the state under the lock; when it returns true, announces the snapshot after the lock is
  // released. Returns the snapshot.
  template <class F>
  SessionSnapshot apply(F&& change);
  void announce(const SessionSnapshot& snap) const;

  std::shared_ptr<Clock> clock_;
  OnChange on_change_;

  mutable std::mutex state_mutex_;
  SessionState state_;

  mutable std::mutex timer_mutex_;
  std::optional<TimerHandle> timer_slot_;
};

}  // namespace nimbra::session
