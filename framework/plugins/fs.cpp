// File access for pages inside a scope of allowed paths.
#include "nimbra/fw/plugins/fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "detail.hpp"
#include "nimbra/fw/utf8.hpp"

namespace nimbra::fw::plugins {

namespace fsys = std::filesystem;

// ---- scope ----

std::optional<std::string> FsScope::canonical(const std::string& path) {
  // A relative path would depend on the working directory. A NUL inside the string would cut it
  // short in the C calls later, so the path checked and the path opened could differ.
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return std::nullopt;
  std::error_code ec;
  // Links are resolved in the part of the path that exists and the rest is appended as it stands,
  // so a file about to be created has a canonical form too.
  fsys::path p = fsys::weakly_canonical(fsys::path(path), ec);
  if (ec) return std::nullopt;
  // The loop below strips trailing slashes so that "/a/b/" and "/a/b" compare equal; its size test
  // keeps the root "/" from becoming empty.
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  if (s.empty() || s[0] != '/') return std::nullopt;
  return s;
}

// Stores the canonical form, so what is allowed is the place the path led to at this moment. A
// path without a canonical form is dropped silently and announced to nobody.
void FsScope::allow(const std::string& path) {
  auto c = canonical(path);
  if (!c) return;
  // The callbacks are copied under the lock and called after it is released, so a subscriber can
  // call back into this scope. One that is unsubscribed in between may still get this last call.
  std::vector<std::function<void(const std::string&)>> subs;
  {
    std::lock_guard lock(mu_);
    if (std::find(allowed_.begin(), allowed_.end(), *c) == allowed_.end()) allowed_.push_back(*c);
    // A path picked or dropped again is announced again: what a subscriber did with the first announcement (an
    // import that used it up, say) may need it anew.
    for (auto& [id, fn] : subscribers_) subs.push_back(fn);
  }
  for (auto& fn : subs) {
    // A subscriber that throws must not keep the others from hearing of the path, nor fail the
    // caller of allow().
    try {
      fn(*c);
    } catch (const std::exception& e) {
      detail::log_line(std::string("fs: a scope subscriber failed: ") + e.what());
    } catch (...) {
      detail::log_line("fs: a scope subscriber failed");
    }
  }
}

// Holds for an allowed path itself and for whatever lies below it. The argument is made canonical
// first, so ".." and links are judged by where they lead.
bool FsScope::is_allowed(const std::string& path) const {
  auto c = canonical(path);
  if (!c) return false;
  std::lock_guard lock(mu_);
  for (const auto& a : allowed_) {
    // The root needs its own case: for "/etc" the test below would look for a slash at index 1 and
    // find "e".
    if (*c == a || a == "/") return true;
    // The slash must follow the prefix directly: "/home/a" covers "/home/a/x", but not "/home/ab",
    // whose character at index 7 is "b".
    if (c->size() > a.size() && c->compare(0, a.size(), a) == 0 && (*c)[a.size()] == '/') return true;
  }
  return false;
}

// Hears of later allow() calls; paths already in the scope are not replayed, and allowed() gives
// those. The returned id is what unsubscribe() takes.
int FsScope::subscribe(std::function<void(const std::string&)> on_allowed) {
  std::lock_guard lock(mu_);
  int id = next_id_++;
  subscribers_.emplace(id, std::move(on_allowed));
  return id;
}

void FsScope::unsubscribe(int id) {
  std::lock_guard lock(mu_);
  subscribers_.erase(id);
}

std::vector<std::string> FsScope::allowed() const {
  std::lock_guard lock(mu_);
  return allowed_;
}

// Finds the scope that the plugin's setup() hands to the app, so it depends on that having run. A
// handle without a core gives null.
std::shared_ptr<FsScope> fs_scope(const AppHandle& app) { return app.core() ? app.try_state<FsScope>() : nullptr; }

// ---- commands ----

namespace {

constexpr const char* kName = "fs";

std::string errno_text(int e) { return std::strerror(e); }

// Owns one descriptor and closes it on every way out. Copying is deleted because two owners would
// close the same number twice, and the second close could hit a file opened since.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Asks the kernel where an open descriptor really lies. readlink() adds no terminator, hence the
// explicit length. A failure gives an empty string.
std::string fd_path(int fd) {
  char buf[PATH_MAX + 1];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(link.c_str(), buf, PATH_MAX);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string refused(const std::string& path) { return "forbidden path: " + path + " is outside the allowed scope"; }

// The canonical form of `path` when it lies in scope.
Result<std::string> checked(const FsScope& scope, const std::string& path) {
  auto c = FsScope::canonical(path);
  if (!c) return Error{"invalid path: " + path + " is not an absolute path"};
  if (!scope.is_allowed(*c)) return Error{refused(path)};
  // Callers go on with this resolved path, not with the page's spelling, which appears in
  // messages.
  return *c;
}

// Reads a regular file in scope. The file opened is checked again by its own path, so that a folder swapped
// for a link after the check is caught.
Result<std::string> read_in_scope(const FsScope& scope, const std::string& path) {
  const std::string real = TRY(checked(scope, path));
  // O_NONBLOCK keeps the open of a FIFO without a writer from hanging the worker; such a file is
  // then refused by the type check. O_NOFOLLOW fails on a link that took the last component's
  // place.
  Fd fd(::open(real.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.fd < 0) return Error{"cannot read " + path + ": " + errno_text(errno)};
  if (!scope.is_allowed(fd_path(fd.fd))) return Error{refused(path)};
  struct stat st {};
  // Asks the descriptor, not the path, so type and size belong to the file that will be read.
  if (::fstat(fd.fd, &st) != 0) return Error{"cannot read " + path + ": " + errno_text(errno)};
  if (S_ISDIR(st.st_mode)) return Error{"cannot read " + path + ": it is a folder"};
  if (!S_ISREG(st.st_mode)) return Error{"cannot read " + path + ": not a regular file"};
  if (static_cast<uint64_t>(st.st_size) > kFsMaxReadBytes)
    return Error{"cannot read " + path + ": the file is larger than " + std::to_string(kFsMaxReadBytes >> 20) +
                 " MiB"};
  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t r = ::read(fd.fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      return Error{"cannot read " + path + ": " + errno_text(errno)};
    }
    if (r == 0) break;
    // Checked again while reading, since the file may grow after fstat() or report a size smaller
    // than what it yields.
    if (out.size() + static_cast<size_t>(r) > kFsMaxReadBytes)
      return Error{"cannot read " + path + ": the file is larger than " + std::to_string(kFsMaxReadBytes >> 20) +
                   " MiB"};
    out.append(buf, static_cast<size_t>(r));
  }
  return out;
}

// Writes a whole file in scope: beside it in its folder, flushed, then moved over it (a link in its place is
// replaced, never written through).
Status write_in_scope(const FsScope& scope, const std::string& path, const std::string& data) {
  fsys::path target(TRY(checked(scope, path)));
  std::string name = target.filename().string();
  std::string parent = target.parent_path().string();
  // The root "/" ends here, as it has no file name.
  if (name.empty() || name == "." || name == ".." || parent.empty())
    return Error{"cannot write " + path + ": not a file path"};
  // The folder must already exist, as none is created. Holding it open ties the later steps to
  // this very folder, even if its path is renamed or replaced meanwhile.
  Fd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.fd < 0) return Error{"cannot write " + path + ": " + errno_text(errno)};
  std::string real_parent = fd_path(dir.fd);
  // The name is joined before the check because the scope may hold the file alone: with just
  // "/home/a/x.txt" allowed, "/home/a" would be refused. A root parent is emptied to avoid
  // "//name".
  if (!scope.is_allowed((real_parent == "/" ? "" : real_parent) + "/" + name)) return Error{refused(path)};
  struct stat st {};
  // A failing fstatat() is no error here: the target may simply not exist yet.
  if (::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
    return Error{"cannot write " + path + ": it is a folder"};
  return detail::write_file_atomic_at(dir.fd, name, path, data, 0666);
}

class FsPlugin final : public Plugin {
 public:
  FsPlugin() : scope_(std::make_shared<FsScope>()) {}
  std::string name() const override { return kName; }
  std::vector<Permission> permissions() const override {
    return detail::command_permissions(
        kName, {"read_file", "read_text_file", "write_file", "write_text_file", "exists", "stat"},
        {"read_file", "read_text_file", "exists", "stat"});
  }

  void setup(const AppHandle& app) override {
    app_ = WeakAppHandle(app);
    AppHandle(app).manage(scope_);
  }

  // Dropping a file on the window puts it in the scope, and a dropped folder brings everything
  // below it.
  void on_window_event(const WindowEvent& ev) override {
    if (ev.kind != WindowEventKind::DragDrop) return;
    for (const auto& p : ev.paths) scope_->allow(p);
  }

  bool invoke(Invoke& inv) override {
    static const char* const kCommands[] = {"read_file", "read_text_file", "write_file",
                                            "write_text_file", "exists",         "stat"};
    // A new command must be added here and in permissions(), and needs its own branch in run(),
    // where whatever is left at the end is treated as "stat".
    if (std::none_of(std::begin(kCommands), std::end(kCommands), [&](const char* c) { return inv.cmd == c; }))
      return false;
    if (auto early = start(inv)) inv.answer(*early);
    return true;
  }

 private:
  // Shared with the app's state and with queued jobs, so a job can still use it after the plugin
  // is gone.
  std::shared_ptr<FsScope> scope_;
  WeakAppHandle app_;

  // Reads the arguments and queues the disk work, which answers the call; or answers at once (nullopt: queued).
  std::optional<Outcome> start(const Invoke& inv) {
    auto path = TRY(inv.read<std::string>("path"));
    std::optional<std::string> data;
    if (inv.cmd == "write_text_file") {
      data = TRY(inv.read<std::string>("contents"));
    } else if (inv.cmd == "write_file") {
      data = detail::bytes_from_json(TRY(inv.read<json>("contents")));
      if (!data) return ArgumentError{"contents", "invalid type: expected {\"bytes\": [..]} or a list of bytes"};
    }
    auto app = app_.lock();
    if (!app) return Outcome::rejected("fs: the application is shutting down");
    // Disk work runs on the worker pool.
    app->spawn_blocking(
        [scope = scope_, cmd = inv.cmd, path, data = std::move(data), r = inv.resolver] { run(*scope, cmd, path, data, r); });
    return std::nullopt;
  }

  // Runs on a worker and is static so that it cannot touch the plugin, which may be gone by then.
  // Each branch has to settle the resolver, or the page's call stays unanswered.
  static void run(const FsScope& scope, const std::string& cmd, const std::string& path,
                  const std::optional<std::string>& data, const Resolver& r) {
    if (cmd == "read_file" || cmd == "read_text_file") {
      auto bytes = read_in_scope(scope, path);
      if (!bytes.ok()) {
        r.reject(bytes.error().message);
      } else if (cmd == "read_file") {
        r.resolve(detail::bytes_json(bytes.value()));
      } else if (!is_valid_utf8(bytes.value())) {
        r.reject("cannot read " + path + " as text: it is not valid UTF-8");
      } else {
        r.resolve(bytes.value());
      }
      return;
    }
    if (cmd == "write_file" || cmd == "write_text_file") {
      // The contents are present for both write commands: start() either filled them or returned
      // an error.
      auto st = write_in_scope(scope, path, *data);
      st.ok() ? r.resolve(nullptr) : r.reject(st.error().message);
      return;
    }
    // "exists" and "stat" remain. A path outside the scope is rejected, not reported as missing.
    auto c = checked(scope, path);
    if (!c.ok()) {
      r.reject(c.error().message);
      return;
    }
    struct stat st {};
    if (::lstat(c.value().c_str(), &st) != 0) {
      int e = errno;
      // ENOENT means nothing is there and ENOTDIR that a parent is a file, so both answer false.
      // Other errors, such as a folder that may not be searched, leave the question open and
      // reject.
      if (cmd == "exists")
        (e == ENOENT || e == ENOTDIR) ? r.resolve(false) : r.reject("cannot check " + path + ": " + errno_text(e));
      else
        r.reject("cannot stat " + path + ": " + errno_text(e));
      return;
    }
    // A link here appeared after the path was resolved: it is not followed.
    if (cmd == "exists") {
      r.resolve(!S_ISLNK(st.st_mode));
      return;
    }
    if (S_ISLNK(st.st_mode)) {
      r.reject(refused(path));
      return;
    }
    json out = json::object();
    out["isFile"] = S_ISREG(st.st_mode);
    out["isDirectory"] = S_ISDIR(st.st_mode);
    out["size"] = static_cast<uint64_t>(st.st_size);
    // Milliseconds since the epoch: 1700000000 s and 250000000 ns give 1700000000250.
    out["mtime"] = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    // Asks whether this process may write, which also takes in a read-only mount, rather than
    // reading the mode bits.
    out["readonly"] = ::access(c.value().c_str(), W_OK) != 0;
    r.resolve(out);
  }
};

}  // namespace

std::shared_ptr<Plugin> fs_plugin() { return std::make_shared<FsPlugin>(); }

}  // namespace nimbra::fw::plugins
