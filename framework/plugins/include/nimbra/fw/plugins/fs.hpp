#pragma once
// File access for pages, bounded by a scope of allowed paths that grows at run time: paths the user picked in a
// dialog, files dropped on a window, folders the host allows.
// Commands (each only inside the scope, compared as canonical paths, never following a link out of it):
//   read_file {path} -> {"bytes": [..]}        read_text_file {path} -> string (UTF-8)
//   write_file {path, contents: {"bytes": [..]} or [..]} -> null
//   write_text_file {path, contents: string} -> null   (both written beside the file and moved over it)
//   exists {path} -> bool                      stat {path} -> {isFile, isDirectory, size, mtime, readonly}
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "nimbra/fw/app.hpp"
#include "nimbra/fw/plugin.hpp"

namespace nimbra::fw::plugins {

inline constexpr size_t kFsMaxReadBytes = 64u << 20;

// The allowed paths; in the managed state once the fs plug-in is set up. Thread-safe.
class FsScope {
 public:
  // Allows `path` (absolute) and everything below it. The canonical path is announced to the subscribers on
  // every call, also when it was allowed already; a relative or unresolvable path is ignored.
  void allow(const std::string& path);
  // `path` or one of its parent folders is allowed, after resolving links and "..".
  bool is_allowed(const std::string& path) const;
  // Path-allowed notifications (canonical paths), on the thread that called allow(). Returns an id.
  int subscribe(std::function<void(const std::string&)> on_allowed);
  void unsubscribe(int id);
  std::vector<std::string> allowed() const;

  // The absolute path with links and "." / ".." resolved as far as it exists; nullopt when not absolute.
  static std::optional<std::string> canonical(const std::string& path);

 private:
  mutable std::mutex mu_;
  std::vector<std::string> allowed_;
  std::map<int, std::function<void(const std::string&)>> subscribers_;
  int next_id_ = 1;
};

// Plug-in "fs"; puts an FsScope in the managed state.
std::shared_ptr<fw::Plugin> fs_plugin();

// The application's scope, or null when the fs plug-in is not registered.
std::shared_ptr<FsScope> fs_scope(const fw::AppHandle& app);

}  // namespace nimbra::fw::plugins
