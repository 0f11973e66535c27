/*
 * Does the file, desktop-entry and JSON work that the plug-ins share. Writing by path opens the
 * parent folder and passes its descriptor on, so the temporary file, the rename and the final
 * flush all act on that same folder. Program paths go from the /proc link through the Exec quoting
 * into a desktop entry, while plain values take a simpler escape. Failures come back as errors
 * with readable text, which the caller logs or passes to the page. The only state kept between
 * calls is the counter for temporary names.
 */
#include "detail.hpp"

#include "nimbra/fw/utf8.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <iostream>

namespace nimbra::fw::plugins::detail {

void log_line(const std::string& text) {
  // The line is built whole and handed over in one call, so lines from several threads do not mix.
  std::string line = "nimbra: " + text + "\n";
  std::fputs(line.c_str(), stderr);
}

std::string hyphenated(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

std::vector<Permission> command_permissions(const std::string& plugin, const std::vector<std::string>& commands,
                                            const std::vector<std::string>& defaults) {
  std::vector<Permission> out;
  // Only the permission's name is hyphenated; the command it allows keeps its underscores.
  // "is_enabled" of "autostart" gives "autostart:allow-is-enabled", which allows "is_enabled".
  for (const auto& c : commands) out.push_back({plugin + ":allow-" + hyphenated(c), {c}, {}, {}});
  out.push_back({plugin + ":default", defaults, {}, {}});
  return out;
}

std::string to_utf8_lossless(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() * 2);
  // One bad byte turns the whole string into Latin-1, including sequences that were valid by
  // themselves. Byte 0xE9 becomes 0xC3 0xA9: its top two bits go into the first byte, the low six
  // into the second.
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(ch);
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

namespace {
std::string errno_text(int e) { return std::strerror(e); }
}  // namespace

Status make_dirs(const std::string& path, mode_t mode) {
  if (path.empty()) return Error{"cannot create a folder with an empty name"};
  std::string cur;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    // Each round takes a longer prefix: "/a/b" gives "", "/a" and "/a/b". The empty prefix before
    // a leading slash is skipped.
    cur = path.substr(0, next);
    pos = next + 1;
    if (cur.empty()) continue;
    if (::mkdir(cur.c_str(), mode) != 0) {
      int e = errno;
      struct stat st {};
      // A name that exists is fine if it is a folder or a link to one, since stat follows links.
      // Anything else there is reported as "not a directory" instead of the misleading "file
      // exists".
      if (e != EEXIST || ::stat(cur.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return Error{"cannot create folder " + cur + ": " + errno_text(e == EEXIST ? ENOTDIR : e)};
    }
  }
  return {};
}

Status write_file_atomic_at(int dir_fd, const std::string& name, const std::string& shown_path, std::string_view data,
                            mode_t mode) {
  // Process-wide by design: every writer in the process draws from it, so two never pick one temporary name.
  static std::atomic<unsigned> g_temp_name_sequence{0};
  struct stat st {};
  // A symbolic link does not count as an existing file: the rename replaces the link itself and
  // leaves its target untouched.
  bool existing = ::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
  // The process id keeps other processes apart and the counter keeps threads apart: "a.txt" may
  // become ".a.txt.tmp-1234-0". It sits in the target's folder because a rename cannot cross file
  // systems.
  std::string tmp = "." + name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(g_temp_name_sequence.fetch_add(1));
  int fd = ::openat(dir_fd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return Error{"cannot write " + shown_path + ": " + errno_text(errno)};
  // Takes the error number by value, since close and unlink may overwrite errno. `close_fd` is
  // false once close has been tried, because the descriptor must not be closed twice.
  auto fail = [&](int e, bool close_fd) -> Status {
    if (close_fd) ::close(fd);
    ::unlinkat(dir_fd, tmp.c_str(), 0);
    return Error{"cannot write " + shown_path + ": " + errno_text(e)};
  };
  size_t off = 0;
  while (off < data.size()) {
    ssize_t w = ::write(fd, data.data() + off, data.size() - off);
    if (w < 0) {
      if (errno == EINTR) continue;
      return fail(errno, true);
    }
    // A write may take only part of the data; the loop goes on from where it stopped.
    off += static_cast<size_t>(w);
  }
  // A file that is replaced keeps its permissions.
  if (existing && ::fchmod(fd, st.st_mode & 07777) != 0) return fail(errno, true);
  // The data must reach the disk before the rename; otherwise a crash could leave the final name
  // on an incomplete file.
  if (::fsync(fd) != 0) return fail(errno, true);
  if (::close(fd) != 0) return fail(errno, false);
  if (::renameat(dir_fd, tmp.c_str(), dir_fd, name.c_str()) != 0) return fail(errno, false);
  // Makes the rename itself durable. EINVAL means the file system cannot flush folders and is
  // accepted. On any other error the new content is already in place although an error is
  // returned.
  if (::fsync(dir_fd) != 0 && errno != EINVAL) return Error{"cannot flush the folder of " + shown_path + ": " + errno_text(errno)};
  return {};
}

Status write_file_atomic(const std::string& path, std::string_view data, mode_t mode) {
  std::filesystem::path p(path);
  std::string dir = p.parent_path().string();
  // A bare name such as "notes.txt" has no parent part and means the current folder.
  if (dir.empty()) dir = ".";
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return Error{"cannot write " + path + ": " + errno_text(errno)};
  Status st = write_file_atomic_at(dfd, p.filename().string(), path, data, mode);
  ::close(dfd);
  return st;
}

Result<std::string> read_file_capped(const std::string& path, size_t max_bytes, bool* missing) {
  if (missing) *missing = false;
  // Non-blocking so that a pipe in the file's place cannot stall the caller.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    int e = errno;
    // A missing file still returns an error; the flag only lets the caller tell it from other
    // failures.
    if (missing && e == ENOENT) *missing = true;
    return Error{"cannot read " + path + ": " + errno_text(e)};
  }
  struct stat st {};
  // Checked on the open descriptor, not on the path, so the file checked is the file read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error{"cannot read " + path + ": not a regular file"};
  }
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return Error{"cannot read " + path + ": " + errno_text(e)};
    }
    if (r == 0) break;
    // Counts the bytes really read instead of trusting the size from fstat, so a file that grows
    // meanwhile is still stopped. Exactly `max_bytes` is allowed.
    if (out.size() + static_cast<size_t>(r) > max_bytes) {
      ::close(fd);
      return Error{"cannot read " + path + ": the file is larger than " + std::to_string(max_bytes) + " bytes"};
    }
    out.append(buf, static_cast<size_t>(r));
  }
  ::close(fd);
  return out;
}

