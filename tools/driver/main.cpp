// nimbra-driver: the program on the headless backend, with pages replaced by standard input and output, one
// JSON object per line. See README.md ("The test driver").
//
// Every line is answered, whatever it holds: a command or control line with its id, a line that is not a JSON
// object with {"error": ...}. Nothing a line holds ends the driver.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <iostream>
#include <limits>
#include <mutex>
#include <thread>

#include "nimbra/fw/headless/backend.hpp"
#include "nimbra/fw/plugins/fs.hpp"
#include "nimbra/host/quit.hpp"
#include "nimbra/host/startup.hpp"
#include "nimbra/platform/shell.hpp"

using nimbra::fw::json;
using nimbra::fw::ojson;
namespace fw = nimbra::fw;

namespace {

// A line longer than this is refused unread: the longest message a page may send, and room for the members a
// line has besides a page's message.
constexpr size_t kMaxLineBytes = fw::kMaxCallMessageBytes + 4096;

// Process-wide: standard output is one stream for every thread that answers a line.
std::mutex g_stdout_mutex;

void write_all(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the reader is gone: nothing to tell it
    done += static_cast<size_t>(n);
  }
}

void emit_line(const ojson& j) {
  std::string text = j.dump(-1, ' ', false, ojson::error_handler_t::replace) + "\n";
  std::lock_guard lock(g_stdout_mutex);
  write_all(STDOUT_FILENO, text);
}

ojson answer(const json& id, bool ok, const ojson& value) {
  ojson j = ojson::object();
  j["id"] = id;
  j[ok ? "ok" : "err"] = value;
  return j;
}

// The line of an answer that the command wrote as JSON text: the same line as answer() gives for its value.
void emit_text_answer(const json& id, std::string_view json_text) {
  std::string text = "{\"id\":";
  text += id.dump(-1, ' ', false, json::error_handler_t::replace);
  text += ",\"ok\":";
  text += json_text;
  text += "}\n";
  std::lock_guard lock(g_stdout_mutex);
  write_all(STDOUT_FILENO, text);
}

void unreadable(const std::string& why) {
  ojson e = ojson::object();
  e["error"] = "unreadable line: " + why;
  emit_line(e);
}

// Standard input, line by line, read with read(2) (no stdio buffers to synchronise) and waiting with poll(2) so
// that stop() can end the wait.
class StdinLines {
 public:
  enum class Got { Line, TooLong, End };

  StdinLines() {
    if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
  }
  ~StdinLines() {
    for (int fd : wake_)
      if (fd >= 0) ::close(fd);
  }
  StdinLines(const StdinLines&) = delete;
  StdinLines& operator=(const StdinLines&) = delete;

  // The next line without its line feed. A line over kMaxLineBytes is skipped to its end and reported as TooLong.
  Got next(std::string& line) {
    line.clear();
    bool too_long = false;
    for (;;) {
      if (auto nl = buf_.find('\n', scanned_); nl != std::string::npos) {
        // The line keeps the buffer it was read into (no copy of a long line), and what follows it moves to a
        // fresh buffer.
        std::string rest = buf_.substr(nl + 1);
        too_long = too_long || nl > kMaxLineBytes;
        if (!too_long) {
          line.swap(buf_);
          line.resize(nl);
        }
        buf_.swap(rest);
        scanned_ = 0;
        return too_long ? Got::TooLong : Got::Line;
      }
      scanned_ = buf_.size();
      if (buf_.size() > kMaxLineBytes) {
        too_long = true;
        buf_.clear();
        scanned_ = 0;
      }
      if (!fill()) {
        // The last line may lack its line feed.
        if (too_long) return Got::TooLong;
        if (buf_.empty()) return Got::End;
        line.swap(buf_);
        buf_.clear();
        scanned_ = 0;
        return Got::Line;
      }
    }
  }

  // Ends a wait in next(), now or later; next() then answers End.
  void stop() {
    stopped_ = true;
    char b = 'x';
    if (wake_[1] >= 0) (void)!::write(wake_[1], &b, 1);
  }

 private:
  std::string buf_;
  size_t scanned_ = 0;  // bytes of buf_ known to hold no line feed
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopped_{false};

