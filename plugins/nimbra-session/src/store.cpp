/*
 * Keeps the lock state, auto-lock setting, last activity, focused windows and notification pause
 * of a session. Changes that callers may need to hear about go through apply, which edits the
 * state and copies a snapshot under state_mutex_, then calls the change callback once the mutex is
 * free. activity and record_focus take the mutex themselves and announce nothing. Time takes
 * effect in tick, which locks an idle or unfocused session and ends an expired pause.
 */
#include "nimbra/session/store.hpp"

#include <limits>
#include <utility>

namespace nimbra::session {

namespace {

constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();

// Clamps instead of overflowing, which is undefined for signed values. A sum can overflow only
// when both operands have the same sign, so the sign of b tells which end was passed.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) return b > 0 ? kI64Max : kI64Min;
  return out;
}

// The ends are the reverse of the addition: subtracting a negative b overflows upwards, so 0 -
// kI64Min gives kI64Max.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) return b < 0 ? kI64Max : kI64Min;
  return out;
}

template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

// Locking keeps the pause, the last activity and the focused windows; it ends any count towards a lock.
void lock_state(SessionState& s) {
  s.focus_lost_at.reset();
  s.unlocked = false;
}

}  // namespace

nlohmann::ordered_json SessionSnapshot::to_json() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["unlocked"] = unlocked;
  j["unlockUntil"] = or_null(unlock_until);
  j["autoLockMin"] = or_null(auto_lock_min);
  j["lastActivity"] = last_activity;
  j["focusedLabels"] = focused_labels;
  j["notificationsPausedUntil"] = or_null(notifications_paused_until);
  return j;
}

// The store must be owned by a shared_ptr, because start_timer takes a weak reference from
// weak_from_this.
std::shared_ptr<SessionStore> SessionStore::create(std::shared_ptr<Clock> clock, OnChange on_change) {
  return std::shared_ptr<SessionStore>(new SessionStore(std::move(clock), std::move(on_change)));
}

SessionStore::SessionStore(std::shared_ptr<Clock> clock, OnChange on_change)
    : clock_(std::move(clock)), on_change_(std::move(on_change)) {
  state_.last_activity = clock_->wall_ms();
}

SessionStore::~SessionStore() { stop_timer(); }

// The caller must hold state_mutex_, which is not recursive, so this does not take it.
SessionSnapshot SessionStore::snapshot_locked() const {
  SessionSnapshot snap;
  snap.unlocked = state_.unlocked;
  // unlock_until stays empty while locked, without auto-lock, and in the zero-minute mode, where
  // focus decides instead of a time. The minutes are widened to 64 bits before the multiplication,
  // as 2147483647 minutes in milliseconds would not fit in 32.
  if (state_.unlocked && state_.auto_lock_min && *state_.auto_lock_min > 0) {
    snap.unlock_until = saturating_add(state_.last_activity, std::int64_t{*state_.auto_lock_min} * kMsPerMinute);
  }
  snap.auto_lock_min = state_.auto_lock_min;
  snap.last_activity = state_.last_activity;
  snap.focused_labels.assign(state_.focused_labels.begin(), state_.focused_labels.end());
  snap.notifications_paused_until = state_.notifications_paused_until;
  return snap;
}

// The change returns whether it is to be announced. The snapshot is taken in the same critical
// section, so it shows the state as this change left it, and the callback runs after the mutex is
// released so that it can call back into the store without deadlocking.
template <class F>
SessionSnapshot SessionStore::apply(F&& change) {
  SessionSnapshot snap;
  bool announce_it = false;
  {
    std::lock_guard lock(state_mutex_);
    announce_it = change(state_);
    snap = snapshot_locked();
  }
  if (announce_it) announce(snap);
  return snap;
}

void SessionStore::announce(const SessionSnapshot& snap) const {
  if (on_change_) on_change_(snap);
}

SessionSnapshot SessionStore::state() const {
  std::lock_guard lock(state_mutex_);
  return snapshot_locked();
}

std::pair<UnlockOutcome, SessionSnapshot> SessionStore::unlock(std::string_view proof_token) {
  if (proof_token.empty()) return {UnlockOutcome::InvalidProof, state()};
  const std::int64_t now = clock_->wall_ms();
  SessionSnapshot snap = apply([&](SessionState& s) {
    const bool was_locked = !s.unlocked;
    // Unlocking counts as activity; otherwise the idle time gathered while locked could make the
    // next tick lock again. The time moves forward only, even if the wall clock was set back.
    if (now > s.last_activity) s.last_activity = now;
    s.focus_lost_at.reset();
    s.unlocked = true;
    return was_locked;
  });
  return {UnlockOutcome::Unlocked, std::move(snap)};
}

