/*
 * Runs the GTK main loop, carries jobs from other threads onto it, serves the app's own pages from
 * its embedded assets and reports monitors and the pointer in physical pixels. The constructor
 * must get through GTK's start before anything touches the display; if that fails it stores an
 * error, which window creation returns and the monitor and pointer queries turn into empty
 * answers. Jobs go through one locked queue that a single idle source empties on the loop. Page
 * requests reach the asset handler through the web context, which is set up once with the shared
 * state as its callback data.
 */
#include "nimbra/fw/gtk/backend.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "gtk_state.hpp"
#include "gtk_window.hpp"
#include "nimbra/fw/guarded.hpp"
#include "nimbra/fw/paths.hpp"

namespace nimbra::fw::gtk {

namespace {

// Takes the whole queue in one swap and runs the jobs with the lock released, so a job may post
// again without deadlock. Jobs posted meanwhile wait for the next idle source.
gboolean drain_queue(gpointer data) {
  auto q = *static_cast<std::shared_ptr<PostQueue>*>(data);
  std::deque<std::function<void()>> jobs;
  {
    std::lock_guard lock(q->mu);
    jobs.swap(q->jobs);
    // Cleared under the same lock as the swap: a later post then adds a new source. Cleared any
    // later, a job queued in between would find the flag set and be left without a source to run
    // it.
    q->scheduled = false;
  }
  for (auto& job : jobs) guarded("a job on the event loop", job);
  return G_SOURCE_REMOVE;
}

// Text assets are UTF-8; say so when the type does not.
std::string content_type(const std::string& mime) {
  if (mime.find(';') != std::string::npos) return mime;
  // For example, text/html becomes "text/html; charset=utf-8", while image/png stays as it is.
  bool text = mime.rfind("text/", 0) == 0 || mime == "application/javascript" || mime == "application/json" ||
              mime == "image/svg+xml" || mime == "application/manifest+json";
  return text ? mime + "; charset=utf-8" : mime;
}

// Answers a request of the app's own origin from the embedded front end, pages with their policy header.
void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* st = static_cast<GtkBackend::State*>(data);
  std::string path;
  bool ours = false;
  // The path stays percent-encoded: the framework decodes it as it looks the asset up.
  if (GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED_PATH, nullptr)) {
    const char* host = g_uri_get_host(uri);
    // A URI may have no host, so the pointer is checked before the comparison. Other hosts, and
    // URIs that do not parse, end in the not-found answer below.
    ours = host && std::strcmp(host, "localhost") == 0;
    path = g_uri_get_path(uri);
    g_uri_unref(uri);
  }
  AssetResponse answer;
  if (ours && st->assets)
    answer = respond_asset(*st->assets, st->csp, path);
  else
    answer.error = "asset not found: " + path;
  if (!answer.ok) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, answer.error.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // WebKit reads the stream after this function has returned, so the body moves to the heap. The
  // GBytes frees the vector once its last reference goes; the stream holds its own, which is why
  // the local one can be dropped at once.
  auto* bytes_owner = new std::vector<uint8_t>(std::move(answer.body));
  GBytes* bytes = g_bytes_new_with_free_func(bytes_owner->data(), bytes_owner->size(),
                                             [](gpointer p) { delete static_cast<std::vector<uint8_t>*>(p); },
                                             bytes_owner);
  gint64 length = static_cast<gint64>(g_bytes_get_size(bytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  std::string type = content_type(answer.mime);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  if (!answer.csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", answer.csp.c_str());
  // The response takes ownership of the headers, so they are not freed here.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// The session asks for a browsing context when it starts: it gets the main window's view, which the host built
// at start-up. Without one the session fails, as it would with no browser.
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* st = static_cast<GtkBackend::State*>(data);
  return st->automation_view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* st = static_cast<GtkBackend::State*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "nimbra");
  unsigned major = 0, minor = 0, micro = 0;
  // Parts that do not parse stay 0: "1.4" gives 1.4.0, and "2.3.1-beta" gives 2.3.1.
  std::sscanf(st->version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), st);
}

}  // namespace

// GDK measures in application pixels: a 1280x720 monitor at x 1920 with scale 2 becomes 2560x1440
// at x 3840. Positions may be negative, but sizes are held at 0 or above, since a negative one
// would wrap to a huge unsigned value.
Rect scaled(const GdkRectangle& r, int scale) {
  return Rect{r.x * scale, r.y * scale, static_cast<uint32_t>(std::max(0, r.width * scale)),
              static_cast<uint32_t>(std::max(0, r.height * scale))};
}

// May be called from any thread. Only the post that finds no source scheduled adds one, so ten
// posts before a drain cost a single wake-up.
void post_to(const std::shared_ptr<PostQueue>& q, std::function<void()> fn) {
  {
    std::unique_lock lock(q->mu);
    if (q->closed) {
      lock.unlock();
      fn = nullptr;  // the loop is over for good: dropped outside the lock
      return;
    }
    q->jobs.push_back(std::move(fn));
    if (q->scheduled) return;
    q->scheduled = true;
  }
  // The source holds its own reference to the queue, released when the source is removed, so the
  // queue outlives a poster that has let go of it. Default priority puts jobs ahead of ordinary
  // idle work.
  g_idle_add_full(G_PRIORITY_DEFAULT, drain_queue, new std::shared_ptr<PostQueue>(q),
                  [](gpointer p) { delete static_cast<std::shared_ptr<PostQueue>*>(p); });
}

