// The tray model's rules: reading a page's JSON with the reader's messages, the limits a model must meet, and the
// road of a model to the native menu.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nimbra/tray/tray_model.hpp"

using namespace nimbra;
using fw::json;
using tray::TrayItem;
using tray::TrayModel;

namespace {

// Because the letter takes two bytes, repeating it tells a character limit from a byte limit: 200
// copies are 400 bytes and must still pass as 200 characters.
const std::string kAlef = "\xD8\xA7";  // one Arabic letter, two bytes
// U+2066, the left-to-right isolate, in UTF-8. It stays a constant of its own because a hex escape
// takes in all hex digits after it: written in one literal with "Ctrl+N", the C would become part
// of the last escape.
const std::string kIsolate = "\xE2\x81\xA6";
// U+2069, which closes the isolate opened by kIsolate.
const std::string kPop = "\xE2\x81\xA9";

// `n` counts copies, not bytes: repeat(kAlef, 201) is 201 characters in 402 bytes.
std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Valid as it stands with an action id, so a case that passes a wrong id or label breaks just that
// one rule. It carries no hint; a case that needs one adds it.
json item(const std::string& id, const std::string& label = "Label") {
  return {{"kind", "item"}, {"id", id}, {"label", label}, {"enabled", true}};
}
// The kind alone is enough: a separator reads without id, label or enabled.
json separator() { return {{"kind", "separator"}}; }
// `dir` goes in unchecked, so that the reading cases can also pass a wrong one such as "RTL".
json model_of(json items, const std::string& dir = "ltr") {
  return {{"tooltip", "Nimbra"}, {"dir", dir}, {"items", std::move(items)}};
}

// For JSON that must read. A failure is recorded with the JSON and the reader's message, and the
// test goes on with a default model, so later mismatches in the same case may merely follow from
// it.
TrayModel read(const json& j) {
  auto m = tray::read_tray_model(j);
  EXPECT_TRUE(m.ok()) << j.dump() << " -> " << (m.ok() ? "" : m.error());
  return m.ok() ? m.value() : TrayModel{};
}

// The marker equals none of the expected messages, so a value that is accepted by mistake shows up
// as a mismatch in the caller's comparison.
std::string read_error(const json& j) {
  auto m = tray::read_tray_model(j);
  return m.ok() ? "<read>" : m.error();
}

// What validate answers: "" for a valid model, else the message (the code is checked to be invalidArgument).
std::string verdict(const json& j) {
  // Reading comes first and has to succeed: the limits are judged on a model already read, so a
  // case for verdict must have the right shape and types.
  auto st = tray::validate_tray_model(read(j));
  if (st.ok()) return "";
  // An EXPECT lets the message still be returned and compared when the code is wrong.
  EXPECT_EQ(st.error().code, "invalidArgument");
  return st.error().message;
}

}  // namespace

