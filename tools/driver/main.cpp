// nimbra-driver: the program on the headless backend, with pages replaced by standard input and output, one
// JSON object per line. See README.md ("The test driver").
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

#include "nimbra/fw/headless/backend.hpp"
#include "nimbra/fw/plugins/fs.hpp"
#include "nimbra/host/quit.hpp"
#include "nimbra/host/startup.hpp"

using nimbra::fw::json;
using nimbra::fw::ojson;
namespace fw = nimbra::fw;

namespace {

std::mutex out_mu;

void emit_line(const ojson& j) {
  std::string text = j.dump(-1, ' ', false, ojson::error_handler_t::replace);
  std::lock_guard lock(out_mu);
  std::cout << text << '\n' << std::flush;
}

ojson answer(const json& id, bool ok, const ojson& value) {
  ojson j = ojson::object();
  j["id"] = id;
  j[ok ? "ok" : "err"] = value;
  return j;
}

fw::Monitor monitor_from(const json& m) {
  fw::Monitor out;
  out.name = m.value("name", "monitor");
  out.scale = m.value("scale", 1.0);
  auto rect = [](const json& r) {
    return fw::Rect{r.value("x", 0), r.value("y", 0), r.value("width", 0u), r.value("height", 0u)};
  };
  out.rect = rect(m.value("rect", json::object()));
  out.work_area = m.contains("workArea") ? rect(m["workArea"]) : out.rect;
  return out;
}

// Control lines: what a test does outside a page. Runs on the event-loop thread.
ojson control(fw::App& app, fw::headless::HeadlessBackend& be, fw::VirtualClock* vclock, const json& msg,
              bool& handled_async) {
  auto h = app.handle();
  std::string ctl = msg.value("ctl", "");
  std::string window = msg.value("window", "main");
  auto need = [&](bool found) {
    if (!found) throw std::runtime_error("no window " + window);
  };
  if (ctl == "page-load") {
    need(be.page_load(window, msg.value("state", "finished") == "started" ? fw::PageLoad::Started
                                                                          : fw::PageLoad::Finished));
    return nullptr;
  }
  if (ctl == "windows") return ojson(be.windows_json());
  if (ctl == "close") {
    need(be.user_close(window));
    return nullptr;
  }
  if (ctl == "minimize") {
    need(be.user_minimize(window));
    return nullptr;
  }
  if (ctl == "focus") {
    need(be.focus_from_user(msg.value("window", "")));
    return nullptr;
  }
  if (ctl == "pick") {
    auto scope = fw::plugins::fs_scope(h);
    if (!scope) throw std::runtime_error("the file-system scope is not available");
    scope->allow(msg.at("path").get<std::string>());
    return nullptr;
  }
  if (ctl == "drop") {
    need(be.drop(window, msg.at("paths").get<std::vector<std::string>>()));
    return nullptr;
  }
  if (ctl == "navigate") {
    bool allowed = false;
    need(be.navigate(window, msg.at("url").get<std::string>(), &allowed));
    return allowed;
  }
  if (ctl == "oplog") return ojson(be.op_log());
  if (ctl == "acl") {
    // Whether the compiled grants admit a command for a window, and the scope they would hand it; nothing runs.
    auto admitted = h.context().acl.admit(window, msg.at("cmd").get<std::string>());
    ojson out = ojson::object();
    out["admitted"] = admitted.has_value();
    out["scope"] = nullptr;
    if (admitted && admitted->scope)
      out["scope"] = {{"allow", json(admitted->scope->allow)}, {"deny", json(admitted->scope->deny)}};
    return out;
  }
  if (ctl == "monitors") {
    std::vector<fw::Monitor> ms;
    for (auto& m : msg.value("monitors", json::array())) ms.push_back(monitor_from(m));
    be.set_monitors(ms, msg.value("primary", ms.empty() ? -1 : 0));
    return nullptr;
  }
  if (ctl == "cursor") {
    if (msg.contains("x"))
      be.set_cursor(fw::Position{msg["x"].get<double>(), msg["y"].get<double>()});
    else
      be.set_cursor(std::nullopt);
    return nullptr;
  }
  if (ctl == "fail") {
    be.fail_next(msg.at("op").get<std::string>(), msg.value("window", "*"), msg.value("message", "injected failure"));
    return nullptr;
  }
  if (ctl == "advance") {
    if (!vclock) throw std::runtime_error("the clock is real: start the driver with NIMBRA_DRIVER_VIRTUAL_CLOCK=1");
    // Advancing waits for woken sleepers, which may need the loop: do it off the loop thread.
    auto ms = msg.at("ms").get<int64_t>();
    auto id = msg.value("id", json());
    handled_async = true;
    std::thread([vclock, ms, id] {
      vclock->advance(fw::Millis(ms));
      emit_line(answer(id, true, nullptr));
    }).detach();
    return nullptr;
  }
  if (ctl == "quit") {
    h.request_exit(msg.value("code", 0));
    return nullptr;
  }
  throw std::runtime_error("unknown control " + ctl);
}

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
    fw::App* appp = &app;
    fw::VirtualClock* vc = vclock.get();
    std::thread([appp, vc, &be] {
      std::string line;
      while (std::getline(std::cin, line)) {
        if (line.empty()) continue;
        json msg = appp->handle().parse_call_message(line);
        if (msg.is_discarded() || !msg.is_object()) {
          ojson e = ojson::object();
          e["error"] = "unreadable line";
          emit_line(e);
          continue;
        }
        json id = msg.value("id", json());
        if (msg.contains("ctl")) {
          appp->handle().run_on_main([appp, vc, &be, msg, id] {
            bool async = false;
            try {
              ojson r = control(*appp, *be, vc, msg, async);
              if (!async) emit_line(answer(id, true, r));
            } catch (const std::exception& e) {
              emit_line(answer(id, false, std::string(e.what())));
            }
          });
          continue;
        }
        fw::Invoke inv;
        inv.cmd = msg.value("cmd", "");
        inv.window_label = msg.value("window", "main");
        inv.args = msg.value("args", json::object());
        inv.resolver = fw::Resolver([id](bool ok, const ojson& v) { emit_line(answer(id, ok, v)); });
        appp->dispatch(std::move(inv));
      }
      // End of input ends the program, as closing every page would.
      appp->handle().request_exit(0);
    }).detach();
    ojson ready = ojson::object();
    ready["ready"] = true;
    emit_line(ready);
  };
  int code = nimbra::host::run_app(std::move(rt));
  std::cout << std::flush;
  // Detached helper threads may still hold the loop's objects: leave at once.
  _exit(code);
}
