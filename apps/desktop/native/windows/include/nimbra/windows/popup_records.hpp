#pragma once
// The records that cross the popup surface's road (a page's request, its anchor, the renderer's payload and the
// selection that comes back) and the checks the host makes on them. The host passes a payload through
// unchanged; it reads only what placement and the selection check need.
//
// Sizes and coordinates are logical pixels of the owner's page. Text limits count bytes of UTF-8 or UTF-16
// units, as each check says.
#include <cstdint>
#include <optional>
#include <string>

#include "nimbra/base/result.hpp"
#include "nimbra/fw/json.hpp"
#include "nimbra/windows/open_request.hpp"

namespace nimbra::windows {

// The rectangle a popup hangs from, relative to the top-left corner of the owner window's outer frame.
struct PopupAnchor {
  double x = 0, y = 0, width = 0, height = 0;
};

// What a page sends to popup_surface_open.
struct PopupSurfaceRequest {
  std::string request_id;
  std::string owner;  // the asking window's label
  PopupAnchor anchor;
  double width = 0, height = 0;
  UiDir dir = UiDir::Ltr;
  fw::json payload;  // handed to the renderer unchanged
};

// The entry the user picked: its position in the payload's own entries ("parent") or in a submenu's ("sub").
struct PopupSelection {
  std::uint64_t index = 0;
  std::string level;
  std::optional<std::string> submenu_id;
};

// An object (other members ignored) or an array of the seven values in the order of the record. The error is
// the reader's message ("missing field `anchor`", "invalid type: ..., expected struct PopupSurfaceRequest").
base::Result<PopupSurfaceRequest, ReadError> read_popup_request(const fw::json& j);
// An object with no members but `index`, `level` and `submenuId`, or an array of the three.
base::Result<PopupSelection, ReadError> read_popup_selection(const fw::json& j);
// {index, level} with submenuId only when present, in that order.
fw::ojson popup_selection_json(const PopupSelection& s);

// Every limit of the request and its anchor, then the payload check.
bool validate_popup_request(const PopupSurfaceRequest& req);
bool validate_popup_payload(const fw::json& payload, const std::string& request_id, UiDir dir);
// The same checks, naming the first member that fails them ("anchor.x", "payload.dir"; "payload" for a payload
// that is no object or too large), or nullopt when every one holds.
std::optional<std::string> popup_request_fault(const PopupSurfaceRequest& req);
// The payload's failing member as ".name" (empty: the payload as a whole).
std::optional<std::string> popup_payload_fault(const fw::json& payload, const std::string& request_id, UiDir dir);
bool validate_popup_entries(const fw::json& entries);
bool validate_popup_submenu(const fw::json& submenu);
// A non-empty text of at most 128 UTF-16 units.
bool is_short_text(const fw::json& value);
// Whether the selection names an enabled plain item of the payload.
bool selection_is_valid(const fw::json& payload, const PopupSelection& selection);
// A non-empty entry list whose every element is an item that sets a task's list.
bool is_set_list_menu(const fw::json& payload);

}  // namespace nimbra::windows