Result<std::string> self_exe() {
  char buf[PATH_MAX + 1];
  ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return Error{"cannot find the running program: " + errno_text(errno)};
  // readlink adds no terminating zero, so the length has to come from its result.
  std::string s(buf, static_cast<size_t>(n));
  // A program replaced on disk while running reads "<path> (deleted)": the path names the new program.
  const std::string deleted = " (deleted)";
  if (s.size() > deleted.size() && s.compare(s.size() - deleted.size(), deleted.size(), deleted) == 0)
    s.resize(s.size() - deleted.size());
  return s;
}

Result<std::string> desktop_exec(const std::vector<std::string>& argv, const std::string& field_code) {
  static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string line;
  for (const auto& a : argv) {
    if (!is_valid_utf8(a)) return Error{"a program argument is not valid UTF-8"};
    for (char ch : a)
      if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f)
        return Error{"a program argument holds a control character"};
    // An empty argument needs quotes too, or it would vanish from the command line.
    bool quote = a.empty() || a.find_first_of(reserved) != std::string::npos;
    std::string arg;
    if (quote) arg.push_back('"');
    for (char ch : a) {
      // Inside quotes these four characters need a backslash: a$b becomes "a\$b", and the last
      // pass below turns that into "a\\$b".
      if (quote && (ch == '"' || ch == '`' || ch == '$' || ch == '\\')) arg.push_back('\\');
      // A single percent sign would start a field code, so "50%" is written as "50%%".
      if (ch == '%') arg.push_back('%');
      arg.push_back(ch);
    }
    if (quote) arg.push_back('"');
    if (!line.empty()) line.push_back(' ');
    line += arg;
  }
  // Added after the arguments are escaped, so its percent sign stays single.
  if (!field_code.empty()) line += " " + field_code;
  // The value is also a desktop-entry string, whose own escapes apply before the quoting rules.
  std::string out;
  for (char ch : line) {
    if (ch == '\\') out.push_back('\\');
    out.push_back(ch);
  }
  return out;
}

std::string desktop_string(const std::string& s) {
  std::string out;
  // A raw line break in a product name would end the value and start a new line of the entry;
  // escaped, it stays part of the name.
  for (char ch : s) {
    switch (ch) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out.push_back(ch);
    }
  }
  return out;
}

json bytes_json(std::string_view data) {
  json::array_t arr;
  arr.reserve(data.size());
  // The step through unsigned char keeps bytes above 127 positive where char is signed: 0xFF
  // becomes 255, not a huge number.
  for (char c : data) arr.emplace_back(static_cast<unsigned>(static_cast<unsigned char>(c)));
  json out = json::object();
  out["bytes"] = std::move(arr);
  return out;
}

std::optional<std::string> bytes_from_json(const json& j) {
  const json* arr = &j;
  if (j.is_object()) {
    auto it = j.find("bytes");
    // An object with any key besides "bytes" is refused, so other data is not mistaken for raw
    // bytes.
    if (it == j.end() || j.size() != 1) return std::nullopt;
    arr = &*it;
  }
  if (!arr->is_array()) return std::nullopt;
  std::string out;
  out.reserve(arr->size());
  for (const auto& e : *arr) {
    if (!e.is_number_integer()) return std::nullopt;
    // The JSON library stores integers as signed or unsigned, so each form is read in its own type
    // before the range check. Fractions such as 1.0 were refused above; an empty list gives an
    // empty string, not nullopt.
    if (e.is_number_unsigned()) {
      auto v = e.get<uint64_t>();
      if (v > 255) return std::nullopt;
      out.push_back(static_cast<char>(v));
    } else {
      auto v = e.get<int64_t>();
      if (v < 0 || v > 255) return std::nullopt;
      out.push_back(static_cast<char>(v));
    }
  }
  return out;
}

}  // namespace nimbra::fw::plugins::detail
