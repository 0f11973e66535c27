#pragma once
// The window layer's shared state, one record per application, installed at start-up.
//
// Lock rules:
//   1. Each registry has its own mutex, held only around one lookup, insertion, removal or update; never across a
//      window operation, a sleep or another registry's lock.
//   2. `open_lock` is the one lock held across window operations (which are sent to the event-loop thread and
//      awaited). It is never taken on the event-loop thread: a holder waiting for the loop while the loop waits
//      for the lock would freeze every window. window_open runs on the worker pool, the sticky restore and the
//      boot pre-creation on threads of their own.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "nimbra/fw/app.hpp"
#include "nimbra/windows/geometry.hpp"
#include "nimbra/windows/kinds.hpp"
#include "nimbra/windows/open_request.hpp"

namespace nimbra::windows {

// A set of window labels behind its own mutex.
class LabelSet {
 public:
  void insert(const std::string& label);
  // Whether the label was there.
  bool erase(const std::string& label);
  bool contains(const std::string& label) const;
  size_t size() const;

 private:
  mutable std::mutex mu_;
  std::set<std::string> labels_;
};

// The windows that follow their edge: label -> a move counter (only the re-snap started by the latest move acts)
// and the placement the layer has just made, whose echo is not a move of the user's.
//
// The echo of a placement: the window manager reports the window at the target, and may then put it somewhere
// near (onto its work area, or shifted by its frame) and report that at once. Moves to the target, and moves
// reported within kEchoMs of the placement, belong to it; a later move elsewhere is the user's and ends it.
class SnapFollow {
 public:
  void start(const std::string& label);
  void stop(const std::string& label);
  bool following(const std::string& label) const;
  // Counts one move of a following window by the user; nothing when it does not follow or the move is the echo
  // of the layer's own placement.
  std::optional<uint64_t> moved(const std::string& label, Point position, fw::SteadyTime now);
  // Whether `counter` is still the latest move of a following window.
  bool latest(const std::string& label, uint64_t counter) const;
  // The layer is about to move a following window to `target`.
  void expect_echo(const std::string& label, Point target, fw::SteadyTime now);

  static constexpr int64_t kEchoMs = 150;

 private:
  struct Placement {
    Point target;
    fw::SteadyTime echo_until;
  };
  struct Entry {
    uint64_t moves = 0;
    std::optional<Placement> placement;
  };
  mutable std::mutex mu_;
  std::map<std::string, Entry> entries_;
};

// The sticky-window family: label -> the request that opened the window (with the title "Nimbra"), ordered by
// the labels' bytes.
struct StickyFamily {
  std::mutex mu;
  std::map<std::string, WindowOpenRequest> entries;
  // Held across the whole write of the file (encode, write, flush, move), so that two saves never interleave.
  std::mutex file_mu;
};

// The instant capture_show last showed the hidden capture window; emptied by capture_hide. Locked only to set,
// empty or read it.
class CaptureShownAt {
 public:
  void set(fw::SteadyTime now);
  void clear();
  std::optional<fw::SteadyTime> get() const;

 private:
  mutable std::mutex mu_;
  std::optional<fw::SteadyTime> at_;
};

// Windows that window_open may have open at once (sticky notes, task windows, the compact and timer windows):
// more than anyone arranges on a screen, few enough that a page cannot make the program crawl by opening windows.
inline constexpr size_t kMaxOpenWindows = 64;

struct WindowLayer {
  WindowConstants constants;
  std::mutex open_lock;
  LabelSet no_focus;   // windows to show without taking the focus at their first show
  LabelSet opened;     // windows built by open_window: they carry its event handler
  SnapFollow snap_follow;
  StickyFamily family;
  CaptureShownAt capture_shown_at;
};

// Reads the constants and manages the layer; the error names a missing constant and fails the start.
fw::Status install_window_layer(const fw::AppHandle& app);
// The layer; null before install_window_layer.
std::shared_ptr<WindowLayer> window_layer(const fw::AppHandle& app);

}  // namespace nimbra::windows
