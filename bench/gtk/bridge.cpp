// The GTK backend against bare WebKitGTK, on an X display (bench/gtk/run.sh starts one):
//   1. round trips through our bridge (page -> ACL -> handler -> page) next to a bare script-message-with-reply
//      round trip on a second view in the same process, both views alive and measured in alternating blocks:
//      bridge.noop (answered on the event loop) and bridge.pool (answered from a worker thread);
//   2. time from process start to the first finished page load, through our framework (this program run with
//      --startup) next to a minimal WebKitGTK program (bench_gtk_minimal).
// Prints one line per case: its name, the ratio, the figures.
#include <brotli/encode.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "nimbra/fw/app.hpp"
#include "nimbra/fw/gtk/backend.hpp"
#include "page.hpp"

extern char** environ;

namespace fw = nimbra::fw;

namespace {

constexpr int kWarmUp = 100;
constexpr int kLaunches = 5;

std::vector<uint8_t> brotli(const std::string& text) {
  size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<uint8_t> out(size);
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                        reinterpret_cast<const uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

// Builds and runs an app whose one window shows `page`; `setup` adds the rest, `started` runs once the window is
// built. The page policy admits no inline script, so a page's script is served as "/page.js" beside it.
int run_app(const std::string& page, const std::function<void(fw::AppBuilder&, fw::WindowConfig&)>& setup,
            fw::Acl acl = {}, const std::string& script = "",
            std::function<void(fw::AppHandle)> started = nullptr) {
  static std::vector<uint8_t> html, js;
  html = brotli(page);
  js = brotli(script);
  static fw::Asset table[2];
  table[0] = {"/index.html", "text/html", html.data(), html.size()};
  table[1] = {"/page.js", "text/javascript; charset=utf-8", js.data(), js.size()};
  static fw::Assets assets(table, 2);
  fw::Context ctx;
  ctx.identifier = "bench.nimbra.gtk";
  ctx.assets = &assets;
  ctx.acl = std::move(acl);
  auto backend = std::make_unique<fw::gtk::GtkBackend>(ctx);
  if (backend->init_error()) {
    std::fprintf(stderr, "bench_gtk_bridge: %s\n", backend->init_error()->message.c_str());
    return 1;
  }
  fw::AppBuilder builder;
  fw::WindowConfig cfg;
  cfg.label = "main";
  cfg.url = "index.html";
  cfg.title = "bench";
  cfg.visible = true;
  setup(builder, cfg);
  builder.setup([cfg, started](fw::AppHandle app) -> fw::Status {
    auto w = app.create_window(cfg);
    if (!w.ok()) return w.error();
    if (started) started(app);
    return {};
  });
  auto app = builder.build(ctx, std::move(backend));
  if (!app.ok()) {
    std::fprintf(stderr, "bench_gtk_bridge: %s\n", app.error().message.c_str());
    return 1;
  }
  auto h = app.value().handle();
  std::thread([h] {
    std::this_thread::sleep_for(std::chrono::seconds(120));
    if (!h.exit_requested()) h.request_exit(2);
  }).detach();
  return app.value().run();
}

// ---- round trips ----
//
// Both views are alive for the whole run: our window (page -> bridge -> ACL -> handler -> page) and a bare view in
// the same process whose script-message handler answers by itself. The host runs blocks of calls on one view, then
// the other, alternating which goes first, so that a drift of the machine falls on both sides alike. Two kinds of
// call: "noop" answered at once on the event loop, and "pool" answered from a worker thread (our worker pool; GLib's
// task threads on the bare side), whose answer hops back to the event loop.

constexpr int kRounds = 15;
constexpr int kBlock = 200;
constexpr const char* kKinds[] = {"noop", "pool"};

const std::string kBridgePage = R"(<!doctype html><html><head><meta charset="utf-8"></head><body>
<script type="module" src="/page.js"></script></body></html>)";

const std::string kBridgeScript = R"(
const ipc = window.__NIMBRA_IPC__;
window.__block = async (kind, n) => {
  const t0 = performance.now();
  for (let i = 0; i < n; i++) await ipc.invoke(kind, {});
  await ipc.invoke("block", { kind, us: (performance.now() - t0) * 1000 / n });
};
for (const kind of ["noop", "pool"]) for (let i = 0; i < WARM; i++) await ipc.invoke(kind, {});
await ipc.invoke("ready", {});
)";

