// The popup surface through the driver, on the simulated desktop: a menu's whole road from the owner's request
// to the renderer's choice, replacement by a newer popup, the callers' checks, placement next to the anchor, and
// the endings nobody asks for (another program taking the foreground, the surface's loss of focus, its
// destruction, the owner's closing).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "driver_process.hpp"
#include "sim_desktop.hpp"

using nimbra::testing::Driver;
using nimbra::testing::ojson;
using nimbra::testing::SimDesktop;
using nimbra::testing::TempHome;

namespace {

// Window label the tests act under when they play the renderer: calls made from it fetch the
// payload, report ready or error, and send selections. The owner's label is passed separately.
const std::string kSurface = "popup-surface";

// A menu of an enabled item, a separator, a disabled item and an item that opens the unnamed submenu.
ojson payload(const std::string& id, const std::string& dir = "ltr") {
  // Entry positions matter, since selections name an entry by index: 0 is the enabled "Open", 1
  // the separator, 2 the disabled "Archive", 3 the "Move to" that opens the submenu. Index 0 at
  // level "sub" is "Inbox". Reordering the entries changes what the selection tests check.
  return {{"requestId", id},
          {"locale", "en"},
          {"dir", dir},
          {"theme", "light"},
          {"mode", "menu"},
          {"entries",
           {{{"kind", "item"}, {"label", "Open"}, {"act", "open"}},
            {{"kind", "separator"}},
            {{"kind", "item"}, {"label", "Archive"}, {"disabled", true}},
            {{"kind", "item"}, {"label", "Move to"}, {"sub", true}}}},
          {"submenu", {{"entries", {{{"kind", "item"}, {"label", "Inbox"}}}}}}};
}

// The position is relative to the owner window, not the screen. With main at (280, 140), x 220 and
// y 100 land at (500, 240).
ojson anchor(double x, double y, double w = 32, double h = 20) { return {{"x", x}, {"y", y}, {"width", w}, {"height", h}}; }

// Builds a request that passes the checks when `owner` is also the window that sends it. `dir`
// goes into both the request and its payload because the two must agree; tests that need a
// mismatch edit the result afterwards.
ojson request(const std::string& id, const std::string& owner = "main", ojson at = anchor(220, 100), double w = 240,
              double h = 100, const std::string& dir = "ltr") {
  return {{"requestId", id}, {"owner", owner}, {"anchor", at}, {"width", w}, {"height", h}, {"dir", dir},
          {"payload", payload(id, dir)}};
}

// Returning a pair lets one EXPECT_EQ compare both coordinates and print both on a mismatch.
std::pair<int, int> position(const ojson& w) { return {w["position"]["x"].get<int>(), w["position"]["y"].get<int>()}; }
std::pair<int, int> size(const ojson& w) { return {w["size"]["width"].get<int>(), w["size"]["height"].get<int>()}; }

// One entry of the "monitors" list. The rectangle is in desktop coordinates, so a monitor at (0,
// 0) with height 1080 ends at y 1080, which decides whether a popup fits below its anchor.
ojson monitor(int x, int y, int w, int h, double scale = 1.0) {
  return {{"name", "m"}, {"scale", scale}, {"rect", {{"x", x}, {"y", y}, {"width", w}, {"height", h}}}};
}

// One 1920x1080 monitor at scale 1 and the main window at (280, 140).
void standard_desktop(Driver& d) {
  // `primary` is an index into the list just given. The placement test's expected numbers depend
  // on this size and scale and on main's position below.
  ASSERT_TRUE(d.ctl("monitors", {{"monitors", ojson::array({monitor(0, 0, 1920, 1080)})}, {"primary", 0}}).contains("ok"));
  ASSERT_TRUE(d.ctl("move", {{"window", "main"}, {"x", 280}, {"y", 140}}).contains("ok"));
}

// Returns the whole answer, which has three outcomes the tests tell apart: "ok" true when the
// popup opened, "ok" false when the request was valid but nothing could be opened (no monitor, no
// hook), and "err" when the request was refused. `from` is separate from the request's owner so
// that a test can make them disagree.
ojson open(Driver& d, const ojson& req, const std::string& from = "main") {
  return d.call(from, "popup_surface_open", {{"req", req}});
}

// Opens and shows a popup from main; the renderer has drawn it at the requested size.
void open_shown(Driver& d, const std::string& id) {
  // Leaves the popup active, visible and focused. The update and ready events are consumed here,
  // so a later wait for one of those names sees what the test itself caused. The function returns
  // void because gtest's ASSERT macros require it; a failed ASSERT leaves this helper, not the
  // calling test.
  auto opened = open(d, request(id));
  ASSERT_EQ(opened["ok"], true) << opened.dump();
  ASSERT_TRUE(d.event("popup:surface-update"));
  auto ready = d.call(kSurface, "popup_surface_ready", {{"requestId", id}, {"width", 240}, {"height", 100}});
  ASSERT_TRUE(ready.contains("ok")) << ready.dump();
  ASSERT_TRUE(d.event("popup:surface-ready"));
}

// Expected text of a closed event, compared with dump(), so member order counts as well as
// content. `selection` is pasted in as raw JSON: with the default, id "r1" and reason "escape"
// give {"requestId":"r1","reason":"escape","selection":null}. Replacement and a renderer error
// send no selection member at all, so those tests spell out their text.
std::string closed_text(const std::string& id, const std::string& reason, const std::string& selection = "null") {
  return R"({"requestId":")" + id + R"(","reason":")" + reason + R"(","selection":)" + selection + "}";
}

// The popup `id` is still the active one (its payload is served).
bool still_active(Driver& d, const std::string& id) {
  // After a popup ends, the same call answers null instead of an object, hence the is_object()
  // test before the id is read. Asking does not change which popup is active.
  auto p = d.call(kSurface, "popup_surface_payload");
  return p.contains("ok") && p["ok"].is_object() && p["ok"]["requestId"] == id;
}

// The "popup:surface-closed" that reached `window` (the surface hears first, then the owner).
std::optional<ojson> closed_to(Driver& d, const std::string& window) {
  // Events for other windows are consumed and dropped on the way. A wait that times out returns
  // the empty result at once, and the bound of three keeps unrelated closings from prolonging the
  // search.
  for (int i = 0; i < 3; ++i) {
    auto e = d.event("popup:surface-closed");
    if (!e || (*e)["window"] == window) return e;
  }
  return std::nullopt;
}

// A started driver on the standard desktop.
class Popup : public ::testing::Test {
 protected:
  // If the driver does not start or the desktop cannot be set up, the fatal failure makes gtest
  // skip the test body.
  void SetUp() override {
    ASSERT_TRUE(d.wait_ready());
    standard_desktop(d);
  }
  // Declaration order is construction order: the simulated desktop needs the home directory, and
  // the driver needs both the home and the environment from `sim`. Destruction runs in reverse, so
  // the driver goes before the directory it works in.
  TempHome home;
  SimDesktop sim{home};
  Driver d{home, {}, sim.env()};
};

}  // namespace

