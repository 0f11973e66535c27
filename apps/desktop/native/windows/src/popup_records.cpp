#include "nimbra/windows/popup_records.hpp"

// Placeholder bodies: the records' readers and checks are being written.
namespace nimbra::windows {

base::Result<PopupSurfaceRequest, ReadError> read_popup_request(const fw::json&) {
  return ReadError{"popup requests are not read yet"};
}
base::Result<PopupSelection, ReadError> read_popup_selection(const fw::json&) {
  return ReadError{"popup selections are not read yet"};
}
fw::ojson popup_selection_json(const PopupSelection& s) {
  fw::ojson j = fw::ojson::object();
  j["index"] = s.index;
  j["level"] = s.level;
  if (s.submenu_id) j["submenuId"] = *s.submenu_id;
  return j;
}
bool validate_popup_request(const PopupSurfaceRequest&) { return false; }
bool validate_popup_payload(const fw::json&, const std::string&, UiDir) { return false; }
bool validate_popup_entries(const fw::json&) { return false; }
bool validate_popup_submenu(const fw::json&) { return false; }
bool is_short_text(const fw::json&) { return false; }
bool selection_is_valid(const fw::json&, const PopupSelection&) { return false; }
bool is_set_list_menu(const fw::json&) { return false; }

}  // namespace nimbra::windows
