// The popup surface's records: how a page's request and the renderer's selection are read, and the checks the
// host makes on the request, its payload and the selection before it acts on them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "nimbra/windows/popup_records.hpp"

using namespace nimbra;
using fw::json;
using windows::PopupSelection;
using windows::PopupSurfaceRequest;
using windows::UiDir;

namespace {

// One of these letters counts as one towards a limit in UTF-16 units but two towards a limit in
// bytes, so a run of them shows which measure a check uses: 65 letters are 65 units and 130 bytes.
const std::string kAin = "\xD8\xB9";                // U+0639, two bytes, one UTF-16 unit
// A surrogate pair in UTF-16, so 64 of these characters exactly fill a limit of 128 units. A check
// that counted characters would let 128 of them through.
const std::string kAstral = "\xF0\x9F\x98\x80";     // U+1F600, four bytes, two UTF-16 units

// The count is of copies, not bytes: repeat(kAin, 40) is 80 bytes long. A count of zero gives an
// empty string.
std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The smallest entry the payload check accepts as an item: enabled, opening no submenu, with the
// two members an item must have.
json item(const std::string& label) { return json{{"kind", "item"}, {"label", label}}; }

// Builds a payload with no optional members. The id and direction are parameters because the
// request check compares both with the request that carries the payload.
json payload_for(const std::string& id, const char* dir = "ltr") {
  // json::array is spelled out because a brace list holding a single object can be taken as that
  // object instead of a list of one.
  return json{{"requestId", id},  {"locale", "en"}, {"dir", dir},
              {"theme", "dark"},  {"mode", "menu"}, {"entries", json::array({item("Open")})}};
}

// Builds a request that passes the check as it stands, so a case that changes one thing fails for
// that thing alone. dir keeps its default, which has to agree with the payload's "ltr" for the
// unchanged request to be valid.
PopupSurfaceRequest request_for(const std::string& id) {
  PopupSurfaceRequest req;
  req.request_id = id;
  req.owner = "main";
  req.anchor = {10, 20, 32, 24};
  req.width = 240;
  req.height = 120;
  // The payload repeats the request's id. A case that changes one of the two must change the other
  // as well, unless the mismatch is what it tests.
  req.payload = payload_for(id);
  return req;
}

}  // namespace

// A request may come as an object with named members or as an array whose seven places are id,
// owner, anchor, width, height, direction and payload. Both forms here carry the same values, so
// one set of expectations serves both.
TEST(PopupRequestReader, ObjectAndArrayFormsReadTheSameRecord) {
  const json payload = payload_for("r1", "rtl");
  // The object form has an unknown member at the top and another inside the anchor, and the reader
  // passes over both. In the array form the anchor is an array too, and the direction is an object
  // with the variant's name as its key and null as its value, which reads the same as the plain
  // text "rtl".
  const json forms[] = {
      json{{"requestId", "r1"},
           {"owner", "main"},
           {"anchor", {{"x", -3}, {"y", 2.5}, {"width", 0}, {"height", 24}, {"z", "ignored"}}},
           {"width", 240},
           {"height", 120.5},
           {"dir", "rtl"},
           {"payload", payload},
           {"extra", "ignored"}},
      json::array({"r1", "main", json::array({-3, 2.5, 0, 24}), 240, 120.5, {{"rtl", nullptr}}, payload}),
  };
  for (const auto& form : forms) {
    auto r = windows::read_popup_request(form);
    // ASSERT leaves the test at a failed read, so value() below is not called on a result that
    // holds an error.
    ASSERT_TRUE(r.ok()) << form.dump() << ": " << r.error().message;
    const auto& req = r.value();
    EXPECT_EQ(req.request_id, "r1");
    EXPECT_EQ(req.owner, "main");
    // A negative x and a zero width are read as they are. The reader looks at types, while ranges
    // are left to validate_popup_request.
    EXPECT_EQ(req.anchor.x, -3);
    EXPECT_EQ(req.anchor.y, 2.5);
    EXPECT_EQ(req.anchor.width, 0);
    EXPECT_EQ(req.anchor.height, 24);
    EXPECT_EQ(req.width, 240);
    EXPECT_EQ(req.height, 120.5);
    EXPECT_EQ(req.dir, UiDir::Rtl);
    EXPECT_EQ(req.payload, payload) << "the payload passes through unchanged";
  }
}

