/*
 * Turns popup requests and selections from JSON into records and checks them against fixed limits.
 * The two readers settle shape and types only; popup_request_fault then checks ranges and hands
 * the payload to popup_payload_fault, and both name the first member that breaks a rule. The
 * payload stays JSON throughout, so its helpers test types themselves and treat a missing member
 * as null. selection_is_valid later resolves a selection against a payload, and relies on that
 * payload having passed the checks for its structure.
 */
#include "nimbra/windows/popup_records.hpp"

#include <cmath>
#include <string_view>

#include "nimbra/base/utf8.hpp"
#include "nimbra/winos/decode.hpp"

namespace nimbra::windows {

namespace decode = winos::decode;
using fw::json;

namespace {

using Err = std::optional<std::string>;

constexpr std::size_t kMaxIdBytes = 128;            // requestId and owner
constexpr double kMaxAnchorOffset = 100000;          // |anchor.x|, |anchor.y|
constexpr double kMaxExtent = 16384;                 // every width and height
constexpr std::size_t kMaxPayloadBytes = 65536;      // the payload written as compact JSON
// Text limits count UTF-16 units while id limits count UTF-8 bytes: 128 Arabic letters of one unit
// and two bytes each fit a theme, but only 64 of them fit a requestId.
constexpr std::size_t kMaxShortTextUnits = 128;      // theme and mode
constexpr std::size_t kMaxTextUnits = 2048;          // labels and the entries' other texts
constexpr std::size_t kMaxEntries = 128;             // one entry list
constexpr std::size_t kMaxSubmenus = 128;            // members of `submenus`
constexpr std::size_t kMaxSubmenuNameBytes = 128;    // one name in `submenus`
constexpr std::string_view kQuickAddHelp = "quick-add-help";
constexpr std::string_view kSetListAction = "qaSetList";

// ---- reading ----

auto text_into(std::string& out) {
  // The returned reader keeps a reference to `out`, so it must run while the record it fills is
  // still alive; the same holds for the other readers built this way.
  return [&out](const json& v) -> Err { return decode::text(v, out); };
}

// Any JSON number, integer or fraction, held as a double.
auto number_into(double& out) {
  return [&out](const json& v) -> Err {
    if (!v.is_number()) return decode::invalid_type(v, "f64");
    out = v.get<double>();
    return std::nullopt;
  };
}

// A position in a list: a JSON integer that is not negative; a fraction is of the wrong type.
auto index_into(std::uint64_t& out) {
  return [&out](const json& v) -> Err {
    // Unsigned values are taken first because is_number_integer is true for them too, and a value
    // above the int64 maximum would turn negative in the signed branch below.
    if (v.is_number_unsigned()) {
      out = v.get<std::uint64_t>();
      return std::nullopt;
    }
    if (v.is_number_integer()) {
      auto n = v.get<std::int64_t>();
      if (n < 0) return "invalid value: integer `" + std::to_string(n) + "`, expected usize";
      out = static_cast<std::uint64_t>(n);
      return std::nullopt;
    }
    return decode::invalid_type(v, "usize");
  };
}

// Only the types are settled here; popup_request_fault applies the ranges, so a negative width
// gets through this step.
auto anchor_into(PopupAnchor& out) {
  return [&out](const json& v) -> Err {
    std::vector<decode::Field> fields = {
        {"x", number_into(out.x)},
        {"y", number_into(out.y)},
        {"width", number_into(out.width)},
        {"height", number_into(out.height)},
    };
    return decode::record(v, fields, "struct PopupAnchor", "struct PopupAnchor with 4 elements", fields.size());
  };
}

auto dir_into(UiDir& out) {
  return [&out](const json& v) -> Err {
    auto dir = ui_dir_from_json(v);
    if (!dir.ok()) return dir.error().message;
    out = dir.value();
    return std::nullopt;
  };
}

// ---- checking ----

const json& null_json() {
  // Static, so that the reference handed out stays valid after the call.
  static const json kNull;
  return kNull;
}

// Because find on anything but an object gives end(), calls can be nested without checks: a gap at
// any level ends as null, which the type test that follows refuses. The result can point into
// `object` and must not outlive it.
const json& member_or_null(const json& object, std::string_view name) {
  auto it = object.find(name);
  return it == object.end() ? null_json() : *it;
}

// An empty string passes; is_short_text adds the test for members that may not be empty.
bool text_within(const json& v, std::size_t max_units) {
  return v.is_string() && base::utf16_length(v.get_ref<const std::string&>()) <= max_units;
}

bool bytes_within(const std::string& s, std::size_t max_bytes) { return !s.empty() && s.size() <= max_bytes; }

// Whether the member is the boolean true; absent, of another type or false is "not true".
bool is_true(const json& object, std::string_view name) {
  auto it = object.find(name);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

bool has_text(const json& object, std::string_view name, std::string_view text) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() && it->get_ref<const std::string&>() == text;
}

bool is_item(const json& entry) { return has_text(entry, "kind", "item"); }

// An entry that opens a submenu when the user picks it.
bool opens_submenu(const json& entry) { return is_true(entry, "sub") && !is_true(entry, "disabled"); }

enum class EntryValue { Text, Flag, Priority };

// An unknown name gives nullopt, which entry_is_valid treats as a fault, so a new entry member has
// to be added to this table before a payload may carry it.
std::optional<EntryValue> entry_member_kind(std::string_view name) {
  static constexpr std::pair<std::string_view, EntryValue> kMembers[] = {
      {"label", EntryValue::Text},     {"act", EntryValue::Text},         {"arg", EntryValue::Text},
      {"dot", EntryValue::Text},       {"icon", EntryValue::Text},        {"hint", EntryValue::Text},
      {"reason", EntryValue::Text},    {"submenuId", EntryValue::Text},   {"sub", EntryValue::Flag},
      {"radio", EntryValue::Flag},     {"danger", EntryValue::Flag},      {"checked", EntryValue::Flag},
      {"disabled", EntryValue::Flag},  {"hintText", EntryValue::Flag},    {"singleKey", EntryValue::Flag},
      {"describeHint", EntryValue::Flag}, {"priority", EntryValue::Priority},
  };
  for (const auto& [member, kind] : kMembers)
    if (member == name) return kind;
  return std::nullopt;
}

bool entry_value_fits(EntryValue kind, const json& v) {
  switch (kind) {
    case EntryValue::Text: return text_within(v, kMaxTextUnits);
    case EntryValue::Flag: return v.is_boolean();
    case EntryValue::Priority:
      if (!v.is_string()) return false;
      for (std::string_view p : {"do", "drop", "none", "schedule", "delegate"})
        if (v.get_ref<const std::string&>() == p) return true;
      return false;
  }
  return false;
}

// A separator may hold its kind and nothing else, so {"kind":"separator","label":"x"} has size 2
// and fails. Items and headers need a label, and each further member must be known and of its own
// value type.
bool entry_is_valid(const json& entry) {
  if (!entry.is_object()) return false;
  if (has_text(entry, "kind", "separator")) return entry.size() == 1;
  if (!has_text(entry, "kind", "item") && !has_text(entry, "kind", "header")) return false;
  // Presence is enough at this point, since the loop below checks the label's type and length.
  if (!entry.contains("label")) return false;
  for (const auto& [name, value] : entry.items()) {
    // The kind was checked above and is not in the member table, so without this skip every item
    // would be refused.
    if (name == "kind") continue;
    auto kind = entry_member_kind(name);
    if (!kind || !entry_value_fits(*kind, value)) return false;
  }
  return true;
}

bool keycaps_are_valid(const json& v) {
  // Exactly three members, together with the three look-ups below, rules out any extra name.
  if (!v.is_object() || v.size() != 3) return false;
  auto os = v.find("os");
  if (os == v.end() || !os->is_string()) return false;
  const auto& name = os->get_ref<const std::string&>();
  if (name != "win" && name != "mac" && name != "linux" && name != "other") return false;
  auto single_keys_off = v.find("singleKeysOff"), show_on_touch = v.find("showOnTouch");
  return single_keys_off != v.end() && single_keys_off->is_boolean() && show_on_touch != v.end() &&
         show_on_touch->is_boolean();
}

bool submenus_are_valid(const json& v) {
  if (!v.is_object() || v.size() > kMaxSubmenus) return false;
  for (const auto& [name, submenu] : v.items())
    if (!bytes_within(name, kMaxSubmenuNameBytes) || !validate_popup_submenu(submenu)) return false;
  return true;
}

// n must be written as an integer (0.0 is a fraction) and name an enabled item of `entries` that opens a submenu.
bool initial_submenu_is_valid(const json& v, const json& entries) {
  if (!v.is_number_integer()) return false;
  // A negative number has to be refused before the unsigned read, which would turn -1 into a huge
  // index.
  if (!v.is_number_unsigned() && v.get<std::int64_t>() < 0) return false;
  auto n = v.get<std::uint64_t>();
  // The bound is tested before entries[n] is touched. With `entries` missing the size is 0, so no
  // index passes.
  return n < entries.size() && is_item(entries[n]) && opens_submenu(entries[n]);
}

// The payload's members outside the required ones, each by its rule.
bool optional_member_is_valid(const std::string& name, const json& value, const json& payload) {
  // These tests form the list of optional members: a name that matches none of them reaches the
  // final return and is refused, just like a known name with a bad value.
  if (name == "label" || name == "accent") return text_within(value, kMaxTextUnits);
  if (name == "body") return value.is_string() && value.get_ref<const std::string&>() == kQuickAddHelp;
  if (name == "keycaps") return keycaps_are_valid(value);
  if (name == "submenu") return validate_popup_submenu(value);
  if (name == "submenus") return submenus_are_valid(value);
  if (name == "initialSubmenu") return initial_submenu_is_valid(value, member_or_null(payload, "entries"));
  return false;
}

// Every enabled item that opens a submenu finds it: the named one in `submenus`, else the single `submenu`.
bool submenu_links_hold(const json& payload) {
  for (const auto& entry : member_or_null(payload, "entries")) {
    if (!is_item(entry) || !opens_submenu(entry)) continue;
    auto id = entry.find("submenuId");
    // A named submenu is looked up in `submenus` alone: an item with submenuId "a" fails when the
    // payload has just the single `submenu`, even though that one exists.
    if (id != entry.end() && id->is_string()) {
      auto submenus = payload.find("submenus");
      if (submenus == payload.end() || !submenus->is_object() || !submenus->contains(id->get_ref<const std::string&>()))
        return false;
    } else if (!payload.contains("submenu")) {
      return false;
    }
  }
  return true;
}

// The compact form's length: no whitespace, only the quotation mark, the reverse solidus and control characters
// escaped (every other character, Arabic included, is written as its UTF-8 bytes).
std::size_t compact_size(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace).size(); }

// The list a selection picks from, or null when the selection names none.
const json& selection_target(const json& payload, const PopupSelection& selection) {
  const json& entries = member_or_null(payload, "entries");
  // The parent level has no submenu, so a selection that still carries a submenu id contradicts
  // itself and gets null.
  if (selection.level == "parent") return selection.submenu_id ? null_json() : entries;
  if (selection.level != "sub" || !entries.is_array()) return null_json();
  for (const auto& entry : entries) {
    // Only an enabled entry makes its submenu reachable; a submenu whose entries in the parent
    // list are all disabled offers nothing to select.
    if (!opens_submenu(entry)) continue;
    // With an id, the opening entry must carry the same id. Without one, an opening entry that has
    // no submenuId must exist, and the single `submenu` is used.
    if (selection.submenu_id) {
      if (has_text(entry, "submenuId", *selection.submenu_id))
        return member_or_null(member_or_null(member_or_null(payload, "submenus"), *selection.submenu_id), "entries");
    } else if (!entry.contains("submenuId")) {
      return member_or_null(member_or_null(payload, "submenu"), "entries");
    }
  }
  return null_json();
}

}  // namespace