  // Appends what standard input has; false at its end or after stop().
  bool fill() {
    char chunk[1 << 16];
    for (;;) {
      if (stopped_) return false;
      pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      int rc = ::poll(p, wake_[0] >= 0 ? 2 : 1, -1);
      if (rc < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (wake_[0] >= 0 && p[1].revents) return false;
      ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return false;
      buf_.append(chunk, static_cast<size_t>(n));
      return true;
    }
  }
};

// A control line read with the framework's argument readers: a missing or mistyped member is refused with the
// argument error naming it, as a page's command would be.
fw::Invoke members_of(const std::string& what, const json& j) {
  fw::Invoke in;
  in.cmd = what;
  in.args = j;
  return in;
}

// What a part of a control line reads: its value, or the line's answer (a member's argument error names that
// member's own reader as its command).
template <class T>
using PartResult = nimbra::base::Result<T, fw::Outcome>;

template <class T>
PartResult<T> part(const fw::Invoke& in, fw::ArgResult<T> read) {
  if (read.ok()) return std::move(read).value();
  return fw::Outcome::rejected(fw::outcome_error_value(in.cmd, fw::Outcome(std::move(read).error())));
}

template <class Int>
fw::ArgResult<Int> int_member(const fw::Invoke& in, const std::string& name, Int fallback) {
  auto v = TRY(in.read_opt<int64_t>(name));
  if (!v) return fallback;
  if (*v < static_cast<int64_t>(std::numeric_limits<Int>::min()) ||
      *v > static_cast<int64_t>(std::numeric_limits<Int>::max()))
    return fw::ArgumentError{name, "out of range"};
  return static_cast<Int>(*v);
}

PartResult<fw::Rect> rect_from(const std::string& what, const json& r) {
  auto in = members_of(what, r);
  if (!r.is_object()) return part<fw::Rect>(in, fw::ArgumentError{what, "invalid type: expected an object"});
  return fw::Rect{TRY(part(in, int_member<int32_t>(in, "x", 0))), TRY(part(in, int_member<int32_t>(in, "y", 0))),
                  TRY(part(in, int_member<uint32_t>(in, "width", 0))),
                  TRY(part(in, int_member<uint32_t>(in, "height", 0)))};
}

PartResult<fw::Monitor> monitor_from(const json& m) {
  auto in = members_of("monitors", m);
  if (!m.is_object()) return part<fw::Monitor>(in, fw::ArgumentError{"monitors", "invalid type: expected a list of objects"});
  fw::Monitor out;
  out.name = TRY(part(in, in.read_opt<std::string>("name"))).value_or("monitor");
  out.scale = TRY(part(in, in.read_opt<double>("scale"))).value_or(1.0);
  out.rect = TRY(rect_from("rect", TRY(part(in, in.read_opt<json>("rect"))).value_or(json::object())));
  auto work = TRY(part(in, in.read_opt<json>("workArea")));
  out.work_area = work ? TRY(rect_from("workArea", *work)) : out.rect;
  return out;
}

// Every command a page can send: its ACL key and a window that is granted it (null when none is).
ojson command_list(const fw::Acl& acl) {
  ojson out = ojson::array();
  for (const auto& key : acl.commands()) {
    ojson c = ojson::object();
    c["cmd"] = key;
    auto label = acl.window_granting(key);
    c["window"] = label ? ojson(*label) : ojson();
    out.push_back(std::move(c));
  }
  return out;
}

// {"ctl":"tray","event":"click"|"double-click"|"enter"|"move"|"leave","button":"left"|"right"|"middle",
//  "state":"released"|"pressed","x":X,"y":Y}: the notification-area icon reports an event, as the desktop would
// (button left, state released and position 0, 0 unless given; the position in physical screen pixels).
fw::Outcome tray_control(const fw::AppHandle& h, fw::Invoke& line) {
  using Event = nimbra::platform::TrayIconEvent;
  auto pick = [&](const std::string& name, const std::vector<std::string>& names,
                  const std::string& fallback) -> fw::ArgResult<size_t> {
    auto text = TRY(line.read_opt<std::string>(name)).value_or(fallback);
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == text) return i;
    return fw::ArgumentError{name, "unknown " + name + " " + text};
  };
  Event ev;
  ev.kind = static_cast<Event::Kind>(TRY(pick("event", {"click", "double-click", "enter", "move", "leave"}, "")));
  ev.button = static_cast<nimbra::platform::TrayButton>(TRY(pick("button", {"left", "right", "middle"}, "left")));
  ev.state = static_cast<nimbra::platform::TrayButtonState>(TRY(pick("state", {"released", "pressed"}, "released")));
  ev.x = TRY(line.read_opt<double>("x")).value_or(0);
  ev.y = TRY(line.read_opt<double>("y")).value_or(0);
  auto services = h.try_state<nimbra::platform::ShellServices>();
  if (!services || !services->tray || !nimbra::platform::sim_tray_event(*services->tray, "main-tray", ev))
    return fw::Outcome::rejected("no tray icon");
  return fw::Outcome::ok();
}

