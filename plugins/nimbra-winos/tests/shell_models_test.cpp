// The jump list's and the menus' models: the reader's messages, the checks and what reaches the desktop.
#include <gtest/gtest.h>

#include "nimbra/winos/screen_point.hpp"
#include "nimbra/winos/shell_models.hpp"

using namespace nimbra::winos;
using nimbra::fw::json;
using nimbra::platform::MenuEntry;

namespace {

// Feeds the menu, popup and jump list models JSON text, and the screen and idle helpers plain
// numbers, and compares what comes back. A model passes two stages: a reader turns JSON into a
// struct or an error string about its shape, then a validator or builder turns that struct into
// entries or an error about its content. Tests of the second stage unwrap the reader's result, so
// their JSON has to be well shaped. message_of folds a reader's result into one string, with
// "read" for success, so that good and bad input can share a table.
template <class R>
std::string message_of(const R& r) {
  return r.ok() ? std::string("read") : r.error();
}

}  // namespace

TEST(MenuModelReader, GivesTheReadersMessages) {
  // Messages are compared whole, so their wording is fixed too: two variants are joined by "or",
  // three follow "one of". Members a model does not know, such as `tooltip`, are passed over.
  // `hint` may be absent from an object, but the array form needs a null in its place, as every
  // position counts there.
  const struct {
    const char* json;
    bool system;  // a window menu's model, else a popup's
    const char* message;
  } cases[] = {
      {R"({"items":[]})", false, "read"},
      {R"({"tooltip":1})", false, "missing field `items`"},
      {R"({"items":[{"kind":"separator","id":"x"}]})", false, "read"},
      {R"({"items":[{"kind":"item","id":"a","label":"A"}]})", false, "missing field `enabled`"},
      {R"({"items":[{"kind":"check","id":"a","label":"A","enabled":true}]})", false, "missing field `checked`"},
      {R"({"items":[{"kind":"Check"}]})", false, "unknown variant `Check`, expected one of `item`, `check`, `separator`"},
      {R"({"items":[{"kind":3}]})", false, "invalid type: integer `3`, expected variant identifier"},
      {R"({"items":[{"label":5}]})", false, "missing field `kind`"},
      {R"({"items":[[]]})", false, "missing field `kind`"},
      {R"({"items":["item"]})", false, "invalid type: string \"item\", expected internally tagged enum PopupItem"},
      {R"({"items":[["item","a","A"]]})", false, "invalid length 2, expected struct variant PopupItem::Item with 4 elements"},
      {R"([])", false, "invalid length 0, expected struct PopupModel with 1 element"},
      {R"(7)", false, "invalid type: integer `7`, expected struct PopupModel"},
      {R"({"dir":"ltr","items":[{"kind":"check"}]})", true, "unknown variant `check`, expected `item` or `separator`"},
      {R"({"dir":"ltr","items":[{"kind":"item","label":"Q","action":"Quit"}]})", true,
       "unknown variant `Quit`, expected one of `about`, `help`, `quit`"},
      {R"({"dir":"ltr","items":[{"kind":"item","label":"Q","action":2}]})", true,
       "invalid type: integer `2`, expected string or map"},
      {R"({"dir":"ltr","items":[{"kind":"item","label":"Q","action":{}}]})", true,
       "invalid value: map, expected map with a single key"},
      {R"({"dir":"ltr","items":[{"kind":"item","label":"H","action":{"help":null}}]})", true, "read"},
      {R"({"dir":"ltr","items":[{"kind":"item","label":"H","hint":"F1"}]})", true, "missing field `action`"},
      {R"({"items":[]})", true, "missing field `dir`"},
      {R"({"dir":"RTL","items":[]})", true, "unknown variant `RTL`, expected `ltr` or `rtl`"},
      {R"(["ltr",[]])", true, "read"},
      {R"(["ltr"])", true, "invalid length 1, expected struct SystemMenuModel with 2 elements"},
      {R"(["ltr",[["item","About",null,"about"]]])", true, "read"},
      {R"(["ltr",[["item","About"]]])", true, "invalid length 1, expected struct variant SystemMenuItem::Item with 3 elements"},
  };
  for (const auto& c : cases) {
    const json j = json::parse(c.json);
    // The flag decides which rules apply to the same text: {"items":[]} reads as a popup, but as a
    // window menu it lacks `dir`.
    const std::string got = c.system ? message_of(read_system_menu_model(j)) : message_of(read_popup_model(j));
    EXPECT_EQ(got, c.message) << c.json;
  }
}