// Each row is a list of entries put into an otherwise good left-to-right model, so the verdict
// depends on the entries alone. The limits are tried on both sides: 0, 1, 32 and 33 entries, and
// 200 and 201 characters for labels and hints.
TEST(TrayModelRules, LimitsOnEntriesIdsLabelsAndHints) {
  const std::string kCount = "the tray model needs between 1 and 32 items";
  const std::string kId = "an item has an unknown action id";
  // Shared by the empty label and the one that is too long. Labels are not trimmed before the
  // test, so three spaces count as a label.
  const std::string kLabel = "an item needs a label of at most 200 characters";
  const std::string kHint = "a hint is too long";
  // Alternates, starting with an item: many(33) holds 17 items and 16 separators. It is refused
  // although fewer than 32 entries are items, which shows that separators count towards the limit.
  auto many = [](size_t n) {
    json items = json::array();
    for (size_t i = 0; i < n; ++i) items.push_back(i % 2 ? separator() : item("show"));
    return items;
  };
  // Starts from a valid item, so only the hint can decide the verdict.
  auto hinted = [](const std::string& hint) {
    json e = item("addTask");
    e["hint"] = hint;
    return e;
  };
  const struct {
    const char* name;
    json items;
    // Empty when the model must be accepted, as verdict answers it.
    std::string message;
  } cases[] = {
      {"no entries", json::array(), kCount},
      {"one entry", many(1), ""},
      {"32 entries", many(32), ""},
      {"33 entries", many(33), kCount},
      {"separators only", json::array({separator(), separator()}), ""},
      {"an id in another case", json::array({item("Show")}), kId},
      {"an id that is not an action", json::array({item("sync")}), kId},
      {"a check entry's id is checked too",
       json::array({{{"kind", "check"}, {"id", "x"}, {"label", "L"}, {"checked", true}, {"enabled", true}}}), kId},
      {"a separator's stray id is ignored", json::array({{{"kind", "separator"}, {"id", "sync"}}, item("quit")}), ""},
      {"every action id", json::array({item("show"), item("quit"), item("timer"), item("about"), item("addTask"),
                                       item("compact"), item("syncNow"), item("stickyNext"),
                                       item("pauseNotifications")}),
       ""},
      {"the same id twice", json::array({item("quit"), item("quit")}), ""},
      {"200 Arabic letters (400 bytes)", json::array({item("show", repeat(kAlef, 200))}), ""},
      {"201 Arabic letters", json::array({item("show", repeat(kAlef, 201))}), kLabel},
      {"an empty label", json::array({item("show", "")}), kLabel},
      {"a label of spaces", json::array({item("show", "   ")}), ""},
      {"an empty hint", json::array({hinted("")}), ""},
      {"a hint of 200", json::array({hinted(repeat(kAlef, 200))}), ""},
      {"a hint of 201", json::array({hinted(repeat("x", 201))}), kHint},
      {"a check entry's hint is ignored",
       json::array({{{"kind", "check"}, {"id", "compact"}, {"label", "L"}, {"hint", repeat("x", 500)},
                     {"checked", false}, {"enabled", true}}}),
       ""},
      // Entries in order, and within one the id before the label before the hint.
      {"an empty label before a later unknown id", json::array({item("show", ""), item("nope")}), kLabel},
      {"an unknown id before a later empty label", json::array({item("nope"), item("show", "")}), kId},
      {"the id is tested before the label", json::array({item("nope", "")}), kId},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict(model_of(c.items)), c.message) << c.name;
}

