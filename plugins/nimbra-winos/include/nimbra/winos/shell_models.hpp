#pragma once
// The jump list's and the menus' models as pages send them, and the checks that turn them into what the desktop
// shows.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "nimbra/fw/json.hpp"
#include "nimbra/platform/shell.hpp"
#include "nimbra/winos/decode.hpp"
#include "nimbra/winos/toast.hpp"

namespace nimbra::winos {

// ---- jump list ----

inline const std::vector<std::string> kJumpListIds = {"capture", "compact", "timer", "separator", "quit"};

struct JumpListItem {
  std::string id;
  std::optional<std::string> title;
  std::optional<std::string> args;
};

struct JumpListModel {
  std::string category_title;
  std::vector<JumpListItem> items;
};

decode::Read<JumpListModel> read_jump_list_model(const fw::json& j);
// The tasks in order, each with its trimmed title and its own switch; separators anywhere.
WinosResult<std::vector<platform::JumpTask>> validate_jump_list(const JumpListModel& model);

// ---- popup menus ----

struct PopupItem {
  enum class Kind { Item, Check, Separator } kind = Kind::Item;
  std::string id;
  std::string label;
  std::optional<std::string> hint;
  bool checked = false;
  bool enabled = true;
};

struct PopupModel {
  std::vector<PopupItem> items;
};

decode::Read<PopupModel> read_popup_model(const fw::json& j);
// One entry of a popup menu, or of a record of the same shape: `record` ("PopupItem", "TrayItem") names it in
// the reader's messages.
decode::Read<PopupItem> read_popup_item(const fw::json& j, const std::string& record);

// The entries of a popup menu, entry p (from 1, separators counted) answering command p, and the ids they stand
// for (empty for a separator).
struct PopupMenu {
  std::vector<platform::MenuEntry> entries;
  std::vector<std::string> ids;
};
WinosResult<PopupMenu> build_popup_menu(const PopupModel& model);
// The id of the picked command, or nothing (dismissed, out of range, a separator).
std::optional<std::string> picked_id(const PopupMenu& menu, std::optional<std::uint32_t> command);

// Builds the menu of `model`, opens it over the window `owner` at a screen point (physical pixels), laid out right
// to left with `rtl`, and answers the picked entry's id, or nothing when the menu was dismissed; a model the menu
// refuses is answered at once and opens nothing. Event-loop thread.
void track_popup_menu(platform::Menus& menus, const std::string& owner, const PopupModel& model, std::int32_t x,
                      std::int32_t y, bool rtl, std::function<void(WinosResult<std::optional<std::string>>)> done);

// ---- window menus ----

enum class SystemMenuAction { About = 0, Help = 1, Quit = 2 };
inline const std::vector<std::string> kSystemMenuActions = {"about", "help", "quit"};
const char* system_menu_action_text(SystemMenuAction a);

struct SystemMenuItem {
  bool separator = false;
  std::string label;
  std::optional<std::string> hint;
  SystemMenuAction action = SystemMenuAction::About;
};

struct SystemMenuModel {
  bool rtl = false;
  std::vector<SystemMenuItem> items;
};

decode::Read<SystemMenuModel> read_system_menu_model(const fw::json& j);

// Command ids of the added entries: about 0x1010, help 0x1020, quit 0x1030, every separator 0x1040.
inline constexpr std::uint32_t kSystemMenuSeparator = 0x1040;
std::uint32_t system_menu_command(SystemMenuAction a);
std::optional<SystemMenuAction> system_menu_action_of(std::uint32_t command);

// A separator first, then one entry per item; refuses blank labels, repeated actions and a menu with no item.
WinosResult<std::vector<platform::MenuEntry>> validate_system_menu(const SystemMenuModel& model);

// ---- direction ----

// "ltr" or "rtl" (or {"rtl": null}); true for "rtl".
decode::Read<bool> read_ui_dir(const fw::json& j);

}  // namespace nimbra::winos