// Fills the record member by member and gives it back only when the whole read succeeds. Limits
// are not applied here, so popup_request_fault has to run before the values are used.
base::Result<PopupSurfaceRequest, ReadError> read_popup_request(const json& j) {
  PopupSurfaceRequest req;
  std::vector<decode::Field> fields = {
      {"requestId", text_into(req.request_id)},
      {"owner", text_into(req.owner)},
      {"anchor", anchor_into(req.anchor)},
      {"width", number_into(req.width)},
      {"height", number_into(req.height)},
      {"dir", dir_into(req.dir)},
      {"payload", [&req](const json& v) -> Err {
         // Kept as it came, of whatever JSON type; popup_payload_fault is what insists on an
         // object.
         req.payload = v;
         return std::nullopt;
       }},
  };
  if (auto e = decode::record(j, fields, "struct PopupSurfaceRequest", "struct PopupSurfaceRequest with 7 elements",
                              fields.size()))
    return ReadError{*e};
  return req;
}

base::Result<PopupSelection, ReadError> read_popup_selection(const json& j) {
  PopupSelection sel;
  std::vector<decode::Field> fields = {
      {"index", index_into(sel.index)},
      {"level", text_into(sel.level)},
      {"submenuId",
       [&sel](const json& v) -> Err {
         auto id = decode::optional_text(v);
         if (!id.ok()) return id.error();
         sel.submenu_id = id.value();
         return std::nullopt;
       },
       false},
  };
  // Unlike the request above, this read asks for unknown members to be refused.
  if (auto e = decode::record(j, fields, "struct PopupSelection", "struct PopupSelection with 3 elements",
                              fields.size(), decode::Unknown::Refuse))
    return ReadError{*e};
  return sel;
}

