// Toasts: the action-link grammar, the checks in their order, the document byte for byte and the model's reader.
#include <gtest/gtest.h>

#include "nimbra/winos/toast.hpp"

using namespace nimbra::winos;
using nimbra::fw::json;

namespace {

// Exercises a toast's stages separately: reading JSON into a ToastModel, checking that model, and
// writing it as XML, along with the link grammar that the checks apply to the launch link and to
// each button. model() returns one that passes the checks, so a case changes only what it is
// about. The stages do not repeat each other's work: the reader takes empty texts and malformed
// links, which validate_toast is there to refuse, and build_toast_xml is called here on models
// that were not validated first.
ToastModel model(std::vector<ToastAction> actions = {}) {
  ToastModel m;
  m.tag = "t1";
  m.group = "reminder";
  m.title = "Title";
  m.body = "Body";
  m.launch = "nimbra://action/open?n=1&k=a";
  m.actions = std::move(actions);
  return m;
}

}  // namespace

TEST(ActionLink, AcceptsWellFormedLinksInAnyParameterOrder) {
  auto a = parse_action_link("nimbra://action/open?n=12&k=ab", "nimbra");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a.value().action, "open");
  EXPECT_EQ(a.value().n, "12");
  EXPECT_EQ(a.value().k, "ab");
  // `task` is the one optional parameter, and its absence stays distinguishable from a value.
  EXPECT_FALSE(a.value().task);
  auto b = parse_action_link("nimbra://action/done?k=x-1&task=T.2&n=007", "nimbra");
  ASSERT_TRUE(b.ok());
  // The number stays text, so its leading zeros survive.
  EXPECT_EQ(b.value().n, "007");
  EXPECT_EQ(b.value().task, "T.2");
}

TEST(ActionLink, RefusesEachMalformedLinkWithItsMessage) {
  // The checks go from left to right: prefix, query, action id, then one parameter after another,
  // each value's characters before its name. So "x=1&k=%" stops at the unknown x, but "k=%&x=1" at
  // the bad value. Missing parameters are noticed only after all were read. A pair splits at its
  // first "=", which leaves "n==1" with the value "=1", and percent escapes are refused, not
  // decoded. A letter in n is reported as an unexpected parameter.
  const struct {
    const char* link;
    const char* message;
  } cases[] = {
      {"NIMBRA://action/open?n=1&k=a", "not an action link of this identity"},
      {"nimbra://Action/open?n=1&k=a", "not an action link of this identity"},
      {"nimbra:/action/open?n=1&k=a", "not an action link of this identity"},
      {"nimbra-dev://action/open?n=1&k=a", "not an action link of this identity"},
      {"nimbra", "not an action link of this identity"},
      {"nimbra://action/open", "no query"},
      {"nimbra://action/nope", "no query"},
      {"nimbra://action/Open?n=1&k=a", "unknown action id"},
      {"nimbra://action/?n=1&k=a", "unknown action id"},
      {"nimbra://action/open?", "bad parameter"},
      {"nimbra://action/open?n=1&k=a&", "bad parameter"},
      {"nimbra://action/open?n=1&&k=a", "bad parameter"},
      {"nimbra://action/open?n=1&k=", "bad parameter value"},
      {"nimbra://action/open?n=1&k=a%20b", "bad parameter value"},
      {"nimbra://action/open?n==1&k=a", "bad parameter value"},
      {"nimbra://action/open?n=1a&k=b", "unexpected parameter"},
      {"nimbra://action/open?n=1&n=2&k=b", "unexpected parameter"},
      {"nimbra://action/open?n=1&k=b&x=1", "unexpected parameter"},
      {"nimbra://action/open?N=1&k=b", "unexpected parameter"},
      {"nimbra://action/open?=1&n=1&k=b", "unexpected parameter"},
      {"nimbra://action/open?n=1&task=t", "n and k are required"},
      {"nimbra://action/open?x=1&k=%", "unexpected parameter"},
      {"nimbra://action/open?k=%&x=1", "bad parameter value"},
  };
  for (const auto& c : cases) {
    auto r = parse_action_link(c.link, "nimbra");
    // The error() calls below need a refused link, so an accepted one ends the test here and names
    // itself.
    ASSERT_FALSE(r.ok()) << c.link;
    EXPECT_EQ(r.error().kind, WinosErrorKind::BadUri) << c.link;
    EXPECT_EQ(r.error().message, c.message) << c.link;
  }
}

TEST(ToastDocument, EscapesTheFiveCharactersAndHasNoActionsElementWithoutButtons) {
  auto m = model();
  // Holds all five characters that need escaping. An ampersand has to be replaced before, or
  // together with, the others, or the "&" of "&lt;" would be escaped again.
  m.title = "Tom & Jerry's <b>big</b> \"day\"";
  // Compares the whole document, so attribute order counts as well, and an empty actions element
  // would show up.
  EXPECT_EQ(build_toast_xml(m),
            "<toast launch=\"nimbra://action/open?n=1&amp;k=a\" activationType=\"protocol\"><visual><binding "
            "template=\"ToastGeneric\"><text hint-maxLines=\"1\">Tom &amp; Jerry&apos;s &lt;b&gt;big&lt;/b&gt; "
            "&quot;day&quot;</text><text>Body</text></binding></visual></toast>");
  // Only the part around the buttons is searched for, which shows their order and that the "&" in
  // a button's link is escaped like the one in the launch link.
  m.actions = {{"Done", "nimbra://action/done?n=1&k=a"}, {"Snooze", "nimbra://action/snooze?n=1&k=a"}};
  EXPECT_NE(build_toast_xml(m).find("<actions><action content=\"Done\" arguments=\"nimbra://action/done?n=1&amp;k=a\" "
                                    "activationType=\"protocol\"/><action content=\"Snooze\""),
            std::string::npos);
}

