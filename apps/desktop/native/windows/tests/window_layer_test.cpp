// The window layer's pure parts: labels and pages of the kinds, the monitor choices, the placement and the edge
// choice, and the first frame's colour and stylesheet readers.
#include <gtest/gtest.h>

#include "nimbra/first_frame/first_frame.hpp"
#include "nimbra/windows/kinds.hpp"
#include "nimbra/windows/placement.hpp"
#include "nimbra/windows/snapping.hpp"

using namespace nimbra;
using windows::Box;
using windows::MonitorBox;
using windows::Point;
using windows::WindowKind;

// An id is used in a label as it is when it has at most 64 characters, all of them letters,
// digits, underscores or hyphens, as far as these samples go. The others are replaced by a hash,
// so the original id cannot be read back from such a label.
TEST(WindowKinds, LabelsKeepPlainIdsAndHashEveryOther) {
  const std::string letters64(64, 'a');
  // c_str() gives both elements the same type, which the brace list needs for its element type to
  // be deduced.
  for (const std::string id : {"Ab_3-x9", letters64.c_str()}) EXPECT_EQ(windows::label_safe_id(id), id);
  for (const std::string id : {letters64 + "a", std::string("a.b"), std::string("a b"), std::string("a/b"),
                               std::string("\xd9\x85")}) {
    auto label = windows::label_safe_id(id);
    // The letter h and sixteen lowercase hexadecimal digits. The search for other characters
    // starts at 1 to step over the h.
    EXPECT_EQ(label.size(), 17u) << id;
    EXPECT_EQ(label[0], 'h');
    EXPECT_EQ(label.find_first_not_of("0123456789abcdef", 1), std::string::npos) << label;
    EXPECT_EQ(label, windows::label_safe_id(id)) << "the same id always gives the same label";
  }
  // A kind whose label is made from an id gets no label when the id is empty or absent. The timer
  // has one fixed label and pays no attention to the id it is given.
  EXPECT_FALSE(windows::window_label_for(WindowKind::Task, std::string()));
  EXPECT_FALSE(windows::window_label_for(WindowKind::Sticky, std::nullopt));
  EXPECT_EQ(windows::window_label_for(WindowKind::Timer, std::string("x")), "timer");
  // The slash and the space are percent-encoded, the space as %20 and not as a plus sign. A sticky
  // window carries its id as `list`, a task window as `id`.
  EXPECT_EQ(windows::window_url_for(WindowKind::Sticky, std::string("a/b c")), "index.html?win=sticky&list=a%2Fb%20c");
  EXPECT_EQ(windows::window_url_for(WindowKind::Task, std::string("aZ9.~_-")), "index.html?win=task&id=aZ9.~_-");
}

TEST(WindowKinds, LabelsReadBackAsTheirKind) {
  // The longer prefixes have to be tried before the plain "sticky-", or the smart and task labels
  // would read as Sticky. A prefix with nothing after it still counts, while "task" without its
  // hyphen does not.
  const std::vector<std::pair<std::string, std::optional<WindowKind>>> cases = {
      {"sticky-smart-x", WindowKind::StickySmart}, {"sticky-task-", WindowKind::StickyTask},
      {"sticky-abc", WindowKind::Sticky},          {"sticky-next", WindowKind::StickyNext},
      {"task-", WindowKind::Task},                 {"task", std::nullopt},
      {"Main", std::nullopt},                      {"popup-surface", std::nullopt},
  };
  for (const auto& [label, kind] : cases) EXPECT_EQ(windows::window_kind_of_label(label), kind) << label;
  // A list whose id reads like another kind's label gets that kind's label.
  EXPECT_EQ(windows::window_label_for(WindowKind::Sticky, std::string("next")), "sticky-next");
  // So going from kind to label and back does not always return the same kind. The label is
  // dereferenced directly because an id that is not empty gives one.
  EXPECT_EQ(windows::window_kind_of_label(*windows::window_label_for(WindowKind::Sticky, std::string("task-1"))),
            WindowKind::StickyTask);
}