TEST(WindowMenu, StartsWithASeparatorAndRefusesBadModelsItemByItem) {
  // Unwraps without a check, so a text the reader refuses would not reach the validator under
  // test.
  auto read = [](const char* text) { return read_system_menu_model(json::parse(text)).value(); };
  auto ok = validate_system_menu(read(R"({"dir":"rtl","items":[{"kind":"item","label":"About","hint":"F1","action":"about"},
      {"kind":"separator"},{"kind":"item","label":"Quit","action":"quit"}]})"));
  ASSERT_TRUE(ok.ok());
  const auto& e = ok.value();
  // Three items give four entries, because the validator puts a separator in front of the model's
  // own.
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].kind, MenuEntry::Kind::Separator);
  // Separators share one command, the leading one and the model's own alike, while an item's
  // command follows from its action.
  EXPECT_EQ(e[0].command, 0x1040u);
  EXPECT_EQ(e[1].command, 0x1010u);
  EXPECT_EQ(e[1].hint, "F1");
  EXPECT_EQ(e[2].command, 0x1040u);
  EXPECT_EQ(e[3].command, 0x1030u);
  // Quit's entry carries 0x1030, yet 0x1034 still finds it: a difference in the low four bits does
  // not hide the action.
  EXPECT_EQ(system_menu_action_of(0x1034), SystemMenuAction::Quit);
  // A separator's command maps to no action, and neither does a number that no entry here uses.
  EXPECT_FALSE(system_menu_action_of(0x1040));
  EXPECT_FALSE(system_menu_action_of(0xF060));

  // A separator does not count as an item, so a menu holding just one is refused like an empty
  // menu. In the last case the blank label wins over the repeated action, because the first item
  // is checked in full before the second is looked at.
  const struct {
    const char* json;
    const char* message;
  } refused[] = {
      {R"({"dir":"ltr","items":[]})", "the menu has no item"},
      {R"({"dir":"ltr","items":[{"kind":"separator"}]})", "the menu has no item"},
      {R"({"dir":"ltr","items":[{"kind":"item","label":"A","action":"about"},{"kind":"item","label":"B","action":"about"}]})",
       "an action appears twice"},
      {R"({"dir":"ltr","items":[{"kind":"item","label":"  ","action":"about"},{"kind":"item","label":"B","action":"about"}]})",
       "an item needs a label"},
  };
  for (const auto& c : refused) {
    auto r = validate_system_menu(read(c.json));
    // Guards the error() calls below. It also leaves the whole test, so one wrongly accepted model
    // keeps the later cases from running.
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.error().kind, WinosErrorKind::InvalidModel);
    EXPECT_EQ(r.error().message, c.message) << c.json;
  }
}

TEST(PopupMenu, NumbersEntriesByPositionAndAnswersTheIdAtThePickedOne) {
  auto model = read_popup_model(json::parse(R"({"items":[{"kind":"separator"},{"kind":"item","id":"a","label":"Open",
      "hint":"Ctrl+O","enabled":false},{"kind":"check","id":"b","label":"Pin","checked":true,"enabled":true},
      {"kind":"item","id":"a","label":"Again","hint":null,"enabled":true}]})"));
  ASSERT_TRUE(model.ok());
  auto menu = build_popup_menu(model.value());
  ASSERT_TRUE(menu.ok());
  const auto& m = menu.value();
  ASSERT_EQ(m.entries.size(), 4u);
  // The command is the position plus one, and separators use up a number too: the separator at
  // position 0 takes 1, so "Open" at position 1 gets 2.
  EXPECT_EQ(m.entries[1].command, 2u);
  EXPECT_EQ(m.entries[1].hint, "Ctrl+O");
  EXPECT_FALSE(m.entries[1].enabled);
  EXPECT_TRUE(m.entries[2].checked);
  EXPECT_EQ(picked_id(m, 3u), "b");
  // Entries 2 and 4 both have the id "a". Popup ids may repeat because the number, not the id,
  // tells which entry was picked.
  EXPECT_EQ(picked_id(m, 4u), "a");
  EXPECT_EQ(picked_id(m, 1u), std::nullopt);  // the separator
  // Numbers run from 1 to 4 here, so 0 and 5 lie just outside and must give no id rather than
  // index past the entries.
  EXPECT_EQ(picked_id(m, 0u), std::nullopt);
  EXPECT_EQ(picked_id(m, 5u), std::nullopt);
  EXPECT_EQ(picked_id(m, std::nullopt), std::nullopt);

  auto empty = build_popup_menu(PopupModel{});
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message, "the menu has no item");
  auto unlabeled = read_popup_model(json::parse(R"({"items":[{"kind":"item","id":"a","label":"","enabled":true}]})"));
  EXPECT_EQ(build_popup_menu(unlabeled.value()).error().message, "an item needs an id and a label");
  // A single space is enough of a label for a popup, whereas the window menu refuses a label of
  // blanks. Only the empty string is refused here.
  auto blanks = read_popup_model(json::parse(R"({"items":[{"kind":"item","id":"a","label":" ","enabled":true}]})"));
  EXPECT_TRUE(build_popup_menu(blanks.value()).ok());
}

