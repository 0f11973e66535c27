// The GTK backend end to end on a real X display: a page served from the app's scheme calls commands through
// the bridge, hears an event, is kept from navigating away, and its window closes through a close request.
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "gtk_test_support.hpp"
#include "nimbra/fw/app.hpp"
#include "nimbra/fw/gtk/backend.hpp"
#include "nimbra/fw/gtk/painting.hpp"
#include "nimbra/fw/gtk/script_heap.hpp"

namespace fw = nimbra::fw;
using fw::json;

namespace {

// A small embedded front end, compressed as the build compresses the real one.
class TestAssets {
 public:
  // Brotli takes size as the room in out and sets it to the length written, so the buffer starts
  // at the worst case for this text and is cut to fit afterwards.
  void add(std::string path, std::string mime, const std::string& text) {
    size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
    std::vector<uint8_t> out(size);
    if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                               reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()))
      throw std::runtime_error("brotli failed");
    out.resize(size);
    files_.push_back({std::move(path), std::move(mime), std::move(out)});
  }
  // The table holds raw pointers into files_, so this object has to outlive whatever reads through
  // them. A second call rewrites the same table.
  fw::Assets build() {
    table_.clear();
    for (auto& f : files_) table_.push_back({f.path.c_str(), f.mime.c_str(), f.data.data(), f.data.size()});
    return fw::Assets(table_.data(), table_.size());
  }

 private:
  struct File {
    std::string path, mime;
    std::vector<uint8_t> data;
  };
  // A deque does not move its elements on push_back, so the pointers handed out by build() survive
  // a later add(), even for short strings that keep their text inside the object.
  std::deque<File> files_;
  std::vector<fw::Asset> table_;
};

// The script is a module: it runs only after the document is parsed, so document.body exists, and
// it may use await at the top level. The non-Latin body text shows whether UTF-8 comes through
// compression and serving intact.
const char* kIndex = R"(<!doctype html><html><head><meta charset="utf-8">
<script type="module" src="app.js"></script></head><body>نمبرا</body></html>)";

// Every step reports what it saw; the native side checks it.
const char* kApp = R"(
const ipc = window.__NIMBRA_IPC__;
const out = {};
async function settle(p) { try { return { ok: await p }; } catch (e) { return { err: e }; } }
try {
  out.result = await ipc.invoke("ping", { x: 1 });
  out.forbidden = await settle(ipc.invoke("secret", {}));
  out.argError = await settle(ipc.invoke("ping", {}));
  out.label = ipc.metadata.windowLabel;
  out.origin = location.origin;
  out.secure = isSecureContext;
  out.text = document.body.textContent;
  const r = await fetch("index.html");
  out.csp = r.headers.get("content-security-policy");
  out.type = r.headers.get("content-type");
  // An unknown path loads the page, which routes by its own address.
  out.missing = (await fetch("missing.txt")).headers.get("content-type");
  // A subframe reaches the same message handler, but is not the app's page.
  const frame = document.createElement("iframe");
  document.body.append(frame);
  const raw = await frame.contentWindow.webkit.messageHandlers.nimbra.postMessage(
      JSON.stringify({ cmd: "ping", args: { x: 1 } }));
  out.subframe = JSON.parse(raw);
  out.event = await new Promise((resolve, reject) => {
    ipc.listen("hello", (e) => resolve(e.payload))
       .then(() => ipc.invoke("report", { phase: "listening" }))
       .catch(reject);
  });
} catch (e) {
  out.error = String(e);
}
await ipc.invoke("report", { phase: "roundtrip", ...out });
location.href = "https://example.com/";
setTimeout(() => ipc.invoke("report", { phase: "after-navigation", href: location.href }), 500);
)";

// Inline scripts are not allowed by this policy, which is why the test pages load theirs from
// files. The page reads the header back and the test compares it with this exact text.
const char* kCsp = "default-src 'self'; script-src 'self'; style-src 'self'";

