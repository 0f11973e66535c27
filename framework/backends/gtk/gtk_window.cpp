#include "gtk_window.hpp"

#include <gdk/gdkx.h>
#include <sys/random.h>
// Xlib names that collide with the framework's.
#undef Status
#undef None

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "nimbra/fw/guarded.hpp"
#include "nimbra/fw/page_script.hpp"

namespace nimbra::fw::gtk {

namespace {

std::string random_hex(size_t bytes) {
  std::string raw(bytes, '\0');
  size_t got = 0;
  while (got < bytes) {
    ssize_t n = getrandom(raw.data() + got, bytes - got, 0);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      throw Error{"no random bytes available"};
    }
    got += static_cast<size_t>(n);
  }
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

bool on_asset_origin(const char* uri) {
  static const std::string prefix = std::string(kAssetOrigin) + "/";
  return uri && std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

GdkRGBA to_gdk(uint32_t rgba) {
  return GdkRGBA{((rgba >> 24) & 0xff) / 255.0, ((rgba >> 16) & 0xff) / 255.0, ((rgba >> 8) & 0xff) / 255.0,
                 (rgba & 0xff) / 255.0};
}

// Runs first in the top frame: messages posted through the top frame's handler carry the window's secret tag,
// so that a message from a subframe (which reaches the same handler without this script) is told apart.
std::string tag_script(const std::string& tag) {
  return "(function(){var w=window.webkit,h=w&&w.messageHandlers&&w.messageHandlers.nimbra;if(!h)return;"
         "var p=h.postMessage.bind(h),t=\"" +
         tag +
         "\";Object.defineProperty(h,\"postMessage\",{value:function(m){return p(t+String(m));},"
         "writable:false,configurable:false,enumerable:false});})();";
}

// A bridge message awaiting its answer. WebKit's reply object is only touched on the event-loop thread.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  std::shared_ptr<PostQueue> queue;
  std::thread::id main_thread;
  std::atomic<bool> done{false};

  PendingReply(WebKitScriptMessageReply* r, JSCContext* c, std::shared_ptr<PostQueue> q, std::thread::id main)
      : reply(webkit_script_message_reply_ref(r)), js(JSC_CONTEXT(g_object_ref(c))), queue(std::move(q)),
        main_thread(main) {}

  static void send(WebKitScriptMessageReply* r, JSCContext* c, const std::string& text) {
    // The text is read by its length, not up to a NUL, and taken as bytes: JavaScriptCore then makes a one-byte
    // string of ASCII text in one pass, where the C-string form widens every character first (a reply of many
    // rows is megabytes long). The bytes are only read during the call: the value holds its own copy.
    GBytes* bytes = g_bytes_new_static(text.data(), text.size());
    JSCValue* v = jsc_value_new_string_from_bytes(c, bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(r, v);
    g_object_unref(v);
  }

  ~PendingReply() {
    // A call dropped without an answer still settles the page's promise.
    bool answered = done.exchange(true);
    auto* r = reply;
    auto* c = js;
    auto finish = [r, c, answered] {
      if (!answered) send(r, c, R"({"err":"the command ended without an answer"})");
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    };
    if (std::this_thread::get_id() == main_thread)
      finish();
    else
      post_to(queue, finish);
  }
};

class GtkNativeWindow : public NativeWindow {
 public:
  GtkNativeWindow(std::shared_ptr<GtkBackend::State> be, const WindowConfig& c, WindowHost* host,
                  const std::vector<std::string>& scripts)
      : be_(std::move(be)), host_(host), label_(c.label), focus_on_show_(c.focused), resizable_(c.resizable),
        min_(c.min_inner_size), max_(c.max_inner_size), tag_(random_hex(16)) {
    ucm_ = webkit_user_content_manager_new();
    std::vector<std::string> all{tag_script(tag_)};
    all.insert(all.end(), scripts.begin(), scripts.end());
    // Only the app's own pages get the bridge and the tag: a foreign page the app lets the view show has neither.
    const std::string own = std::string(kAssetOrigin) + "/*";
    const gchar* allow[] = {own.c_str(), nullptr};
    for (const auto& s : all) {
      WebKitUserScript* us = webkit_user_script_new(s.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
      webkit_user_content_manager_add_script(ucm_, us);
      webkit_user_script_unref(us);
    }
    g_signal_connect(ucm_, "script-message-with-reply-received::nimbra", G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm_, "nimbra", nullptr);

    // Under automation the main window's view is the session's browsing context; a session refuses a view that
    // is not marked as controlled by automation.
    const bool automated = be_->automation == Automation::On && label_ == "main";
    // Every other window's view is related to the main window's view while that lives, so that they share its web
    // process instead of each starting one; each keeps its own content manager, so its message handler and the
    // label its calls carry stay its own.
    const bool is_main = label_ == "main";
    WebKitWebView* related = is_main ? nullptr : be_->main_view;
    // A related view takes the settings of the view it is related to unless given its own: a window that paints
    // without compositing gets settings of its own, so that the main window's are never changed.
    WebKitSettings* settings = nullptr;
    if (!c.composited) {
      settings = webkit_settings_new();
      webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    // A related view takes its web context from the view it is related to; naming the context as well is refused.
    gpointer first = related ? static_cast<gpointer>(related) : static_cast<gpointer>(be_->web_context);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, related ? "related-view" : "web-context", first,
                                         "user-content-manager", ucm_, "is-controlled-by-automation", automated,
                                         settings ? "settings" : nullptr, settings, nullptr));
    if (settings) g_object_unref(settings);
    if (automated) be_->automation_view = view_;
    if (is_main) be_->main_view = view_;
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data_received), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
    g_signal_connect(view_, "drag-motion", G_CALLBACK(on_drag_motion), this);
    g_signal_connect(view_, "drag-leave", G_CALLBACK(on_drag_leave), this);
    // The load starts before the window around the view is built and realized: it launches the web process,
    // whose start is the longest wait before the page shows, and that start goes on while the window is built.
    webkit_web_view_load_uri(view_, asset_url(c.url).c_str());

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(window_);
    gtk_window_set_title(w, c.title.c_str());
    gtk_window_set_default_size(w, std::lround(c.inner_size.width), std::lround(c.inner_size.height));
    gtk_window_set_resizable(w, c.resizable);
    if (!c.resizable) {
      Size s = clamp(c.inner_size);
      gtk_widget_set_size_request(window_, std::lround(s.width), std::lround(s.height));
    }
    apply_hints();
    gtk_window_set_decorated(w, c.decorations);
    gtk_window_set_deletable(w, c.closable);
    gtk_window_set_keep_above(w, c.always_on_top);
    // A window without a taskbar button is not in the pager either.
    gtk_window_set_skip_taskbar_hint(w, c.skip_taskbar);
    gtk_window_set_skip_pager_hint(w, c.skip_taskbar);
    gtk_window_set_focus_on_map(w, c.focused);
    minimizable_ = c.minimizable;
    maximizable_ = c.maximizable;
    // See-through only where a compositing manager blends windows: without one, the clear parts of a window of
    // the alpha visual show black, and the window's own background is the better ground for the page.
    GdkScreen* screen = gtk_widget_get_screen(window_);
    if (c.transparent && gdk_screen_is_composited(screen)) {
      GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
      if (visual) gtk_widget_set_visual(window_, visual);
      gtk_widget_set_app_paintable(window_, TRUE);
    }
    if (c.background_rgba) {
      GdkRGBA bg = to_gdk(*c.background_rgba);
      webkit_web_view_set_background_color(view_, &bg);
    } else if (c.transparent) {
      GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(view_, &clear);
    }
    place(c);

    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(on_scale), this);
    g_signal_connect(window_, "realize", G_CALLBACK(on_realize), this);

    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
    gtk_widget_realize(window_);
    scale_ = gtk_widget_get_scale_factor(window_);

    if (c.visible) (void)show();
  }

