#include "nimbra/host/close_protocol.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

namespace nimbra::host {

std::atomic<uint64_t> CLOSE_GENERATION{0};
std::atomic<uint64_t> PENDING_CLOSE{0};

namespace {
std::mutex passes_mu;
std::vector<std::string> CLOSE_PASSES;

bool is_task(const std::string& label) { return label.rfind("task-", 0) == 0; }
}  // namespace

bool take_close_pass(const std::string& label) {
  std::lock_guard lock(passes_mu);
  auto before = CLOSE_PASSES.size();
  CLOSE_PASSES.erase(std::remove(CLOSE_PASSES.begin(), CLOSE_PASSES.end(), label), CLOSE_PASSES.end());
  return CLOSE_PASSES.size() != before;
}

void add_close_pass(const std::string& label) {
  std::lock_guard lock(passes_mu);
  if (std::find(CLOSE_PASSES.begin(), CLOSE_PASSES.end(), label) == CLOSE_PASSES.end())
    CLOSE_PASSES.push_back(label);
}

bool has_close_pass(const std::string& label) {
  std::lock_guard lock(passes_mu);
  return std::find(CLOSE_PASSES.begin(), CLOSE_PASSES.end(), label) != CLOSE_PASSES.end();
}

std::optional<CloseAction> parse_close_action(const std::string& s) {
  if (s == "hide") return CloseAction::Hide;
  if (s == "quit") return CloseAction::Quit;
  if (s == "refuse") return CloseAction::Refuse;
  return std::nullopt;
}

void on_close_requested(const fw::AppHandle& app, const fw::WindowEvent& ev) {
  if (ev.kind != fw::WindowEventKind::CloseRequested) return;
  const std::string& label = ev.label;
  if (label == "capture") return;
  // A window other than main closes on the request that follows an unanswered one: none may become impossible
  // to close while the main page does not answer.
  if (label != "main" && take_close_pass(label)) return;

  bool last_on_screen = true;
  for (const auto& other : app.window_labels()) {
    if (other == label || other == "capture") continue;
    auto w = app.window(other);
    if (!w) continue;
    auto vis = w->is_visible();
    if (vis.ok() && !vis.value()) continue;
    auto min = w->is_minimized();
    if (!min.ok() || !min.value()) {
      last_on_screen = false;
      break;
    }
  }
  if (!(label == "main" || is_task(label) || last_on_screen)) return;

  ev.prevent_close();
  std::optional<std::string> pass_label;
  bool hide = true;
  if (label != "main") pass_label = label;
  if (is_task(label)) hide = last_on_screen;
  uint64_t g = CLOSE_GENERATION.fetch_add(1) + 1;
  PENDING_CLOSE.exchange(g);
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
  uint64_t expected = generation;
  if (!PENDING_CLOSE.compare_exchange_strong(expected, 0)) return;
  if (pass_label) {
    add_close_pass(*pass_label);
    if (is_task(*pass_label)) (void)app.emit_to(*pass_label, "task:close-refused", nullptr);
  }
  if (hide_main) (void)hide_main_window(app);
}

CmdStatus main_close_ack(const fw::AppHandle& app, CloseAction action, const std::optional<std::string>& label) {
  PENDING_CLOSE.store(0);
  switch (action) {
    case CloseAction::Hide: {
      if (!label || *label == "main") return hide_main_window(app);
      if (!app.window(*label)) return std::nullopt;
      std::string l = *label;
      fw::AppHandle h = app;
      // Destroy without a further close request; queued, not awaited.
      app.run_on_main([h, l] {
        if (auto w = h.window(l)) (void)w->destroy();
      });
      return std::nullopt;
    }
    case CloseAction::Quit:
      return std::nullopt;
    case CloseAction::Refuse: {
      if (!label || !is_task(*label)) return std::nullopt;
      add_close_pass(*label);
      auto st = app.emit_to(*label, "task:close-refused", nullptr);
      if (!st.ok()) return cmd_error_from_framework(st.error());
      return std::nullopt;
    }
  }
  return std::nullopt;
}

CmdStatus hide_main_window(const fw::AppHandle& app) {
  auto w = app.window("main");
  if (!w) return std::nullopt;
  auto st = w->hide();
  if (!st.ok()) return cmd_error_from_framework(st.error());
  return std::nullopt;
}

}  // namespace nimbra::host
