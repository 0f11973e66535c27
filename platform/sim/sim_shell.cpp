// The simulated desktop: scripted through "desktop.json" in its folder, observed through "records.jsonl".
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "nimbra/platform/shell.hpp"

namespace nimbra::platform {

namespace {

using fw::json;
using fw::ojson;

// The folder shared by all simulated services: they take their scripted answers from state() and
// leave their traces through record(). With an empty folder name the script is always empty and
// nothing is recorded.
class SimDesktop {
 public:
  explicit SimDesktop(std::string folder) : folder_(std::move(folder)) {}
  const std::string& folder() const { return folder_; }

  // The scripted state, read anew on every use.
  json state() const {
    if (folder_.empty()) return json::object();
    std::ifstream in(folder_ + "/desktop.json", std::ios::binary);
    // A missing file, like one that does not hold a JSON object, counts as an empty script, so
    // callers can look up keys without checking for either.
    if (!in) return json::object();
    std::stringstream ss;
    ss << in.rdbuf();
    json j = fw::parse_json_bounded(ss.str(), 8);
    return j.is_object() ? j : json::object();
  }

  void record(const ojson& line) {
    if (folder_.empty()) return;
    // Held until the line is written, so that records made on different threads through this
    // object do not mix.
    std::lock_guard lock(mu_);
    // The replace handler keeps dump() from throwing on text that is not valid UTF-8, which is
    // what it does by default.
    const std::string text = line.dump(-1, ' ', false, ojson::error_handler_t::replace) + "\n";
    int fd = ::open((folder_ + "/records.jsonl").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // write() may take only part of the text; the loop goes on from the first byte not yet
    // written.
    for (size_t done = 0; done < text.size();) {
      ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fd);
  }

 private:
  std::string folder_;
  std::mutex mu_;
};

// A scripted failure: "fail": {"<op>": "text"} makes that operation fail as unavailable with "<label>: text".
std::optional<WinosError> scripted_failure(const json& st, const char* op, const char* label) {
  // A "fail" that is not an object, or an entry that is not a string, means no failure. With
  // {"fail": {"show": "off\n"}} the notifier's show() gets "show: off", as winos_error_new() trims
  // trailing white space.
  auto f = st.find("fail");
  if (f == st.end() || !f->is_object()) return std::nullopt;
  auto it = f->find(op);
  if (it == f->end() || !it->is_string()) return std::nullopt;
  return winos_error_new(WinosErrorKind::Unavailable, label, it->get<std::string>());
}

// Separators carry just their kind and command; the other fields are written for items and checks
// alone.
ojson entries_json(const std::vector<MenuEntry>& entries) {
  ojson out = ojson::array();
  for (const auto& e : entries) {
    ojson j = ojson::object();
    j["kind"] = e.kind == MenuEntry::Kind::Separator ? "separator" : e.kind == MenuEntry::Kind::Check ? "check" : "item";
    j["command"] = e.command;
    if (e.kind != MenuEntry::Kind::Separator) {
      j["label"] = e.label;
      j["hint"] = e.hint;
      j["checked"] = e.checked;
      j["enabled"] = e.enabled;
    }
    out.push_back(std::move(j));
  }
  return out;
}

// Records toasts instead of showing them. The script is asked for a failure first, so a call that
// fails leaves no record.
class SimNotifier final : public Notifier {
 public:
  SimNotifier(std::shared_ptr<SimDesktop> d, std::shared_ptr<Registry> r) : d_(std::move(d)), registry_(std::move(r)) {}
  WinosStatus show(const std::string& app_id, const Toast& t) override {
    if (auto e = scripted_failure(d_->state(), "show", "show")) return *e;
    ojson j = ojson::object();
    j["op"] = "notify";
    j["appId"] = app_id;
    j["tag"] = t.tag;
    j["group"] = t.group;
    j["title"] = t.title;
    j["body"] = t.body;
    j["document"] = t.document;
    d_->record(j);
    return {};
  }
  WinosStatus clear(const std::string& app_id, const std::string& tag, const std::string& group) override {
    // The script names this operation "clear", while the error text starts with "remove: ".
    if (auto e = scripted_failure(d_->state(), "clear", "remove")) return *e;
    d_->record(ojson{{"op", "clear"}, {"appId", app_id}, {"tag", tag}, {"group", group}});
    return {};
  }
  NotificationSetting setting(const std::string&) override {
    // "notificationSetting": a number, or "notFound" when the desktop does not know the program (the registry
    // stand-in answers then).
    json st = d_->state();
    // Without the key, notifications count as enabled. The numbers 0 to 4 are cast to the enum as
    // they are; 5, -1 or another kind of value gives Unavailable.
    auto it = st.find("notificationSetting");
    if (it == st.end()) return NotificationSetting::Enabled;
    if (it->is_string() && *it == "notFound") {
      // Only a stored 0 disables; a missing or unreadable ToastEnabled leaves toasts enabled.
      auto v = registry_->read_dword(kPushNotificationsKey, "ToastEnabled");
      return v && *v == 0 ? NotificationSetting::DisabledForUser : NotificationSetting::Enabled;
    }
    if (it->is_number_unsigned() && it->get<std::uint64_t>() < 5)
      return static_cast<NotificationSetting>(it->get<int>());
    return NotificationSetting::Unavailable;
  }