// Control lines: what a test does outside a page. Runs on the event-loop thread. `line` holds the control line
// (its command is "ctl" until the control's name is read); `handled_async` is set when the answer comes later.
fw::Outcome control(fw::App& app, fw::headless::HeadlessBackend& be, const std::shared_ptr<fw::VirtualClock>& vclock,
                    fw::Invoke& line, bool& handled_async) {
  auto h = app.handle();
  const json& msg = line.args;
  std::string ctl = TRY(line.read<std::string>("ctl"));
  line.cmd = ctl;
  std::string window = TRY(line.read_opt<std::string>("window")).value_or("main");
  auto done = [&](bool found) {
    return found ? fw::Outcome::ok() : fw::Outcome::rejected("no window " + window);
  };
  if (ctl == "page-load") {
    auto state = TRY(line.read_opt<std::string>("state")).value_or("finished");
    if (state != "started" && state != "finished")
      return fw::ArgumentError{"state", "expected \"started\" or \"finished\""};
    return done(be.page_load(window, state == "started" ? fw::PageLoad::Started : fw::PageLoad::Finished));
  }
  if (ctl == "windows") return fw::Outcome::ok(ojson(be.windows_json()));
  if (ctl == "close") return done(be.user_close(window));
  if (ctl == "minimize") return done(be.user_minimize(window));
  if (ctl == "move") {
    auto x = TRY(line.read<double>("x"));
    auto y = TRY(line.read<double>("y"));
    return done(be.user_move(window, fw::Position{x, y}));
  }
  if (ctl == "focus") return done(be.focus_from_user(TRY(line.read_opt<std::string>("window")).value_or("")));
  if (ctl == "pick") {
    auto path = TRY(line.read<std::string>("path"));
    if (!fw::plugins::FsScope::canonical(path)) return fw::ArgumentError{"path", "not an absolute path"};
    auto scope = fw::plugins::fs_scope(h);
    if (!scope) return fw::Outcome::rejected("the file-system scope is not available");
    scope->allow(path);
    return fw::Outcome::ok();
  }
  if (ctl == "drop" || ctl == "drag-over" || ctl == "drag-leave") {
    auto kind = ctl == "drop" ? fw::WindowEventKind::DragDrop
                : ctl == "drag-over" ? fw::WindowEventKind::DragOver
                                     : fw::WindowEventKind::DragLeave;
    auto paths = ctl == "drop" ? TRY(line.read<std::vector<std::string>>("paths")) : std::vector<std::string>{};
    auto x = TRY(line.read_opt<double>("x")).value_or(0);
    auto y = TRY(line.read_opt<double>("y")).value_or(0);
    return done(be.drag(window, kind, x, y, paths));
  }
  if (ctl == "navigate") {
    bool allowed = false;
    auto url = TRY(line.read<std::string>("url"));
    if (!be.navigate(window, url, &allowed)) return done(false);
    return fw::Outcome::ok(allowed);
  }
  if (ctl == "oplog") return fw::Outcome::ok(ojson(be.op_log()));
  if (ctl == "acl") {
    // Whether the compiled grants admit a command for a window, and the scope they would hand it; nothing runs.
    std::string cmd;
    try {
      cmd = msg.at("cmd").get<std::string>();
    } catch (const json::exception& e) {
      return fw::Outcome::rejected(std::string(e.what()));
    }
    auto admitted = h.context().acl.admit(window, cmd);
    ojson out = ojson::object();
    out["admitted"] = admitted.has_value();
    out["scope"] = nullptr;
    if (admitted && admitted->scope)
      out["scope"] = {{"allow", json(admitted->scope->allow)}, {"deny", json(admitted->scope->deny)}};
    return fw::Outcome::ok(std::move(out));
  }
  if (ctl == "monitors") {
    auto list = TRY(line.read_opt<json>("monitors")).value_or(json::array());
    if (!list.is_array()) return fw::ArgumentError{"monitors", "invalid type: expected a list of objects"};
    std::vector<fw::Monitor> ms;
    for (auto& m : list) ms.push_back(TRY(monitor_from(m)));
    int primary = TRY(int_member<int>(line, "primary", ms.empty() ? -1 : 0));
    if (primary < -1 || primary >= static_cast<int>(ms.size())) return fw::ArgumentError{"primary", "not a monitor's index"};
    be.set_monitors(ms, primary);
    return fw::Outcome::ok();
  }
  if (ctl == "cursor") {
    auto x = TRY(line.read_opt<double>("x"));
    auto y = TRY(line.read_opt<double>("y"));
    if (x.has_value() != y.has_value()) {
      std::string missing = x ? "y" : "x";
      return fw::ArgumentError{missing, "missing required key " + missing};
    }
    be.set_cursor(x ? std::optional<fw::Position>(fw::Position{*x, *y}) : std::nullopt);
    return fw::Outcome::ok();
  }
  if (ctl == "fail") {
    auto op = TRY(line.read<std::string>("op"));
    auto target = TRY(line.read_opt<std::string>("window")).value_or("*");
    auto message = TRY(line.read_opt<std::string>("message")).value_or("injected failure");
    be.fail_next(op, target, message);
    return fw::Outcome::ok();
  }
  if (ctl == "advance") {
    if (!vclock) return fw::Outcome::rejected("the clock is real: start the driver with NIMBRA_DRIVER_VIRTUAL_CLOCK=1");
    auto ms = TRY(line.read<int64_t>("ms"));
    if (ms < 0) return fw::ArgumentError{"ms", "time only moves forward"};
    auto id = msg.contains("id") ? msg["id"] : json();
    // Advancing waits for woken sleepers, which may need the loop: do it off the loop thread.
    try {
      h.spawn_thread("driver-advance", 0, [vclock, ms, id] {
        vclock->advance(fw::Millis(ms));
        emit_line(answer(id, true, nullptr));
      });
    } catch (const fw::Error& e) {
      return fw::Outcome::rejected(e.message);
    }
    handled_async = true;
    return fw::Outcome::ok();
  }
  if (ctl == "tray") return tray_control(h, line);
  // The foreground: another program's window becomes the active one, `ageMs` ago (on the simulated desktop);
  // a window is destroyed without a close request.
  if (ctl == "foreground-other") {
    auto age = TRY(int_member<int64_t>(line, "ageMs", 0));
    if (age < 0) return fw::ArgumentError{"ageMs", "a switch cannot happen in the future"};
    auto services = h.try_state<nimbra::platform::ShellServices>();
    if (!services || !nimbra::platform::sim_other_took_foreground(*services->foreground, std::chrono::milliseconds(age)))
      return fw::Outcome::rejected("no foreground hook is in place");
    return fw::Outcome::ok();
  }
  if (ctl == "destroy") {
    auto w = h.window(window);
    if (!w) return done(false);
    auto st = w->destroy();
    return st.ok() ? fw::Outcome::ok() : fw::Outcome::rejected(st.error().message);
  }
  if (ctl == "commands") return fw::Outcome::ok(command_list(h.context().acl));
  if (ctl == "quit") {
    h.request_exit(TRY(int_member<int>(line, "code", 0)));
    return fw::Outcome::ok();
  }
  return fw::Outcome::rejected("unknown control " + ctl);
}

