#pragma once
// Runs nimbra-driver as a child process in temporary data folders and talks to it line by line.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace nimbra::testing {

using ojson = nlohmann::ordered_json;

// A private set of XDG folders, removed at the end. The system's data and configuration folders are private too
// ("data-dirs", "config-dirs", empty unless a test puts something there), so that no desktop handler installed on
// the machine, a browser above all, is ever started by a test.
class TempHome {
 public:
  TempHome() {
    char tmpl[] = "/tmp/nimbra-test-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    root = tmpl;
    for (auto d : {"data", "config", "runtime", "tmp", "data-dirs", "config-dirs"})
      std::filesystem::create_directories(root / d);
    std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all);
  }
  ~TempHome() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::vector<std::string> env() const {
    return {"XDG_DATA_HOME=" + (root / "data").string(), "XDG_CONFIG_HOME=" + (root / "config").string(),
            "XDG_RUNTIME_DIR=" + (root / "runtime").string(), "TMPDIR=" + (root / "tmp").string(),
            "XDG_DATA_DIRS=" + (root / "data-dirs").string(), "XDG_CONFIG_DIRS=" + (root / "config-dirs").string(),
            "HOME=" + root.string()};
  }
  std::filesystem::path root;
};

class Driver {
 public:
  // Starts the driver with the program's arguments and extra environment entries ("NAME=value"). With
  // `stderr_path` the driver's standard error goes to that file (created or emptied) instead of the test's.
  Driver(const TempHome& home, std::vector<std::string> args = {}, std::vector<std::string> extra_env = {},
         const std::string& stderr_path = {}) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    if (!stderr_path.empty())
      posix_spawn_file_actions_addopen(&fa, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    std::string exe = NIMBRA_DRIVER_PATH;
    std::vector<std::string> argv_s{exe};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s;
    for (char** e = environ; *e; ++e) {
      std::string s = *e;
      if (s.rfind("XDG_", 0) == 0 || s.rfind("TMPDIR=", 0) == 0 || s.rfind("HOME=", 0) == 0) continue;
      if (s.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0) continue;
      env_s.push_back(s);
    }
    for (auto& e : home.env()) env_s.push_back(e);
    // No session bus unless the test brings its own: nothing reaches the developer's keyring or desktop.
    bool own_bus = false;
    for (auto& e : extra_env) own_bus = own_bus || e.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0;
    if (!own_bus) env_s.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home.root / "runtime" / "no-bus").string());
    for (auto& e : extra_env) env_s.push_back(e);
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0)
      throw std::runtime_error("cannot start the driver");
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    signal(SIGPIPE, SIG_IGN);
  }
  ~Driver() {
    if (to_ >= 0) close(to_);
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (from_ >= 0) close(from_);
  }

  void send(const ojson& j) { send_line(j.dump()); }
  // Sends one line as it is (a line feed is added); for lines too large to build as a JSON value.
  void send_line(const std::string& text) {
    std::string line = text + "\n";
    for (size_t done = 0; done < line.size();) {
      ssize_t n = write(to_, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::runtime_error("driver input closed");
      done += static_cast<size_t>(n);
    }
  }
  // Waits for {"ready":true}; false when the driver exits first.
  bool wait_ready(int ms = 10000) {
    for (;;) {
      auto line = next_line(ms);
      if (!line) return false;
      if (line->contains("ready")) return true;
      stash(*line);
    }
  }
  // Sends a command as the page of `window` would and waits for its answer.
  ojson call(const std::string& window, const std::string& cmd, const ojson& args = ojson::object(), int ms = 10000) {
    int id = next_id_++;
    send({{"id", id}, {"window", window}, {"cmd", cmd}, {"args", args}});
    return wait_answer(id, ms);
  }
  // Sends a command without waiting for its answer, which answer() then gives.
  int send_call(const std::string& window, const std::string& cmd, const ojson& args = ojson::object()) {
    int id = next_id_++;
    send({{"id", id}, {"window", window}, {"cmd", cmd}, {"args", args}});
    return id;
  }
  ojson answer(int id, int ms = 10000) { return wait_answer(id, ms); }
  // The headless window with that label as the "windows" control line lists it, or null.
  ojson window(const std::string& label) {
    const ojson windows = ctl("windows")["ok"];
    for (const auto& w : windows)
      if (w["label"] == label) return w;
    return nullptr;
  }
  // Polls the window until `pred` holds for it (threads of the program act on their own time); false after about
  // five seconds.
  template <class Pred>
  bool wait_window(const std::string& label, Pred pred) {
    for (int i = 0; i < 250; ++i) {
      auto w = window(label);
      if (!w.is_null() && pred(w)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // As call(), with the arguments given as JSON text.
  ojson call_text(const std::string& window, const std::string& cmd, const std::string& args_text, int ms = 10000) {
    int id = next_id_++;
    send_line("{\"id\":" + std::to_string(id) + ",\"window\":" + ojson(window).dump() + ",\"cmd\":" +
              ojson(cmd).dump() + ",\"args\":" + args_text + "}");
    return wait_answer(id, ms);
  }
  // Waits for the answer to a line sent with send() or send_line() carrying "id": `id`; nothing when the driver
  // ends first or `ms` passes.
  std::optional<ojson> wait_answer_for(int id, int ms = 10000) {
    try {
      return wait_answer(id, ms);
    } catch (const std::runtime_error&) {
      return std::nullopt;
    }
  }
  ojson ctl(const std::string& ctl, ojson fields = ojson::object(), int ms = 10000) {
    int id = next_id_++;
    fields["id"] = id;
    fields["ctl"] = ctl;
    send(fields);
    return wait_answer(id, ms);
  }
  // Waits for an event; returns its line or nothing after `ms`.
  std::optional<ojson> event(const std::string& name, int ms = 5000) {
    return read_until(ms, [&]() -> std::optional<ojson> {
      for (auto it = events_.begin(); it != events_.end(); ++it)
        if ((*it)["event"] == name) {
          ojson e = *it;
          events_.erase(it);
          return e;
        }
      return std::nullopt;
    });
  }
  std::vector<ojson> drain_events(const std::string& name) {
    std::vector<ojson> out;
    for (auto it = events_.begin(); it != events_.end();)
      if ((*it)["event"] == name) {
        out.push_back(*it);
        it = events_.erase(it);
      } else {
        ++it;
      }
    return out;
  }
  // Closes standard input and waits for the exit code (-1 on a time-out).
  int finish(int ms = 5000) {
    if (to_ >= 0) close(to_), to_ = -1;
    return wait_exit(ms);
  }
  int wait_exit(int ms = 5000) {
    if (exited_) return exit_code_;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
      int st = 0;
      pid_t r = waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        exit_code_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return exit_code_;
      }
      // Keep reading so that the child never blocks on a full pipe.
      (void)next_line(20);
    }
    return -1;
  }
  // The exit code when the driver has ended (without waiting), else nothing.
  std::optional<int> exited() {
    if (exited_) return exit_code_;
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) != pid_) return std::nullopt;
    exited_ = true;
    exit_code_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return exit_code_;
  }
  // Waits for a line that is neither an answer to a call nor an event ({"error": ...} for an unreadable line, an
  // answer without an id); nothing after `ms`.
  std::optional<ojson> other_line(int ms = 5000) {
    return read_until(ms, [&]() -> std::optional<ojson> {
      if (others_.empty()) return std::nullopt;
      ojson o = others_.front();
      others_.pop_front();
      return o;
    });
  }
  void kill9() {
    if (exited_) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    exited_ = true;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  bool exited_ = false;
  int exit_code_ = -1;
  int next_id_ = 1;
  std::string buf_;
  std::deque<ojson> events_;
  std::map<int, ojson> answers_;
  std::deque<ojson> others_;

  void stash(const ojson& line) {
    if (line.contains("event"))
      events_.push_back(line);
    else if (line.contains("id") && line["id"].is_number_integer())
      answers_[line["id"].get<int>()] = line;
    else if (!line.contains("ready"))
      others_.push_back(line);
  }
  static int ms_until(std::chrono::steady_clock::time_point deadline) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
  }
  // Reads lines into the stashes until `take` finds what it wants there; nothing after `ms`.
  template <class Take>
  std::optional<ojson> read_until(int ms, Take take) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      if (auto got = take()) return got;
      int left = ms_until(deadline);
      if (left <= 0) return std::nullopt;
      auto line = next_line(left);
      if (!line) return std::nullopt;
      stash(*line);
    }
  }
  ojson wait_answer(int id, int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      if (auto it = answers_.find(id); it != answers_.end()) {
        ojson a = it->second;
        answers_.erase(it);
        return a;
      }
      int left = ms_until(deadline);
      if (left <= 0) throw std::runtime_error("no answer to call " + std::to_string(id));
      auto line = next_line(left);
      if (!line) throw std::runtime_error("the driver ended before answering call " + std::to_string(id));
      stash(*line);
    }
  }
  std::optional<ojson> next_line(int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      auto nl = buf_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        auto j = ojson::parse(line, nullptr, false);
        if (!j.is_discarded()) return j;
        continue;
      }
      int left = ms_until(deadline);
      if (left <= 0) return std::nullopt;
      pollfd p{from_, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) return std::nullopt;
      char tmp[65536];
      ssize_t n = read(from_, tmp, sizeof tmp);
      if (n <= 0) return std::nullopt;
      buf_.append(tmp, static_cast<size_t>(n));
    }
  }
};

}  // namespace nimbra::testing