 private:
  std::shared_ptr<SimDesktop> d_;
  std::shared_ptr<Registry> registry_;
};

// Records each commit as one line with the full task list. Separators stay in the list at their
// place, so the recorded order is the one passed in.
class SimJumpList final : public JumpList {
 public:
  explicit SimJumpList(std::shared_ptr<SimDesktop> d) : d_(std::move(d)) {}
  WinosStatus commit(const std::string& app_id, const std::string& exe, const std::vector<JumpTask>& tasks) override {
    // Scripted under "jumpList", reported with the label "ShellLink".
    if (auto e = scripted_failure(d_->state(), "jumpList", "ShellLink")) return *e;
    ojson list = ojson::array();
    for (const auto& t : tasks)
      list.push_back(t.separator ? ojson{{"separator", true}}
                                 : ojson{{"title", t.title}, {"arguments", t.arguments}});
    d_->record(ojson{{"op", "jump_list"}, {"appId", app_id}, {"exe", exe}, {"tasks", list}});
    return {};
  }

 private:
  std::shared_ptr<SimDesktop> d_;
};

// Values from the registry stand-in's Personalize key. The folder is watched from the start, so that a change to
// "registry.json" made between two waits still wakes the next one at once.
class SimLook final : public DesktopLook {
 public:
  SimLook(std::shared_ptr<SimDesktop> d, std::shared_ptr<Registry> r) : d_(std::move(d)), registry_(std::move(r)) {
    if (d_->folder().empty()) return;
    // Non-blocking, because wait_change() empties the queue by reading until nothing is left and
    // would hang there otherwise.
    notify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // The folder is watched rather than the file, so a file renamed into place is noticed
    // (IN_MOVED_TO) as well as one written directly (IN_CLOSE_WRITE). Other files count too: each
    // line added by record() also ends a wait, so a wake-up does not prove that a look value
    // changed.
    if (notify_ >= 0 && ::inotify_add_watch(notify_, d_->folder().c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
      ::close(notify_);
      notify_ = -1;
    }
  }
  ~SimLook() override {
    if (notify_ >= 0) ::close(notify_);
  }
  Personalization read() override {
    auto f = read_personalize_flags(*registry_, kPersonalizeKey);
    return Personalization{f.transparency, f.light};
  }
  // Returns on a change in the folder, on a stop request or after the timeout, without saying
  // which; the caller has to read() again to find out.
  void wait_change(std::stop_token stop, std::chrono::milliseconds timeout) override {
    // A stop request cannot interrupt poll() by itself, so the stop callback makes this descriptor
    // readable.
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    {
      // If the stop was requested earlier, the callback runs right here and the check below skips
      // the poll. Its destructor waits for a callback running on another thread, so the inner
      // scope has to end before wake is closed.
      std::stop_callback on_stop(stop, [wake] {
        std::uint64_t one = 1;
        if (wake >= 0) (void)!::write(wake, &one, sizeof one);
      });
      if (!stop.stop_requested()) {
        // poll() ignores negative descriptors, so without a folder watch (notify_ is -1) the
        // timeout and the stop still work.
        pollfd p[2] = {{wake, POLLIN, 0}, {notify_, POLLIN, 0}};
        (void)::poll(p, 2, static_cast<int>(timeout.count()));
      }
    }
    if (wake >= 0) ::close(wake);
    // Drops all queued events at once, so that one burst of changes causes one wake-up. A change
    // dropped here is already on disk and is seen by a read() made after the return.
    char buf[4096];
    while (notify_ >= 0 && ::read(notify_, buf, sizeof buf) > 0) {
    }
  }

 private:
  std::shared_ptr<SimDesktop> d_;
  std::shared_ptr<Registry> registry_;
  int notify_ = -1;
};

// Answers from the script, so idle time can be set without real input: {"tick": 5000, "lastInput":
// 2000} gives the pair 5000 and 2000.
class SimIdle final : public IdleClock {
 public:
  explicit SimIdle(std::shared_ptr<SimDesktop> d) : d_(std::move(d)) {}
  // "tick" and "lastInput", 32-bit tick counts; "lastInput": null stands for a failing query.
  std::optional<InputTicks> last_input() override {
    // Both counts come from a single read of the script and so belong together even if the file is
    // replaced meanwhile.
    json st = d_->state();
    auto tick = st.value("tick", json(0u));
    // An absent key means 0, whereas an explicit null is kept and then refused by u32.
    auto last = st.contains("lastInput") ? st["lastInput"] : json(0u);
    auto u32 = [](const json& j) -> std::optional<std::uint32_t> {
      // Negative, fractional and oversized numbers are refused instead of being cut down:
      // 4294967296 makes the whole query fail rather than turn into 0.
      if (!j.is_number_unsigned() || j.get<std::uint64_t>() > 0xFFFFFFFFull) return std::nullopt;
      return static_cast<std::uint32_t>(j.get<std::uint64_t>());
    };
    auto n = u32(tick), l = u32(last);
    if (!n || !l) return std::nullopt;
    return InputTicks{*n, *l};
  }