// The messages are compared word for word, so a change of wording, quoting or order of checks in
// the reader shows up here.
TEST(PopupRequestReader, RefusesWithTheReadersMessages) {
  // The payload is null but present, which is not the same as missing: the case that expects
  // "missing field `payload`" has to remove the member.
  const json good = {{"requestId", "r1"}, {"owner", "main"}, {"anchor", json::array({0, 0, 0, 0})},
                     {"width", 1},        {"height", 1},     {"dir", "ltr"},
                     {"payload", nullptr}};
  // Each call patches its own copy of the good request, so changes from one case do not reach the
  // next. A merge patch replaces an array whole, so an anchor given as an object takes the place
  // of the array and has just the members written in the patch.
  auto with = [&](const json& patch) {
    json j = good;
    j.merge_patch(patch);  // a null member in the patch removes it
    return j;
  };
  // An empty object is reported by its first missing member, requestId. Arrays of the wrong length
  // get two different messages: with six elements the reader names the struct and the seven it
  // needs, with eight it asks for fewer. The null inside an anchor is written in array form,
  // because in an object patch it would remove the member instead of setting it.
  const std::pair<json, std::string> cases[] = {
      {json(5), "invalid type: integer `5`, expected struct PopupSurfaceRequest"},
      {json("r1"), "invalid type: string \"r1\", expected struct PopupSurfaceRequest"},
      {json::object(), "missing field `requestId`"},
      {with({{"anchor", nullptr}}), "missing field `anchor`"},
      {with({{"payload", nullptr}}), "missing field `payload`"},
      {with({{"requestId", 7}}), "invalid type: integer `7`, expected a string"},
      {with({{"owner", true}}), "invalid type: boolean `true`, expected a string"},
      {with({{"width", "wide"}}), "invalid type: string \"wide\", expected f64"},
      {with({{"anchor", "top"}}), "invalid type: string \"top\", expected struct PopupAnchor"},
      {with({{"anchor", json::array({1, 2, 3})}}), "invalid length 3, expected struct PopupAnchor with 4 elements"},
      {with({{"anchor", {{"x", 1}, {"width", 1}, {"height", 1}}}}), "missing field `y`"},
      {with({{"anchor", json::parse("[1, null, 1, 1]")}}), "invalid type: null, expected f64"},
      {with({{"dir", "up"}}), "unknown variant `up`, expected `ltr` or `rtl`"},
      // A member of the wrong type is met before the check for missing members.
      {json{{"height", "tall"}}, "invalid type: string \"tall\", expected f64"},
      {json::array({"r1", "main", json::array({0, 0, 0, 0}), 1, 1, "ltr"}),
       "invalid length 6, expected struct PopupSurfaceRequest with 7 elements"},
      {json::array({"r1", "main", json::array({0, 0, 0, 0}), 1, 1, "ltr", nullptr, 8}),
       "invalid length 8, expected fewer elements in array"},
  };
  for (const auto& [input, message] : cases) {
    auto r = windows::read_popup_request(input);
    // A request that is read by mistake ends the test here, before error() is asked of a result
    // that has none.
    ASSERT_FALSE(r.ok()) << input.dump();
    EXPECT_EQ(r.error().message, message) << input.dump();
  }
}