fw::ojson popup_selection_json(const PopupSelection& s) {
  fw::ojson j = fw::ojson::object();
  j["index"] = s.index;
  j["level"] = s.level;
  // Left out when there is none, rather than written as null.
  if (s.submenu_id) j["submenuId"] = *s.submenu_id;
  return j;
}

// Gives nullopt when every rule holds, else the path of the first member that fails, in the order
// of the checks. Payload faults arrive as a suffix: ".theme" becomes "payload.theme", and an empty
// suffix leaves "payload" for a fault of the payload as a whole.
std::optional<std::string> popup_request_fault(const PopupSurfaceRequest& req) {
  auto offset_ok = [](double v) { return std::isfinite(v) && std::fabs(v) <= kMaxAnchorOffset; };
  // An anchor may be a bare point with no width or height, but the popup itself must be larger
  // than zero, hence the separate size_ok.
  auto extent_ok = [](double v) { return std::isfinite(v) && v >= 0 && v <= kMaxExtent; };
  auto size_ok = [](double v) { return std::isfinite(v) && v > 0 && v <= kMaxExtent; };
  if (!bytes_within(req.request_id, kMaxIdBytes)) return "requestId";
  if (!bytes_within(req.owner, kMaxIdBytes)) return "owner";
  if (!offset_ok(req.anchor.x)) return "anchor.x";
  if (!offset_ok(req.anchor.y)) return "anchor.y";
  if (!extent_ok(req.anchor.width)) return "anchor.width";
  if (!extent_ok(req.anchor.height)) return "anchor.height";
  if (!size_ok(req.width)) return "width";
  if (!size_ok(req.height)) return "height";
  if (auto member = popup_payload_fault(req.payload, req.request_id, req.dir)) return "payload" + *member;
  return std::nullopt;
}