 private:
  std::shared_ptr<SimDesktop> d_;
};

// "foreground": "other" when another program's window is active, "ours" or absent otherwise; "foregroundGone":
// true when the remembered window has closed since; "activeWindow": the label of the program's window that is
// the active one (absent: none). "fail": {"foregroundHook": ...} refuses the hook.
class SimForeground final : public Foreground {
 public:
  explicit SimForeground(std::shared_ptr<SimDesktop> d) : d_(std::move(d)) {}
  // Overwrites the earlier answer each time, so a call made while the program's own window is in
  // front forgets the other window.
  bool remember() override {
    bool other = d_->state().value("foreground", json("ours")) == "other";
    std::lock_guard lock(mu_);
    remembered_ = other;
    return other;
  }
  // Works once per remember(): the flag is cleared even if the window turns out to be gone, and a
  // second call returns false.
  bool restore() override {
    bool had;
    {
      std::lock_guard lock(mu_);
      had = remembered_;
      remembered_ = false;
    }
    if (!had || d_->state().value("foregroundGone", false)) return false;
    d_->record(ojson{{"op", "foreground_restored"}});
    return true;
  }
  bool is_active(const std::string& label) override {
    json st = d_->state();
    auto it = st.find("activeWindow");
    return it != st.end() && it->is_string() && it->get<std::string>() == label;
  }
  // Holds one hook at a time. While one is installed a further call returns false, whatever its
  // label, until window_destroyed() is called for the hooked window.
  bool install_hook(const std::string& label, std::function<void(std::chrono::nanoseconds)> callback) override {
    if (scripted_failure(d_->state(), "foregroundHook", "SetWinEventHook")) return false;
    {
      std::lock_guard lock(mu_);
      if (hook_) return false;
      hook_ = Hook{label, std::move(callback)};
    }
    d_->record(ojson{{"op", "foreground_hook"}, {"window", label}});
    return true;
  }
  void window_destroyed(const std::string& label) override {
    // Destroying the callback may run destructors of whatever it captured, so that must not happen
    // while mu_ is held.
    std::optional<Hook> gone;  // released outside the lock
    {
      std::lock_guard lock(mu_);
      // Closing a window that does not own the hook changes nothing and records nothing.
      if (!hook_ || hook_->label != label) return;
      gone = std::move(hook_);
      // Moving from an optional leaves it engaged; without the reset, install_hook() would go on
      // refusing.
      hook_.reset();
    }
    d_->record(ojson{{"op", "foreground_unhook"}, {"window", label}});
  }
  // Plays the event of another program coming to the front. Returns whether a hook was installed,
  // even if its callback is empty.
  bool other_took_foreground(std::chrono::nanoseconds age) {
    std::function<void(std::chrono::nanoseconds)> callback;
    {
      std::lock_guard lock(mu_);
      if (!hook_) return false;
      // Copied so that it can be called without the lock; the callback may then call back into
      // this object, for instance window_destroyed(), without a deadlock on mu_.
      callback = hook_->callback;
    }
    if (callback) callback(age);
    return true;
  }