TEST(WindowKinds, TheConstantsAreReadOnceAndTheTimerPinsItsHeight) {
  auto k = windows::read_window_constants();
  // The rest of the test takes its sizes from this value, so it stops here if the constants cannot
  // be read.
  ASSERT_TRUE(k.ok()) << k.error();
  auto timer = windows::window_size_for(WindowKind::Timer, k.value());
  EXPECT_EQ(timer.default_size.width, 300);
  EXPECT_EQ(timer.default_size.height, 132);
  EXPECT_EQ(timer.max_width, 480);
  EXPECT_TRUE(timer.min_height_is_default);
  auto capture = windows::window_size_for(WindowKind::Capture, k.value());
  EXPECT_FALSE(capture.min);
  EXPECT_EQ(capture.default_size.height, 200);
}

namespace {
MonitorBox monitor(double x, double y, double w, double h, double scale = 1) { return {{x, y, w, h}, scale}; }
}  // namespace

// The two monitors meet at x = 1920, and the cases sit on or next to that edge, where the choice
// depends on how ties are broken.
TEST(MonitorChoice, TiesGoToTheLaterOverlapAndTheEarlierNearest) {
  std::vector<MonitorBox> two = {monitor(0, 0, 1920, 1080), monitor(1920, 0, 1920, 1080)};
  // The window spans 1820 to 2020, so it covers 100 x 100 pixels on each monitor. With no overlap,
  // as in the next case, both areas are zero, which is a tie too.
  EXPECT_EQ(windows::most_overlapping_monitor(two, {1820, 0, 200, 100}).rect.x, 1920) << "equal areas";
  EXPECT_EQ(windows::most_overlapping_monitor(two, {-5000, -5000, 10, 10}).rect.x, 1920) << "no overlap at all";
  // The point is 10 pixels above both monitors. One pixel further right it is still 10 from the
  // second but slightly more from the first.
  EXPECT_EQ(windows::nearest_monitor(two, {1920, -10}).rect.x, 0) << "as near to both";
  EXPECT_EQ(windows::nearest_monitor(two, {1921, -10}).rect.x, 1920);
  EXPECT_EQ(windows::nearest_monitor(two, {1919.5, 5000}).rect.x, 0);
  EXPECT_EQ(windows::snap_monitor(two, {1820, 0, 200, 100})->rect.x, 1920) << "the centre x = 1920 is on the second";
}

// The same input is changed step by step, so each part relies on what the parts before it have set
// or cleared.
TEST(Placement, CascadeStopsAfterItsStepsAndSavedPlacesMustBeReachable) {
  windows::PlacementInput in;
  in.kind = WindowKind::Task;
  auto k = windows::read_window_constants().value();
  in.sizing = windows::window_size_for(WindowKind::Task, k);
  in.monitors = {monitor(0, 0, 1920, 1080)};
  in.main = Box{280, 140, 1360, 800};
  // Every place the cascade could reach is taken: it stops after 64 steps, slid against the bottom edge.
  for (int i = 0; i <= 80; ++i) in.same_kind.push_back({std::min(700.0 + 24 * i, 1400.0), std::min(150.0 + 24 * i, 300.0)});
  // A task window of 520 x 780 can go no further than x = 1920 - 520 = 1400 and y = 1080 - 780 =
  // 300. The taken places above stop at the same values: y is held at 300 from i = 7 (318 before
  // the limit) and x at 1400 from i = 30 (1420).
  auto crowded = windows::compute_placement(in);
  EXPECT_EQ(crowded.position, (Point{1400, 300}));

  in.same_kind.clear();
  in.has_saved_place = true;
  in.current = Box{100, 100, 520, 780};
  EXPECT_EQ(windows::compute_placement(in).position, (Point{100, 100})) << "kept";
  in.current = Box{1401, 100, 520, 780};
  // The refused place gives way to the usual one, centred on the main window: 280 + 680 - 260 =
  // 700 and 140 + 400 - 390 = 150.
  EXPECT_EQ(windows::compute_placement(in).position, (Point{700, 150})) << "one pixel past the right edge";
  in.current = Box{100, 1050, 520, 780};
  EXPECT_EQ(windows::compute_placement(in).position, (Point{700, 150})) << "its title strip is off the screen";
  in.current = Box{1700, 900, 200, 100};
  auto small = windows::compute_placement(in);
  ASSERT_TRUE(small.resize_to);
  EXPECT_EQ(small.resize_to->width, 360);
  EXPECT_EQ(small.resize_to->height, 480);
  // At 360 x 480 the window would reach 2060 and 1380, so it moves back to 1920 - 360 = 1560 and
  // 1080 - 480 = 600.
  EXPECT_EQ(small.position, (Point{1560, 600})) << "grown to the minimum and pulled back inside";

  in.has_saved_place = false;
  in.main.reset();
  in.kind = WindowKind::Compact;
  in.sizing = windows::window_size_for(WindowKind::Compact, k);
  in.monitors.clear();
  EXPECT_EQ(windows::compute_placement(in).position, (Point{770, 260})) << "no monitor: as if on 1920 x 1080";
}

