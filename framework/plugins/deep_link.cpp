// Deep links: the URL-scheme handler entry and the delivery of links to pages.
#include "nimbra/fw/plugins/deep_link.hpp"

#include <algorithm>
#include <cctype>

#include "detail.hpp"
#include "nimbra/fw/utf8.hpp"

namespace nimbra::fw::plugins {

namespace {

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ).
bool valid_scheme(const std::string& s) {
  // The first character must be a letter, which also rules out the empty string: "my+app" passes,
  // "1app" and "my_app" do not.
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

}  // namespace

DeepLinkPlugin::DeepLinkPlugin(std::vector<std::string> schemes, DeepLinkOptions options)
    : schemes_(std::move(schemes)), options_(std::move(options)) {}

std::vector<Permission> DeepLinkPlugin::permissions() const {
  return detail::command_permissions(name(), {"get_current"}, {"get_current"});
}

void DeepLinkPlugin::setup(const AppHandle& app) {
  // Schemes given to the constructor win; those of the application context are used only when
  // there are none.
  if (schemes_.empty()) schemes_ = app.context().deep_link_schemes;
  for (auto& s : schemes_) {
    if (!valid_scheme(s)) throw Error{"deep-link: `" + s + "` is not a valid URL scheme"};
    // Schemes are checked and lower-cased even when no desktop entry is written, because
    // handle_args() compares lower-cased text with this list. The list has no lock, so setup()
    // must finish before links are handled.
    s = lower(s);
  }
  const std::string& id = app.context().identifier;
  if (options_.desktop_entries == DesktopEntries::Off) return;
  if (schemes_.empty() || id.empty() || id.find('/') != std::string::npos) return;
  std::string dir = app.paths().data_home + "/applications";
  std::string path = dir + "/" + id + "-url-handler.desktop";
  {
    std::lock_guard lock(mu_);
    // Recorded before the registration is tried, so desktop_entry_path() gives the intended path
    // even if writing the file fails below.
    entry_path_ = path;
  }
  // A failed registration only costs the links; the program still starts.
  auto exe = detail::self_exe();
  if (!exe.ok()) {
    detail::log_line("deep-link: " + exe.error().message);
    return;
  }
  // "%u" is passed as a field code, not as an argument: an argument would have its percent sign
  // doubled and the desktop would no longer put the link there.
  auto exec = detail::desktop_exec({exe.value()}, "%u");
  if (!exec.ok()) {
    detail::log_line("deep-link: cannot register the URL handler: " + exec.error().message);
    return;
  }
  std::string product = app.context().product_name.empty() ? id : app.context().product_name;
  std::string mime;
  // Each scheme ends with a semicolon, the last one too:
  // "x-scheme-handler/foo;x-scheme-handler/bar;".
  for (const auto& s : schemes_) mime += "x-scheme-handler/" + s + ";";
  std::string text = "[Desktop Entry]\nType=Application\nName=" + detail::desktop_string(product) +
                     "\nExec=" + exec.value() + "\nTerminal=false\nNoDisplay=true\nMimeType=" + mime + "\n";
  auto old = detail::read_file_capped(path, 1 << 20);
  // An entry that already says the same is left alone, so an ordinary start writes nothing to
  // disk.
  if (old.ok() && old.value() == text) return;
  auto st = detail::make_dirs(dir, 0700);
  if (st.ok()) st = detail::write_file_atomic(path, text, 0644);
  if (!st.ok()) detail::log_line("deep-link: cannot register the URL handler: " + st.error().message);
}

std::vector<std::string> DeepLinkPlugin::handle_args(AppHandle app, const std::vector<std::string>& args) {
  std::vector<std::string> links;
  if (options_.accept) {
    // A custom `accept` decides alone: the UTF-8 and scheme checks of the other branch do not
    // apply to what it returns.
    links = options_.accept(args);
  } else {
    for (const auto& a : args) {
      // Links travel to the pages as JSON text, which has to be valid UTF-8.
      if (!is_valid_utf8(a)) continue;
      auto colon = a.find("://");
      if (colon == std::string::npos || colon == 0) continue;
      std::string scheme = lower(a.substr(0, colon));
      if (std::find(schemes_.begin(), schemes_.end(), scheme) != schemes_.end()) links.push_back(a);
    }
  }
  // Arguments without a link leave the previous links in place for get_current.
  if (links.empty()) return links;
  {
    std::lock_guard lock(mu_);
    // Stored before the events go out, so a page that asks get_current on receiving one finds
    // these links. The lock is released before emitting, so code reached by the event can call
    // current().
    current_ = links;
  }
  // A window that is not open misses the link, as it would miss any event.
  for (const auto& label : options_.windows) (void)app.emit_to(label, kDeepLinkEvent, links);
  return links;
}

std::optional<std::vector<std::string>> DeepLinkPlugin::current() const {
  std::lock_guard lock(mu_);
  return current_;
}

std::string DeepLinkPlugin::desktop_entry_path() const {
  std::lock_guard lock(mu_);
  return entry_path_;
}

bool DeepLinkPlugin::invoke(Invoke& inv) {
  if (inv.cmd != "get_current") return false;
  auto c = current();
  // Null until the first link arrives. Reading does not clear the links, so several pages can each
  // ask for them.
  inv.answer(Outcome::ok(c ? json(*c) : json(nullptr)));
  return true;
}

std::shared_ptr<DeepLinkPlugin> deep_link_plugin(std::vector<std::string> schemes, DeepLinkOptions options) {
  return std::make_shared<DeepLinkPlugin>(std::move(schemes), std::move(options));
}

}  // namespace nimbra::fw::plugins
