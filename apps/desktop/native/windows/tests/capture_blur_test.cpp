// The capture window's focus-loss check on the headless backend: what the popup test and the foreground test
// answer at each look decides whether the window hides.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "nimbra/fw/testing/fixture.hpp"
#include "nimbra/windows/capture.hpp"

using namespace nimbra;
using namespace std::chrono_literals;

namespace {

// Answers from a list, one per question; the last answer repeats.
struct Script {
  std::vector<bool> answers;
  size_t asked = 0;
  bool next() {
    bool a = answers[std::min(asked, answers.size() - 1)];
    ++asked;
    return a;
  }
};

}  // namespace

TEST(CaptureBlurCheck, HidesOnlyAWindowThatIsStillVisibleUnfocusedAndOwnsNoPopup) {
  struct Case {
    std::string name;
    std::optional<std::chrono::nanoseconds> age;
    std::vector<bool> popup, foreground;  // per look
    bool hidden;
  };
  const std::vector<Case> cases = {
      {"shown long ago, nothing keeps it", 300ms, {false}, {false}, true},
      {"shown at an unknown time", std::nullopt, {false}, {false}, true},
      {"still appearing, nothing keeps it at the second look", 100ms, {false}, {false}, true},
      {"its popup is open", 300ms, {true}, {false}, false},
      {"it is the foreground window", 300ms, {false}, {true}, false},
      {"the foreground at the first look only: the check ends there", 300ms, {false}, {true, false}, false},
      {"a popup opens after the first look and closes by the second", 300ms, {false, true, false}, {false}, true},
      {"a popup opens after the first look and stays", 300ms, {false, true}, {false}, false},
      {"still appearing, the foreground again at the second look", 100ms, {false}, {false, true}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fw::testing::TestApp app({});
    fw::WindowConfig cfg;
    cfg.visible = true;
    auto window = app.open_window(windows::kCaptureLabel, cfg);
    Script popup{c.popup}, foreground{c.foreground};
    // The second look is due at once: the test does not wait for it.
    windows::capture_blur_check(
        app.handle(), window, c.age, app.handle().clock().steady_now(), [&] { return popup.next(); },
        [&] { return foreground.next(); });
    EXPECT_EQ(window.is_visible().value(), !c.hidden);
  }
}

TEST(CaptureBlurCheck, AWindowHiddenMeanwhileIsLeftAlone) {
  fw::testing::TestApp app({});
  auto window = app.open_window(windows::kCaptureLabel);  // built hidden
  bool asked = false;
  windows::capture_blur_check(
      app.handle(), window, 300ms, app.handle().clock().steady_now(), [&] { return asked = true, false; },
      [] { return false; });
  EXPECT_TRUE(asked);
  for (const auto& op : app.backend().op_log()) EXPECT_NE(op, "hide capture");
}