// Unlike the request reader, this one refuses an unknown member. The level may be any text at this
// stage, and a null submenuId reads the same as one left out.
TEST(PopupSelectionReader, ReadsBothFormsAndRefusesOtherMembersAndNonIndexes) {
  struct Case {
    json input;
    std::string error;  // empty: read as `expected`
    // The rows that expect an error leave this out. It is then value-initialised and is not looked
    // at.
    PopupSelection expected;
  };
  // The array form needs all three places, with null for no submenu, though the object form may
  // leave submenuId out. An index must be a whole number in its written form as well: 1.0 is
  // refused like 1.5, as a wrong type, while -1 has the right type and is refused as a wrong
  // value.
  const Case cases[] = {
      {json{{"index", 0}, {"level", "parent"}}, "", {0, "parent", std::nullopt}},
      {json{{"index", 2}, {"level", "sub"}, {"submenuId", "more"}}, "", {2, "sub", "more"}},
      {json{{"index", 0}, {"level", "sub"}, {"submenuId", nullptr}}, "", {0, "sub", std::nullopt}},
      {json{{"index", 3}, {"level", "other"}}, "", {3, "other", std::nullopt}},  // refused later, by the check
      {json::array({4, "parent", nullptr}), "", {4, "parent", std::nullopt}},
      {json::array({4, "sub", "more"}), "", {4, "sub", "more"}},
      {json::parse("[4, \"parent\"]"), "invalid length 2, expected struct PopupSelection with 3 elements"},
      {json::array({4, "parent", nullptr, 1}), "invalid length 4, expected fewer elements in array"},
      {json{{"index", -1}, {"level", "parent"}}, "invalid value: integer `-1`, expected usize"},
      {json::parse(R"({"index": 1.5, "level": "parent"})"), "invalid type: floating point `1.5`, expected usize"},
      {json::parse(R"({"index": 1.0, "level": "parent"})"), "invalid type: floating point `1.0`, expected usize"},
      {json{{"index", "1"}, {"level", "parent"}}, "invalid type: string \"1\", expected usize"},
      {json{{"index", 0}, {"level", "parent"}, {"label", "x"}},
       "unknown field `label`, expected one of `index`, `level`, `submenuId`"},
      {json{{"level", "parent"}}, "missing field `index`"},
      {json{{"index", 0}}, "missing field `level`"},
      {json{{"index", 0}, {"level", "sub"}, {"submenuId", 5}}, "invalid type: integer `5`, expected a string"},
      {json(nullptr), "invalid type: null, expected struct PopupSelection"},
  };
  for (const auto& c : cases) {
    auto r = windows::read_popup_selection(c.input);
    // An empty error text marks a row that must be read, so the error rows are dealt with first
    // and skip the comparisons below, which need a value.
    if (!c.error.empty()) {
      ASSERT_FALSE(r.ok()) << c.input.dump();
      EXPECT_EQ(r.error().message, c.error) << c.input.dump();
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.input.dump() << ": " << r.error().message;
    EXPECT_EQ(r.value().index, c.expected.index) << c.input.dump();
    EXPECT_EQ(r.value().level, c.expected.level) << c.input.dump();
    EXPECT_EQ(r.value().submenu_id, c.expected.submenu_id) << c.input.dump();
  }
}

// Comparing the dumped text, not the parsed value, makes the order of members and the absence of a
// null submenuId part of the test. The reader accepts both outputs, since submenuId may be left
// out of the object form.
TEST(PopupSelectionReader, WritesIndexLevelAndOnlyAGivenSubmenuIdInThatOrder) {
  EXPECT_EQ(windows::popup_selection_json({2, "parent", std::nullopt}).dump(), R"({"index":2,"level":"parent"})");
  EXPECT_EQ(windows::popup_selection_json({0, "sub", "more"}).dump(), R"({"index":0,"level":"sub","submenuId":"more"})");
}

// Each limit is tried at its bound and just beyond it, so an exchange of < and <= in the check
// fails a row. A row changes one property of a good request and says whether the result is still
// valid.
TEST(PopupRequestCheck, LimitsHoldAtTheirBoundsAndFailJustPast) {
  // Every ordered comparison with NaN is false, so a check that refuses only values below the
  // minimum or above the maximum would let it through. The rows with it make sure the check does
  // not.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    // Alters the request in place. The loop hands it a fresh one for each row.
    std::function<void(PopupSurfaceRequest&)> change;
    bool valid;
  };
  // The returned lambda holds its own copy of the id, because the parameter is gone by the time
  // the loop calls it.
  auto with_id = [](std::string id) {
    return [id](PopupSurfaceRequest& r) {
      r.request_id = id;
      // The payload's id changes with the request's, so a row about length cannot fail through a
      // mismatch between the two.
      r.payload["requestId"] = id;
    };
  };
  // Ids and owners run from 1 to 128 bytes, which is why 65 Arabic letters fail at 130 bytes.
  // Anchor coordinates run from -100000 to 100000 with both ends allowed. Anchor sizes may be 0 up
  // to 16384, for a plain point, but the popup's own width and height must be above 0, so 0.5
  // passes and 0 does not.
  const Case cases[] = {
      {"as built", [](PopupSurfaceRequest&) {}, true},
      {"id of 128 bytes", with_id(std::string(128, 'r')), true},
      {"id of 129 bytes", with_id(std::string(129, 'r')), false},
      {"id of 40 Arabic characters (80 bytes)", with_id(repeat(kAin, 40)), true},
      {"id of 65 Arabic characters (130 bytes)", with_id(repeat(kAin, 65)), false},
      {"empty id", with_id(""), false},
      {"owner of 128 bytes", [](auto& r) { r.owner = std::string(128, 'o'); }, true},
      {"owner of 129 bytes", [](auto& r) { r.owner = std::string(129, 'o'); }, false},
      {"empty owner", [](auto& r) { r.owner.clear(); }, false},
      {"anchor x -100000", [](auto& r) { r.anchor.x = -100000; }, true},
      {"anchor x -100000.5", [](auto& r) { r.anchor.x = -100000.5; }, false},
      {"anchor y 100000", [](auto& r) { r.anchor.y = 100000; }, true},
      {"anchor y 100000.5", [](auto& r) { r.anchor.y = 100000.5; }, false},
      {"anchor x infinite", [&](auto& r) { r.anchor.x = -inf; }, false},
      {"anchor y not a number", [&](auto& r) { r.anchor.y = nan; }, false},
      {"anchor width 0", [](auto& r) { r.anchor.width = 0; }, true},
      {"anchor height 16384", [](auto& r) { r.anchor.height = 16384; }, true},
      {"anchor width 16384.5", [](auto& r) { r.anchor.width = 16384.5; }, false},
      {"anchor height negative", [](auto& r) { r.anchor.height = -0.5; }, false},
      {"anchor width not a number", [&](auto& r) { r.anchor.width = nan; }, false},
      {"width 0", [](auto& r) { r.width = 0; }, false},
      {"width 0.5", [](auto& r) { r.width = 0.5; }, true},
      {"width 16384", [](auto& r) { r.width = 16384; }, true},
      {"width 16384.5", [](auto& r) { r.width = 16384.5; }, false},
      {"height negative", [](auto& r) { r.height = -1; }, false},
      {"height infinite", [&](auto& r) { r.height = inf; }, false},
      {"height not a number", [&](auto& r) { r.height = nan; }, false},
      {"payload of another request", [](auto& r) { r.payload["requestId"] = "other"; }, false},
      {"payload ltr on an rtl request", [](auto& r) { r.dir = UiDir::Rtl; }, false},
      {"payload rtl on an rtl request",
       [](auto& r) {
         // The request and its payload turn to rtl together. The row before this one turns the
         // request alone and must fail.
         r.dir = UiDir::Rtl;
         r.payload["dir"] = "rtl";
       },
       true},
  };
  for (const auto& c : cases) {
    // Built anew for each row, since the change is made in place and would otherwise carry over.
    auto req = request_for("r1");
    c.change(req);
    // EXPECT lets the loop go on after a mismatch, so one run reports each wrong row by its
    // description.
    EXPECT_EQ(windows::validate_popup_request(req), c.valid) << c.what;
  }
}