 private:
  struct Hook {
    std::string label;
    std::function<void(std::chrono::nanoseconds)> callback;
  };
  std::shared_ptr<SimDesktop> d_;
  std::mutex mu_;
  bool remembered_ = false;
  std::optional<Hook> hook_;
};

// "windowMenuPick" and "popupPick": the command the user picks in the next shown window menu or popup (absent or
// null: the menu is dismissed). "fail": {"popup": "text"} makes the next popups fail.
class SimMenus final : public Menus {
 public:
  explicit SimMenus(std::shared_ptr<SimDesktop> d) : d_(std::move(d)) {}
  WinosStatus install_window_menu(const std::string& label, const std::vector<MenuEntry>& entries, bool rtl,
                                  std::function<void(std::uint32_t)> picked) override {
    if (auto e = scripted_failure(d_->state(), "windowMenu", "AppendMenuW")) return *e;
    // Replaces the handler of an earlier menu for the same window. A scripted failure returns
    // before this and leaves the old handler in place.
    handlers_[label] = std::move(picked);
    d_->record(ojson{{"op", "window_menu"}, {"window", label}, {"rtl", rtl}, {"entries", entries_json(entries)}});
    return {};
  }
  void show_window_menu(const std::string& label, std::int32_t x, std::int32_t y,
                        std::function<void(WinosStatus)> done) override {
    d_->record(ojson{{"op", "window_menu_shown"}, {"window", label}, {"x", x}, {"y", y}});
    // The pick is taken from the script before done() runs, but the handler is looked up
    // afterwards, so a menu installed by done() would receive the pick.
    json st = d_->state();
    auto pick = st.find("windowMenuPick");
    // Reports that the menu was shown before the pick is delivered; a dismissed menu gets this
    // call and no other.
    done({});
    if (pick != st.end() && pick->is_number_unsigned())
      if (auto h = handlers_.find(label); h != handlers_.end() && h->second) h->second(pick->get<std::uint32_t>());
  }
  // Calls done() once on each path: with the error, with the picked command, or with an empty
  // optional when the popup is dismissed. A failed popup is not recorded.
  void track_popup(const std::string& label, const std::vector<MenuEntry>& entries, std::int32_t x, std::int32_t y,
                   bool rtl, std::function<void(WinosResult<std::optional<std::uint32_t>>)> done) override {
    json st = d_->state();
    if (auto e = scripted_failure(st, "popup", "TrackPopupMenu")) return done(*e);
    d_->record(ojson{{"op", "popup"}, {"window", label}, {"x", x}, {"y", y}, {"rtl", rtl},
                     {"entries", entries_json(entries)}});
    auto pick = st.find("popupPick");
    if (pick != st.end() && pick->is_number_unsigned())
      done(std::optional<std::uint32_t>(pick->get<std::uint32_t>()));
    else
      done(std::optional<std::uint32_t>());
  }