// Follows one popup through its states: open leaves it pending and hidden, ready shows it, and a
// selection closes it and hides the surface.
TEST_F(Popup, GoesItsWholeRoadFromRequestToSelection) {

  auto opened = open(d, request("r1"));
  ASSERT_TRUE(opened.contains("ok")) << opened.dump();
  EXPECT_EQ(opened["ok"], true);
  auto update = d.event("popup:surface-update");
  ASSERT_TRUE(update);
  EXPECT_EQ((*update)["window"], kSurface);
  // The event carries the id alone; the renderer has to fetch the entries with
  // popup_surface_payload.
  EXPECT_EQ((*update)["payload"].dump(), R"({"requestId":"r1"})");
  auto surface = d.window(kSurface);
  ASSERT_FALSE(surface.is_null());
  EXPECT_EQ(surface["visible"], false) << "shown only once the renderer is ready";
  EXPECT_EQ(surface["alwaysOnTop"], true);
  EXPECT_EQ(surface["skipTaskbar"], true);
  EXPECT_EQ(surface["decorations"], false);
  EXPECT_EQ(surface["background"], "#00000000");

  // The renderer fetches the payload as the owner sent it.
  auto fetched = d.call(kSurface, "popup_surface_payload");
  ASSERT_TRUE(fetched.contains("ok")) << fetched.dump();
  // Reparsing both sides as nlohmann::json, which sorts object keys, makes this a comparison of
  // content: the member order may differ.
  EXPECT_EQ(nlohmann::json::parse(fetched["ok"].dump()), nlohmann::json::parse(payload("r1").dump()));

  auto ready = d.call(kSurface, "popup_surface_ready", {{"requestId", "r1"}, {"width", 240}, {"height", 100}});
  EXPECT_EQ(ready["ok"], nullptr) << ready.dump();
  auto shown = d.event("popup:surface-ready");
  ASSERT_TRUE(shown);
  EXPECT_EQ((*shown)["window"], "main");
  EXPECT_EQ((*shown)["payload"].dump(), R"({"requestId":"r1"})");
  surface = d.window(kSurface);
  EXPECT_EQ(surface["visible"], true);
  EXPECT_EQ(surface["focused"], true);

  // A second ready re-places the surface and tells the owner again.
  ASSERT_TRUE(d.call(kSurface, "popup_surface_ready", {{"requestId", "r1"}, {"width", 200}, {"height", 80}}).contains("ok"));
  ASSERT_TRUE(d.event("popup:surface-ready"));
  // The size the renderer reports wins over the requested 240 by 100, on a popup that is already
  // visible too.
  EXPECT_EQ(size(d.window(kSurface)), std::make_pair(200, 80));

  // The user picks the item of the submenu.
  auto closed = d.call(kSurface, "popup_surface_close",
                       {{"requestId", "r1"}, {"reason", "select"}, {"selection", {{"index", 0}, {"level", "sub"}, {"submenuId", nullptr}}}});
  EXPECT_EQ(closed["ok"], nullptr) << closed.dump();
  // One closing produces two events of the same name, and each wait takes the next one, so the
  // order of these two lines checks the order of delivery.
  auto to_surface = d.event("popup:surface-closed");
  auto to_owner = d.event("popup:surface-closed");
  ASSERT_TRUE(to_surface && to_owner);
  EXPECT_EQ((*to_surface)["window"], kSurface) << "the surface hears first";
  EXPECT_EQ((*to_owner)["window"], "main");
  // The null submenuId sent with the selection is absent from what is reported; index and level
  // are passed on.
  for (const auto& e : {*to_surface, *to_owner})
    EXPECT_EQ(e["payload"].dump(), closed_text("r1", "select", R"({"index":0,"level":"sub"})"));
  EXPECT_EQ(d.window(kSurface)["visible"], false);
  EXPECT_EQ(d.window("main")["focused"], true) << "the owner gets the focus back";
  // A null payload shows that no popup is active any more, not merely that the surface is hidden.
  EXPECT_EQ(d.call(kSurface, "popup_surface_payload")["ok"], nullptr);
}