SessionSnapshot SessionStore::lock_now() {
  return apply([](SessionState& s) {
    const bool was_unlocked = s.unlocked;
    lock_state(s);
    return was_unlocked;
  });
}

SessionSnapshot SessionStore::set_auto_lock(std::optional<std::int32_t> minutes) {
  // Zero and negative values become one mode, so -5 after 0 is no change and is not announced. An
  // empty value stays distinct and turns auto-lock off.
  if (minutes && *minutes < 1) minutes = 0;
  return apply([&](SessionState& s) {
    const bool changed = s.auto_lock_min != minutes;
    s.auto_lock_min = minutes;
    return changed;
  });
}

void SessionStore::activity(std::int64_t last_input_at) {
  const std::int64_t now = clock_->wall_ms();
  // A time in the future would postpone the auto-lock, so it is capped at the present: with now at
  // 100, a report of 500 counts as 100.
  const std::int64_t seen = std::min(now, last_input_at);
  std::lock_guard lock(state_mutex_);
  if (seen > state_.last_activity) state_.last_activity = seen;
}

namespace {

void focus_update(SessionState& s, const std::string& label, bool focused, std::int64_t now) {
  if (focused) {
    s.focused_labels.insert(label);
    s.focus_lost_at.reset();
    return;
  }
  const bool was_in = s.focused_labels.erase(label) > 0;
  // The grace count starts when the last focused window leaves. A loss reported for a label that
  // was not in the set does not restart it.
  if (was_in && s.focused_labels.empty() && s.unlocked && s.auto_lock_min == 0) s.focus_lost_at = now;
}

}  // namespace

SessionSnapshot SessionStore::focus_changed(const std::string& label, bool focused) {
  const std::int64_t now = clock_->wall_ms();
  return apply([&](SessionState& s) {
    focus_update(s, label, focused, now);
    return false;
  });
}

void SessionStore::record_focus(const std::string& label) {
  const std::int64_t now = clock_->wall_ms();
  std::lock_guard lock(state_mutex_);
  focus_update(state_, label, false, now);
}

void SessionStore::main_minimized() {
  apply([](SessionState& s) {
    s.focused_labels.erase("main");
    // An empty setting also differs from 0, so minimising locks in the zero-minute mode alone, and
    // there at once, without the grace period.
    if (s.auto_lock_min != 0) return false;
    const bool was_unlocked = s.unlocked;
    lock_state(s);
    return was_unlocked;
  });
}

SessionSnapshot SessionStore::pause_notifications(std::optional<std::int64_t> until) {
  const std::int64_t now = clock_->wall_ms();
  return apply([&](SessionState& s) {
    // An end that is not in the future means no pause, matching tick, which clears a pause as soon
    // as its end equals the current time.
    const std::optional<std::int64_t> next = (until && *until > now) ? until : std::nullopt;
    const bool changed = s.notifications_paused_until != next;
    s.notifications_paused_until = next;
    return changed;
  });
}

void SessionStore::tick() {
  const std::int64_t now = clock_->wall_ms();
  apply([&](SessionState& s) {
    bool changed = false;
    if (s.auto_lock_min && s.unlocked) {
      const std::int32_t m = *s.auto_lock_min;
      bool lock = false;
      if (m > 0) {
        // If the wall clock was set back, the difference is negative and the session stays
        // unlocked until time catches up.
        lock = saturating_sub(now, s.last_activity) >= std::int64_t{m} * kMsPerMinute;
      } else if (s.focused_labels.empty()) {
        // An unlocked session that no window holds the focus of counts from the first tick that sees it, so
        // that it locks even when no window ever reported a loss of focus (unlocked while in the background).
        if (!s.focus_lost_at) {
          s.focus_lost_at = now;
        } else {
          lock = saturating_sub(now, *s.focus_lost_at) > kFocusLossGraceMs;
        }
      }
      if (lock) {
        lock_state(s);
        changed = true;
      }
    }
    if (s.notifications_paused_until && *s.notifications_paused_until <= now) {
      s.notifications_paused_until.reset();
      changed = true;
    }
    // A lock and an expired pause found by the same tick give one announcement.
    return changed;
  });
}

}  // namespace nimbra::session