const std::string kRawPage = R"(<!doctype html><html><head><meta charset="utf-8"></head><body>
<script>
const h = window.webkit.messageHandlers.raw;
const messages = { noop: JSON.stringify({ cmd: "noop", args: {} }), pool: JSON.stringify({ cmd: "pool", args: {} }) };
window.__block = async (kind, n) => {
  const message = messages[kind];
  const t0 = performance.now();
  for (let i = 0; i < n; i++) await h.postMessage(message);
  h.postMessage("block:" + kind + ":" + (performance.now() - t0) * 1000 / n);
};
(async () => {
  for (const kind of ["noop", "pool"]) for (let i = 0; i < WARM; i++) await h.postMessage(messages[kind]);
  h.postMessage("ready");
})();
</script></body></html>)";

std::string with_counts(std::string page) {
  for (auto [key, value] : {std::pair<std::string, int>{"WARM", kWarmUp}})
    for (size_t at; (at = page.find(key)) != std::string::npos;) page.replace(at, key.size(), std::to_string(value));
  return page;
}

// The schedule of blocks and what each side measured, touched on the event-loop thread only.
struct RoundTrips {
  fw::AppHandle app;
  WebKitWebView* raw_view = nullptr;
  bool ours_ready = false, raw_ready = false;
  size_t step = 0;  // index into the schedule
  struct Block {
    bool ours;
    int kind;
  };
  std::vector<Block> schedule;
  std::vector<double> us[2][2];  // [ours?][kind]: microseconds per call of each block

  RoundTrips() {
    for (int r = 0; r < kRounds; ++r)
      for (int k = 0; k < 2; ++k) {
        bool ours_first = (r + k) % 2 == 0;
        schedule.push_back({ours_first, k});
        schedule.push_back({!ours_first, k});
      }
  }

  static int kind_of(const std::string& name) { return name == "pool" ? 1 : 0; }

  // Starts the next block, or ends the run once every block has reported.
  void next() {
    if (!ours_ready || !raw_ready) return;
    if (step == schedule.size()) {
      app.request_exit(0);
      return;
    }
    const Block& b = schedule[step];
    std::string call = std::string("window.__block(\"") + kKinds[b.kind] + "\", " + std::to_string(kBlock) + ");";
    if (b.ours) {
      if (auto w = app.window("main")) (void)w->eval(call);
    } else {
      webkit_web_view_evaluate_javascript(raw_view, call.data(), static_cast<gssize>(call.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    }
  }

  // A block ended on one side: recorded, and the next one starts from the event loop.
  void finished(bool ours, const std::string& kind, double per_call_us) {
    if (step >= schedule.size() || schedule[step].ours != ours || kKinds[schedule[step].kind] != kind) return;
    us[ours][kind_of(kind)].push_back(per_call_us);
    ++step;
    app.run_on_main([this] { next(); });
  }
};

void reply_text(WebKitScriptMessageReply* reply, JSCContext* js, const char* text) {
  JSCValue* answer = jsc_value_new_string(js, text);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
}

// A "pool" call on the bare side: answered once a GLib worker thread has run, back on the event loop.
struct PoolHop {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
};

void pool_hop_done(GObject*, GAsyncResult*, gpointer data) {
  auto* hop = static_cast<PoolHop*>(data);
  reply_text(hop->reply, hop->js, R"({"ok":null})");
  webkit_script_message_reply_unref(hop->reply);
  g_object_unref(hop->js);
  delete hop;
}

gboolean on_raw_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* bench = static_cast<RoundTrips*>(data);
  char* raw = jsc_value_to_string(value);
  std::string text = raw ? raw : "";
  g_free(raw);
  JSCContext* js = jsc_value_get_context(value);
  if (text == "ready") {
    bench->raw_ready = true;
    bench->app.run_on_main([bench] { bench->next(); });
  } else if (text.rfind("block:", 0) == 0) {
    size_t colon = text.find(':', 6);
    if (colon != std::string::npos)
      bench->finished(false, text.substr(6, colon - 6), std::atof(text.c_str() + colon + 1));
  } else if (text.find(R"("cmd":"pool")") != std::string::npos) {
    auto* hop = new PoolHop{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(js))};
    GTask* task = g_task_new(nullptr, nullptr, pool_hop_done, hop);
    g_task_run_in_thread(task, [](GTask* t, gpointer, gpointer, GCancellable*) { g_task_return_boolean(t, TRUE); });
    g_object_unref(task);
    return TRUE;
  }
  reply_text(reply, js, R"({"ok":null})");
  return TRUE;
}