TEST_F(Popup, ANewerPopupReplacesTheActiveOneAndItsOwnerHearsDispose) {
  // The second popup needs an owner of its own, so that the dispose event for main can be told
  // apart from the events of the new popup.
  auto compact = d.call("main", "window_open", {{"req", {{"role", "compact"}, {"id", nullptr}, {"title", "T"}, {"focus", true}, {"uiDir", "ltr"}}}});
  ASSERT_TRUE(compact.contains("ok")) << compact.dump();

  ASSERT_EQ(open(d, request("first"))["ok"], true);
  ASSERT_EQ(open(d, request("second", "compact"), "compact")["ok"], true);
  // The first closed event goes to main here, unlike an ordinary close, where the surface hears
  // first. The surface now belongs to the newer popup.
  auto disposed = d.event("popup:surface-closed");
  ASSERT_TRUE(disposed);
  EXPECT_EQ((*disposed)["window"], "main");
  EXPECT_EQ((*disposed)["payload"].dump(), R"({"requestId":"first","reason":"dispose"})") << "no selection member";

  // Late messages for the replaced popup change nothing.
  EXPECT_EQ(d.call(kSurface, "popup_surface_ready", {{"requestId", "first"}, {"width", 240}, {"height", 100}})["ok"], nullptr);
  // Absence can only be checked by waiting a while; 200 ms is the time allowed for a wrong event
  // to arrive.
  EXPECT_FALSE(d.event("popup:surface-ready", 200));
  EXPECT_EQ(d.window(kSurface)["visible"], false);
  // A stale id is answered with success and ignored, so a sender that lost the race against the
  // replacement gets no error.
  EXPECT_EQ(d.call("main", "popup_surface_close", {{"requestId", "first"}, {"reason", "escape"}})["ok"], nullptr);
  EXPECT_TRUE(still_active(d, "second"));

  ASSERT_TRUE(d.call(kSurface, "popup_surface_ready", {{"requestId", "second"}, {"width", 240}, {"height", 100}}).contains("ok"));
  auto ready = d.event("popup:surface-ready");
  ASSERT_TRUE(ready);
  EXPECT_EQ((*ready)["window"], "compact");
}

