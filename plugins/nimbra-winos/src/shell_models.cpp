/*
 * Decodes JSON models for a jump list, a popup menu and a window menu, then checks them and turns
 * them into the entries the platform layer takes. The read functions settle shape and types by
 * binding field decoders to the members of a local model; the validate and build functions then
 * apply the content rules and cut long labels. A popup choice comes back as a position that is
 * mapped to the item's id, while window menu actions have fixed command numbers that convert both
 * ways.
 */
#include "nimbra/winos/shell_models.hpp"

#include "nimbra/base/desktop_text.hpp"

namespace nimbra::winos {

namespace {

using decode::Field;
using fw::json;
using Err = std::optional<std::string>;

// Binds a decoder to a member by reference, so the member must outlive the returned lambda. The
// overloads pick the decoder from the member's type.
auto into(std::string& out) {
  return [&out](const json& v) { return decode::text(v, out); };
}
// The member is assigned only after a successful read, so an error leaves it as it was.
auto into(std::optional<std::string>& out) {
  return [&out](const json& v) -> Err {
    auto r = decode::optional_text(v);
    if (!r.ok()) return r.error();
    out = r.value();
    return std::nullopt;
  };
}
auto into(bool& out) {
  return [&out](const json& v) -> Err {
    auto r = decode::boolean(v);
    if (!r.ok()) return r.error();
    out = r.value();
    return std::nullopt;
  };
}

// An internally tagged entry: an object with "kind", or an array that starts with the kind.
struct Tagged {
  // Index into the kinds list handed to tagged(). Callers cast it or compare it with a number, so
  // the order of that list carries meaning.
  size_t kind = 0;
  json rest;  // the entry without its kind: an object, or an array of the remaining fields
};
// Splits the kind from an entry. With the kinds item, check, separator, the array ["check", "a",
// "b"] gives kind 1 and the rest ["a", "b"]. The record text is used only in the error for a value
// that is neither object nor array.
decode::Read<Tagged> tagged(const json& j, const std::vector<std::string>& kinds, const std::string& record) {
  Tagged t;
  if (j.is_object()) {
    auto k = j.find("kind");
    if (k == j.end()) return std::string("missing field `kind`");
    auto r = decode::tag(*k, kinds);
    if (!r.ok()) return r.error();
    t.kind = r.value();
    // An object is copied whole with its "kind" key still inside; only the array form has the kind
    // cut off.
    t.rest = j;
    return t;
  }
  if (j.is_array()) {
    if (j.empty()) return std::string("missing field `kind`");
    auto r = decode::tag(j[0], kinds);
    if (!r.ok()) return r.error();
    t.kind = r.value();
    // Stepping past the first element is valid because an empty array was refused above.
    t.rest = json(json::array_t(j.begin() + 1, j.end()));
    return t;
  }
  return decode::invalid_type(j, record);
}

}  // namespace

// ---- jump list ----

decode::Read<JumpListModel> read_jump_list_model(const json& j) {
  JumpListModel m;
  // Captures the model by reference and adds an item only once the whole record was read, so a
  // failed entry never lands in the list.
  auto read_item = [&](const json& v) -> Err {
    JumpListItem item;
    std::vector<Field> fields = {
        {"id",
         [&](const json& x) -> Err {
           auto r = decode::variant(x, kJumpListIds);
           if (!r.ok()) return r.error();
           // The id is copied from the table, so a decoded item can only carry one of the listed
           // names.
           item.id = kJumpListIds[r.value()];
           return std::nullopt;
         }},
        {"title", into(item.title), false},
        {"args", into(item.args), false},
    };
    // The empty array gets its own message here, before record() sees it.
    if (v.is_array() && v.empty()) return std::string("invalid length 0, expected struct JumpListItem with 3 elements");
    if (auto e = decode::record(v, fields, "struct JumpListItem", "struct JumpListItem with 3 elements", 1)) return e;
    m.items.push_back(std::move(item));
    return std::nullopt;
  };
  std::vector<Field> fields = {
      {"categoryTitle", into(m.category_title)},
      {"items", [&](const json& v) { return decode::sequence(v, read_item); }},
  };
  if (auto e = decode::record(j, fields, "struct JumpListModel", "struct JumpListModel with 2 elements", 2)) return *e;
  return m;
}

// Turns the model into tasks in the same order and stops at the first broken rule. Separators may
// repeat, but a task id may appear once, because only tasks are entered in seen.
WinosResult<std::vector<platform::JumpTask>> validate_jump_list(const JumpListModel& m) {
  auto invalid = [](const char* message) { return WinosError{WinosErrorKind::InvalidModel, message}; };
  if (is_blank(m.category_title)) return invalid("the category needs a title");
  TRY(refuse_nul(m.category_title, "the category title"));
  std::vector<platform::JumpTask> out;
  std::vector<std::string> seen;
  for (const auto& item : m.items) {
    if (item.id == "separator") {
      // Even an empty title or args counts as present here and is refused.
      if (item.title || item.args) return invalid("a separator has no title or args");
      out.push_back({true, {}, {}});
      continue;
    }
    for (const auto& s : seen)
      if (s == item.id) return invalid("a task appears twice");
    seen.push_back(item.id);
    // Trimming comes before the cut, so leading white space does not use up the length limit. A
    // missing title becomes empty text and fails the same check as a blank one.
    const std::string title = base::cut_to_chars(trim_white(item.title.value_or("")), base::kMaxMenuLabelChars);
    if (title.empty()) return invalid("a task needs a title");
    TRY(refuse_nul(title, "a task title"));
    const std::string sw = "--" + item.id;
    // The switch is built from the id and the model's args are only compared with it, so a model
    // cannot put other arguments on the command line. For the id "x", the only args accepted are
    // "--x".
    if (item.args && *item.args != sw) return invalid("args must be the task's own switch");
    out.push_back({false, title, sw});
  }
  return out;
}

// ---- popup menus ----

decode::Read<PopupItem> read_popup_item(const json& j, const std::string& record) {
  // The order must match PopupItem::Kind, because the index is cast to it below.
  static const std::vector<std::string> kinds = {"item", "check", "separator"};
  auto t = tagged(j, kinds, "internally tagged enum " + record);
  if (!t.ok()) return t.error();
  PopupItem item;
  item.kind = static_cast<PopupItem::Kind>(t.value().kind);
  const json& rest = t.value().rest;
  if (item.kind == PopupItem::Kind::Item) {
    std::vector<Field> fields = {{"id", into(item.id)},
                                 {"label", into(item.label)},
                                 {"hint", into(item.hint), false},
                                 {"enabled", into(item.enabled)}};
    // The caller's record name goes into the messages, so an error names the type that the caller
    // was reading.
    if (auto e = decode::record(rest, fields, "internally tagged enum " + record,
                                "struct variant " + record + "::Item with 4 elements", 4))
      return *e;
  } else if (item.kind == PopupItem::Kind::Check) {
    std::vector<Field> fields = {{"id", into(item.id)},
                                 {"label", into(item.label)},
                                 {"checked", into(item.checked)},
                                 {"enabled", into(item.enabled)}};
    if (auto e = decode::record(rest, fields, "internally tagged enum " + record,
                                "struct variant " + record + "::Check with 4 elements", 4))
      return *e;
  }
  // A separator gets here without its remaining fields being looked at.
  return item;
}

decode::Read<PopupModel> read_popup_model(const json& j) {
  PopupModel m;
  auto read_item = [&](const json& v) -> Err {
    auto item = read_popup_item(v, "PopupItem");
    if (!item.ok()) return item.error();
    m.items.push_back(std::move(item).value());
    return std::nullopt;
  };
  std::vector<Field> fields = {{"items", [&](const json& v) { return decode::sequence(v, read_item); }}};
  if (auto e = decode::record(j, fields, "struct PopupModel", "struct PopupModel with 1 element", 1)) return *e;
  return m;
}

// Numbers the entries from 1 by position, separators included, and keeps ids parallel to entries.
// For item "a", a separator and item "b" the commands are 1, 2, 3 and the ids "a", "", "b", which
// lets picked_id look up an id at command - 1.
WinosResult<PopupMenu> build_popup_menu(const PopupModel& model) {
  if (model.items.empty()) return WinosError{WinosErrorKind::InvalidModel, "the menu has no item"};
  PopupMenu menu;
  std::uint32_t p = 0;
  for (const auto& item : model.items) {
    ++p;
    platform::MenuEntry e;
    e.command = p;
    if (item.kind == PopupItem::Kind::Separator) {
      e.kind = platform::MenuEntry::Kind::Separator;
      // The empty id keeps later positions aligned and marks an entry that cannot be picked. Real
      // items cannot have one, since an empty id is refused below.
      menu.ids.emplace_back();
    } else {
      if (item.id.empty() || item.label.empty())
        return WinosError{WinosErrorKind::InvalidModel, "an item needs an id and a label"};
      e.kind = item.kind == PopupItem::Kind::Check ? platform::MenuEntry::Kind::Check : platform::MenuEntry::Kind::Item;
      TRY(refuse_nul(item.label, "an item label"));
      TRY(refuse_nul(item.hint.value_or(""), "an item hint"));
      // The full label was checked before this cut, so a fault in the part that is dropped still
      // refuses the menu.
      e.label = base::cut_to_chars(item.label, base::kMaxMenuLabelChars);
      // Only a plain item passes its hint on.
      if (item.kind == PopupItem::Kind::Item) e.hint = base::cut_to_chars(item.hint.value_or(""), base::kMaxMenuLabelChars);
      e.checked = item.checked;
      e.enabled = item.enabled;
      menu.ids.push_back(item.id);
    }
    menu.entries.push_back(std::move(e));
  }
  return menu;
}

std::optional<std::string> picked_id(const PopupMenu& menu, std::optional<std::uint32_t> command) {
  // Zero is refused before the subtraction below, which would otherwise wrap to a huge index. With
  // three ids, commands 1 to 3 reach indexes 0 to 2 and 4 counts as no choice.
  if (!command || *command == 0 || *command > menu.ids.size()) return std::nullopt;
  const std::string& id = menu.ids[*command - 1];
  if (id.empty()) return std::nullopt;
  return id;
}

// A refused model is answered through done at once and no menu is opened. Otherwise the answer
// comes from the callback, where a dismissed menu and an unknown command both become an empty
// choice.
void track_popup_menu(platform::Menus& menus, const std::string& owner, const PopupModel& model, std::int32_t x,
                      std::int32_t y, bool rtl, std::function<void(WinosResult<std::optional<std::string>>)> done) {
  auto built = build_popup_menu(model);
  if (!built.ok()) return done(built.error());
  // The callback shares ownership of the menu, so the ids are still there if the choice arrives
  // after this function has returned.
  auto menu = std::make_shared<PopupMenu>(std::move(built).value());
  menus.track_popup(owner, menu->entries, x, y, rtl,
                    [menu, done = std::move(done)](WinosResult<std::optional<std::uint32_t>> picked) {
                      if (!picked.ok()) return done(picked.error());
                      done(picked_id(*menu, picked.value()));
                    });
}

// ---- window menus ----

const char* system_menu_action_text(SystemMenuAction a) { return kSystemMenuActions[static_cast<size_t>(a)].c_str(); }

// Windows uses the low four bits of a system command for itself, so the numbers are 16 apart and
// leave those bits zero. Index 1 gives 0x1010 + 16 = 0x1020.
std::uint32_t system_menu_command(SystemMenuAction a) { return 0x1010 + 16 * static_cast<std::uint32_t>(a); }

std::optional<SystemMenuAction> system_menu_action_of(std::uint32_t command) {
  // Masks off the low four bits, so 0x1023 is still read as Help. The cases must stay in step with
  // system_menu_command.
  switch (command & 0xFFF0) {
    case 0x1010: return SystemMenuAction::About;
    case 0x1020: return SystemMenuAction::Help;
    case 0x1030: return SystemMenuAction::Quit;
    default: return std::nullopt;
  }
}

decode::Read<bool> read_ui_dir(const json& j) {
  auto r = decode::variant(j, {"ltr", "rtl"});
  if (!r.ok()) return r.error();
  // True means right to left, which is index 1 in the list above.
  return r.value() == 1;
}

decode::Read<SystemMenuModel> read_system_menu_model(const json& j) {
  static const std::vector<std::string> kinds = {"item", "separator"};
  SystemMenuModel m;
  auto read_item = [&](const json& v) -> Err {
    auto t = tagged(v, kinds, "internally tagged enum SystemMenuItem");
    if (!t.ok()) return t.error();
    SystemMenuItem item;
    // Index 1 is "separator" in kinds, so reordering that list would swap the two meanings.
    item.separator = t.value().kind == 1;
    if (!item.separator) {
      std::vector<Field> fields = {{"label", into(item.label)},
                                   {"hint", into(item.hint), false},
                                   {"action", [&](const json& x) -> Err {
                                      auto r = decode::variant(x, kSystemMenuActions);
                                      if (!r.ok()) return r.error();
                                      // The order of kSystemMenuActions must match the enum, here
                                      // and in system_menu_action_text, which indexes the table
                                      // the other way.
                                      item.action = static_cast<SystemMenuAction>(r.value());
                                      return std::nullopt;
                                    }}};
      if (auto e = decode::record(t.value().rest, fields, "internally tagged enum SystemMenuItem",
                                  "struct variant SystemMenuItem::Item with 3 elements", 3))
        return e;
    }
    m.items.push_back(std::move(item));
    return std::nullopt;
  };
  std::vector<Field> fields = {
      {"dir",
       [&](const json& v) -> Err {
         auto r = read_ui_dir(v);
         if (!r.ok()) return r.error();
         m.rtl = r.value();
         return std::nullopt;
       }},
      {"items", [&](const json& v) { return decode::sequence(v, read_item); }},
  };
  if (auto e = decode::record(j, fields, "struct SystemMenuModel", "struct SystemMenuModel with 2 elements", 2))
    return *e;
  return m;
}

WinosResult<std::vector<platform::MenuEntry>> validate_system_menu(const SystemMenuModel& model) {
  auto separator = [] {
    platform::MenuEntry e;
    e.kind = platform::MenuEntry::Kind::Separator;
    // All separators share one command number here, unlike in a popup, where each entry is
    // numbered by its position.
    e.command = kSystemMenuSeparator;
    return e;
  };
  // The result starts with a separator of its own, so a model with one item yields two entries.
  std::vector<platform::MenuEntry> out{separator()};
  std::vector<SystemMenuAction> seen;
  for (const auto& item : model.items) {
    if (item.separator) {
      out.push_back(separator());
      continue;
    }
    if (is_blank(item.label)) return WinosError{WinosErrorKind::InvalidModel, "an item needs a label"};
    // The command number depends on the action alone, so two items with the same action could not
    // be told apart when picked.
    for (auto a : seen)
      if (a == item.action) return WinosError{WinosErrorKind::InvalidModel, "an action appears twice"};
    seen.push_back(item.action);
    platform::MenuEntry e;
    e.command = system_menu_command(item.action);
    TRY(refuse_nul(item.label, "an item label"));
    TRY(refuse_nul(item.hint.value_or(""), "an item hint"));
    e.label = base::cut_to_chars(item.label, base::kMaxMenuLabelChars);
    e.hint = base::cut_to_chars(item.hint.value_or(""), base::kMaxMenuLabelChars);
    out.push_back(std::move(e));
  }
  // Separators never enter seen, so a model made only of separators is refused just like an empty
  // one.
  if (seen.empty()) return WinosError{WinosErrorKind::InvalidModel, "the menu has no item"};
  return out;
}

}  // namespace nimbra::winos