namespace {

// Malformed text throws here, so a typing mistake in a row stops the test instead of passing for a
// payload that was rightly refused.
json parsed(const char* text) { return json::parse(text); }

// A payload with valid submenus of both kinds, to which each case applies a merge patch (null removes a member).
json full_payload() {
  // The places in the list matter to the cases: 0 is a header, 1 opens the unnamed submenu, 2
  // opens "prio", 3 is a separator and 4 is a plain item. initialSubmenu points at 1, so a patch
  // that replaces the entries also has to remove it or keep an enabled opener at that place.
  return json::parse(R"({
    "requestId": "r1", "locale": "ar", "dir": "ltr", "theme": "dark", "mode": "menu",
    "label": "", "accent": "blue", "body": "quick-add-help",
    "keycaps": {"os": "linux", "singleKeysOff": false, "showOnTouch": true},
    "entries": [
      {"kind": "header", "label": "Task"},
      {"kind": "item", "label": "Move", "sub": true},
      {"kind": "item", "label": "Priority", "sub": true, "submenuId": "prio"},
      {"kind": "separator"},
      {"kind": "item", "label": "Delete", "act": "delete", "arg": "", "dot": "", "icon": "bin", "hint": "Del",
       "reason": "", "radio": false, "danger": true, "checked": false, "disabled": false, "hintText": true,
       "singleKey": false, "describeHint": false, "priority": "drop"}
    ],
    "submenu": {"label": "Lists", "entries": [{"kind": "item", "label": "Inbox"}]},
    "submenus": {"prio": {"entries": [{"kind": "item", "label": "Do", "priority": "do"}]}},
    "initialSubmenu": 1
  })");
}

}  // namespace

