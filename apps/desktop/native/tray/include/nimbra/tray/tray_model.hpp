#pragma once
// The notification-area icon's tooltip and menu as the main page describes them: the model, the rules a model
// must meet before the host keeps it, and its road to the native menu. Everything here works on values only.
//
// The road of a right click: the kept model -> tray_popup_model (right-to-left menus get their hints isolated
// left to right) -> serialize_tray_model -> read as the native menu's PopupModel, which keeps the entries with
// their kinds, ids, labels, hints, check marks and enabled flags, in order.
#include <optional>
#include <string>
#include <vector>

#include "nimbra/fw/json.hpp"
#include "nimbra/host/cmd_error.hpp"
#include "nimbra/winos/decode.hpp"
#include "nimbra/winos/shell_models.hpp"

namespace nimbra::tray {

// The menu's reading direction; read and written as "ltr" or "rtl".
enum class Dir { Ltr, Rtl };

// An entry has exactly the shape of a native popup menu's entry: item {id, label, hint?, enabled}, check {id,
// label, checked, enabled} or separator. A check entry never has a hint.
using TrayItem = winos::PopupItem;

struct TrayModel {
  std::string tooltip;
  Dir dir = Dir::Ltr;
  std::vector<TrayItem> items;
};

// The ids an entry of a valid model carries; the page acts on them, the host on "show" and "about" as well.
inline const std::vector<std::string> kTrayActionIds = {"show",    "quit",    "timer",      "about",
                                                        "addTask", "compact", "syncNow",    "stickyNext",
                                                        "pauseNotifications"};
// Exact, case-sensitive.
bool is_tray_action_id(const std::string& id);

// Reads the argument `model` of tray_set_model: shapes and types only, with the reader's messages ("missing field
// `dir`", "unknown variant `RTL`, expected `ltr` or `rtl`"...). Members other than tooltip, dir and items are
// ignored.
winos::decode::Read<TrayModel> read_tray_model(const fw::json& j);

// 1 to 32 entries; for each item or check entry in order: a known action id, a label of 1 to 200 code points, and
// for an item entry a hint of at most 200. The first fault is answered as "invalidArgument".
host::CmdStatus validate_tray_model(const TrayModel& model);

// A copy for the native menu: with `rtl`, every item entry's hint is enclosed in a left-to-right isolate, so that
// "Ctrl+N" reads the same in an Arabic menu.
TrayModel tray_popup_model(const TrayModel& model);

// {"tooltip", "dir", "items"}; an item entry without a hint has no "hint" member.
fw::ojson serialize_tray_model(const TrayModel& model);

// U+2066, the text, U+2069; a text that already begins with U+2066 is returned as it is.
std::string isolate_ltr(const std::string& text);

// The native menu's model for a kept model (the road above); nothing should the encoding not read back.
std::optional<winos::PopupModel> tray_menu_model(const TrayModel& model);

}  // namespace nimbra::tray
