// The GTK backend against bare WebKitGTK, on an X display (bench/gtk/run.sh starts one):
//   1. a no-op command's round trip through our bridge (page -> ACL -> handler -> page), next to
//   2. a bare script-message-with-reply round trip on a second view in the same process;
//   3. time from process start to the first finished page load, through our framework (this program run with
//      --startup) next to a minimal WebKitGTK program (bench_gtk_minimal).
// Prints figures and ratios only.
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

constexpr int kRoundTrips = 1000;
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

// Builds and runs an app whose one window shows `page`; `setup` adds the rest. The page policy admits no inline
// script, so a page's script is served as "/page.js" beside it.
int run_app(const std::string& page, const std::function<void(fw::AppBuilder&, fw::WindowConfig&)>& setup,
            fw::Acl acl = {}, const std::string& script = "") {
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
  builder.setup([cfg](fw::AppHandle app) -> fw::Status {
    auto w = app.create_window(cfg);
    if (!w.ok()) return w.error();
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

const std::string kBridgePage = R"(<!doctype html><html><head><meta charset="utf-8"></head><body>
<script type="module" src="/page.js"></script></body></html>)";

const std::string kBridgeScript = R"(
const ipc = window.__NIMBRA_IPC__;
for (let i = 0; i < WARM; i++) await ipc.invoke("noop", {});
const t0 = performance.now();
for (let i = 0; i < COUNT; i++) await ipc.invoke("noop", {});
await ipc.invoke("result", { us: (performance.now() - t0) * 1000 / COUNT });
)";

const std::string kRawPage = R"(<!doctype html><html><head><meta charset="utf-8"></head><body>
<script>
(async () => {
  const h = window.webkit.messageHandlers.raw;
  const message = JSON.stringify({ cmd: "noop", args: {} });
  for (let i = 0; i < WARM; i++) await h.postMessage(message);
  const t0 = performance.now();
  for (let i = 0; i < COUNT; i++) await h.postMessage(message);
  h.postMessage("done:" + (performance.now() - t0) * 1000 / COUNT);
})();
</script></body></html>)";

std::string with_counts(std::string page) {
  for (auto [key, value] : {std::pair<std::string, int>{"WARM", kWarmUp}, {"COUNT", kRoundTrips}})
    for (size_t at; (at = page.find(key)) != std::string::npos;) page.replace(at, key.size(), std::to_string(value));
  return page;
}

struct RawBench {
  fw::AppHandle app;
  double us = -1;
};

gboolean on_raw_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* bench = static_cast<RawBench*>(data);
  char* text = jsc_value_to_string(value);
  if (text && std::strncmp(text, "done:", 5) == 0) {
    bench->us = std::atof(text + 5);
    bench->app.request_exit(0);
  }
  g_free(text);
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), R"({"ok":null})");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

// A second window with nothing but a raw message handler that answers at once.
void open_raw_view(RawBench* bench) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  g_signal_connect(ucm, "script-message-with-reply-received::raw", G_CALLBACK(on_raw_message), bench);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "raw", nullptr);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, nullptr));
  g_object_unref(ucm);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), with_counts(kRawPage).c_str(), "http://localhost/");
}

int round_trips() {
  double bridge_us = -1;
  RawBench raw;
  fw::Acl acl;
  acl.add_permission("", {"allow-bench", {"noop", "result"}, {}, {}});
  acl.add_capability({"bench", {"main"}, {"allow-bench"}});
  int code = run_app(
      kBridgePage,
      [&](fw::AppBuilder& b, fw::WindowConfig&) {
        b.invoke_handler([&](fw::Invoke& inv, fw::AppHandle app) {
          if (inv.cmd == "noop") {
            inv.resolver.resolve(nullptr);
            return true;
          }
          if (inv.cmd != "result") return false;
          auto us = inv.read<double>("us");
          bridge_us = us ? us.value() : 0;
          inv.answer(us ? fw::Outcome::ok() : fw::Outcome(us.error()));
          raw.app = app;
          open_raw_view(&raw);
          return true;
        });
      },
      std::move(acl), with_counts(kBridgeScript));
  if (code != 0 || bridge_us <= 0 || raw.us <= 0) {
    std::fprintf(stderr, "bench_gtk_bridge: the round-trip pages did not finish\n");
    return 1;
  }
  std::printf("bridge.noop ratio %.2f  bridge %.1f us  raw %.1f us\n", bridge_us / raw.us, bridge_us, raw.us);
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

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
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