// popup_surface_ready relies on this with the rendered width and height put into the request, so
// the rendered size obeys the same limits as the requested one.
bool validate_popup_request(const PopupSurfaceRequest& req) { return !popup_request_fault(req); }

// The order matters: the entries are validated before submenu_links_hold and the optional members
// look into them. An empty string means that the payload as a whole is at fault, which differs
// from nullopt, meaning no fault.
std::optional<std::string> popup_payload_fault(const json& payload, const std::string& request_id, UiDir dir) {
  // 1-2. An object whose compact form fits.
  if (!payload.is_object() || compact_size(payload) > kMaxPayloadBytes) return "";
  // 3-7. The members every payload has.
  if (!has_text(payload, "requestId", request_id)) return ".requestId";
  if (!has_text(payload, "locale", "en") && !has_text(payload, "locale", "ar")) return ".locale";
  // Must repeat the request's own direction, because popup_placement aligns the popup by the
  // request while the payload is what the renderer receives.
  if (!has_text(payload, "dir", ui_dir_as_str(dir))) return ".dir";
  if (!is_short_text(member_or_null(payload, "theme"))) return ".theme";
  if (!is_short_text(member_or_null(payload, "mode"))) return ".mode";
  if (!validate_popup_entries(member_or_null(payload, "entries"))) return ".entries";
  // 8. Every submenu an enabled item opens exists.
  if (!submenu_links_hold(payload)) return ".entries";
  // 9. Nothing outside the known members.
  for (const auto& [name, value] : payload.items()) {
    // Already checked above; optional_member_is_valid does not know these names and would refuse
    // them.
    if (name == "requestId" || name == "locale" || name == "dir" || name == "theme" || name == "mode" ||
        name == "entries")
      continue;
    if (!optional_member_is_valid(name, value, payload)) return "." + name;
  }
  return std::nullopt;
}