// Each row gives one JSON value and the exact text of the first error met in it. Where a row holds
// several faults, the text also fixes the order in which they are found.
TEST(TrayModelReading, ShapesAndTypesWithTheReadersMessages) {
  const json good_items = json::array({item("show")});
  // All other fields stay valid, so the missing `enabled` is the only thing left to report.
  json no_enabled = item("show");
  no_enabled.erase("enabled");
  const struct {
    const char* name;
    // Any JSON value, not just an object, since the number 5 and a bare text are cases too.
    json value;
    // In an entry's array form the length leaves out the leading kind: ["item", "show", "L"] has
    // three elements and is reported as length 2, ["check", "show"] as length 1. The model's own
    // array has no kind, so there every element counts.
    std::string message;
  } cases[] = {
      {"not a record", 5, "invalid type: integer `5`, expected struct TrayModel"},
      {"a text", "m", "invalid type: string \"m\", expected struct TrayModel"},
      {"no tooltip", {{"dir", "ltr"}, {"items", good_items}}, "missing field `tooltip`"},
      {"nothing at all: the tooltip is missed first", json::object(), "missing field `tooltip`"},
      {"no dir", {{"tooltip", "t"}, {"items", good_items}}, "missing field `dir`"},
      {"no items", {{"tooltip", "t"}, {"dir", "ltr"}}, "missing field `items`"},
      {"dir in capitals", model_of(good_items, "RTL"), "unknown variant `RTL`, expected `ltr` or `rtl`"},
      {"a tooltip that is not a text", {{"tooltip", 1}, {"dir", "ltr"}, {"items", good_items}},
       "invalid type: integer `1`, expected a string"},
      {"items that are not a list", {{"tooltip", "t"}, {"dir", "ltr"}, {"items", "x"}},
       "invalid type: string \"x\", expected a sequence"},
      // Members are read in the byte order of their names: dir, items, tooltip.
      {"a wrong dir wins over wrong items and tooltip", {{"tooltip", 1}, {"dir", "up"}, {"items", 2}},
       "unknown variant `up`, expected `ltr` or `rtl`"},
      {"wrong items win over a wrong tooltip", {{"tooltip", 1}, {"dir", "ltr"}, {"items", 2}},
       "invalid type: integer `2`, expected a sequence"},
      {"a wrong value is reported before a missing member", {{"tooltip", 1}, {"items", good_items}},
       "invalid type: integer `1`, expected a string"},
      {"an entry without enabled", model_of(json::array({no_enabled})), "missing field `enabled`"},
      {"an entry without kind", model_of(json::array({{{"id", "show"}}})), "missing field `kind`"},
      {"a kind in capitals", model_of(json::array({{{"kind", "Item"}}})),
       "unknown variant `Item`, expected one of `item`, `check`, `separator`"},
      {"a kind that is not a text", model_of(json::array({{{"kind", 1}}})),
       "invalid type: integer `1`, expected variant identifier"},
      {"an entry that is a number", model_of(json::array({7})),
       "invalid type: integer `7`, expected internally tagged enum TrayItem"},
      {"a check entry without checked",
       model_of(json::array({{{"kind", "check"}, {"id", "show"}, {"label", "L"}, {"enabled", true}}})),
       "missing field `checked`"},
      {"array form, too short", json::array({"t", "ltr"}), "invalid length 2, expected struct TrayModel with 3 elements"},
      {"array form, too long", json::array({"t", "ltr", good_items, 1}),
       "invalid length 4, expected fewer elements in array"},
      {"an item array with too few fields", model_of(json::array({json::array({"item", "show", "L"})})),
       "invalid length 2, expected struct variant TrayItem::Item with 4 elements"},
      {"a check array with too few fields", model_of(json::array({json::array({"check", "show"})})),
       "invalid length 1, expected struct variant TrayItem::Check with 4 elements"},
  };
  // Stops at the reader; the limits on ids, labels and counts play no part in these messages.
  for (const auto& c : cases) EXPECT_EQ(read_error(c.value), c.message) << c.name;
}

TEST(TrayModelReading, AcceptedFormsReadAsTheSameModel) {
  // {"rtl": null} is rtl; the page's own "rtl" member beside "dir" is ignored; an absent hint and a null hint are
  // both no hint; the array forms hold the fields in order.
  const json object_form = {{"tooltip", "Nimbra"},
                            {"rtl", true},
                            {"dir", {{"rtl", nullptr}}},
                            {"items",
                             {{{"kind", "item"}, {"id", "addTask"}, {"label", "Add"}, {"hint", "Ctrl+N"}, {"enabled", true}},
                              {{"kind", "item"}, {"id", "show"}, {"label", "Show"}, {"hint", nullptr}, {"enabled", false}},
                              {{"kind", "check"}, {"id", "compact"}, {"label", "Compact"}, {"checked", true}, {"enabled", true}},
                              {{"kind", "separator"}, {"label", "ignored"}}}}};
  // Position decides the field here, so an item without a hint needs a null in its place: left
  // out, `false` would stand where the hint belongs. A separator is its kind alone.
  const json array_form = json::array(
      {"Nimbra", "rtl",
       json::array({json::array({"item", "addTask", "Add", "Ctrl+N", true}), json::array({"item", "show", "Show", nullptr, false}),
                    json::array({"check", "compact", "Compact", true, true}), json::array({"separator"})})});
  for (const json& form : {object_form, array_form}) {
    const TrayModel m = read(form);
    EXPECT_EQ(m.dir, tray::Dir::Rtl);
    // Comparing the dumped text fixes the order of the members as well as their values. The null
    // hint, the page's "rtl" and the separator's label must all be gone from it.
    EXPECT_EQ(tray::serialize_tray_model(m).dump(),
              R"({"tooltip":"Nimbra","dir":"rtl","items":[)"
              R"({"kind":"item","id":"addTask","label":"Add","hint":"Ctrl+N","enabled":true},)"
              R"({"kind":"item","id":"show","label":"Show","enabled":false},)"
              R"({"kind":"check","id":"compact","label":"Compact","checked":true,"enabled":true},)"
              R"({"kind":"separator"}]})")
        << form.dump();
  }
}

