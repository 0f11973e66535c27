/*
 * Holds back a window's close while the main page is asked, and applies a fallback if no answer
 * comes in time. on_close_requested records a request, sends the event and starts a timer thread;
 * main_close_ack and close_ack_timeout then race, and the pending generation in CloseProtocol
 * decides whether the fallback still applies. The passes, guarded by a mutex, let a refused
 * window's next close through. Returning from on_close_requested before prevent_close leaves the
 * close to go ahead.
 */
#include "nimbra/host/close_protocol.hpp"

#include <algorithm>
#include <string_view>

namespace nimbra::host {

namespace {
constexpr std::string_view kTaskPrefix = "task-";
constexpr std::string_view kCaptureLabel = "capture";
constexpr std::string_view kMainLabel = "main";

bool is_task(const std::string& label) { return label.rfind(kTaskPrefix, 0) == 0; }
}  // namespace

uint64_t CloseProtocol::begin_request() {
  // Numbers start at 1, which leaves 0 free to mean that nothing is pending.
  uint64_t g = generation_.fetch_add(1) + 1;
  pending_.store(g);
  return g;
}

void CloseProtocol::answered() { pending_.store(0); }

bool CloseProtocol::settle(uint64_t generation) {
  uint64_t expected = generation;
  // Compare and clear are one atomic step, so an answer or a newer request cannot slip in between:
  // with 5 pending, settle(4) fails and leaves 5.
  return pending_.compare_exchange_strong(expected, 0);
}

bool CloseProtocol::take_pass(const std::string& label) {
  std::lock_guard lock(passes_mutex_);
  auto before = passes_.size();
  passes_.erase(std::remove(passes_.begin(), passes_.end(), label), passes_.end());
  return passes_.size() != before;
}

void CloseProtocol::add_pass(const std::string& label) {
  std::lock_guard lock(passes_mutex_);
  if (std::find(passes_.begin(), passes_.end(), label) == passes_.end()) passes_.push_back(label);
}

bool CloseProtocol::has_pass(const std::string& label) const {
  std::lock_guard lock(passes_mutex_);
  return std::find(passes_.begin(), passes_.end(), label) != passes_.end();
}

std::optional<CloseAction> parse_close_action(const std::string& s) {
  if (s == "hide") return CloseAction::Hide;
  if (s == "quit") return CloseAction::Quit;
  if (s == "refuse") return CloseAction::Refuse;
  return std::nullopt;
}

void on_close_requested(const fw::AppHandle& app, const fw::WindowEvent& ev) {
  if (ev.kind != fw::WindowEventKind::CloseRequested) return;
  auto protocol = app.try_state<CloseProtocol>();
  if (!protocol) return;
  const std::string& label = ev.label;
  if (label == kCaptureLabel) return;
  // A window other than main closes on the request that follows an unanswered one: none may become impossible
  // to close while the main page does not answer.
  if (label != kMainLabel && protocol->take_pass(label)) return;

  bool last_on_screen = true;
  for (const auto& other : app.window_labels()) {
    if (other == label || other == kCaptureLabel) continue;
    auto w = app.window(other);
    if (!w) continue;
    auto vis = w->is_visible();
    if (vis.ok() && !vis.value()) continue;
    auto min = w->is_minimized();
    // Another window counts as on screen unless it is known to be hidden or minimized; a failed
    // query does not rule it out.
    if (!min.ok() || !min.value()) {
      last_on_screen = false;
      break;
    }
  }
  if (!(label == kMainLabel || is_task(label) || last_on_screen)) return;

  ev.prevent_close();
  std::optional<std::string> pass_label;
  bool hide = true;
  if (label != kMainLabel) pass_label = label;
  // A task that closes while another window is on screen leaves main as it is; in the other cases
  // the timeout hides main.
  if (is_task(label)) hide = last_on_screen;
  // The request must be pending before the event goes out; otherwise a quick answer would clear
  // nothing and the timer would still apply the fallback.
  uint64_t g = protocol->begin_request();
  fw::ojson payload = fw::ojson::object();
  payload["label"] = label;
  (void)app.emit_to("main", "main:close-requested", payload);
  fw::AppHandle h = app;
  auto deadline = app.clock().steady_now() + fw::Millis(kCloseAckTimeoutMs);
  h.spawn_thread("", 0, [h, g, pass_label, hide, deadline] { close_ack_timeout(h, g, pass_label, hide, deadline); });
}

void close_ack_timeout(const fw::AppHandle& app, uint64_t generation, std::optional<std::string> pass_label,
                       bool hide_main, fw::SteadyTime deadline) {
  // The exit wakes the wait: the app joins this thread.
  if (!app.clock().sleep_until(deadline, app.stop_token())) return;
  auto protocol = app.try_state<CloseProtocol>();
  if (!protocol || !protocol->settle(generation)) return;
  // The pass is stored before the page is told, so a close requested in reply already finds it.
  if (pass_label) {
    protocol->add_pass(*pass_label);
    if (is_task(*pass_label)) (void)app.emit_to(*pass_label, "task:close-refused", nullptr);
  }
  if (hide_main) (void)hide_main_window(app);
}

CmdStatus main_close_ack(const fw::AppHandle& app, CloseAction action, const std::optional<std::string>& label) {
  auto protocol = app.try_state<CloseProtocol>();
  // The answer carries no generation, so it clears whichever request is pending, whatever the
  // action.
  if (protocol) protocol->answered();
  switch (action) {
    case CloseAction::Hide: {
      if (!label || *label == kMainLabel) return hide_main_window(app);
      if (!app.window(*label)) return {};
      std::string l = *label;
      fw::AppHandle h = app;
      // Destroy without a further close request; queued, not awaited.
      app.run_on_main([h, l] {
        // Looked up again because the window may have gone by the time the main thread runs this.
        if (auto w = h.window(l)) (void)w->destroy();
      });
      return {};
    }
    case CloseAction::Quit:
      return {};
    case CloseAction::Refuse: {
      if (!label || !is_task(*label)) return {};
      if (protocol) protocol->add_pass(*label);
      return host_status(app.emit_to(*label, "task:close-refused", nullptr));
    }
  }
  return {};
}

CmdStatus hide_main_window(const fw::AppHandle& app) {
  auto w = app.window(std::string(kMainLabel));
  if (!w) return {};
  return host_status(w->hide());
}

}  // namespace nimbra::host