 private:
  std::shared_ptr<SimDesktop> d_;
  std::map<std::string, std::function<void(std::uint32_t)>> handlers_;  // event-loop thread only
};

// The notification area: "fail": {"trayIcon" | "trayImage" | "trayTooltip": "text"} makes building an icon, setting
// its image or its tooltip fail with that text. Each image is recorded by its size and its colour (that of its
// first pixel: the glyphs keep one colour in every pixel and the shape in the alpha channel).
class SimNotificationArea final : public NotificationArea {
 public:
  explicit SimNotificationArea(std::shared_ptr<SimDesktop> d) : d_(std::move(d)) {}

  fw::Status build_icon(const std::string& id, const RgbaImage& image, TrayIconHandler handler) override {
    if (auto e = failure("trayIcon")) return *e;
    // An id can be used once; a second build is refused and the first icon keeps its handler.
    if (icons_.count(id)) return fw::Error{"the icon " + id + " exists"};
    icons_[id] = std::make_shared<Icon>(d_, id, std::move(handler));
    ojson j = image_json(image);
    j["op"] = "tray_icon";
    j["id"] = id;
    d_->record(j);
    return {};
  }
  std::shared_ptr<TrayIcon> icon(const std::string& id) override {
    auto it = icons_.find(id);
    return it == icons_.end() ? nullptr : it->second;
  }
  // Hands an event to the icon's handler. False means that no such icon exists; an icon without a
  // handler still gives true.
  bool deliver(const std::string& id, const TrayIconEvent& event) {
    auto it = icons_.find(id);
    if (it == icons_.end()) return false;
    if (it->second->handler) it->second->handler(event);
    return true;
  }

 private:
  // Shares ownership of the desktop, so an icon handed out by icon() can go on recording after the
  // area itself is gone.
  class Icon final : public TrayIcon {
   public:
    Icon(std::shared_ptr<SimDesktop> d, std::string id, TrayIconHandler h)
        : handler(std::move(h)), d_(std::move(d)), id_(std::move(id)) {}
    fw::Status set_image(const RgbaImage& image) override {
      if (auto e = failure_of(*d_, "trayImage")) return *e;
      ojson j = image_json(image);
      j["op"] = "tray_image";
      j["id"] = id_;
      d_->record(j);
      return {};
    }
    fw::Status set_tooltip(const std::string& text) override {
      if (auto e = failure_of(*d_, "trayTooltip")) return *e;
      d_->record(ojson{{"op", "tray_tooltip"}, {"id", id_}, {"tooltip", text}});
      return {};
    }
    // Has no status to return, so unlike set_image() it does not ask the script for a failure.
    void set_image_sizes(const std::vector<RgbaImage>& images) override {
      ojson sizes = ojson::array();
      for (const auto& image : images) sizes.push_back(image_json(image));
      d_->record(ojson{{"op", "tray_image_sizes"}, {"id", id_}, {"images", sizes}});
    }
    void set_menu(const TrayMenu& menu) override {
      ojson entries = ojson::array();
      for (const auto& e : menu.entries) {
        const char* kind = e.kind == TrayMenuEntry::Kind::Check       ? "check"
                           : e.kind == TrayMenuEntry::Kind::Separator ? "separator"
                                                                      : "item";
        // Separators are written with all fields here, unlike in entries_json().
        entries.push_back(ojson{{"kind", kind}, {"id", e.id}, {"label", e.label}, {"hint", e.hint},
                                {"checked", e.checked}, {"enabled", e.enabled}});
      }
      d_->record(ojson{{"op", "tray_menu"}, {"id", id_}, {"rtl", menu.rtl}, {"entries", entries}});
    }
    TrayIconHandler handler;