// Each row patches the full payload and validates it for the same request, id "r1" and left to
// right. A row that is meant to fail should break one rule only, or it no longer shows that the
// rule is kept.
TEST(PopupPayloadCheck, EveryMemberByItsRule) {
  // The lambda is called on the spot so that the finished list can be const. It holds 128 items
  // labelled "0" to "127", the longest list the check accepts.
  const json long_entries = [] {
    json list = json::array();
    for (int i = 0; i < 128; ++i) list.push_back(item(std::to_string(i)));
    return list;
  }();
  // A copy with one item more, 129, to go just past the limit.
  json too_many_entries = long_entries;
  too_many_entries.push_back(item("one more"));
  // Added to the one named submenu the payload has.
  auto more_submenus = [](int count) {
    json list = json::object();
    // The merge patch leaves "prio" in place, so a count of 127 makes 128 named submenus, which
    // pass, and a count of 128 makes 129, which do not. An empty entry list is valid, so the
    // number of submenus is what decides.
    for (int i = 0; i < count; ++i) list["s" + std::to_string(i)] = json::parse(R"({"entries": []})");
    return list;
  };
  // Opens a submenu called "more", which the full payload does not have. Rows that want the link
  // to hold add that submenu in the same patch.
  const json sub_item = {{"kind", "item"}, {"label", "More"}, {"sub", true}, {"submenuId", "more"}};
  json disabled_sub_item = sub_item;
  // A disabled item cannot open its submenu, so the check lets it name one that is missing.
  disabled_sub_item["disabled"] = true;
  const json a_submenu = {{"entries", json::array({item("x")})}};

  struct Case {
    const char* what;
    // Merged member by member: nested objects such as keycaps keep the members the patch does not
    // name, while arrays are replaced whole.
    json patch;
    bool valid;
  };
  // Text limits count UTF-16 units: 64 astral characters make 128 and pass as a theme, 65 make 130
  // and fail, while 128 Arabic letters pass although they take 256 bytes. A label may have 2048
  // units, so 1024 astral characters fit and one more letter does not. Rows that replace the
  // entries mostly drop initialSubmenu too, since its old value 1 would no longer point at an
  // opener and would refuse the payload by itself.
  const Case cases[] = {
      {"as built", json::object(), true},
      {"locale en", {{"locale", "en"}}, true},
      {"locale fr", {{"locale", "fr"}}, false},
      {"missing locale", {{"locale", nullptr}}, false},
      {"missing requestId", {{"requestId", nullptr}}, false},
      {"requestId differing in case", {{"requestId", "R1"}}, false},
      {"dir rtl on an ltr request", {{"dir", "rtl"}}, false},
      {"dir not a text", {{"dir", 1}}, false},
      {"theme of 64 astral characters (128 units)", {{"theme", repeat(kAstral, 64)}}, true},
      {"theme of 65 astral characters (130 units)", {{"theme", repeat(kAstral, 65)}}, false},
      {"theme of 128 astral characters (256 units)", {{"theme", repeat(kAstral, 128)}}, false},
      {"theme of 128 Arabic characters", {{"theme", repeat(kAin, 128)}}, true},
      {"mode of 129 letters", {{"mode", std::string(129, 'm')}}, false},
      {"empty mode", {{"mode", ""}}, false},
      {"mode not a text", {{"mode", 1}}, false},
      {"missing theme", {{"theme", nullptr}}, false},
      {"a member outside the table", {{"extra", 1}}, false},
      {"label of 2048 units", {{"label", repeat(kAstral, 1024)}}, true},
      {"label of 2049 units", {{"label", repeat(kAstral, 1024) + "a"}}, false},
      {"accent not a text", {{"accent", false}}, false},
      {"body of another text", {{"body", "help"}}, false},
      {"keycaps for another system", {{"keycaps", {{"os", "bsd"}}}}, false},
      {"keycaps with a fourth member", {{"keycaps", {{"touch", true}}}}, false},
      {"keycaps without showOnTouch", {{"keycaps", {{"showOnTouch", nullptr}}}}, false},
      {"keycaps flag as a text", {{"keycaps", {{"singleKeysOff", "no"}}}}, false},
      // entry lists
      {"no entries",
       {{"entries", json::array()}, {"initialSubmenu", nullptr}, {"submenu", nullptr}, {"submenus", nullptr}},
       true},
      {"128 entries", {{"entries", long_entries}, {"initialSubmenu", nullptr}}, true},
      {"129 entries", {{"entries", too_many_entries}, {"initialSubmenu", nullptr}}, false},
      {"entries not a list", {{"entries", {{"kind", "item"}}}}, false},
      {"separator with a label", parsed(R"({"entries": [{"kind": "separator", "label": ""}], "initialSubmenu": null})"), false},
      {"item without a label", parsed(R"({"entries": [{"kind": "item"}], "initialSubmenu": null})"), false},
      {"entry of another kind", parsed(R"({"entries": [{"kind": "link", "label": ""}], "initialSubmenu": null})"), false},
      {"entry without a kind", parsed(R"({"entries": [{"label": ""}], "initialSubmenu": null})"), false},
      {"entry not an object", parsed(R"({"entries": ["Open"], "initialSubmenu": null})"), false},
      {"item with an unknown member",
       parsed(R"({"entries": [{"kind": "item", "label": "", "tooltip": ""}], "initialSubmenu": null})"), false},
      {"item label not a text", parsed(R"({"entries": [{"kind": "item", "label": null}], "initialSubmenu": null})"), false},
      {"item flag as a text",
       parsed(R"({"entries": [{"kind": "item", "label": "", "checked": "yes"}], "initialSubmenu": null})"), false},
      {"item with an unknown priority",
       parsed(R"({"entries": [{"kind": "header", "label": "", "priority": "later"}], "initialSubmenu": null})"), false},
      {"item hint of 2049 units",
       {{"entries", json::array({json{{"kind", "item"}, {"label", ""}, {"hint", std::string(2049, 'h')}}})},
        {"initialSubmenu", nullptr}},
       false},
      // submenu links
      {"enabled item opening a missing named submenu", {{"entries", json::array({sub_item})}, {"initialSubmenu", nullptr}},
       false},
      {"enabled item opening a present named submenu",
       {{"entries", json::array({sub_item})}, {"initialSubmenu", nullptr}, {"submenus", {{"more", a_submenu}}}},
       true},
      {"disabled item naming a missing submenu",
       {{"entries", json::array({disabled_sub_item})}, {"initialSubmenu", nullptr}},
       true},
      {"enabled item opening the unnamed submenu when there is none", {{"submenu", nullptr}}, false},
      {"named submenus not an object",
       {{"entries", json::array({sub_item})}, {"initialSubmenu", nullptr}, {"submenus", json::array({a_submenu})}},
       false},
      // submenus
      {"submenu without entries", {{"submenu", {{"entries", nullptr}}}}, false},
      {"submenu with a member outside label and entries", {{"submenu", {{"title", "x"}}}}, false},
      {"submenu opening a further submenu",
       parsed(R"({"submenu": {"entries": [{"kind": "item", "label": "", "sub": true}]}})"), false},
      {"submenu entry that opens nothing because it is disabled",
       parsed(R"({"submenu": {"entries": [{"kind": "item", "label": "", "sub": true, "disabled": true}]}})"), true},
      {"submenu label of 2049 units", {{"submenu", {{"label", std::string(2049, 'l')}}}}, false},
      {"128 named submenus", {{"submenus", more_submenus(127)}}, true},
      {"129 named submenus", {{"submenus", more_submenus(128)}}, false},
      {"named submenu with an empty name", {{"submenus", {{"", a_submenu}}}}, false},
      {"named submenu with a name of 128 bytes", {{"submenus", {{std::string(128, 'n'), a_submenu}}}}, true},
      {"named submenu with a name of 129 bytes", {{"submenus", {{std::string(129, 'n'), a_submenu}}}}, false},
      // initialSubmenu
      {"initialSubmenu on the named submenu's item", {{"initialSubmenu", 2}}, true},
      {"initialSubmenu written as 1.0", {{"initialSubmenu", 1.0}}, false},
      {"initialSubmenu on the header", {{"initialSubmenu", 0}}, false},
      {"initialSubmenu on a plain item", {{"initialSubmenu", 4}}, false},
      {"initialSubmenu past the end", {{"initialSubmenu", 5}}, false},
      {"initialSubmenu negative", {{"initialSubmenu", -1}}, false},
      {"initialSubmenu as a text", {{"initialSubmenu", "1"}}, false},
  };
  for (const auto& c : cases) {
    // Starts from the full payload again for each row, because merge_patch changes its target.
    json payload = full_payload();
    payload.merge_patch(c.patch);
    // The id and direction given here stay fixed, so a patch to either in the payload makes a
    // mismatch. "R1" against "r1" shows that case counts.
    EXPECT_EQ(windows::validate_popup_payload(payload, "r1", UiDir::Ltr), c.valid) << c.what;
  }
}

