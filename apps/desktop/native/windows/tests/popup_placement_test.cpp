// Where the popup surface goes next to its anchor: below or above, lined up by reading direction, on the
// anchor's monitor at that monitor's scale, beside the capture window for its list chooser, and inside the monitor.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "nimbra/windows/popup_surface.hpp"

using namespace nimbra::windows;
using nimbra::fw::json;

namespace {

// The anchor is relative to the owner's corner, and both it and the popup size are given before
// scaling. The empty default payload makes an ordinary popup, so only the chooser cases pass their
// own.
PopupSurfaceRequest request(PopupAnchor anchor, double w, double h, UiDir dir = UiDir::Ltr, std::string owner = "main",
                            json payload = json::object()) {
  PopupSurfaceRequest r;
  r.request_id = "r";
  r.owner = std::move(owner);
  r.anchor = anchor;
  r.width = w;
  r.height = h;
  r.dir = dir;
  r.payload = std::move(payload);
  return r;
}

MonitorBox monitor(double x, double y, double w, double h, double scale = 1.0) { return {{x, y, w, h}, scale}; }

// Used with both "capture" and "main" as owner, to show that this payload alone does not move the
// popup to the side.
json set_list_menu() {
  return json{{"entries", json::array({json{{"kind", "item"}, {"label", "Inbox"}, {"act", "qaSetList"}},
                                       json{{"kind", "item"}, {"label", "Later"}, {"act", "qaSetList"}}})}};
}

}  // namespace

TEST(PopupPlacement, FollowsTheAnchorTheDirectionAndTheMonitor) {
  const std::vector<MonitorBox> one = {monitor(0, 0, 1920, 1080)};
  // At scale 1 the anchor (220, 100, 32, 20) lands at (500, 240) on screen. Its right edge is 532,
  // so a popup 240 wide starts at 292, and 240 + 20 + 6 gives y 266.
  const Box main{280, 140, 800, 600};
  struct Case {
    std::string name;
    Box owner;
    double scale;
    std::vector<MonitorBox> monitors;
    PopupSurfaceRequest req;
    Box expected;
  };
  // The scale cases tell the two factors apart. With owner scale 2 the anchor (100, 50, 40, 10)
  // becomes (300, 200, 80, 20); with monitor scale 1.5 the popup becomes 300x150 and the gap 9,
  // giving x 380 - 300 = 80 and y 220 + 9 = 229. In the overlap case the anchor covers 1880 to
  // 1940, 40 pixels on the first monitor and 20 on the second, and x 1840 is pulled back to 1820.
  const std::vector<Case> cases = {
      {"ltr: right edges meet, 6 pixels below", main, 1, one, request({220, 100, 32, 20}, 240, 100), {292, 266, 240, 100}},
      {"rtl: left edges meet", main, 1, one, request({220, 100, 32, 20}, 240, 100, UiDir::Rtl), {500, 266, 240, 100}},
      {"no room below: above with the gap", main, 1, one, request({220, 910, 32, 20}, 240, 200), {292, 844, 240, 200}},
      {"no room on either side: below, pushed up to the bottom edge", {0, 0, 800, 300}, 1, {monitor(0, 0, 800, 300)},
       request({100, 100, 32, 20}, 100, 250), {32, 50, 100, 250}},
      {"past the left edge: pulled inside", {0, 0, 800, 600}, 1, one, request({10, 10, 32, 20}, 240, 100), {0, 36, 240, 100}},
      {"larger than the monitor: cut to its size", {0, 0, 800, 600}, 1, {monitor(0, 0, 640, 480)},
       request({10, 10, 32, 20}, 1000, 900), {0, 0, 640, 480}},
      {"the anchor scales with the owner, the popup with its monitor", {100, 100, 800, 600}, 2,
       {monitor(0, 0, 3840, 2160, 1.5)}, request({100, 50, 40, 10}, 200, 100), {80, 229, 300, 150}},
      {"the monitor that holds the anchor's centre", {2000, 100, 800, 600}, 1,
       {monitor(0, 0, 1920, 1080), monitor(1920, 0, 1920, 1080, 2)}, request({100, 100, 40, 20}, 100, 50),
       {1940, 232, 200, 100}},
      {"an anchor on no monitor: the one it overlaps most", {1900, -100, 800, 600}, 1,
       {monitor(0, 0, 1920, 1080), monitor(1920, 0, 1920, 1080)}, request({-20, 60, 60, 60}, 100, 50),
       {1820, 26, 100, 50}},
      {"capture's list chooser: beside the window, centred on the anchor", {500, 300, 600, 180}, 1, one,
       request({20, 60, 100, 20}, 200, 100, UiDir::Ltr, "capture", set_list_menu()), {1106, 320, 200, 100}},
      {"capture's list chooser, right to left: on the other side", {500, 300, 600, 180}, 1, one,
       request({20, 60, 100, 20}, 200, 100, UiDir::Rtl, "capture", set_list_menu()), {294, 320, 200, 100}},
      {"another owner's list chooser hangs below the anchor", {500, 300, 600, 180}, 1, one,
       request({20, 60, 100, 20}, 200, 100, UiDir::Ltr, "main", set_list_menu()), {420, 386, 200, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto placed = popup_placement(c.owner, c.scale, c.monitors, c.req);
    // Must be ASSERT, as the next line dereferences the result. A wrong position only fails its
    // own case and the loop goes on.
    ASSERT_TRUE(placed);
    EXPECT_EQ(*placed, c.expected) << placed->x << "," << placed->y << " " << placed->width << "x" << placed->height;
  }
}

TEST(PopupPlacement, GivesNothingWithoutAMonitorOrAUsableScale) {
  const auto req = request({0, 0, 10, 10}, 100, 100);
  const Box owner{0, 0, 800, 600};
  EXPECT_FALSE(popup_placement(owner, 1, {}, req));
  EXPECT_FALSE(popup_placement(owner, 0, {monitor(0, 0, 1920, 1080)}, req));
  // Not-a-number is tested apart from zero because a plain `scale <= 0` check would let it
  // through.
  EXPECT_FALSE(popup_placement(owner, std::nan(""), {monitor(0, 0, 1920, 1080)}, req));
  EXPECT_FALSE(popup_placement(owner, 1, {monitor(0, 0, 1920, 1080, 0)}, req)) << "the chosen monitor's scale";
}