bool validate_popup_payload(const json& payload, const std::string& request_id, UiDir dir) {
  return !popup_payload_fault(payload, request_id, dir);
}

// An empty list is valid, but a missing one is not, because callers pass null for it and null is
// no array.
bool validate_popup_entries(const json& entries) {
  if (!entries.is_array() || entries.size() > kMaxEntries) return false;
  for (const auto& entry : entries)
    if (!entry_is_valid(entry)) return false;
  return true;
}

// The label is optional and `entries` is required, with no other member allowed. The entries
// follow the same rules as those of the main list, plus the ban on nesting below.
bool validate_popup_submenu(const json& submenu) {
  if (!submenu.is_object()) return false;
  for (const auto& [name, value] : submenu.items()) {
    if (name == "label" && !text_within(value, kMaxTextUnits)) return false;
    if (name != "label" && name != "entries") return false;
  }
  const json& entries = member_or_null(submenu, "entries");
  if (!validate_popup_entries(entries)) return false;
  // Submenus open no further submenus: an entry that would must be disabled.
  for (const auto& entry : entries)
    if (is_true(entry, "sub") && !is_true(entry, "disabled")) return false;
  return true;
}

bool is_short_text(const json& value) {
  return value.is_string() && !value.get_ref<const std::string&>().empty() && text_within(value, kMaxShortTextUnits);
}

// Accepts only an enabled item that does not itself lead to a submenu. The index counts every
// entry of the list, separators and headers included: in [header, item, separator] index 1 can
// pass, 0 and 2 are refused, and 3 is out of range.
bool selection_is_valid(const json& payload, const PopupSelection& selection) {
  const json& list = selection_target(payload, selection);
  if (!list.is_array() || selection.index >= list.size()) return false;
  const json& entry = list[selection.index];
  return is_item(entry) && !is_true(entry, "disabled") && !is_true(entry, "sub");
}

// One separator, header or item with another action makes this false. popup_placement uses the
// answer to put such a list beside the capture window instead of below its anchor.
bool is_set_list_menu(const json& payload) {
  const json& entries = member_or_null(payload, "entries");
  // Without the test for an empty list, the loop would have nothing to refuse and would report
  // true.
  if (!entries.is_array() || entries.empty()) return false;
  for (const auto& entry : entries)
    if (!is_item(entry) || !has_text(entry, "act", kSetListAction)) return false;
  return true;
}

}  // namespace nimbra::windows
