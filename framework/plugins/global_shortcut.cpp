// Global keyboard shortcuts: the registry and the pressed event.
#include "nimbra/fw/plugins/global_shortcut.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "detail.hpp"

namespace nimbra::fw::plugins {

namespace {

std::string lower(std::string s) {
  // The cast matters: tolower() is undefined for negative values, which bytes above 127 have where
  // char is signed.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Modifier bits in canonical order.
enum Mod : unsigned { kCtrl = 1, kAlt = 2, kAltGr = 4, kShift = 8, kSuper = 16 };
// The order here is the order of the output, whatever order was typed: "shift+ctrl+a" becomes
// "Control+Shift+A".
constexpr std::array<std::pair<unsigned, const char*>, 5> kModNames{
    {{kCtrl, "Control"}, {kAlt, "Alt"}, {kAltGr, "AltGr"}, {kShift, "Shift"}, {kSuper, "Super"}}};

// Expects a lower-case token. The "command or control" spellings mean Control here, while
// "command" and "cmd" alone mean Super.
std::optional<unsigned> modifier(const std::string& t) {
  static const std::pair<const char*, unsigned> table[] = {
      {"commandorcontrol", kCtrl}, {"commandorctrl", kCtrl}, {"cmdorctrl", kCtrl}, {"cmdorcontrol", kCtrl},
      {"control", kCtrl},          {"ctrl", kCtrl},          {"alt", kAlt},        {"option", kAlt},
      {"altgr", kAltGr},           {"shift", kShift},        {"super", kSuper},    {"meta", kSuper},
      {"command", kSuper},         {"cmd", kSuper},
  };
  for (const auto& [n, m] : table)
    if (t == n) return m;
  return std::nullopt;
}

// The canonical name of a key, or nullopt when it is not a key we know.
std::optional<std::string> key_name(const std::string& token) {
  std::string t = lower(token);
  // One byte, so a letter, a digit or a punctuation mark. A character that takes several UTF-8
  // bytes goes past this block and matches nothing below.
  if (t.size() == 1) {
    char c = t[0];
    if (std::isalpha(static_cast<unsigned char>(c))) return std::string(1, static_cast<char>(std::toupper(c)));
    if (std::isdigit(static_cast<unsigned char>(c))) return t;
    static const std::pair<char, const char*> punct[] = {
        {'-', "Minus"},        {'=', "Equal"},        {',', "Comma"},     {'.', "Period"},
        {'/', "Slash"},        {'\\', "Backslash"},   {';', "Semicolon"}, {'\'', "Quote"},
        {'`', "Backquote"},    {'[', "BracketLeft"},  {']', "BracketRight"},
    };
    for (const auto& [ch, name] : punct)
      if (c == ch) return std::string(name);
    return std::nullopt;
  }
  // The longer spellings fold onto the short ones: "KeyA" gives "A" and "Digit5" gives "5".
  // "Numpad5" stays a key of its own.
  if (t.size() == 4 && t.compare(0, 3, "key") == 0 && std::isalpha(static_cast<unsigned char>(t[3])))
    return std::string(1, static_cast<char>(std::toupper(t[3])));
  if (t.size() == 6 && t.compare(0, 5, "digit") == 0 && std::isdigit(static_cast<unsigned char>(t[5])))
    return std::string(1, t[5]);
  if (t.size() == 7 && t.compare(0, 6, "numpad") == 0 && std::isdigit(static_cast<unsigned char>(t[6])))
    return "Numpad" + std::string(1, t[6]);
  // The size limit leaves at most two digits, so stoi() cannot overflow. "f01" gives "F1" and
  // "f25" is refused; a lone "f" was taken as a letter above.
  if (t.size() >= 2 && t[0] == 'f' && std::all_of(t.begin() + 1, t.end(), ::isdigit) && t.size() <= 3) {
    int n = std::stoi(t.substr(1));
    if (n >= 1 && n <= 24) return "F" + std::to_string(n);
    return std::nullopt;
  }
  // Several spellings share one canonical name, such as "esc" and "escape", so that they count as
  // the same shortcut in the registry.
  static const std::pair<const char*, const char*> named[] = {
      {"space", "Space"},           {"tab", "Tab"},
      {"enter", "Enter"},           {"return", "Enter"},
      {"escape", "Escape"},         {"esc", "Escape"},
      {"backspace", "Backspace"},   {"delete", "Delete"},
      {"del", "Delete"},            {"insert", "Insert"},
      {"home", "Home"},             {"end", "End"},
      {"pageup", "PageUp"},         {"pagedown", "PageDown"},
      {"up", "ArrowUp"},            {"arrowup", "ArrowUp"},
      {"down", "ArrowDown"},        {"arrowdown", "ArrowDown"},
      {"left", "ArrowLeft"},        {"arrowleft", "ArrowLeft"},
      {"right", "ArrowRight"},      {"arrowright", "ArrowRight"},
      {"plus", "Plus"},             {"minus", "Minus"},
      {"equal", "Equal"},           {"comma", "Comma"},
      {"period", "Period"},         {"slash", "Slash"},
      {"backslash", "Backslash"},   {"semicolon", "Semicolon"},
      {"quote", "Quote"},           {"backquote", "Backquote"},
      {"bracketleft", "BracketLeft"}, {"bracketright", "BracketRight"},
      {"printscreen", "PrintScreen"}, {"scrolllock", "ScrollLock"},
      {"pause", "Pause"},           {"capslock", "CapsLock"},
      {"numlock", "NumLock"},       {"numpadadd", "NumpadAdd"},
      {"numpadsubtract", "NumpadSubtract"}, {"numpadmultiply", "NumpadMultiply"},
      {"numpaddivide", "NumpadDivide"}, {"numpaddecimal", "NumpadDecimal"},
      {"numpadenter", "NumpadEnter"}, {"audiovolumeup", "AudioVolumeUp"},
      {"audiovolumedown", "AudioVolumeDown"}, {"audiovolumemute", "AudioVolumeMute"},
      {"mediaplaypause", "MediaPlayPause"}, {"mediastop", "MediaStop"},
      {"mediatracknext", "MediaTrackNext"}, {"mediatrackprevious", "MediaTrackPrevious"},
  };
  for (const auto& [n, canon] : named)
    if (t == n) return std::string(canon);
  return std::nullopt;
}

}  // namespace

// Turns a spelling into the one form used as the registry key and passed to the grabber: modifiers
// in fixed order, then exactly one key. The registry's lookups rely on equal shortcuts giving
// equal strings.
Result<std::string> normalize_accelerator(const std::string& accelerator) {
  if (accelerator.empty()) return Error{"the shortcut is empty"};
  if (accelerator.size() > 200) return Error{"the shortcut is too long"};
  // "+" separates parts; "Ctrl++" names the plus key.
  std::vector<std::string> parts;
  std::string cur;
  for (size_t i = 0; i < accelerator.size(); ++i) {
    char c = accelerator[i];
    if (c == '+') {
      // "Ctrl++": the first "+" stores "Ctrl", the second is last with nothing before it and
      // becomes "Plus", giving "Control+Plus". In "Ctrl+" the text before the sign is not blank,
      // so an empty last part follows and is refused below.
      if (trim(cur).empty() && (i + 1 == accelerator.size())) {
        cur = "Plus";
        continue;
      }
      parts.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  // The last part has no "+" after it, so the loop has not stored it.
  parts.push_back(cur);
  unsigned mods = 0;
  std::optional<std::string> key;
  for (const auto& raw : parts) {
    std::string t = trim(raw);
    if (t.empty()) return Error{"`" + accelerator + "` has an empty part"};
    if (auto m = modifier(lower(t))) {
      // Compares bits, not words, so "Ctrl+Control+A" is a repeat as well.
      if (mods & *m) return Error{"`" + accelerator + "` repeats the modifier " + t};
      // The key has to come last: "A+Ctrl" fails here, while "Ctrl+A" passes.
      if (key) return Error{"`" + accelerator + "` has a modifier after its key"};
      mods |= *m;
      continue;
    }
    auto k = key_name(t);
    if (!k) return Error{"`" + accelerator + "`: unknown key " + t};
    if (key) return Error{"`" + accelerator + "` has more than one key"};
    key = *k;
  }
  if (!key) return Error{"`" + accelerator + "` has no key"};
  std::string out;
  for (const auto& [bit, name] : kModNames)
    if (mods & bit) out += std::string(name) + "+";
  return out + *key;
}

std::vector<Permission> GlobalShortcutPlugin::permissions() const {
  // Grabbing keys system-wide is granted one command at a time.
  return detail::command_permissions(name(), {"register", "unregister", "unregister_all", "is_registered"}, {});
}

namespace {
// A function-local static is built on first use, so a factory can be set from another file's
// static initialiser without depending on initialisation order.
KeyGrabberFactory& grabber_factory() {
  static KeyGrabberFactory factory;
  return factory;
}
}  // namespace

// Has to be called before the plugin's setup(), which reads the factory once; a later change does
// not reach a plugin already set up.
void set_key_grabber_factory(KeyGrabberFactory factory) { grabber_factory() = std::move(factory); }

void GlobalShortcutPlugin::setup(const AppHandle& app) {
  app_ = WeakAppHandle(app);
  // Without a factory there is no grabber: commands then keep the registry alone, and trigger()
  // still works for whoever calls it. The callback holds a bare `this`, so it is valid just as
  // long as the plugin lives.
  if (grabber_factory()) grabber_ = grabber_factory()([this](const std::string& canonical) { trigger(canonical); });
}

bool GlobalShortcutPlugin::invoke(Invoke& inv) {
  const std::string& c = inv.cmd;
  if (c != "register" && c != "unregister" && c != "unregister_all" && c != "is_registered") return false;
  inv.answer(run(inv));
  return true;
}

// Holds the lock across the grabber calls so that registry and grabs change together. A grabber
// must therefore not wait on trigger() inside grab() or release(), since trigger() takes the same
// lock.
Outcome GlobalShortcutPlugin::run(const Invoke& inv) {
  const std::string& c = inv.cmd;
  // Handled before the argument is read, as this command takes no shortcut.
  if (c == "unregister_all") {
    std::lock_guard lock(mu_);
    if (grabber_)
      for (const auto& [canon, as_registered] : shortcuts_) grabber_->release(canon);
    shortcuts_.clear();
    return Outcome::ok();
  }
  auto shortcut = TRY(inv.read<std::string>("shortcut"));
  auto canon = normalize_accelerator(shortcut);
  if (!canon.ok()) return Outcome::rejected("invalid shortcut: " + canon.error().message);
  std::lock_guard lock(mu_);
  if (c == "register") {
    // Looked up by canonical form, so "ctrl+a" is refused once "Control+A" is registered.
    if (shortcuts_.count(canon.value())) return Outcome::rejected("the shortcut " + shortcut + " is already registered");
    if (grabber_) {
      // Grabbed before it is recorded: if the grab fails, the registry stays as it was and the
      // page can try again.
      auto grabbed = grabber_->grab(canon.value());
      if (!grabbed.ok()) return Outcome::rejected(grabbed.error().message);
    }
    // The key is the canonical form and the value the page's own spelling, which trigger() sends
    // back.
    shortcuts_.emplace(canon.value(), shortcut);
    return Outcome::ok();
  }
  if (c == "unregister") {
    // Released just when an entry was really removed. Unregistering an unknown shortcut still
    // succeeds.
    if (shortcuts_.erase(canon.value()) > 0 && grabber_) grabber_->release(canon.value());
    return Outcome::ok();
  }
  return Outcome::ok(shortcuts_.count(canon.value()) > 0);
}

// Accepts any spelling, not just the canonical one a grabber reports. False means that nothing was
// emitted: invalid, not registered, or the app is gone.
bool GlobalShortcutPlugin::trigger(const std::string& shortcut) {
  auto canon = normalize_accelerator(shortcut);
  if (!canon.ok()) return false;
  // Copied out under the lock so that the event is emitted without it; a listener that registers
  // or unregisters in response then does not block on this call.
  std::string as_registered;
  {
    std::lock_guard lock(mu_);
    auto it = shortcuts_.find(canon.value());
    if (it == shortcuts_.end()) return false;
    as_registered = it->second;
  }
  auto app = app_.lock();
  if (!app) return false;
  // The page gets the text it registered: for "ctrl+shift+a" the grabber reports
  // "Control+Shift+A", and the event carries "ctrl+shift+a" again.
  app->emit(kShortcutPressedEvent, json{{"shortcut", as_registered}});
  return true;
}

// Lists canonical forms, not the spellings the pages used.
std::vector<std::string> GlobalShortcutPlugin::registered() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& [k, v] : shortcuts_) out.push_back(k);
  return out;
}

std::shared_ptr<GlobalShortcutPlugin> global_shortcut_plugin() { return std::make_shared<GlobalShortcutPlugin>(); }

}  // namespace nimbra::fw::plugins
