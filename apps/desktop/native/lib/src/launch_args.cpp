/*
 * Turns a command line into LaunchArgs and acts on that of a second start. The first process reads
 * its own arguments from /proc; a later start's arguments are handed to on_second_instance, which
 * either forwards them to the main window's page as JSON or brings that window to the front. Both
 * go through parse_launch_args, where the identity, taken from the identifier's suffix, decides
 * which link scheme counts.
 */
#include "nimbra/host/launch_args.hpp"

#include <fstream>
#include <iterator>
#include <string_view>

#include "nimbra/fw/utf8.hpp"
#include "nimbra/fw/url.hpp"
#include "nimbra/platform/os_locale.hpp"

namespace nimbra::host {

const char* identity_text(LaunchIdentity id) {
  switch (id) {
    case LaunchIdentity::Dev: return "dev";
    case LaunchIdentity::E2e: return "e2e";
    default: return "release";
  }
}

const char* opener_text(LaunchOpener o) {
  switch (o) {
    case LaunchOpener::Compact: return "compact";
    case LaunchOpener::Timer: return "timer";
    default: return "capture";
  }
}

std::string scheme_of(LaunchIdentity id) {
  switch (id) {
    case LaunchIdentity::Dev: return "nimbra-dev";
    case LaunchIdentity::E2e: return "nimbra-e2e";
    default: return "nimbra";
  }
}

// Absent values take two forms: opener and url are present as null, while updateUrl is left out
// altogether.
fw::ojson launch_args_json(const LaunchArgs& a) {
  fw::ojson j = fw::ojson::object();
  j["identity"] = identity_text(a.identity);
  j["scheme"] = a.scheme;
  j["hidden"] = a.hidden;
  j["opener"] = a.opener ? fw::ojson(opener_text(*a.opener)) : fw::ojson();
  j["quit"] = a.quit;
  j["safeMode"] = a.safe_mode;
  j["url"] = a.url ? fw::ojson(*a.url) : fw::ojson();
  j["linkRejected"] = a.link_rejected;
  j["osLayoutDir"] = a.os_layout_dir;
  if (a.update_url) j["updateUrl"] = *a.update_url;
  return j;
}

// The main window starts hidden when the start was for something else: an opener, a link, or a
// link that was refused.
bool start_hidden_of(const LaunchArgs& a) { return a.hidden || a.opener.has_value() || a.url.has_value() || a.link_rejected; }

namespace {
// Control characters U+0000-U+001F and U+007F-U+009F (the latter as their two-byte UTF-8 forms).
bool has_control(const std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = s[i];
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < s.size()) {
      unsigned char d = s[i + 1];
      if (d >= 0x80 && d <= 0x9F) return true;
    }
  }
  return false;
}

bool accept_link(const std::string& arg, const std::string& scheme) {
  // The length check goes first so that an oversized argument is never scanned or parsed.
  if (arg.size() > kDeepLinkMaxBytes) return false;
  if (!fw::is_valid_utf8(arg) || has_control(arg)) return false;
  auto u = fw::parse_url(arg);
  // The scheme is compared again after parsing, so the parser's reading of the link must agree
  // with the prefix that brought it here.
  return u && u->scheme == scheme;
}
}  // namespace

LaunchArgs parse_launch_args(const std::vector<std::string>& argv, bool dev, const std::string& os_layout_dir) {
  LaunchArgs a;
  a.identity = dev ? LaunchIdentity::Dev : LaunchIdentity::Release;
  a.scheme = scheme_of(a.identity);
  a.os_layout_dir = os_layout_dir;
  const std::string prefix = a.scheme + "://";
  // Starts at 1 to skip the program's name. Unknown arguments are ignored. Of several openers the
  // last one wins.
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& s = argv[i];
    if (s == "--quit") {
      a.quit = true;
    } else if (s == "--hidden") {
      a.hidden = true;
    } else if (s == "--safe-mode") {
      a.safe_mode = true;
    } else if (s == "--capture") {
      a.opener = LaunchOpener::Capture;
    } else if (s == "--compact") {
      a.opener = LaunchOpener::Compact;
    } else if (s == "--timer") {
      a.opener = LaunchOpener::Timer;
    } else if (s.rfind(prefix, 0) == 0 && !a.url) {
      // The first accepted link is kept and later ones are not looked at. A refused link leaves
      // url empty, so a good one after it is still taken, and then both url and link_rejected are
      // set.
      if (accept_link(s, a.scheme))
        a.url = s;
      else
        a.link_rejected = true;
    }
  }
  return a;
}

// The kernel separates arguments with NUL bytes. Empty arguments are kept, so "a", "", "b" come
// back as three entries; if /proc cannot be read the list is empty, which parses as a plain start.
std::vector<std::string> process_argv() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    out.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool is_dev_identifier(const std::string& identifier) {
  constexpr std::string_view kDevSuffix = ".dev";
  // The size check keeps the subtraction below from wrapping around for identifiers shorter than
  // the suffix.
  return identifier.size() >= kDevSuffix.size() &&
         identifier.compare(identifier.size() - kDevSuffix.size(), kDevSuffix.size(), kDevSuffix) == 0;
}

LaunchArgs launch_args_from_env(const fw::AppHandle& app) {
  return parse_launch_args(process_argv(), is_dev_identifier(app.context().identifier),
                           platform::os_ui_is_rtl() ? "rtl" : "ltr");
}

void on_second_instance(const fw::AppHandle& app, const std::vector<std::string>& argv, const std::string&) {
  LaunchArgs a = parse_launch_args(argv, is_dev_identifier(app.context().identifier),
                                   platform::os_ui_is_rtl() ? "rtl" : "ltr");
  // An opener, a quit or a link goes to the page even when "--hidden" is given too, because this
  // test comes before the hidden one.
  if (a.opener || a.quit || a.url) {
    (void)app.emit_to("main", "app:second-instance", launch_args_json(a));
    return;
  }
  // A hidden start or a refused link must not raise the window. What remains is a plain second
  // start, which shows the running instance.
  if (a.hidden || a.link_rejected) return;
  if (auto main = app.window("main")) {
    (void)main->unminimize();
    (void)main->show();
    (void)main->set_focus();
  }
}

}  // namespace nimbra::host