   private:
    std::shared_ptr<SimDesktop> d_;
    std::string id_;
  };

  // Follows the same "fail" lookup as scripted_failure() but gives the scripted text alone,
  // without label or trimming. Static, so that the nested Icon can use it with its own desktop.
  static std::optional<fw::Error> failure_of(SimDesktop& d, const char* op) {
    json st = d.state();
    auto f = st.find("fail");
    if (f == st.end() || !f->is_object()) return std::nullopt;
    auto it = f->find(op);
    if (it == f->end() || !it->is_string()) return std::nullopt;
    return fw::Error{it->get<std::string>()};
  }
  std::optional<fw::Error> failure(const char* op) const { return failure_of(*d_, op); }

  static ojson image_json(const RgbaImage& image) {
    ojson j = ojson::object();
    j["width"] = image.width;
    j["height"] = image.height;
    // Room for "#", six hex digits and the closing NUL. A first pixel of 255, 128, 0 gives
    // "#ff8000"; an image with fewer than four bytes keeps the empty string.
    char colour[8] = "";
    if (image.pixels.size() >= 4)
      std::snprintf(colour, sizeof colour, "#%02x%02x%02x", image.pixels[0], image.pixels[1], image.pixels[2]);
    j["color"] = colour;
    return j;
  }

  std::shared_ptr<SimDesktop> d_;
  std::map<std::string, std::shared_ptr<Icon>> icons_;  // event-loop thread only
};

class SimIdentity final : public Identity {
 public:
  explicit SimIdentity(std::shared_ptr<SimDesktop> d) : d_(std::move(d)) {}
  WinosStatus set_process_identity(const std::string& identifier) override {
    if (auto e = scripted_failure(d_->state(), "identity", "SetCurrentProcessExplicitAppUserModelID")) return *e;
    d_->record(ojson{{"op", "identity"}, {"identifier", identifier}});
    return {};
  }

 private:
  std::shared_ptr<SimDesktop> d_;
};

}  // namespace

bool sim_other_took_foreground(Foreground& foreground, std::chrono::nanoseconds age) {
  // The cast gives null for any other implementation of Foreground, and the answer is then false.
  auto* sim = dynamic_cast<SimForeground*>(&foreground);
  return sim && sim->other_took_foreground(age);
}

// All services share one desktop, hence one script and one record file, and the notifier and the
// look share the registry, which must exist before them. An empty folder gives a registry that
// lives in memory.
ShellServices sim_shell_services(const std::string& folder) {
  auto d = std::make_shared<SimDesktop>(folder);
  ShellServices s;
  s.registry = std::make_shared<Registry>(folder.empty() ? std::string() : folder + "/registry.json");
  s.notifier = std::make_shared<SimNotifier>(d, s.registry);
  s.jump_list = std::make_shared<SimJumpList>(d);
  s.look = std::make_shared<SimLook>(d, s.registry);
  s.idle = std::make_shared<SimIdle>(d);
  s.foreground = std::make_shared<SimForeground>(d);
  s.menus = std::make_shared<SimMenus>(d);
  s.identity = std::make_shared<SimIdentity>(d);
  s.tray = std::make_shared<SimNotificationArea>(d);
  return s;
}

// Lets a script play a click or menu choice on an icon; false if the area is not the simulated one
// or has no icon with this id.
bool sim_tray_event(NotificationArea& area, const std::string& id, const TrayIconEvent& event) {
  auto* sim = dynamic_cast<SimNotificationArea*>(&area);
  return sim && sim->deliver(id, event);
}

}  // namespace nimbra::platform