TEST_F(Popup, RefusesRequestsThatAreNotTheCallersOrBreakALimit) {
  // The request itself stays "ltr", so the two directions disagree while each value is valid
  // alone.
  auto wrong_dir = request("r1");
  wrong_dir["payload"]["dir"] = "rtl";
  auto extra_member = request("r1");
  extra_member["payload"]["colour"] = "red";
  auto without_payload = request("r1");
  without_payload["payload"] = 5;
  // `message` is the full expected text, including the name of the offending member, so a request
  // refused for another reason fails the case.
  struct Case {
    std::string name;
    ojson req;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"another window's owner", request("r1", "compact"), "popup_surface_open: the request owner is not the calling window"},
      {"a width of 0", request("r1", "main", anchor(0, 0), 0, 100), "popup_surface_open: invalid geometry: `width`"},
      {"an anchor beyond the limit", request("r1", "main", anchor(-100000.5, 0)),
       "popup_surface_open: invalid geometry: `anchor.x`"},
      {"a payload in the other direction", wrong_dir, "popup_surface_open: invalid geometry: `payload.dir`"},
      {"a payload member nobody knows", extra_member, "popup_surface_open: invalid geometry: `payload.colour`"},
      {"a payload that is no object", without_payload, "popup_surface_open: invalid geometry: `payload`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = open(d, c.req);
    ASSERT_TRUE(r.contains("err")) << r.dump();
    EXPECT_EQ(r["err"].dump(), R"({"code":"invalidArgument","message":")" + c.message + R"("})");
  }
  // One wait after the loop covers all the cases: had any of them opened a popup, its update event
  // would still be queued.
  EXPECT_FALSE(d.event("popup:surface-update", 200));
}