// Reads standard input and hands each line to the app; runs on a thread of its own until the input ends or
// stop() is called. `app` and `be` outlive it (it is joined before the app goes).
class LineReader {
 public:
  LineReader(fw::App& app, fw::headless::HeadlessBackend& be, std::shared_ptr<fw::VirtualClock> vclock)
      : app_(app), be_(be), vclock_(std::move(vclock)) {}

  void start() {
    thread_ = std::thread([this] { run(); });
  }
  void stop() {
    lines_.stop();
    if (thread_.joinable()) thread_.join();
  }

 private:
  fw::App& app_;
  fw::headless::HeadlessBackend& be_;
  std::shared_ptr<fw::VirtualClock> vclock_;
  StdinLines lines_;
  std::thread thread_;

  void run() {
    std::string text;
    for (;;) {
      auto got = lines_.next(text);
      if (got == StdinLines::Got::End) break;
      if (got == StdinLines::Got::TooLong) {
        unreadable("longer than " + std::to_string(kMaxLineBytes) + " bytes");
        continue;
      }
      if (text.empty()) continue;
      try {
        handle(text);
      } catch (const std::exception& e) {
        // Out of memory, say: this line fails, the driver goes on.
        unreadable(e.what());
      } catch (...) {
        unreadable("the line could not be handled");
      }
    }
    // End of input ends the program, as closing every page would.
    app_.handle().request_exit(0);
  }

