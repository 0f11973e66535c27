#include "nimbra/windows/sticky_family.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "nimbra/base/utf8.hpp"
#include "nimbra/host/launch_args.hpp"
#include "nimbra/host/quit.hpp"
#include "nimbra/windows/file_replace.hpp"
#include "nimbra/windows/layer.hpp"
#include "nimbra/windows/open_window.hpp"

namespace nimbra::windows {

namespace {
bool exiting(const fw::AppHandle& app) { return host::APP_QUITTING.load() || app.exit_requested(); }
}  // namespace

std::string sticky_family_path(const fw::AppHandle& app) { return app.paths().data_root + "/" + kStickyFamilyFile; }

host::CmdStatus save_sticky_family(const fw::AppHandle& app) {
  auto layer = window_layer(app);
  if (!layer) return {};
  const std::string folder = app.paths().data_root;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return host::cmd_error("io", ec.message());
  std::lock_guard file_lock(layer->family.file_mu);
  fw::ojson doc = fw::ojson::object();
  {
    std::lock_guard lock(layer->family.mu);
    for (const auto& [label, req] : layer->family.entries) doc[label] = window_open_request_json(req);
  }
  std::string text;
  try {
    text = doc.dump();
  } catch (const std::exception& e) {
    return host::cmd_error("internal", e.what());
  }
  return replace_file(folder, folder + "/" + kStickyFamilyTempFile, sticky_family_path(app), text);
}

host::CmdStatus register_sticky_window(const fw::AppHandle& app, const std::string& label, const WindowOpenRequest& req) {
  auto layer = window_layer(app);
  if (!layer || !is_sticky_family(req.role)) return {};
  WindowOpenRequest stored = req;
  stored.title = kStoredTitle;
  std::optional<WindowOpenRequest> previous;
  {
    std::lock_guard lock(layer->family.mu);
    auto& entries = layer->family.entries;
    if (auto it = entries.find(label); it != entries.end()) previous = it->second;
    entries[label] = stored;
  }
  auto saved = save_sticky_family(app);
  if (saved.ok()) return {};
  {
    std::lock_guard lock(layer->family.mu);
    if (previous)
      layer->family.entries[label] = *previous;
    else
      layer->family.entries.erase(label);
  }
  return saved;
}

void forget_sticky_window(const fw::AppHandle& app, const std::string& label) {
  // The windows destroyed while the program ends stay in the file and come back at the next start.
  if (exiting(app)) return;
  auto layer = window_layer(app);
  if (!layer) return;
  {
    std::lock_guard lock(layer->family.mu);
    if (layer->family.entries.erase(label) == 0) return;
  }
  // Written on the worker pool: the window's destruction is reported on the event-loop thread, which must not wait
  // for the disk. Each save writes the family as it is then, so the last save leaves the latest state.
  fw::AppHandle h = app;
  app.spawn_blocking([h] {
    if (auto st = save_sticky_family(h); !st.ok())
      std::cerr << "nimbra: sticky close persistence failed: " << host::cmd_error_debug(st.error()) << std::endl;
  });
}

namespace {
base::Result<std::string, host::CmdError> read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return host::cmd_error("io", std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return host::cmd_error("io", "the file could not be read");
  std::string s = text.str();
  if (!base::is_valid_utf8(s)) return host::cmd_error("io", "stream did not contain valid UTF-8");
  return s;
}
}  // namespace

host::CmdStatus restore_sticky_family(const fw::AppHandle& app) {
  auto launch = app.try_state<host::LaunchState>();
  if (launch && launch->args.safe_mode) return {};
  auto layer = window_layer(app);
  if (!layer) return {};
  const std::string path = sticky_family_path(app);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  auto text = read_text_file(path);
  if (!text.ok()) return text.error();
  fw::json doc = fw::parse_json_bounded(text.value());
  if (doc.is_discarded()) return host::cmd_error("invalidArgument", "the sticky-window family file is not JSON");
  if (!doc.is_object())
    return host::cmd_error("invalidArgument", "invalid type: " + unexpected_value_text(doc) + ", expected a map");
  // Every entry is read before any window opens: a file that does not read opens nothing.
  std::vector<WindowOpenRequest> requests;
  for (const auto& [name, value] : doc.items()) {
    auto req = read_window_open_request(value);
    if (!req.ok()) return host::cmd_error("invalidArgument", req.error().message);
    if (requests.size() < kStickyRestoreMax) requests.push_back(req.value());
  }
  // The entries to reopen stay in the family while they are reopened, so that one that fails to open is kept for
  // the next start; entries of other kinds are dropped at the first write.
  std::vector<std::pair<std::string, WindowOpenRequest>> family;
  for (const auto& req : requests) {
    if (!is_sticky_family(req.role)) continue;
    if (auto label = window_label_for(req.role, req.id)) family.emplace_back(*label, req);
  }
  {
    std::lock_guard lock(layer->family.mu);
    for (const auto& [label, req] : family) layer->family.entries[label] = req;
  }
  for (const auto& [label, req] : family) {
    if (exiting(app)) break;
    auto opened = open_window(app, req);
    if (!opened.ok())
      std::cerr << "nimbra: the sticky window " << label
                << " could not be reopened: " << host::cmd_error_debug(opened.error()) << std::endl;
  }
  return {};
}

}  // namespace nimbra::windows