TEST_F(Popup, ASelectionMustNameAnEnabledItemAndComeFromTheRenderer) {
  // All the cases run against this one popup, so each refusal must leave it active for the next.
  open_shown(d, "r1");
  struct Case {
    std::string name, window;
    ojson args;
  };
  const std::vector<Case> cases = {
      {"the owner cannot select", "main", {{"requestId", "r1"}, {"reason", "select"}, {"selection", {{"index", 0}, {"level", "parent"}}}}},
      {"no selection", kSurface, {{"requestId", "r1"}, {"reason", "select"}}},
      {"a separator", kSurface, {{"requestId", "r1"}, {"reason", "select"}, {"selection", {{"index", 1}, {"level", "parent"}}}}},
      {"a disabled item", kSurface, {{"requestId", "r1"}, {"reason", "select"}, {"selection", {{"index", 2}, {"level", "parent"}}}}},
      {"an item that opens a submenu", kSurface, {{"requestId", "r1"}, {"reason", "select"}, {"selection", {{"index", 3}, {"level", "parent"}}}}},
      {"past the end", kSurface, {{"requestId", "r1"}, {"reason", "select"}, {"selection", {{"index", 9}, {"level", "parent"}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The owner's well-formed selection of an enabled item gets the same error as the renderer's
    // bad ones: who sends it matters as much as what it names. Index 9 lies beyond the four
    // entries, 0 to 3.
    auto r = d.call(c.window, "popup_surface_close", c.args);
    ASSERT_TRUE(r.contains("err")) << r.dump();
    EXPECT_EQ(r["err"].dump(), R"({"code":"invalidArgument","message":"popup: invalid selection"})");
    EXPECT_TRUE(still_active(d, "r1")) << "the popup stays open";
  }
  // A wrong request id is ignored.
  EXPECT_EQ(d.call("main", "popup_surface_close", {{"requestId", "other"}, {"reason", "escape"}})["ok"], nullptr);
  EXPECT_TRUE(still_active(d, "r1"));

  // Escape from the owner closes it and gives the owner the focus back.
  EXPECT_EQ(d.call("main", "popup_surface_close", {{"requestId", "r1"}, {"reason", "escape"}})["ok"], nullptr);
  // The array gives the order of delivery, surface before owner.
  for (const char* to : {"popup-surface", "main"}) {
    auto e = d.event("popup:surface-closed");
    ASSERT_TRUE(e);
    EXPECT_EQ((*e)["window"], to);
    EXPECT_EQ((*e)["payload"].dump(), closed_text("r1", "escape"));
  }
  EXPECT_EQ(d.window(kSurface)["visible"], false);
  EXPECT_EQ(d.window("main")["focused"], true);
}

TEST_F(Popup, AReasonOutsideTheSixClosesAsDisposeWithoutRefocusing) {
  // An unknown string and a JSON null both count as a reason outside the known ones. Those
  // reported in these tests are select, escape, outside, blur, dispose and error.
  const std::vector<std::pair<std::string, ojson>> cases = {{"r1", "vanished"}, {"r2", nullptr}};
  for (const auto& [id, reason] : cases) {
    SCOPED_TRACE(reason.dump());
    open_shown(d, id);
    EXPECT_EQ(d.call("main", "popup_surface_close", {{"requestId", id}, {"reason", reason}})["ok"], nullptr);
    // Skipping the surface's event here also empties the queue of this round's closings before the
    // next popup is opened.
    auto e = closed_to(d, "main");
    ASSERT_TRUE(e);
    EXPECT_EQ((*e)["payload"].dump(), closed_text(id, "dispose"));
    // The shown popup had taken the focus from main, so false means that nothing gave it back.
    EXPECT_EQ(d.window("main")["focused"], false) << "a disposed popup does not refocus its owner";
  }
}

TEST_F(Popup, TheRendererReportsAnErrorToTheOwner) {
  // The popup is still pending: a renderer can fail before it ever reports ready.
  ASSERT_EQ(open(d, request("r1"))["ok"], true);
  EXPECT_EQ(d.call(kSurface, "popup_surface_error", {{"requestId", "r1"}})["ok"], nullptr);
  auto error = d.event("popup:surface-error");
  auto closed = d.event("popup:surface-closed");
  ASSERT_TRUE(error && closed);
  EXPECT_EQ((*error)["window"], "main");
  EXPECT_EQ((*error)["payload"].dump(), R"({"requestId":"r1"})");
  // As with a replacement, the first closed event is the owner's, and its payload has no selection
  // member.
  EXPECT_EQ((*closed)["window"], "main");
  EXPECT_EQ((*closed)["payload"].dump(), R"({"requestId":"r1","reason":"error"})");
  EXPECT_EQ(d.call(kSurface, "popup_surface_payload")["ok"], nullptr);
}

TEST_F(Popup, SitsBelowOrAboveTheAnchorAndLinesUpWithItsReadingDirection) {
  struct Case {
    std::string name;
    ojson req;
    // Expected top-left corner, with a gap of 6 between anchor and popup. Left to right: the
    // anchor's right edge is 500 + 32 = 532, minus the width 240 gives x 292; its bottom is 240 +
    // 20 = 260, plus 6 gives y 266. Right to left: x is the anchor's own 500. Low anchor: its top
    // is 140 + 910 = 1050, and below it the popup would end at 1076 + 200 = 1276, past 1080, so it
    // goes above at 1050 - 6 - 200 = 844.
    std::pair<int, int> at;
  };
  // main's outer frame is at (280, 140): an anchor at (220, 100) is the button at (500, 240) on the screen.
  const std::vector<Case> cases = {
      {"left to right: the right edges meet, below", request("r1"), {292, 266}},
      {"right to left: the left edges meet", request("r1", "main", anchor(220, 100), 240, 100, "rtl"), {500, 266}},
      {"too low for below: above, with the gap", request("r1", "main", anchor(220, 910, 32, 20), 240, 200), {292, 844}},
  };
  // No popup is closed between cases; each open replaces the one before. The surface is placed and
  // sized already at open, so no ready is needed to read its geometry.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(open(d, c.req)["ok"], true);
    auto w = d.window(kSurface);
    EXPECT_EQ(position(w), c.at) << w.dump();
    EXPECT_EQ(size(w), std::make_pair(c.req["width"].get<int>(), c.req["height"].get<int>()));
  }
}

TEST_F(Popup, WithoutAMonitorNothingOpensAndAReadyEndsThePopup) {
  ASSERT_TRUE(d.ctl("monitors", {{"monitors", ojson::array()}}).contains("ok"));
  auto r = open(d, request("r1"));
  // A missing monitor is no fault of the request, so the answer is false rather than an error.
  EXPECT_EQ(r["ok"], false) << r.dump();
  EXPECT_FALSE(d.event("popup:surface-update", 200));
  EXPECT_EQ(d.call(kSurface, "popup_surface_payload")["ok"], nullptr) << "nothing changed";

  standard_desktop(d);
  ASSERT_EQ(open(d, request("r2"))["ok"], true);
  // The monitor disappears between open and ready. Ready places the surface again, so it needs a
  // monitor of its own and cannot rely on the placement made at open.
  ASSERT_TRUE(d.ctl("monitors", {{"monitors", ojson::array()}}).contains("ok"));
  auto ready = d.call(kSurface, "popup_surface_ready", {{"requestId", "r2"}, {"width", 240}, {"height", 100}});
  ASSERT_TRUE(ready.contains("err")) << ready.dump();
  EXPECT_EQ(ready["err"].dump(), R"({"code":"internal","message":"popup: no monitor"})");
  auto closed = d.event("popup:surface-closed");
  ASSERT_TRUE(closed);
  // Here the failure comes from the host and the payload carries a null selection, unlike the
  // closing after popup_surface_error.
  EXPECT_EQ((*closed)["payload"].dump(), closed_text("r2", "error"));
}

TEST_F(Popup, AnotherProgramTakingTheForegroundClosesItAsOutside) {
  open_shown(d, "r1");
  // Age 0 dates the switch to now, after the popup opened, which is what makes it count.
  ASSERT_TRUE(d.ctl("foreground-other", {{"ageMs", 0}}).contains("ok"));
  // Both events are taken, so the wait for the second popup's closing below cannot pick up a
  // leftover of the first.
  auto to_surface = d.event("popup:surface-closed");
  auto to_owner = d.event("popup:surface-closed");
  ASSERT_TRUE(to_surface && to_owner);
  EXPECT_EQ((*to_owner)["window"], "main");
  EXPECT_EQ((*to_owner)["payload"].dump(), closed_text("r1", "outside"));
  EXPECT_EQ(d.window(kSurface)["visible"], false);
  EXPECT_EQ(d.window("main")["focused"], true) << "the foreground goes back to the owner";

  // A pending popup (not yet shown) ends the same way.
  ASSERT_EQ(open(d, request("r2"))["ok"], true);
  ASSERT_TRUE(d.ctl("foreground-other", {{"ageMs", 0}}).contains("ok"));
  auto pending = d.event("popup:surface-closed");
  ASSERT_TRUE(pending);
  EXPECT_EQ((*pending)["payload"].dump(), closed_text("r2", "outside"));
}

TEST_F(Popup, ASwitchFromBeforeThePopupOpenedLeavesItOpen) {
  open_shown(d, "r1");
  // Delivered an hour late: it happened long before this popup opened.
  ASSERT_TRUE(d.ctl("foreground-other", {{"ageMs", 3600000}}).contains("ok"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // room for a wrongly posted close to land
  EXPECT_EQ(d.call("main", "popup_surface_close", {{"requestId", "r1"}, {"reason", "escape"}})["ok"], nullptr);
  // The reason is the proof: had the old switch closed the popup, the first closed event would say
  // "outside" and the escape would have been ignored.
  auto closed = d.event("popup:surface-closed");
  ASSERT_TRUE(closed);
  EXPECT_EQ((*closed)["payload"].dump(), closed_text("r1", "escape")) << "the popup was still open";
}

TEST_F(Popup, LosingTheFocusClosesOnlyAShownPopupThatHasNotTakenItBack) {

  // Before its first ready the surface's focus loss closes nothing.
  ASSERT_EQ(open(d, request("r1"))["ok"], true);
  // Focus moves onto the hidden surface first, because it can only lose a focus it has.
  ASSERT_TRUE(d.ctl("focus", {{"window", kSurface}}).contains("ok"));
  ASSERT_TRUE(d.ctl("focus", {{"window", "main"}}).contains("ok"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(d.call(kSurface, "popup_surface_ready", {{"requestId", "r1"}, {"width", 240}, {"height", 100}}).contains("ok"));
  ASSERT_TRUE(d.event("popup:surface-ready")) << "the popup was still open";
  // Looks at what has already arrived; the ready event above has shown that the popup survived.
  EXPECT_TRUE(d.drain_events("popup:surface-closed").empty());

  // A blur whose close finds the surface in the foreground again is dropped.
  sim.write("desktop.json", {{"activeWindow", kSurface}});
  // The ready call gave the surface the focus, so this is a real loss, but the desktop file still
  // names the surface as the active window when the close is considered.
  ASSERT_TRUE(d.ctl("focus", {{"window", "main"}}).contains("ok"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(still_active(d, "r1"));
  EXPECT_TRUE(d.drain_events("popup:surface-closed").empty());

  // Once shown, losing the focus closes it as blur.
  sim.write("desktop.json", ojson::object());
  // The surface lost the focus in the step before, so it must get it again for the next loss to
  // happen. With the override gone from the desktop file, that loss now closes the popup.
  ASSERT_TRUE(d.ctl("focus", {{"window", kSurface}}).contains("ok"));
  ASSERT_TRUE(d.ctl("focus", {{"window", "main"}}).contains("ok"));
  auto closed = d.event("popup:surface-closed");
  ASSERT_TRUE(closed);
  EXPECT_EQ((*closed)["payload"].dump(), closed_text("r1", "blur"));
}

TEST_F(Popup, DestroyingTheSurfaceEndsThePopupWithErrorAndTheNextOpenBuildsItAgain) {
  ASSERT_EQ(open(d, request("r1"))["ok"], true);
  ASSERT_TRUE(d.ctl("destroy", {{"window", kSurface}}).contains("ok"));
  // Picks out the owner's event, so the test does not depend on whether the destroyed surface is
  // sent one.
  auto closed = closed_to(d, "main");
  ASSERT_TRUE(closed);
  EXPECT_EQ((*closed)["window"], "main");
  EXPECT_EQ((*closed)["payload"].dump(), closed_text("r1", "error"));

  // The hook went with the old surface, so the new one gets its own.
  ASSERT_EQ(open(d, request("r2"))["ok"], true);
  EXPECT_FALSE(d.window(kSurface).is_null());
  // A foreground switch that closes r2 shows that the rebuilt surface has a working hook; the
  // window's existence alone would not.
  ASSERT_TRUE(d.ctl("foreground-other", {{"ageMs", 0}}).contains("ok"));
  auto outside = closed_to(d, "main");
  ASSERT_TRUE(outside);
  EXPECT_EQ((*outside)["payload"].dump(), closed_text("r2", "outside"));
}

TEST_F(Popup, ClosingTheOwnerWindowDisposesItsPopup) {
  open_shown(d, "r1");
  // The host may refuse to close main; the popup ends all the same.
  ASSERT_TRUE(d.ctl("close", {{"window", "main"}}).contains("ok"));
  auto closed = closed_to(d, "main");
  ASSERT_TRUE(closed);
  EXPECT_EQ((*closed)["payload"].dump(), closed_text("r1", "dispose"));
  // The surface is hidden when its popup ends, whatever becomes of the owner window.
  EXPECT_EQ(d.window(kSurface)["visible"], false);
}

TEST_F(Popup, ASurfaceWithoutItsHookIsNotKept) {
  // Written before the first open, since that is when the surface is built and its hook installed.
  sim.write("desktop.json", {{"fail", {{"foregroundHook", "refused"}}}});
  auto r = open(d, request("r1"));
  EXPECT_EQ(r["ok"], false) << r.dump();
  bool gone = false;
  // The surface may go some time after the answer, so this polls up to 250 times at 20 ms, about 5
  // seconds, and stops as soon as it is gone.
  for (int i = 0; i < 250 && !gone; ++i) {
    gone = d.window(kSurface).is_null();
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone) << "the surface was destroyed";
  // The failed open must leave no active popup behind, just as it leaves no window.
  EXPECT_EQ(d.call(kSurface, "popup_surface_payload")["ok"], nullptr);
}