// Zero is a real place in the list and must not be treated as if no submenu had been asked for. It
// passes only when the first entry is an item, is enabled and opens a submenu.
TEST(PopupPayloadCheck, InitialSubmenuZeroNeedsAnEnabledItemThatOpensASubmenu) {
  // Written as text so that 0.0 stays a fraction.
  const std::pair<const char*, bool> cases[] = {
      {R"({"kind":"item","label":"More","sub":true})", true},
      {R"({"kind":"header","label":"More","sub":true})", false},
      {R"({"kind":"item","label":"More","sub":true,"disabled":true})", false},
  };
  // Three entries with three spellings of zero make nine payloads, of which one is valid: the
  // enabled item with a plain 0.
  for (const auto& [entry, valid] : cases)
    for (const char* zero : {"0", "0.0", "0e0"}) {
      // The unnamed submenu is present, though empty, so the enabled item's link holds and
      // initialSubmenu is left to decide the result for it.
      auto payload = json::parse(std::string(R"({"requestId":"r1","locale":"en","dir":"ltr","theme":"t","mode":"m",)") +
                                 R"("submenu":{"entries":[]},"entries":[)" + entry + "],\"initialSubmenu\":" + zero +
                                 "}");
      // 0.0 and 0e0 equal zero but parse as floating-point numbers, and the check wants an
      // integer, so both are refused even for the enabled item.
      EXPECT_EQ(windows::validate_popup_payload(payload, "r1", UiDir::Ltr), valid && std::string(zero) == "0")
          << entry << " with " << zero;
    }
}