Monitor to_monitor(GdkMonitor* m, int index) {
  Monitor out;
  const char* model = gdk_monitor_get_model(m);
  out.name = model && *model ? model : "monitor-" + std::to_string(index + 1);
  int scale = gdk_monitor_get_scale_factor(m);
  GdkRectangle geo, work;
  gdk_monitor_get_geometry(m, &geo);
  gdk_monitor_get_workarea(m, &work);
  out.rect = scaled(geo, scale);
  out.work_area = scaled(work, scale);
  out.scale = scale;
  return out;
}

// Looks up the monitor's index only because the fallback name needs it: index 0 without a model is
// called "monitor-1".
std::optional<Monitor> monitor_of(GdkDisplay* display, GdkMonitor* m) {
  if (!m) return std::nullopt;
  int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i)
    if (gdk_display_get_monitor(display, i) == m) return to_monitor(m, i);
  return to_monitor(m, 0);
}

// Automation needs both a non-empty inspector server and the exact flag; the program name in
// argv[0] is not looked at.
Automation automation_from(const std::vector<std::string>& argv, const char* inspector_server) {
  if (!inspector_server || !*inspector_server) return Automation::Off;
  for (size_t i = 1; i < argv.size(); ++i)
    if (argv[i] == "--automation") return Automation::On;
  return Automation::Off;
}

GtkBackend::GtkBackend(const Context& context, Automation automation) : state_(std::make_shared<State>()) {
  auto& st = *state_;
  st.automation = automation;
  st.version = context.version;
  st.main_thread = std::this_thread::get_id();
  st.csp = context.csp;
  st.assets = context.assets;
  st.loop = g_main_loop_new(nullptr, FALSE);
  // Global window positions and foreground control need X11.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    st.init_error = Error{"unable to open the X11 display"};
    return;
  }
  st.web_dir = Paths::from_env(context.identifier).data_root + "/webview";
  // A failure here is only logged, and start-up goes on.
  if (g_mkdir_with_parents(st.web_dir.c_str(), 0700) != 0)
    std::cerr << "nimbra: unable to create the web data folder: " << std::strerror(errno) << std::endl;
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", st.web_dir.c_str(), "base-cache-directory", (st.web_dir + "/cache").c_str(), nullptr);
  st.web_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // A page asks for the modules its boot needs early (link rel=modulepreload); the web view keeps what a preload
  // fetched in its memory cache, for the page's own import to take. Without a memory cache (the document-viewer
  // model) every preloaded module is fetched a second time when imported.
  webkit_web_context_set_cache_model(st.web_context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  webkit_web_context_register_uri_scheme(st.web_context, kAssetScheme, serve_asset, state_.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(st.web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
  if (st.automation == Automation::On) {
    webkit_web_context_set_automation_allowed(st.web_context, TRUE);
    g_signal_connect(st.web_context, "automation-started", G_CALLBACK(on_automation_started), state_.get());
  }
}

// A failed GTK start returns before the web context is made, hence the null check.
GtkBackend::~GtkBackend() {
  if (state_->web_context) g_object_unref(state_->web_context);
  if (state_->loop) g_main_loop_unref(state_->loop);
}

const std::optional<Error>& GtkBackend::init_error() const { return state_->init_error; }

void GtkBackend::run_loop() {
  if (state_->quit_pending) {
    state_->quit_pending = false;
    return;
  }
  g_main_loop_run(state_->loop);
}

// Quitting a GLib loop that is not yet running has no effect, so the request is remembered; the
// next run_loop call uses it up and returns at once.
void GtkBackend::quit_loop() {
  if (g_main_loop_is_running(state_->loop))
    g_main_loop_quit(state_->loop);
  else
    state_->quit_pending = true;
}

void GtkBackend::post(std::function<void()> fn) { state_->post(std::move(fn)); }

// Closing the queue makes post_to refuse new jobs, including those posted by captures being
// destroyed. The jobs die at the end of each pass, and the next pass finds the queue empty and
// returns.
void GtkBackend::drop_posted() {
  // Destroyed outside the lock: a job's captures may post again as they go.
  for (;;) {
    std::deque<std::function<void()>> jobs;
    {
      std::lock_guard lock(state_->queue->mu);
      state_->queue->closed = true;
      jobs.swap(state_->queue->jobs);
    }
    if (jobs.empty()) return;
  }
}

Result<std::unique_ptr<NativeWindow>> GtkBackend::create_window(const WindowConfig& config, WindowHost* host,
                                                              const std::vector<std::string>& scripts) {
  if (state_->init_error) return *state_->init_error;
  return create_gtk_window(state_, config, host, scripts);
}

std::vector<Monitor> GtkBackend::monitors() {
  std::vector<Monitor> out;
  if (state_->init_error) return out;
  GdkDisplay* display = gdk_display_get_default();
  int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) out.push_back(to_monitor(gdk_display_get_monitor(display, i), i));
  return out;
}

std::optional<Monitor> GtkBackend::primary_monitor() {
  if (state_->init_error) return std::nullopt;
  GdkDisplay* display = gdk_display_get_default();
  return monitor_of(display, gdk_display_get_primary_monitor(display));
}

std::optional<Position> GtkBackend::cursor_position() {
  if (state_->init_error) return std::nullopt;
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* m = gdk_display_get_monitor_at_point(display, x, y);
  // Uses the scale of the monitor under the pointer: (100, 50) at scale 2 is reported as (200,
  // 100).
  int scale = m ? gdk_monitor_get_scale_factor(m) : 1;
  return Position{static_cast<double>(x) * scale, static_cast<double>(y) * scale};
}

}  // namespace nimbra::fw::gtk
