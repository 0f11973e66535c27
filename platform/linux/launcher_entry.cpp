/*
 * Turns an identity, its URL schemes and its jump-list tasks into a freedesktop .desktop file in
 * the applications folder. A commit on the jump list stores the tasks as JSON in the registry,
 * then has the whole entry rebuilt from what the registry holds: display name, icon and tasks. The
 * registry is thus the shared state, so a rewrite outside a commit keeps the tasks stored last.
 */
#include "nimbra/platform/launcher_entry.hpp"

#include <filesystem>

#include "detail.hpp"  // the framework plug-ins' desktop-entry and file helpers
#include "nimbra/base/utf8.hpp"

namespace nimbra::platform {

namespace {

namespace detail = fw::plugins::detail;
using fw::json;

// Written by commit() and read back by write_launcher_entry(), which takes a missing value as an
// empty list.
constexpr const char* kTasksValue = "JumpListTasks";

std::string identity_key(const std::string& identifier) { return std::string(kIdentityKeyRoot) + "\\" + identifier; }

}  // namespace

// Drops control characters and the Unicode line and paragraph separators before desktop_string()
// gets the text, so that a value stays on its own line: "a\nb" goes on as "ab".
std::string desktop_entry_text(const std::string& text) {
  std::string clean;
  for (size_t i = 0, len = 0; i < text.size(); i += len) {
    char32_t c = base::decode_utf8_at(text, i, len);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) continue;
    base::append_utf8(clean, c);
  }
  return detail::desktop_string(clean);
}

WinosResult<std::string> launcher_entry_text(const LauncherEntry& e) {
  // "%u" marks where the desktop puts the URL it opens the program with; the task actions below
  // are built without it.
  auto exec = detail::desktop_exec({e.exe}, "%u");
  if (!exec.ok()) return WinosError{WinosErrorKind::IoError, exec.error().message};
  std::string t = "[Desktop Entry]\nType=Application\nVersion=1.4\n";
  t += "Name=" + desktop_entry_text(e.name) + "\n";
  t += "Icon=" + desktop_entry_text(e.icon) + "\n";
  t += "Exec=" + exec.value() + "\n";
  t += "Terminal=false\nCategories=Office;ProjectManagement;\nStartupNotify=true\n";
  t += "StartupWMClass=" + desktop_entry_text(e.identifier) + "\n";
  if (!e.schemes.empty()) {
    t += "MimeType=";
    for (const auto& s : e.schemes) t += "x-scheme-handler/" + desktop_entry_text(s) + ";";
    t += "\n";
  }
  std::vector<const JumpTask*> tasks;
  for (const auto& task : e.tasks)
    if (!task.separator) tasks.push_back(&task);
  if (!tasks.empty()) {
    // Each name listed here has to match the header of a "Desktop Action" group below, so both
    // take the same cut of the arguments.
    t += "Actions=";
    // "--capture" -> action "capture".
    for (const auto* task : tasks) t += task->arguments.substr(2) + ";";
    t += "\n";
  }
  // The groups come after every key of the main section, since a new header ends the section
  // before it.
  for (const auto* task : tasks) {
    auto action_exec = detail::desktop_exec({e.exe, task->arguments});
    if (!action_exec.ok()) return WinosError{WinosErrorKind::IoError, action_exec.error().message};
    t += "\n[Desktop Action " + task->arguments.substr(2) + "]\n";
    t += "Name=" + desktop_entry_text(task->title) + "\n";
    t += "Exec=" + action_exec.value() + "\n";
  }
  return t;
}

WinosStatus write_launcher_entry(const LauncherPlace& place, const std::string& exe) {
  const std::string key = identity_key(place.identifier);
  LauncherEntry e;
  e.identifier = place.identifier;
  e.name = place.registry->read_string(key, "DisplayName").value_or(place.product_name);
  e.icon = place.registry->read_string(key, "IconUri").value_or(place.identifier);
  e.exe = exe;
  e.schemes = place.schemes;
  // A value that is not an array leaves the entry without actions; a list item lacking a string
  // title or string arguments is skipped on its own.
  json tasks = fw::parse_json_bounded(place.registry->read_string(key, kTasksValue).value_or("[]"), 4);
  if (tasks.is_array())
    for (const auto& t : tasks)
      if (t.is_object() && t.value("title", json()).is_string() && t.value("arguments", json()).is_string())
        e.tasks.push_back({false, t["title"].get<std::string>(), t["arguments"].get<std::string>()});
  const std::string text = TRY(launcher_entry_text(e));
  if (auto st = detail::make_dirs(place.applications_dir, 0700); !st.ok())
    return WinosError{WinosErrorKind::IoError, st.error().message};
  const std::string path = (std::filesystem::path(place.applications_dir) / (place.identifier + ".desktop")).string();
  if (auto st = detail::write_file_atomic(path, text, 0644); !st.ok())
    return WinosError{WinosErrorKind::IoError, st.error().message};
  return {};
}

namespace {

class LauncherJumpList final : public JumpList {
 public:
  explicit LauncherJumpList(LauncherPlace place) : place_(std::move(place)) {}
  WinosStatus commit(const std::string&, const std::string& exe, const std::vector<JumpTask>& tasks) override {
    json list = json::array();
    for (const auto& t : tasks)
      if (!t.separator) list.push_back({{"title", t.title}, {"arguments", t.arguments}});
    // Stored before the entry is written, because write_launcher_entry() reads the tasks back from
    // the registry.
    TRY(place_.registry->set_string(identity_key(place_.identifier), kTasksValue, list.dump()));
    return write_launcher_entry(place_, exe);
  }

 private:
  LauncherPlace place_;
};

}  // namespace

std::shared_ptr<JumpList> launcher_jump_list(LauncherPlace place) {
  return std::make_shared<LauncherJumpList>(std::move(place));
}

}  // namespace nimbra::platform