namespace {

// The compact text of a payload whose labels fill it to `bytes` bytes, written by hand with exactly the escapes
// the compact form uses: Arabic letters stay two bytes each, and a quotation mark, a reverse solidus and a
// line feed take two bytes each.
std::string compact_payload_text(std::size_t bytes) {
  // Together with the tail this takes 80 bytes, 24 and 56, which leaves 65456 of 65536 for the
  // entries and the commas between them.
  const std::string head = R"({"dir":"ltr","entries":[)";
  const std::string tail = R"(],"locale":"en","mode":"m","requestId":"r1","theme":"t"})";
  const std::string open = R"({"kind":"item","label":")", close = R"("})";
  const std::string special = R"(\"\\\n)";  // six bytes of text, three characters
  std::string text = head;
  // The subtraction is unsigned, so `bytes` must cover the head, the tail and at least one item's
  // frame. A smaller number would wrap round to a huge room.
  std::size_t room = bytes - head.size() - tail.size();
  bool first = true;
  while (room > 0) {
    // What an item costs besides its label: 24 bytes to open and 2 to close, plus a comma for each
    // item after the first, so 26 and then 27.
    const std::size_t frame = open.size() + close.size() + (first ? 0 : 1);
    // Labels of at most 3000 bytes (at most 2048 units); the last two share what is left when one alone would be
    // too short for its frame.
    const std::size_t left = room - frame;
    // For 65536 bytes the first item uses 3026, and twenty more of 3027 leave 1890, so the last
    // label gets 1890 - 27 = 1863 bytes and the room ends at exactly zero. If 3050 bytes were
    // left, a full label would leave 50, so this label takes 1525 and the next one the rest.
    const std::size_t want = left <= 3000 ? left : (left - 3000 < 100 ? left / 2 : 3000);
    // The first label begins with the three escaped characters, so the measured length has to
    // count each as the two bytes it takes in compact text.
    std::string label = first ? special : "";
    while (label.size() + 2 <= want) label += kAin;
    // The letters go in two bytes at a time, so an odd length ends one byte short. The label of
    // 1863 bytes is 1862 bytes of letters and this x.
    if (label.size() < want) label += "x";
    text += (first ? "" : ",") + open + label + close;
    // Takes off exactly what was added to the text. The loop ends when this reaches zero, which is
    // why each label must come out at its wanted length.
    room -= frame + label.size();
    first = false;
  }
  return text + tail;
}

}  // namespace

TEST(PopupPayloadCheck, CompactFormFitsUpTo65536BytesWithNonAsciiUnescaped) {
  for (std::size_t bytes : {std::size_t(65536), std::size_t(65537)}) {
    const std::string text = compact_payload_text(bytes);
    // Checks the builder itself first, because a text of another length would prove nothing about
    // the limit.
    ASSERT_EQ(text.size(), bytes);
    auto payload = json::parse(text);
    // The entries are valid at both sizes, so the refusal at 65537 bytes comes from the total
    // length and not from a label or the number of items.
    ASSERT_TRUE(windows::validate_popup_entries(payload["entries"]));
    EXPECT_EQ(windows::validate_popup_payload(payload, "r1", UiDir::Ltr), bytes == 65536) << bytes << " bytes";
  }
}