// Follows a hint through three stages: isolate_ltr on a single text, tray_popup_model on a whole
// model, then tray_menu_model, which must arrive at the same hints.
TEST(TrayModelMenu, RightToLeftMenusIsolateHintsOnceAndKeepEverythingElse) {
  EXPECT_EQ(tray::isolate_ltr("Ctrl+N"), kIsolate + "Ctrl+N" + kPop);
  // An empty text is wrapped too and comes back as the two marks alone.
  EXPECT_EQ(tray::isolate_ltr(""), kIsolate + kPop);
  // A leading isolate counts as already wrapped even when no closing mark follows, so none is
  // added.
  EXPECT_EQ(tray::isolate_ltr(kIsolate + "x"), kIsolate + "x") << "only the beginning is looked at";
  EXPECT_EQ(tray::isolate_ltr("x" + kIsolate), kIsolate + "x" + kIsolate + kPop);

  // One entry for each path: a plain hint, one already isolated, none at all, a separator and a
  // check entry. model_of takes its own copy, so the same list serves both directions.
  json items = json::array({{{"kind", "item"}, {"id", "addTask"}, {"label", kAlef}, {"hint", "Ctrl+N"}, {"enabled", true}},
                            {{"kind", "item"}, {"id", "quit"}, {"label", "Q"}, {"hint", kIsolate + "Q"}, {"enabled", true}},
                            {{"kind", "item"}, {"id", "show"}, {"label", "S"}, {"enabled", false}},
                            separator(),
                            {{"kind", "check"}, {"id", "compact"}, {"label", "C"}, {"checked", true}, {"enabled", true}}});
  const TrayModel ltr = read(model_of(items, "ltr"));
  // Left to right, the prepared model must equal its input, plain hint included.
  EXPECT_EQ(tray::serialize_tray_model(tray::tray_popup_model(ltr)), tray::serialize_tray_model(ltr));

  const TrayModel rtl = read(model_of(items, "rtl"));
  const TrayModel prepared = tray::tray_popup_model(rtl);
  EXPECT_EQ(*prepared.items[0].hint, kIsolate + "Ctrl+N" + kPop);
  EXPECT_EQ(*prepared.items[1].hint, kIsolate + "Q") << "not wrapped twice";
  // No hint stays no hint; wrapping it as an empty text would leave a hint made of two invisible
  // marks.
  EXPECT_FALSE(prepared.items[2].hint);
  EXPECT_EQ(prepared.items[0].label, kAlef) << "labels are never changed";
  EXPECT_EQ(*rtl.items[0].hint, "Ctrl+N") << "the input is left alone";

  // The native menu's model: the same entries in order, the hints as prepared.
  auto popup = tray::tray_menu_model(rtl);
  // Fatal, like the size check after it, because the lines below dereference the result and index
  // its entries by the size of `prepared`.
  ASSERT_TRUE(popup);
  ASSERT_EQ(popup->items.size(), prepared.items.size());
  // tray_menu_model was given the raw model, so equal hints show that it does the isolating itself
  // and callers need not prepare the model first.
  for (size_t i = 0; i < prepared.items.size(); ++i) {
    const auto& a = popup->items[i];
    const auto& b = prepared.items[i];
    EXPECT_EQ(a.kind, b.kind) << i;
    EXPECT_EQ(a.id, b.id) << i;
    EXPECT_EQ(a.label, b.label) << i;
    EXPECT_EQ(a.hint, b.hint) << i;
    EXPECT_EQ(a.checked, b.checked) << i;
    EXPECT_EQ(a.enabled, b.enabled) << i;
  }
}