TEST(ToastDocument, CharactersXmlCannotHoldBecomeReplacementCharacters) {
  // A NUL, a bell, U+FFFE and U+FFFF would make the document unreadable; tab and line breaks stay.
  EXPECT_EQ(xml_escape(std::string("a\0b\x07" "c\t\n\r", 8) + "\xEF\xBF\xBE\xEF\xBF\xBF" + "\xD8\xB3"),
            "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\t\n\r\xEF\xBF\xBD\xEF\xBF\xBD\xD8\xB3");
}

TEST(ToastChecks, RunInOrderAndCountCharactersNotBytes) {
  // 64 letters of two bytes each make 128 bytes, so a limit counted in bytes would refuse this
  // tag. One more "a" makes 65 characters and is refused.
  const std::string arabic64 = [] {
    std::string s;
    for (int i = 0; i < 64; ++i) s += "\xD8\xB3";
    return s;
  }();
  struct Case {
    // Edits a valid model in place. The table's first two lambdas hold arabic64 by reference, so
    // it has to outlive the table.
    std::function<void(ToastModel&)> change;
    WinosErrorKind kind;
    const char* message;  // nullptr: accepted
  } cases[] = {
      {[&](ToastModel& m) { m.tag = arabic64; }, WinosErrorKind::InvalidModel, nullptr},
      {[&](ToastModel& m) { m.tag = arabic64 + "a"; }, WinosErrorKind::InvalidModel, "tag must be 1..=64 characters"},
      {[](ToastModel& m) { m.tag = ""; }, WinosErrorKind::InvalidModel, "tag must be 1..=64 characters"},
      // Three buttons are too many even when the third is itself broken.
      {[](ToastModel& m) { m.actions = {{"a", "nimbra://action/done?n=1&k=a"}, {"b", "nimbra://action/done?n=1&k=a"}, {" ", "x"}}; },
       WinosErrorKind::TooManyActions, "at most 2 actions"},
      // The launch link is checked before any button.
      {[](ToastModel& m) { m.launch = "x"; m.actions = {{" ", "y"}}; }, WinosErrorKind::BadUri,
       "not an action link of this identity"},
      // A button's label before its link.
      {[](ToastModel& m) { m.actions = {{" \t\xE2\x80\x83", "y"}}; }, WinosErrorKind::InvalidModel,
       "an action label must not be empty"},
      {[](ToastModel& m) { m.actions = {{"Done", "nimbra://action/done?n=1"}}; }, WinosErrorKind::BadUri,
       "n and k are required"},
  };
  for (const auto& c : cases) {
    // A fresh model for each case, so that one case's damage does not reach the next.
    auto m = model();
    c.change(m);
    auto st = validate_toast(m, "nimbra");
    // An accepted model has no error to compare, so the `kind` in such a row is ignored.
    if (!c.message) {
      EXPECT_TRUE(st.ok());
      continue;
    }
    ASSERT_FALSE(st.ok()) << c.message;
    EXPECT_EQ(st.error().kind, c.kind) << c.message;
    EXPECT_EQ(st.error().message, c.message);
  }
}

TEST(ToastModelReader, ReportsWrongValuesBeforeMissingMembersAndAcceptsTheArrayForm) {
  // A wrong value is reported when it is met, even if other members are missing: {"group":5}
  // complains about the 5, not about the absent tag. Without a wrong value, the first missing
  // member in the model's order is named. In array form, too few elements and too many give
  // different messages.
  const struct {
    const char* json;
    const char* message;  // nullptr: read
  } cases[] = {
      {R"({"tag":"t","group":"reminder","title":"","body":"","launch":"l","actions":[]})", nullptr},
      {R"(["t",{"focus":null},"","","l",[["Done","u"]]])", nullptr},
      {R"({"group":"Reminder","tag":"t"})", "unknown variant `Reminder`, expected one of `reminder`, `focus`, `idle`, `capture`, `test`"},
      {R"({"group":5})", "invalid type: integer `5`, expected string or map"},
      {R"({"title":"t"})", "missing field `tag`"},
      {R"({"tag":"t","group":"test","title":1})", "invalid type: integer `1`, expected a string"},
      {R"({"tag":"t","group":"test","title":"","body":"","launch":"l","actions":{}})", "invalid type: map, expected a sequence"},
      {R"({"tag":"t","group":"test","title":"","body":"","launch":"l","actions":[{"label":"x"}]})", "missing field `uri`"},
      {R"(["t","test"])", "invalid length 2, expected struct ToastModel with 6 elements"},
      {R"(["t","test","","","l",[],7])", "invalid length 7, expected fewer elements in array"},
      {R"(["t","test","","","l",[["x"]]])", "invalid length 1, expected struct ToastAction with 2 elements"},
  };
  for (const auto& c : cases) {
    auto r = read_toast_model(json::parse(c.json));
    if (!c.message) {
      EXPECT_TRUE(r.ok()) << c.json << ": " << (r.ok() ? "" : r.error());
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.error(), c.message) << c.json;
  }
  // Reads the accepted array form again to look at its values: {"focus":null} and the plain string
  // "focus" mean the same group.
  auto r = read_toast_model(json::parse(R"(["t",{"focus":null},"","","l",[["Done","u"]]])"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().group, "focus");
  ASSERT_EQ(r.value().actions.size(), 1u);
  // "u" is no action link, yet it comes through unchanged, because links are left to
  // validate_toast.
  EXPECT_EQ(r.value().actions[0].uri, "u");
}