// The bare view: a second window with nothing but a raw message handler.
void open_raw_view(RoundTrips* bench) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  g_signal_connect(ucm, "script-message-with-reply-received::raw", G_CALLBACK(on_raw_message), bench);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "raw", nullptr);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, nullptr));
  g_object_unref(ucm);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  bench->raw_view = WEBKIT_WEB_VIEW(view);
  webkit_web_view_load_html(bench->raw_view, with_counts(kRawPage).c_str(), "http://localhost/");
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

int round_trips() {
  RoundTrips bench;
  fw::Acl acl;
  acl.add_permission("", {"allow-bench", {"noop", "pool", "ready", "block"}, {}, {}});
  acl.add_capability({"bench", {"main"}, {"allow-bench"}});
  int code = run_app(
      kBridgePage,
      [&](fw::AppBuilder& b, fw::WindowConfig&) {
        b.invoke_handler([&](fw::Invoke& inv, fw::AppHandle app) {
          if (inv.cmd == "noop") {
            inv.resolver.resolve(nullptr);
            return true;
          }
          if (inv.cmd == "pool") {
            app.spawn_blocking([resolver = inv.resolver] { resolver.resolve(nullptr); });
            return true;
          }
          if (inv.cmd == "ready") {
            inv.answer(fw::Outcome::ok());
            bench.ours_ready = true;
            app.run_on_main([&bench] { bench.next(); });
            return true;
          }
          if (inv.cmd != "block") return false;
          auto kind = inv.read<std::string>("kind");
          auto us = inv.read<double>("us");
          inv.answer(fw::Outcome::ok());
          if (kind && us) bench.finished(true, kind.value(), us.value());
          return true;
        });
      },
      std::move(acl), with_counts(kBridgeScript), [&](fw::AppHandle app) {
        bench.app = app;
        open_raw_view(&bench);
      });
  if (code != 0 || bench.step != bench.schedule.size()) {
    std::fprintf(stderr, "bench_gtk_bridge: the round-trip pages did not finish\n");
    return 1;
  }
  // Each round's two blocks of a kind ran back to back: the ratio is the median of the rounds' ratios.
  for (int k = 0; k < 2; ++k) {
    const auto &ours = bench.us[1][k], &raw = bench.us[0][k];
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size() && i < raw.size(); ++i) ratios.push_back(ours[i] / raw[i]);
    std::printf("bridge.%s ratio %.2f  bridge %.1f us  raw %.1f us  (%d rounds of %d calls)\n", kKinds[k],
                median(ratios), median(ours), median(raw), kRounds, kBlock);
  }
  std::fflush(stdout);
  return 0;
}

// ---- start-up ----

int startup_child() {
  return run_app(kBenchPage, [](fw::AppBuilder&, fw::WindowConfig& cfg) {
    cfg.on_page_load = [](const std::string&, fw::PageLoad st) {
      if (st != fw::PageLoad::Finished) return;
      std::fputs("loaded\n", stdout);
      std::fflush(stdout);
      std::_Exit(0);  // the figure ends at the load; skip the teardown
    };
  });
}

// Milliseconds from spawning `argv` to its "loaded" line, or a negative number when it never came.
double launch(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  std::string seen;
  double ms = -1;
  auto deadline = t0 + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[256];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
    if (seen.find("loaded\n") != std::string::npos) {
      ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      break;
    }
  }
  close(fds[0]);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return ms;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return ms;
}

int startup(const std::string& self, const std::string& minimal) {
  std::vector<double> ours, bare;
  // The first launch of each warms the file cache and creates the data folders; it is not counted.
  for (int i = 0; i <= kLaunches; ++i) {
    double a = launch({self, "--startup"});
    double b = launch({minimal});
    if (a < 0 || b < 0) {
      std::fprintf(stderr, "bench_gtk_bridge: a start-up run did not load its page\n");
      return 1;
    }
    if (i == 0) continue;
    ours.push_back(a);
    bare.push_back(b);
  }
  double a = median(ours), b = median(bare);
  std::printf("startup.framework ratio %.2f  framework %.0f ms  minimal %.0f ms\n", a / b, a, b);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--startup") return startup_child();

  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string minimal = (std::filesystem::path(self).parent_path() / "bench_gtk_minimal").string();
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--minimal") minimal = args[i + 1];

  // Web data of every run goes to a scratch folder.
  std::string tmpl = (std::filesystem::temp_directory_path() / "nimbra-bench-gtk-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  setenv("XDG_DATA_HOME", tmpl.c_str(), 1);
  setenv("XDG_CACHE_HOME", (tmpl + "/cache").c_str(), 1);

  int rc = round_trips();
  if (rc == 0) rc = startup(self, minimal);
  std::error_code ec;
  std::filesystem::remove_all(tmpl, ec);
  return rc;
}