// The page drives the test through its reports: "listening" makes the host emit an event,
// "roundtrip" brings the collected results and triggers a resize, and "after-navigation" closes
// the window, which ends the loop. The expectations run after that.
TEST(GtkBackend, PageRoundTripEventsNavigationAndClose) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  fw::gtk::testing::TempDir data;
  // Done before the backend is built; the last expectation looks for the web data under this
  // folder.
  fw::gtk::testing::use_web_data_in(data);

  TestAssets files;
  files.add("/index.html", "text/html", kIndex);
  files.add("/app.js", "text/javascript", kApp);
  fw::Assets assets = files.build();

  fw::Context ctx;
  ctx.identifier = "test.nimbra.gtk";
  ctx.csp = kCsp;
  ctx.assets = &assets;
  // No permission names "secret", so the page's call to it has to come back as an ACL refusal.
  ctx.acl.add_permission("", {"allow-test", {"ping", "report"}, {}, {}});
  ctx.acl.add_capability({"main-test", {"main"}, {"allow-test", "core:event:default"}});

  auto backend = std::make_unique<fw::gtk::GtkBackend>(ctx);
  ASSERT_FALSE(backend->init_error()) << backend->init_error()->message;

  // Written on the event-loop thread only, read after the loop has ended.
  json roundtrip, after_nav;
  std::vector<std::string> navigations, new_windows, events;
  std::vector<uint32_t> resized_widths;
  json window_facts;
  std::vector<fw::PageLoad> loads;

  fw::AppBuilder builder;
  // Returns true for a command it has answered and false for a name it does not know.
  builder.invoke_handler([&](fw::Invoke& inv, fw::AppHandle app) {
    if (inv.cmd == "ping") {
      // The page calls this with x = 1 and gets pong 2. Its call without x ends in the read error,
      // which reaches the page as a rejected promise.
      auto x = inv.read<int64_t>("x");
      inv.answer(x.ok() ? fw::Outcome::ok(json{{"pong", x.value() + 1}}) : fw::Outcome(x.error()));
      return true;
    }
    if (inv.cmd != "report") return false;
    auto read_phase = inv.read<std::string>("phase");
    if (!read_phase.ok()) {
      inv.answer(read_phase.error());
      return true;
    }
    const std::string& phase = read_phase.value();
    // The page sends this phase only after its listen() promise has resolved, so the event cannot
    // be emitted before there is a listener for it.
    if (phase == "listening") {
      (void)app.emit_to("main", "hello", json{{"n", 42}});
    } else if (phase == "roundtrip") {
      // Besides the phase, the arguments carry every field the page gathered in its out object,
      // including "error" if a step threw.
      roundtrip = inv.args;
      auto w = app.window("main");
      auto facts = json::object();
      facts["visible"] = w->is_visible().ok() && w->is_visible().value();
      facts["title"] = w->title().ok() ? w->title().value() : "";
      facts["url"] = w->url().ok() ? w->url().value() : "";
      facts["scale"] = w->scale_factor().ok() ? w->scale_factor().value() : 0.0;
      facts["monitors"] = app.monitors().size();
      facts["primary"] = app.primary_monitor().has_value();
      facts["current_monitor"] = w->current_monitor().ok() && w->current_monitor().value().has_value();
      // Stored before the resize is requested. The new width is read in the next phase, which the
      // page starts from a 500 ms timer, so the window has had time to change.
      window_facts = facts;
      (void)w->set_size({640, 480});
    } else if (phase == "after-navigation") {
      // This phase arriving at all shows that the page survived: a navigation that went through
      // would have replaced the page and its timer.
      after_nav = inv.args;
      auto w = app.window("main");
      auto inner = w->inner_rect();
      // Read before the close below, since the window has to exist to be measured.
      window_facts["inner_width"] = inner.ok() ? inner.value().width : 0;
      (void)w->close();  // no listener prevents it: the window goes and the app ends
    }
    inv.answer(fw::Outcome::ok());
    return true;
  });
  builder.on_window_event([&](fw::AppHandle app, const fw::WindowEvent& ev) {
    if (ev.kind == fw::WindowEventKind::Resized) resized_widths.push_back(ev.rect.width);
    if (ev.kind == fw::WindowEventKind::CloseRequested) events.push_back("close-requested");
    if (ev.kind == fw::WindowEventKind::Destroyed) {
      events.push_back("destroyed");
      // Ends the loop with code 0, which tells a finished run from one stopped by the deadline,
      // whose code is 3.
      app.request_exit(0);
    }
  });
  builder.setup([&](fw::AppHandle app) -> fw::Status {
    fw::WindowConfig cfg;
    cfg.label = "main";
    cfg.url = "index.html";
    cfg.title = "Nimbra test";
    cfg.inner_size = {800, 600};
    cfg.visible = true;
    cfg.on_navigation = [&](const std::string& url) {
      navigations.push_back(url);
      // The slash after the origin matters: without it, a longer host name that merely begins with
      // the same text would also match.
      return url.rfind(std::string(fw::kAssetOrigin) + "/", 0) == 0;
    };
    cfg.on_page_load = [&](const std::string&, fw::PageLoad st) {
      loads.push_back(st);
    };
    auto w = app.create_window(cfg);
    if (!w.ok()) return w.error();
    return {};
  });
  auto built = builder.build(ctx, std::move(backend));
  ASSERT_TRUE(built.ok()) << built.error().message;
  fw::App app = std::move(built.value());

  // A page that never reports must not hang the test.
  int code = fw::gtk::testing::run_with_deadline(app, std::chrono::seconds(60));

  // Fatal, because the checks below read fields that exist only if the page got through its steps.
  ASSERT_EQ(code, 0) << "the page did not finish; round trip so far: " << roundtrip.dump();
  EXPECT_FALSE(roundtrip.contains("error")) << roundtrip.dump();
  EXPECT_EQ(roundtrip["result"], (json{{"pong", 2}}));
  EXPECT_EQ(roundtrip["forbidden"], (json{{"err", "Command secret not allowed by ACL"}}));
  ASSERT_TRUE(roundtrip["argError"].contains("err")) << roundtrip.dump();
  // Looks only for the argument's name in the message, so the wording around it may change.
  EXPECT_NE(roundtrip["argError"]["err"].get<std::string>().find("x"), std::string::npos);
  // The main window does hold the permission for ping, so this refusal comes from the calling
  // frame and not from the ACL.
  EXPECT_EQ(roundtrip["subframe"], (json{{"err", "Command ping not allowed: the caller is not a page of the app"}}));
  EXPECT_EQ(roundtrip["event"], (json{{"n", 42}}));
  EXPECT_EQ(roundtrip["label"], "main");
  EXPECT_EQ(roundtrip["origin"], fw::kAssetOrigin);
  EXPECT_EQ(roundtrip["secure"], true);
  EXPECT_EQ(roundtrip["text"], "نمبرا");
  EXPECT_EQ(roundtrip["csp"], kCsp);
  EXPECT_EQ(roundtrip["type"], "text/html; charset=utf-8");
  EXPECT_EQ(roundtrip["missing"], "text/html; charset=utf-8");

  // The refused address still has to pass through on_navigation, and the page's own address
  // afterwards shows that the refusal held.
  EXPECT_NE(std::find(navigations.begin(), navigations.end(), "https://example.com/"), navigations.end());
  EXPECT_EQ(after_nav["href"], std::string(fw::kAssetOrigin) + "/index.html");
  EXPECT_EQ(loads.size(), 2u);  // one page, started and finished; the refused navigation loaded nothing

  EXPECT_EQ(window_facts["visible"], true);
  EXPECT_EQ(window_facts["title"], "Nimbra test");
  EXPECT_EQ(window_facts["url"], std::string(fw::kAssetOrigin) + "/index.html");
  EXPECT_GE(window_facts["monitors"].get<size_t>(), 1u);
  EXPECT_EQ(window_facts["primary"], true);
  EXPECT_EQ(window_facts["current_monitor"], true);
  // set_size takes logical units while rectangles are in physical pixels: at scale 2 the requested
  // 640 becomes 1280.
  double scale = window_facts["scale"].get<double>();
  EXPECT_EQ(window_facts["inner_width"], static_cast<uint32_t>(640 * scale));
  // Searched for and not compared as a whole list, because the window may report other sizes on
  // its way to this one.
  EXPECT_NE(std::find(resized_widths.begin(), resized_widths.end(), static_cast<uint32_t>(640 * scale)),
            resized_widths.end());
  // The order counts: the request comes first, and as no listener prevents it, the destruction
  // follows.
  EXPECT_EQ(events, (std::vector<std::string>{"close-requested", "destroyed"}));
  EXPECT_TRUE(std::filesystem::is_directory(data.path() + "/test.nimbra.gtk/webview"));
}

}  // namespace