// A selection is looked up in the list its level names, and the entry found there must be an
// enabled item that opens nothing. For a submenu there must also be an enabled item in the parent
// list that opens it.
TEST(PopupSelectionCheck, OnlyEnabledPlainItemsOfTheNamedListCanBeChosen) {
  // Entry 4 opens the unnamed submenu, 6 opens "prio", and both 5 and 7 open "gone", though 5 is
  // disabled. Entry 8 is the last, so 9 is the first index past the end.
  const json payload = json::parse(R"({
    "requestId": "r1", "locale": "en", "dir": "ltr", "theme": "t", "mode": "m",
    "entries": [
      {"kind": "item", "label": "Open"},
      {"kind": "item", "label": "Off", "disabled": true},
      {"kind": "separator"},
      {"kind": "header", "label": "Head"},
      {"kind": "item", "label": "Lists", "sub": true},
      {"kind": "item", "label": "Old", "sub": true, "submenuId": "gone", "disabled": true},
      {"kind": "item", "label": "Priority", "sub": true, "submenuId": "prio"},
      {"kind": "item", "label": "Shadow", "sub": true, "submenuId": "gone"},
      {"kind": "item", "label": "On", "disabled": false}
    ],
    "submenu": {"entries": [{"kind": "item", "label": "Inbox"}, {"kind": "item", "label": "X", "disabled": true},
                            {"kind": "header", "label": "H"}]},
    "submenus": {"prio": {"entries": [{"kind": "header", "label": "H"}, {"kind": "item", "label": "Do"}]},
                 "gone": {"entries": [{"kind": "item", "label": "Kept"}]}}
  })");
  struct Case {
    PopupSelection selection;
    bool valid;
  };
  // The index alone settles nothing: 1 is refused in the parent list and in the unnamed submenu,
  // where it is disabled, but chosen in "prio", where it is "Do". The largest 64-bit index must be
  // refused as well, and it would become -1 if narrowed to a signed number before the comparison.
  // Levels match exactly, so "Sub" is not "sub".
  const Case cases[] = {
      {{0, "parent", std::nullopt}, true},
      {{8, "parent", std::nullopt}, true},   // disabled false is not disabled
      {{1, "parent", std::nullopt}, false},  // disabled
      {{2, "parent", std::nullopt}, false},  // separator
      {{3, "parent", std::nullopt}, false},  // header
      {{4, "parent", std::nullopt}, false},  // opens a submenu
      {{9, "parent", std::nullopt}, false},  // past the end
      {{std::numeric_limits<std::uint64_t>::max(), "parent", std::nullopt}, false},
      {{0, "parent", "prio"}, false},        // the parent level names no submenu
      {{0, "sub", std::nullopt}, true},      // the unnamed submenu
      {{1, "sub", std::nullopt}, false},
      {{2, "sub", std::nullopt}, false},
      {{1, "sub", "prio"}, true},
      {{0, "sub", "prio"}, false},
      {{0, "sub", "gone"}, true},            // the enabled opener after the disabled one counts
      {{0, "sub", "none"}, false},
      {{0, "Sub", std::nullopt}, false},
      {{0, "", std::nullopt}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(windows::selection_is_valid(payload, c.selection), c.valid)
        << c.selection.index << " " << c.selection.level << " " << c.selection.submenu_id.value_or("(none)");

  // Without an enabled opener, a submenu's entries cannot be chosen even when the submenu is there.
  json closed = payload;
  // Entry 4 is the only opener of the unnamed submenu.
  closed["entries"][4]["disabled"] = true;
  // Entry 5 is disabled already, so with 7 disabled too nothing opens "gone". Both selections
  // tried next were valid before these two changes.
  closed["entries"][7]["disabled"] = true;
  EXPECT_FALSE(windows::selection_is_valid(closed, {0, "sub", std::nullopt}));
  EXPECT_FALSE(windows::selection_is_valid(closed, {0, "sub", "gone"}));
  // A payload that is not an object gives false, with no exception.
  EXPECT_FALSE(windows::selection_is_valid(json::array(), {0, "parent", std::nullopt}));
}

// Two small tests of shape: whether a menu consists of nothing but items that set the list, and
// whether a value is a text of acceptable length.
TEST(PopupPayloadShape, SetListMenusAndShortTexts) {
  const json set_list = {{"kind", "item"}, {"label", "Inbox"}, {"act", "qaSetList"}};
  // One entry with another act is enough to say no, and so are an empty list, a header with the
  // right act, a missing entries member and a bare array.
  const std::pair<json, bool> menus[] = {
      {json{{"entries", json::array({set_list, set_list})}}, true},
      {json{{"entries", json::array()}}, false},
      {json{{"entries", json::array({set_list, item("Other")})}}, false},
      {parsed(R"({"entries": [{"kind": "header", "label": "x", "act": "qaSetList"}]})"), false},
      {json::object(), false},
      {json::array({set_list}), false},
  };
  for (const auto& [payload, expected] : menus) EXPECT_EQ(windows::is_set_list_menu(payload), expected) << payload.dump();

  // A short text has 1 to 128 UTF-16 units: 64 astral characters reach 128 and pass, and one
  // letter more makes 129. Values that are not texts give false.
  const std::pair<json, bool> texts[] = {
      {json("a"), true},           {json(std::string(128, 'a')), true}, {json(std::string(129, 'a')), false},
      {json(""), false},           {json(5), false},                    {json(nullptr), false},
      {json(repeat(kAstral, 64)), true}, {json(repeat(kAstral, 64) + "a"), false},
  };
  for (const auto& [value, expected] : texts) EXPECT_EQ(windows::is_short_text(value), expected) << value.dump();
}