TEST(JumpList, TurnsTasksIntoTheirSwitchesAndRefusesBadModels) {
  // Mixes the accepted forms: a title to be trimmed, separators with a missing and a null title,
  // and a task in array form that spells out its switch. The other tasks leave `args` out and get
  // their switch from the id.
  auto ok = validate_jump_list(read_jump_list_model(json::parse(R"({"categoryTitle":"Tasks","items":[
      {"id":"capture","title":"  Quick capture "},{"id":"separator"},{"id":"separator","title":null},
      ["timer","Timer","--timer"],{"id":"quit","title":"Quit"}]})")).value());
  ASSERT_TRUE(ok.ok());
  const auto& t = ok.value();
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[0].title, "Quick capture");
  EXPECT_EQ(t[0].arguments, "--capture");
  // Two separators are fine, although a task may appear only once.
  EXPECT_TRUE(t[1].separator);
  EXPECT_TRUE(t[2].separator);
  EXPECT_EQ(t[3].arguments, "--timer");
  EXPECT_EQ(t[4].arguments, "--quit");

  // An empty title on a separator is still a title, unlike null. `args` is compared exactly, so a
  // trailing space or a capital letter is enough to refuse it.
  const struct {
    const char* json;
    const char* message;
  } refused[] = {
      {R"({"categoryTitle":" ","items":[]})", "the category needs a title"},
      {R"({"categoryTitle":"T","items":[{"id":"separator","title":""}]})", "a separator has no title or args"},
      {R"({"categoryTitle":"T","items":[{"id":"capture","title":"A"},{"id":"capture","title":"B"}]})", "a task appears twice"},
      {R"({"categoryTitle":"T","items":[{"id":"timer","title":"  "}]})", "a task needs a title"},
      {R"({"categoryTitle":"T","items":[{"id":"timer","title":"T","args":"--timer "}]})", "args must be the task's own switch"},
      {R"({"categoryTitle":"T","items":[{"id":"timer","title":"T","args":"--Timer"}]})", "args must be the task's own switch"},
  };
  for (const auto& c : refused) {
    auto r = validate_jump_list(read_jump_list_model(json::parse(c.json)).value());
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.error().message, c.message) << c.json;
  }
  // An unknown id fails in the reader, so the validator never sees a task without a switch of its
  // own.
  EXPECT_EQ(message_of(read_jump_list_model(json::parse(R"({"categoryTitle":"T","items":[{"id":"settings"}]})"))),
            "unknown variant `settings`, expected one of `capture`, `compact`, `timer`, `separator`, `quit`");
  EXPECT_EQ(message_of(read_jump_list_model(json::parse(R"({"categoryTitle":"T","items":[[]]})"))),
            "invalid length 0, expected struct JumpListItem with 3 elements");
  EXPECT_EQ(message_of(read_jump_list_model(json::parse(R"({"items":[]})"))), "missing field `categoryTitle`");
}

TEST(ScreenPoint, RoundsHalvesAwayFromZeroAndHoldsSumsInRange) {
  // Both signs are tested because rounding halves upwards would turn -10.5 into -10.
  EXPECT_EQ(screen_coordinate(10.5), 11);
  EXPECT_EQ(screen_coordinate(-10.5), -11);
  EXPECT_EQ(screen_coordinate(1e12), 2147483647);
  // Written as a subtraction because 2147483648 does not fit an int, so the lowest int cannot be
  // written as a plain negated int literal.
  EXPECT_EQ(screen_coordinate(-1e12), -2147483647 - 1);
  EXPECT_EQ(client_to_screen(10, 1.5, 100), 115);
  // 7 * 1.5 is 10.5, which rounds to 11, and the origin 200 makes 211.
  EXPECT_EQ(client_to_screen(7, 1.5, 200), 211);
  // A point near the end of the range plus a client origin does not wrap around.
  EXPECT_EQ(client_to_screen(2147483000.0, 1.0, 5000), 2147483647);
  // The same at the lower end: the sum, -2147488000, is below the range and stops at its lowest
  // value.
  EXPECT_EQ(client_to_screen(-2147483000.0, 1.0, -5000), -2147483647 - 1);
}

TEST(IdleTime, AbsorbsTheTickCountersWrap) {
  // The first argument is the present tick, the second that of the last input. The input came 296
  // ticks before the 32-bit counter wrapped, so 296 + 1000 = 1296 ms have passed, which is 1 whole
  // second.
  EXPECT_EQ(idle_seconds(1000, 4294967296u - 296), 1u);
  // 4999 ms gives 4, as a second counts only once it is complete.
  EXPECT_EQ(idle_seconds(5999, 1000), 4u);
  EXPECT_EQ(idle_seconds(7, 7), 0u);
}
