/*
 * Takes a tray model from the page's JSON to the native menu's model. Reading settles shapes and
 * types and cuts the tooltip; validation then applies the limits on entries, ids, labels and
 * hints, and must pass before a model is kept. For the menu, a copy with isolated hints is written
 * as JSON text and read back by the native menu's own reader. Nothing is shared between calls:
 * each function works on its argument and returns a new value.
 */
#include "nimbra/tray/tray_model.hpp"

#include <algorithm>

#include "nimbra/base/desktop_text.hpp"
#include "nimbra/winos/toast.hpp"  // char_count: code points of a UTF-8 text

namespace nimbra::tray {

namespace {

using fw::json;
using Err = std::optional<std::string>;

constexpr size_t kMinItems = 1;
constexpr size_t kMaxItems = 32;
// Counted in code points, not bytes, so an Arabic label may take more than 200 bytes.
constexpr size_t kMaxLabelChars = 200;
constexpr size_t kMaxHintChars = 200;

constexpr std::string_view kLeftToRightIsolate = "\xE2\x81\xA6";    // U+2066
constexpr std::string_view kPopDirectionalIsolate = "\xE2\x81\xA9";  // U+2069

host::CmdError invalid(const char* message) { return host::cmd_error_str("invalidArgument", message); }

}  // namespace

bool is_tray_action_id(const std::string& id) {
  return std::find(kTrayActionIds.begin(), kTrayActionIds.end(), id) != kTrayActionIds.end();
}

winos::decode::Read<TrayModel> read_tray_model(const json& j) {
  TrayModel m;
  // Gives nothing on success and the fault's text otherwise. Entries go straight into `m`, which
  // is dropped when any part of the reading fails.
  auto read_item = [&](const json& v) -> Err {
    auto item = winos::read_popup_item(v, "TrayItem");
    if (!item.ok()) return item.error();
    m.items.push_back(std::move(item).value());
    return std::nullopt;
  };
  std::vector<winos::decode::Field> fields = {
      // The tooltip is the page's text, kept to what a tooltip shows; the desktop takes it as a C string.
      {"tooltip",
       [&](const json& v) -> Err {
         if (auto e = winos::decode::text(v, m.tooltip)) return e;
         // Checked before the cut, so the part of the tooltip that would be cut off is examined
         // too.
         if (auto fault = base::desktop_text_fault(m.tooltip); !fault.empty()) return "the tooltip " + fault;
         m.tooltip = base::cut_to_chars(m.tooltip, base::kMaxTooltipChars);
         return std::nullopt;
       }},
      {"dir",
       [&](const json& v) -> Err {
         auto rtl = winos::read_ui_dir(v);
         if (!rtl.ok()) return rtl.error();
         m.dir = rtl.value() ? Dir::Rtl : Dir::Ltr;
         return std::nullopt;
       }},
      {"items", [&](const json& v) { return winos::decode::sequence(v, read_item); }},
  };
  // The field readers hold `m` by reference and fill it during this call.
  if (auto e = winos::decode::record(j, fields, "struct TrayModel", "struct TrayModel with 3 elements", 3)) return *e;
  return m;
}

host::CmdStatus validate_tray_model(const TrayModel& model) {
  // 1. The number of entries, separators included.
  if (model.items.size() < kMinItems || model.items.size() > kMaxItems)
    return invalid("the tray model needs between 1 and 32 items");
  // 2. Each entry in order; the id before the label before the hint, so the first fault met is the one answered.
  for (const auto& item : model.items) {
    // A separator has no id or label to check, though it counted towards the 32 entries above.
    if (item.kind == TrayItem::Kind::Separator) continue;
    if (!is_tray_action_id(item.id)) return invalid("an item has an unknown action id");
    // Lengths 0 and 201 are both refused, with the same message.
    const size_t label = winos::char_count(item.label);
    if (label == 0 || label > kMaxLabelChars) return invalid("an item needs a label of at most 200 characters");
    // A missing hint is checked as an empty text.
    if (!base::desktop_text_fault(item.label).empty() || !base::desktop_text_fault(item.hint.value_or("")).empty())
      return invalid("an item's label or hint holds a NUL character");
    if (item.kind == TrayItem::Kind::Item && item.hint && winos::char_count(*item.hint) > kMaxHintChars)
      return invalid("a hint is too long");
  }
  // 3. The tooltip, the direction, the flags and repeated ids are the page's business.
  return {};
}

std::string isolate_ltr(const std::string& text) {
  // This makes a second call on an isolated text harmless. Only the start is looked at, and a text
  // shorter than the mark is simply compared as it is.
  if (std::string_view(text).substr(0, kLeftToRightIsolate.size()) == kLeftToRightIsolate) return text;
  std::string out;
  // Each mark takes 3 bytes in UTF-8, so the 6 bytes of "Ctrl+N" become 12.
  out.reserve(text.size() + kLeftToRightIsolate.size() + kPopDirectionalIsolate.size());
  out.append(kLeftToRightIsolate).append(text).append(kPopDirectionalIsolate);
  return out;
}

TrayModel tray_popup_model(const TrayModel& model) {
  TrayModel copy = model;
  if (copy.dir != Dir::Rtl) return copy;
  // The copy is changed and the kept model is not, so isolates never pile up in it over repeated
  // openings.
  for (auto& item : copy.items)
    if (item.kind == TrayItem::Kind::Item && item.hint) item.hint = isolate_ltr(*item.hint);
  return copy;
}

fw::ojson serialize_tray_model(const TrayModel& model) {
  fw::ojson items = fw::ojson::array();
  for (const auto& item : model.items) {
    fw::ojson e = fw::ojson::object();
    switch (item.kind) {
      case TrayItem::Kind::Separator: e["kind"] = "separator"; break;
      case TrayItem::Kind::Item:
        e["kind"] = "item";
        e["id"] = item.id;
        e["label"] = item.label;
        if (item.hint) e["hint"] = *item.hint;
        e["enabled"] = item.enabled;
        break;
      case TrayItem::Kind::Check:
        e["kind"] = "check";
        e["id"] = item.id;
        e["label"] = item.label;
        e["checked"] = item.checked;
        e["enabled"] = item.enabled;
        break;
    }
    items.push_back(std::move(e));
  }
  fw::ojson out = fw::ojson::object();
  out["tooltip"] = model.tooltip;
  out["dir"] = model.dir == Dir::Rtl ? "rtl" : "ltr";
  out["items"] = std::move(items);
  return out;
}

std::optional<winos::PopupModel> tray_menu_model(const TrayModel& model) {
  try {
    // dump throws on invalid UTF-8, and a refusal by the reader comes back as a result; both end
    // as nothing, and show_tray_menu then opens no menu.
    const std::string text = serialize_tray_model(tray_popup_model(model)).dump();
    auto popup = winos::read_popup_model(fw::parse_json_bounded(text));
    if (!popup.ok()) return std::nullopt;
    return std::move(popup).value();
  } catch (const std::exception&) {
    // Text that is not UTF-8 cannot be written as JSON.
    return std::nullopt;
  }
}

}  // namespace nimbra::tray