// The web view of each toplevel window, by the page it shows.
std::map<std::string, WebKitWebView*> views_by_url() {
  std::map<std::string, WebKitWebView*> out;
  // The caller owns the list but not the windows in it, so g_list_free below releases the links
  // alone.
  GList* tops = gtk_window_list_toplevels();
  for (GList* t = tops; t; t = t->next) {
    if (!GTK_IS_BIN(t->data)) continue;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(t->data));
    if (child && WEBKIT_IS_WEB_VIEW(child)) {
      const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(child));
      // A view that has loaded nothing has a null address and goes under the empty key. Two views
      // on the same address would leave only the later one, so callers need distinct addresses.
      out[uri ? uri : ""] = WEBKIT_WEB_VIEW(child);
    }
  }
  g_list_free(tops);
  return out;
}

// refused stays null when the call succeeds and otherwise holds the rejection, so one report tells
// the host both the label the page was given and whether the ACL let it through.
const char* kWhoAmI = R"(
const ipc = window.__NIMBRA_IPC__;
let refused = null;
try { await ipc.invoke("main-only", {}); } catch (e) { refused = e; }
await ipc.invoke("report", { label: ipc.metadata.windowLabel, refused });
)";

// A window built without compositing, related to main and hidden, runs its page and calls the host under its own
// label, while the main window keeps its own settings.
TEST(GtkBackend, AWindowWithoutCompositingHasSettingsOfItsOwn) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  fw::gtk::testing::TempDir data;
  fw::gtk::testing::use_web_data_in(data);

  TestAssets files;
  files.add("/index.html", "text/html", R"(<!doctype html><meta charset="utf-8"><script type="module" src="who.js"></script>)");
  files.add("/who.js", "text/javascript", kWhoAmI);
  fw::Assets assets = files.build();
  fw::Context ctx;
  ctx.identifier = "test.nimbra.gtk";
  ctx.csp = kCsp;
  ctx.assets = &assets;
  ctx.acl.add_permission("", {"allow-report", {"report"}, {}, {}});
  ctx.acl.add_permission("", {"allow-main-only", {"main-only"}, {}, {}});
  // Only main is granted "main-only". Both windows run the same script, so a different answer for
  // each shows that the host tells their calls apart.
  ctx.acl.add_capability({"main-test", {"main"}, {"allow-report", "allow-main-only"}});
  ctx.acl.add_capability({"plain-test", {"plain"}, {"allow-report"}});
  auto backend = std::make_unique<fw::gtk::GtkBackend>(ctx);
  ASSERT_FALSE(backend->init_error()) << backend->init_error()->message;

  std::map<std::string, json> reports;  // by the label the host saw
  std::map<std::string, int> policies;  // by window label
  // Both start at values that fail the checks at the end. If the views are never compared,
  // same_settings stays true, and -1 matches no policy, not even the 0 that a missing map entry
  // yields.
  bool same_settings = true;
  int default_policy = -1;
  fw::AppBuilder builder;
  builder.invoke_handler([&](fw::Invoke& inv, fw::AppHandle app) {
    if (inv.cmd == "main-only") {
      inv.answer(fw::Outcome::ok());
      return true;
    }
    if (inv.cmd != "report") return false;
    // The key is the label the host attached to the call; the label inside the arguments is the
    // page's own view of it. The test compares the two.
    reports[inv.window_label] = inv.args;
    inv.answer(fw::Outcome::ok());
    // The map counts distinct labels, so this waits until both windows have reported, by which
    // time both views show their pages. One window reporting twice would not be enough.
    if (reports.size() == 2) {
      auto views = views_by_url();
      const std::string origin = std::string(fw::kAssetOrigin) + "/index.html";
      // Indexing the map inserts a null pointer for an address that is not there, hence the check
      // before use.
      WebKitWebView* main = views[origin + "?win=main"];
      WebKitWebView* plain = views[origin + "?win=plain"];
      if (main && plain) {
        policies["main"] = webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(main));
        policies["plain"] = webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(plain));
        same_settings = webkit_web_view_get_settings(main) == webkit_web_view_get_settings(plain);
        // An untouched settings object supplies the default policy of the installed WebKitGTK, so
        // the test need not name it.
        WebKitSettings* fresh = webkit_settings_new();
        default_policy = webkit_settings_get_hardware_acceleration_policy(fresh);
        g_object_unref(fresh);
      }
      // Reached whether or not the views were found; the start values above then decide the
      // outcome.
      app.request_exit(0);
    }
    return true;
  });
  builder.setup([&](fw::AppHandle app) -> fw::Status {
    // Main is created first, visible and composited; plain is the opposite in both respects.
    for (const char* label : {"main", "plain"}) {
      fw::WindowConfig cfg;
      cfg.label = label;
      // Both windows load the same file; the query is there to give each view an address of its
      // own for views_by_url().
      cfg.url = std::string("index.html?win=") + label;
      cfg.visible = std::string(label) == "main";
      cfg.composited = std::string(label) == "main";
      auto w = app.create_window(cfg);
      if (!w.ok()) return w.error();
    }
    return {};
  });
  auto built = builder.build(ctx, std::move(backend));
  ASSERT_TRUE(built.ok()) << built.error().message;
  fw::App app = std::move(built.value());
  ASSERT_EQ(fw::gtk::testing::run_with_deadline(app, std::chrono::seconds(60)), 0) << "the pages did not report";

  EXPECT_EQ(reports["main"]["label"], "main");
  // JSON null compares equal to nullptr: main's call was not refused.
  EXPECT_EQ(reports["main"]["refused"], nullptr);
  EXPECT_EQ(reports["plain"]["label"], "plain");
  EXPECT_EQ(reports["plain"]["refused"], "Command main-only not allowed by ACL");
  // Two separate objects are required, as a shared one would carry plain's policy over to main.
  EXPECT_FALSE(same_settings);
  EXPECT_EQ(policies["main"], default_policy);
  EXPECT_EQ(policies["plain"], WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

// Covers the pairs of switch and address, with a null address standing for an unset variable.
TEST(GtkBackend, AutomationNeedsTheSwitchAndTheDriversInspectorAddress) {
  using nimbra::fw::gtk::Automation;
  using nimbra::fw::gtk::automation_from;
  const std::vector<std::string> with{"nimbra", "--hidden", "--automation"}, without{"nimbra", "--hidden"};
  EXPECT_EQ(automation_from(with, "127.0.0.1:4444"), Automation::On);
  EXPECT_EQ(automation_from(with, nullptr), Automation::Off);
  // A variable that is set but empty counts as no address.
  EXPECT_EQ(automation_from(with, ""), Automation::Off);
  EXPECT_EQ(automation_from(without, "127.0.0.1:4444"), Automation::Off);
  // The program's own name is never the switch.
  EXPECT_EQ(automation_from({"--automation"}, "127.0.0.1:4444"), Automation::Off);
}

// Each case sets or clears the variable itself and looks at a folder of its own, so the cases do
// not depend on their order.
TEST(GtkBackend, WebViewsPaintOnTheCpuOnlyWithoutARenderNode) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's folders.
  const fs::path root = fs::temp_directory_path() / ("nimbra-dri-" + std::to_string(::getpid()));
  // Clears what an interrupted run with the same process id may have left.
  fs::remove_all(root);
  struct Case {
    const char* name;
    std::vector<const char*> devices;  // null: the folder does not exist
    const char* before;                // the variable before the choice; null: unset
    const char* after;
  };
  // The last case has no folder either, so the variable would become "1" if the "0" already there
  // did not take precedence.
  const std::vector<Case> cases{
      {"no DRM folder", {}, nullptr, "1"},
      {"a card without a render node", {"card0"}, nullptr, "1"},
      {"a render node", {"card0", "renderD128"}, nullptr, nullptr},
      {"the user's own choice is kept", {}, "0", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = root / c.name;
    // With no devices the folder is not created at all, which is how the missing folder is tested.
    if (!c.devices.empty()) {
      fs::create_directories(dir);
      // Ordinary files serve as devices, since has_render_node() looks at names only.
      for (const char* d : c.devices) std::ofstream(dir / d).put('\n');
    }
    c.before ? setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", c.before, 1) : unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
    nimbra::fw::gtk::choose_web_painting(dir.string());
    const char* now = std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
    // The placeholder turns a null into comparable text; building a std::string from a null
    // pointer is undefined.
    EXPECT_EQ(now ? std::string(now) : "(unset)", c.after ? std::string(c.after) : "(unset)");
  }
  // The environment belongs to the whole process, so the last case's value must not carry over to
  // tests that run later.
  unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
  fs::remove_all(root);
}

// Each case fixes the variable before making the choice, so a value inherited from the shell
// cannot change the result.
TEST(GtkBackend, WebProcessesCollectTheirScriptHeapInFullUnlessTheUserChoseOtherwise) {
  struct Case {
    const char* name;
    const char* before;  // the variable before the choice; null: unset
    const char* after;
  };
  // The second case starts from the opposite value, so an overwrite would show as "false".
  const std::vector<Case> cases{
      {"no choice yet", nullptr, "false"},
      {"the user's own choice is kept", "true", "true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.before ? setenv("JSC_useGenerationalGC", c.before, 1) : unsetenv("JSC_useGenerationalGC");
    nimbra::fw::gtk::choose_script_collection();
    const char* now = std::getenv("JSC_useGenerationalGC");
    // Unlike in the painting test, after is set in each case here, because the choice leaves the
    // variable set either way.
    EXPECT_EQ(now ? std::string(now) : "(unset)", c.after);
  }
  // Cleared so that web processes started by later tests in this process do not inherit a value
  // from here.
  unsetenv("JSC_useGenerationalGC");
}
