/*
 * Keeps the state that the window code shares within one app, gathered in a WindowLayer that
 * install_window_layer hands to the app; until then window_layer has nothing to return. LabelSet,
 * SnapFollow and CaptureShownAt each lock their own mutex for the length of one call. Two calls in
 * a row are therefore not one step, and another thread may change the state between them.
 */
#include "nimbra/windows/layer.hpp"

namespace nimbra::windows {

void LabelSet::insert(const std::string& label) {
  std::lock_guard lock(mu_);
  labels_.insert(label);
}

bool LabelSet::erase(const std::string& label) {
  std::lock_guard lock(mu_);
  return labels_.erase(label) > 0;
}

bool LabelSet::contains(const std::string& label) const {
  std::lock_guard lock(mu_);
  return labels_.count(label) > 0;
}

size_t LabelSet::size() const {
  std::lock_guard lock(mu_);
  return labels_.size();
}

// Starting again for a followed label sets its move count back to zero and forgets its expected
// placement.
void SnapFollow::start(const std::string& label) {
  std::lock_guard lock(mu_);
  entries_[label] = Entry{};
}

void SnapFollow::stop(const std::string& label) {
  std::lock_guard lock(mu_);
  entries_.erase(label);
}

bool SnapFollow::following(const std::string& label) const {
  std::lock_guard lock(mu_);
  return entries_.count(label) > 0;
}

// Gives a new number to a move that counts, and nothing for a label that is not followed or for
// the echo of a placement made by the program itself.
std::optional<uint64_t> SnapFollow::moved(const std::string& label, Point position, fw::SteadyTime now) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(label);
  if (it == entries_.end()) return std::nullopt;
  if (auto& p = it->second.placement) {
    // A move is an echo if it reports the target, at whatever time, or comes within kEchoMs of the
    // placement. The first move that is neither drops the placement, so from then on a move to
    // that target counts too.
    if (position == p->target || now < p->echo_until) return std::nullopt;
    p.reset();
  }
  return ++it->second.moves;
}

// Tells the holder of a number from moved whether another move has come since: once 3 has been
// given out, 2 is no longer the latest.
bool SnapFollow::latest(const std::string& label, uint64_t counter) const {
  std::lock_guard lock(mu_);
  auto it = entries_.find(label);
  return it != entries_.end() && it->second.moves == counter;
}

// Does nothing for a label that is not followed, so a placement does not start the following.
void SnapFollow::expect_echo(const std::string& label, Point target, fw::SteadyTime now) {
  std::lock_guard lock(mu_);
  if (auto it = entries_.find(label); it != entries_.end())
    it->second.placement = Placement{target, now + fw::Millis(kEchoMs)};
}

void CaptureShownAt::set(fw::SteadyTime now) {
  std::lock_guard lock(mu_);
  at_ = now;
}

void CaptureShownAt::clear() {
  std::lock_guard lock(mu_);
  at_.reset();
}

std::optional<fw::SteadyTime> CaptureShownAt::get() const {
  std::lock_guard lock(mu_);
  return at_;
}

fw::Status install_window_layer(const fw::AppHandle& app) {
  // Read before the layer is made, so a missing constant leaves the app without a layer and not
  // with a half-filled one.
  auto constants = read_window_constants();
  if (!constants.ok()) return fw::Error{constants.error()};
  auto layer = std::make_shared<WindowLayer>();
  layer->constants = constants.value();
  app.manage(layer);
  return {};
}

std::shared_ptr<WindowLayer> window_layer(const fw::AppHandle& app) { return app.try_state<WindowLayer>(); }

}  // namespace nimbra::windows