TEST(Snapping, TheNearestEdgeWinsAndTiesKeepTheirOrder) {
  const Box m{0, 0, 1920, 1080};
  struct Case {
    Box window;
    windows::SnapEdge edge;
  };
  // The second window is 10 pixels from both the left and the right edge, and Left wins. The third
  // is 10 from both the top and the bottom, since 10 + 1060 = 1070, and Top wins.
  for (const auto& c : std::vector<Case>{{{10, 300, 100, 100}, windows::SnapEdge::Left},
                                         {{10, 300, 1900, 100}, windows::SnapEdge::Left},
                                         {{300, 10, 100, 1060}, windows::SnapEdge::Top},
                                         {{300, 10, 100, 100}, windows::SnapEdge::Top},
                                         {{1810, 300, 100, 100}, windows::SnapEdge::Right}})
    EXPECT_EQ(windows::nearest_edge(c.window, m).edge, c.edge);
  EXPECT_EQ(windows::snap_target(windows::SnapEdge::Top, {-50, 400, 2000, 100}, m), (Point{0, 0}))
      << "wider than the monitor: its left edge";
  // Halves round away from zero on both sides. NaN and values beyond the 32-bit range need an
  // answer of their own, because converting them straight to an integer is undefined in C++.
  EXPECT_EQ(windows::to_pixel(99.5), 100);
  EXPECT_EQ(windows::to_pixel(-99.5), -100);
  EXPECT_EQ(windows::to_pixel(std::nan("")), 0);
  EXPECT_EQ(windows::to_pixel(1e12), INT32_MAX);
}

TEST(FirstFrameRecord, ColoursAndTheStylesheetsBackground) {
  EXPECT_EQ(first_frame::is_hex_colour("#ABCDEF"), 0xABCDEFu);
  // In order: too few digits, the right length without the number sign, a character that is not a
  // hexadecimal digit, and one digit too many.
  for (const char* bad : {"#abc", "abcdef1", "#12345g", "#1234567"}) EXPECT_FALSE(first_frame::is_hex_colour(bad)) << bad;
  // The first block matches the selector but has no --bg, so the search must go on to the second.
  // That one also has a space before its brace and spaces around the value, which are not part of
  // the colour returned.
  const std::string css =
      "[data-theme=\"t\"][data-mode=\"light\"]{--x:1;}[data-theme=\"t\"][data-mode=\"light\"] {--bg: #010203 ;}";
  EXPECT_EQ(first_frame::theme_css_background(css, "t", "light"), "#010203") << "a later block of the selector";
  EXPECT_FALSE(first_frame::theme_css_background(css, "t", "dark"));
  EXPECT_FALSE(first_frame::theme_css_background("[data-theme=\"t\"][data-mode=\"dark\"]{--x:1}", "t", "dark"));
  auto [light, dark] = first_frame::default_theme_backgrounds();
  EXPECT_EQ(light, 0xf5f7fbu);
  EXPECT_EQ(dark, 0x0f1015u);
}