  ~GtkNativeWindow() override {
    if (!destroyed_) teardown();
  }

  Status show() override {
    if (destroyed_) return gone();
    gtk_widget_show(window_);
    if (focus_on_show_) present();
    return {};
  }
  Status hide() override {
    if (destroyed_) return gone();
    gtk_widget_hide(window_);
    return {};
  }
  Status set_focus() override {
    if (destroyed_) return gone();
    if (gtk_widget_get_visible(window_)) present();
    return {};
  }
  Status unminimize() override {
    if (destroyed_) return gone();
    gtk_window_deiconify(GTK_WINDOW(window_));
    return {};
  }
  Status minimize() override {
    if (destroyed_) return gone();
    gtk_window_iconify(GTK_WINDOW(window_));
    return {};
  }
  Status maximize() override {
    if (destroyed_) return gone();
    gtk_window_maximize(GTK_WINDOW(window_));
    return {};
  }
  Status unmaximize() override {
    if (destroyed_) return gone();
    gtk_window_unmaximize(GTK_WINDOW(window_));
    return {};
  }
  Status destroy() override {
    if (destroyed_) return gone();
    teardown();
    host_->window_event(WindowEvent{label_, WindowEventKind::Destroyed});
    return {};
  }
  Status set_title(const std::string& title) override {
    if (destroyed_) return gone();
    gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
    return {};
  }
  Status set_decorations(bool on) override {
    if (destroyed_) return gone();
    gtk_window_set_decorated(GTK_WINDOW(window_), on);
    return {};
  }
  Status set_always_on_top(bool on) override {
    if (destroyed_) return gone();
    gtk_window_set_keep_above(GTK_WINDOW(window_), on);
    return {};
  }
  Status set_skip_taskbar(bool on) override {
    if (destroyed_) return gone();
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), on);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window_), on);
    return {};
  }
  Status set_size(Size logical) override {
    if (destroyed_) return gone();
    if (logical.width < 1 || logical.height < 1) return Error{"invalid window size"};
    Size s = clamp(logical);
    if (!resizable_) gtk_widget_set_size_request(window_, std::lround(s.width), std::lround(s.height));
    gtk_window_resize(GTK_WINDOW(window_), std::lround(s.width), std::lround(s.height));
    return {};
  }
  Status set_min_size(std::optional<Size> logical) override {
    if (destroyed_) return gone();
    min_ = logical;
    apply_hints();
    return {};
  }
  Status set_max_size(std::optional<Size> logical) override {
    if (destroyed_) return gone();
    max_ = logical;
    apply_hints();
    return {};
  }
  Status set_position(Position logical) override {
    if (destroyed_) return gone();
    move_to(std::lround(logical.x), std::lround(logical.y));
    return {};
  }
  Status set_background(uint32_t rgba) override {
    if (destroyed_) return gone();
    GdkRGBA bg = to_gdk(rgba);
    webkit_web_view_set_background_color(view_, &bg);
    return {};
  }
  Status eval(const std::string& script) override {
    if (destroyed_) return gone();
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return {};
  }
  Status deliver_event(const std::string& event, const ojson& payload) override {
    return eval(event_script(event, payload.dump(-1, ' ', false, ojson::error_handler_t::replace)));
  }

  Result<bool> is_visible() override { return q(static_cast<bool>(gtk_widget_get_visible(window_))); }
  Result<bool> is_minimized() override { return q(iconified_); }
  Result<bool> is_maximized() override { return q(static_cast<bool>(gtk_window_is_maximized(GTK_WINDOW(window_)))); }
  Result<bool> is_focused() override { return q(static_cast<bool>(gtk_window_is_active(GTK_WINDOW(window_)))); }
  Result<Rect> outer_rect() override {
    if (destroyed_) return gone();
    return outer();
  }
  Result<Rect> inner_rect() override {
    if (destroyed_) return gone();
    return inner();
  }
  Result<double> scale_factor() override { return q(static_cast<double>(gtk_widget_get_scale_factor(window_))); }
  Result<std::optional<Monitor>> current_monitor() override {
    if (destroyed_) return gone();
    GdkWindow* gw = gtk_widget_get_window(window_);
    GdkDisplay* display = gtk_widget_get_display(window_);
    if (!gw) return std::optional<Monitor>{monitor_of(display, gdk_display_get_primary_monitor(display))};
    return std::optional<Monitor>{monitor_of(display, gdk_display_get_monitor_at_window(display, gw))};
  }
  Result<std::string> url() override {
    if (destroyed_) return gone();
    const char* u = webkit_web_view_get_uri(view_);
    return std::string(u ? u : "");
  }
  Result<std::string> title() override {
    if (destroyed_) return gone();
    const char* t = gtk_window_get_title(GTK_WINDOW(window_));
    return std::string(t ? t : "");
  }

 private:
  std::shared_ptr<GtkBackend::State> be_;
  WindowHost* host_;
  std::string label_;
  bool focus_on_show_, resizable_, minimizable_ = true, maximizable_ = true;
  std::optional<Size> min_, max_;
  std::string tag_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* ucm_ = nullptr;
  bool destroyed_ = false;
  bool iconified_ = false, focused_ = false;
  int scale_ = 1;
  std::optional<Rect> last_outer_, last_inner_;
  std::optional<GdkPoint> requested_position_;
  GdkDragContext* drag_ctx_ = nullptr;  // the drag whose paths are held, until it ends
  std::vector<std::string> drag_paths_;

  Error gone() const { return Error{"window destroyed: " + label_, ErrorKind::NotFound}; }
  template <class T>
  Result<T> q(T v) const {
    if (destroyed_) return gone();
    return v;
  }

  void teardown() {
    destroyed_ = true;
    if (be_->automation_view == view_) be_->automation_view = nullptr;
    if (be_->main_view == view_) be_->main_view = nullptr;
    g_signal_handlers_disconnect_by_data(ucm_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(window_, this);
    webkit_user_content_manager_unregister_script_message_handler(ucm_, "nimbra");
    gtk_widget_destroy(window_);
    g_object_unref(ucm_);
    window_ = nullptr;
    view_ = nullptr;
    ucm_ = nullptr;
    forget_drag();
  }

  Size clamp(Size s) const {
    if (min_) s.width = std::max(s.width, min_->width), s.height = std::max(s.height, min_->height);
    if (max_) s.width = std::min(s.width, max_->width), s.height = std::min(s.height, max_->height);
    return s;
  }

  // A window that does not resize is held at its size request; bounds apply to the others.
  void apply_hints() {
    GdkGeometry geo{};
    int flags = 0;
    if (resizable_ && min_) {
      geo.min_width = std::lround(min_->width);
      geo.min_height = std::lround(min_->height);
      flags |= GDK_HINT_MIN_SIZE;
    }
    if (resizable_ && max_) {
      geo.max_width = std::lround(max_->width);
      geo.max_height = std::lround(max_->height);
      flags |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, flags ? &geo : nullptr,
                                  static_cast<GdkWindowHints>(flags));
  }

  // Without a position the window is centred in the primary monitor's work area.
  void place(const WindowConfig& c) {
    if (c.position && !c.center) {
      move_to(std::lround(c.position->x), std::lround(c.position->y));
      return;
    }
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkMonitor* m = gdk_display_get_primary_monitor(display);
    if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    if (!m) return;
    GdkRectangle wa;
    gdk_monitor_get_workarea(m, &wa);
    Size s = clamp(c.inner_size);
    move_to(wa.x + (wa.width - static_cast<int>(std::lround(s.width))) / 2,
            wa.y + (wa.height - static_cast<int>(std::lround(s.height))) / 2);
  }

  // Logical pixels. A window that is not on screen yet keeps the place asked for, and reports it as its own.
  void move_to(int x, int y) {
    requested_position_ = GdkPoint{x, y};
    gtk_window_move(GTK_WINDOW(window_), x, y);
  }

  // The place and size a window that is not on screen will take when it is shown (logical pixels).
  std::optional<GdkRectangle> pending_geometry() const {
    if (gtk_widget_get_mapped(window_)) return std::nullopt;
    GdkRectangle r{0, 0, 0, 0};
    gtk_window_get_size(GTK_WINDOW(window_), &r.width, &r.height);
    if (requested_position_) r.x = requested_position_->x, r.y = requested_position_->y;
    return r;
  }

  void present() {
    GdkWindow* gw = gtk_widget_get_window(window_);
    guint32 ts = (gw && GDK_IS_X11_WINDOW(gw)) ? gdk_x11_get_server_time(gw) : GDK_CURRENT_TIME;
    gtk_window_present_with_time(GTK_WINDOW(window_), ts);
  }

  Rect outer() const {
    if (auto r = pending_geometry()) return scaled(*r, gtk_widget_get_scale_factor(window_));
    GdkWindow* gw = gtk_widget_get_window(window_);
    if (!gw) return Rect{};
    GdkRectangle r;
    gdk_window_get_frame_extents(gw, &r);
    return scaled(r, gtk_widget_get_scale_factor(window_));
  }
  Rect inner() const {
    if (auto r = pending_geometry()) return scaled(*r, gtk_widget_get_scale_factor(window_));
    GdkWindow* gw = gtk_widget_get_window(window_);
    if (!gw) return Rect{};
    GdkRectangle r{0, 0, gdk_window_get_width(gw), gdk_window_get_height(gw)};
    gdk_window_get_origin(gw, &r.x, &r.y);
    return scaled(r, gtk_widget_get_scale_factor(window_));
  }

  void report(const WindowEvent& ev) {
    guarded("a window event", [&] { host_->window_event(ev); });
  }

  // ---- web view ----

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    if (self->destroyed_) return FALSE;
    std::string message;
    {
      char* s = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
      if (s) message = s;
      g_free(s);
    }
    bool top_frame = message.size() >= self->tag_.size() && message.compare(0, self->tag_.size(), self->tag_) == 0;
    if (top_frame) message.erase(0, self->tag_.size());
    bool trusted = top_frame && on_asset_origin(webkit_web_view_get_uri(self->view_));
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value), self->be_->queue,
                                                  self->be_->main_thread);
    auto be = self->be_;
    auto deliver = [pending, be](std::string text) {
      if (be->on_main())
        PendingReply::send(pending->reply, pending->js, text);
      else
        be->post([pending, text = std::move(text)] { PendingReply::send(pending->reply, pending->js, text); });
    };
    auto answer = [pending, deliver](bool ok, const ojson& v) {
      if (pending->done.exchange(true)) return;
      ojson body = ojson::object();
      body[ok ? "ok" : "err"] = v;
      deliver(body.dump(-1, ' ', false, ojson::error_handler_t::replace));
    };
    // An answer the command wrote as JSON text goes into the same reply message as it stands.
    auto answer_text = [pending, deliver](std::string_view json_text) {
      if (pending->done.exchange(true)) return;
      std::string text;
      text.reserve(json_text.size() + 8);
      text += "{\"ok\":";
      text += json_text;
      text += '}';
      deliver(std::move(text));
    };
    std::string label = self->label_;
    WindowHost* host = self->host_;
    guarded("a bridge message", [&] { host->ipc(label, trusted, message, answer, answer_text); });
    return TRUE;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string url = uri ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      guarded("a new-window request", [&] { self->host_->new_window(self->label_, url); });
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    bool allowed = false;
    guarded("a navigation check", [&] { allowed = self->host_->navigation(self->label_, url); });
    if (allowed)
      webkit_policy_decision_use(decision);
    else
      webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
    PageLoad state = event == WEBKIT_LOAD_STARTED ? PageLoad::Started : PageLoad::Finished;
    guarded("a page-load report", [&] { self->host_->page_load(self->label_, state); });
  }

  // The view asks for the dragged data while the pointer moves; the paths are reported when it is dropped.
  static void on_drag_data_received(GtkWidget*, GdkDragContext* ctx, gint, gint, GtkSelectionData* sel, guint,
                                    guint, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    if (ctx != self->drag_ctx_) {
      self->forget_drag();
      self->drag_ctx_ = ctx;
      g_object_weak_ref(G_OBJECT(ctx), on_drag_gone, self);
    }
    gchar** uris = gtk_selection_data_get_uris(sel);
    if (!uris) return;
    std::vector<std::string> paths;
    for (gchar** u = uris; *u; ++u) {
      gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
      if (path) paths.emplace_back(path);
      g_free(path);
    }
    g_strfreev(uris);
    if (!paths.empty()) self->drag_paths_ = std::move(paths);
  }
  // Where a drag is over the page, and when it leaves: the page marks the place a drop would go. The view's
  // own handlers run after these, so the page's ordinary drag events still come.
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    WindowEvent ev{self->label_, WindowEventKind::DragOver};
    ev.x = x;
    ev.y = y;
    self->report(ev);
    return FALSE;
  }
  static void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    self->report(WindowEvent{self->label_, WindowEventKind::DragLeave});
  }
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext* ctx, gint x, gint y, guint, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    if (ctx == self->drag_ctx_ && !self->drag_paths_.empty()) {
      WindowEvent ev{self->label_, WindowEventKind::DragDrop};
      ev.x = x;
      ev.y = y;
      ev.paths = std::move(self->drag_paths_);
      self->drag_paths_.clear();
      self->report(ev);
    }
    return FALSE;
  }
  static void on_drag_gone(gpointer data, GObject*) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    self->drag_ctx_ = nullptr;
    self->drag_paths_.clear();
  }
  void forget_drag() {
    if (drag_ctx_) g_object_weak_unref(G_OBJECT(drag_ctx_), on_drag_gone, this);
    drag_ctx_ = nullptr;
    drag_paths_.clear();
  }

  // ---- window ----

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    self->report(WindowEvent{self->label_, WindowEventKind::CloseRequested});
    return TRUE;
  }
  static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
    static_cast<GtkNativeWindow*>(data)->set_focused(true);
    return FALSE;
  }
  static gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
    static_cast<GtkNativeWindow*>(data)->set_focused(false);
    return FALSE;
  }
  void set_focused(bool on) {
    if (focused_ == on) return;
    focused_ = on;
    WindowEvent ev{label_, WindowEventKind::Focused};
    ev.focused = on;
    report(ev);
  }
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    if (e->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
      bool on = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
      if (on != self->iconified_) {
        self->iconified_ = on;
        WindowEvent ev{self->label_, WindowEventKind::Minimized};
        ev.minimized = on;
        self->report(ev);
      }
    }
    return FALSE;
  }
  // Moved carries the outer position, Resized the inner size; both carry both.
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    Rect o = self->outer(), i = self->inner();
    Rect r{o.x, o.y, i.width, i.height};
    bool moved = !self->last_outer_ || self->last_outer_->x != o.x || self->last_outer_->y != o.y;
    bool resized = !self->last_inner_ || self->last_inner_->width != i.width || self->last_inner_->height != i.height;
    self->last_outer_ = o;
    // Where the window is now is where it comes back when it is shown again after a hide.
    int scale = std::max(1, gtk_widget_get_scale_factor(self->window_));
    self->requested_position_ = GdkPoint{o.x / scale, o.y / scale};
    self->last_inner_ = i;
    if (moved) {
      WindowEvent ev{self->label_, WindowEventKind::Moved};
      ev.rect = r;
      self->report(ev);
    }
    if (resized && !self->destroyed_) {
      WindowEvent ev{self->label_, WindowEventKind::Resized};
      ev.rect = r;
      self->report(ev);
    }
    return FALSE;
  }
  static void on_scale(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    int s = gtk_widget_get_scale_factor(self->window_);
    if (s == self->scale_) return;
    self->scale_ = s;
    WindowEvent ev{self->label_, WindowEventKind::ScaleChanged};
    ev.scale = s;
    self->report(ev);
  }
  static void on_realize(GtkWidget* widget, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    if (self->minimizable_ && self->maximizable_) return;
    int fns = GDK_FUNC_ALL;
    if (!self->minimizable_) fns |= GDK_FUNC_MINIMIZE;  // with GDK_FUNC_ALL set, listed functions are removed
    if (!self->maximizable_) fns |= GDK_FUNC_MAXIMIZE;
    gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(fns));
  }
};

}  // namespace

Result<std::unique_ptr<NativeWindow>> create_gtk_window(std::shared_ptr<GtkBackend::State> backend,
                                                        const WindowConfig& config, WindowHost* host,
                                                        const std::vector<std::string>& scripts) {
  try {
    return std::unique_ptr<NativeWindow>(std::make_unique<GtkNativeWindow>(std::move(backend), config, host, scripts));
  } catch (const Error& e) {
    return e;
  }
}

}  // namespace nimbra::fw::gtk