  void handle(const std::string& text) {
    fw::CallMessage msg = app_.handle().parse_call_message(text);
    if (msg.value.is_discarded()) return unreadable("not JSON");
    if (!msg.value.is_object()) return unreadable("not a JSON object");
    json id = msg.value.contains("id") ? msg.value["id"] : json();
    if (msg.value.contains("ctl")) return handle_control(std::move(msg), id);
    auto window = msg.value.find("window");
    if (window != msg.value.end() && !window->is_string())
      return emit_line(answer(id, false, "malformed line: \"window\" must be a string"));
    std::string label = window == msg.value.end() ? "main" : window->get<std::string>();
    app_.dispatch_message(
        label, std::move(msg), [id](bool ok, const ojson& v) { emit_line(answer(id, ok, v)); },
        [id](std::string_view json_text) { emit_text_answer(id, json_text); });
  }

  void handle_control(fw::CallMessage msg, const json& id) {
    if (msg.too_deep) {
      std::string ctl = msg.value["ctl"].is_string() ? msg.value["ctl"].get<std::string>() : "ctl";
      return emit_line(answer(id, false, fw::too_deep_text(ctl, *msg.too_deep)));
    }
    // Raw pointers: a job still queued when the loop ends is dropped, and must hold nothing of the app's.
    fw::App* app = &app_;
    fw::headless::HeadlessBackend* be = &be_;
    auto vclock = vclock_;
    auto line = std::make_shared<json>(std::move(msg.value));
    app_.handle().run_on_main([app, be, vclock, line, id] {
      bool async = false;
      auto in = members_of("ctl", *line);
      fw::Outcome outcome = fw::Outcome::ok();
      // The last resort for what no control expects (running out of memory, say): the line fails with its text.
      try {
        outcome = control(*app, *be, vclock, in, async);
      } catch (const std::exception& e) {
        outcome = fw::Outcome::rejected(std::string(e.what()));
      }
      if (async && outcome.succeeded()) return;
      emit_line(answer(id, outcome.succeeded(), outcome.succeeded() ? outcome.value() : fw::outcome_error_value(in.cmd, outcome)));
    });
  }
};

}  // namespace

int main() {
  std::shared_ptr<fw::VirtualClock> vclock;
  if (const char* v = std::getenv("NIMBRA_DRIVER_VIRTUAL_CLOCK"); v && std::string(v) == "1")
    vclock = std::make_shared<fw::VirtualClock>(
        std::chrono::duration_cast<fw::Millis>(std::chrono::system_clock::now().time_since_epoch()).count());
  if (const char* log = std::getenv("NIMBRA_DRIVER_RELAUNCH_LOG"); log && *log) {
    std::string path = log;
    // Stands in for starting the new process: records the arguments it would get.
    nimbra::host::set_process_starter([path](const std::string&, const std::vector<std::string>& args) {
      std::ofstream out(path, std::ios::app);
      out << json(args).dump() << '\n';
      return std::optional<std::string>{};
    });
  }
  fw::headless::HeadlessBackend* be = nullptr;
  std::unique_ptr<LineReader> reader;
  nimbra::host::HostRuntime rt;
  rt.clock = vclock;
  // The driver never registers itself with the desktop (URL-scheme handler, start at login).
  rt.desktop_entries = fw::plugins::DesktopEntries::Off;
  rt.make_backend = [&](const fw::Context&) -> std::unique_ptr<fw::Backend> {
    auto b = std::make_unique<fw::headless::HeadlessBackend>();
    be = b.get();
    b->on_event = [](const std::string& label, const std::string& event, const ojson& payload) {
      ojson j = ojson::object();
      j["event"] = event;
      j["window"] = label;
      j["payload"] = payload;
      emit_line(j);
    };
    return b;
  };
  rt.before_run = [&](fw::App& app) {
    if (app.handle().exit_requested()) return;
    reader = std::make_unique<LineReader>(app, *be, vclock);
    reader->start();
    ojson ready = ojson::object();
    ready["ready"] = true;
    emit_line(ready);
  };
  rt.after_run = [&](fw::App&) {
    if (reader) reader->stop();
  };
  return nimbra::host::run_app(std::move(rt));
}
