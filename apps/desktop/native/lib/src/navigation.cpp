/*
 * Decides where an address may go: the app's own origin loads in the window, web and mail
 * addresses go to the system opener, and the rest is blocked. Both hooks, for navigation and for
 * new windows, classify first and share the opener set through set_system_opener.
 */
#include "nimbra/host/navigation.hpp"

#include <iostream>
#include <mutex>

#include "nimbra/fw/app.hpp"

namespace nimbra::host {

namespace {
std::mutex opener_mu;
SystemOpener& opener() {
  static SystemOpener o;
  return o;
}

// The opener is copied under the lock and called outside it, so a slow opener does not hold up
// set_system_opener, and one that calls it does not deadlock.
void open_external(const std::string& url) {
  SystemOpener o;
  {
    std::lock_guard lock(opener_mu);
    o = opener();
  }
  fw::Status st = o ? o(url) : fw::Status(fw::Error{"no system opener"});
  if (!st.ok()) std::cerr << "nimbra: cannot open an external link: " << st.error().message << std::endl;
}
}  // namespace

void set_system_opener(SystemOpener o) {
  std::lock_guard lock(opener_mu);
  opener() = std::move(o);
}

std::vector<std::string> app_origins() { return {fw::kAssetOrigin}; }

UrlClass classify_url(const Url& url) {
  std::string origin = url_origin(url);
  // The app's origins are tested before the schemes, so an origin that itself uses http or https
  // still counts as internal.
  for (const auto& o : app_origins())
    if (origin == o) return UrlClass::Internal;
  if (url.scheme == "http" || url.scheme == "https" || url.scheme == "mailto") return UrlClass::External;
  return UrlClass::Blocked;
}

UrlClass classify_url_text(const std::string& text) {
  auto u = parse_url(text);
  return u ? classify_url(*u) : UrlClass::Blocked;
}

// True lets the window load the address. An external one is opened outside and the page stays
// where it is.
bool on_navigation(const std::string& url) {
  switch (classify_url_text(url)) {
    case UrlClass::Internal: return true;
    case UrlClass::External: open_external(url); return false;
    default: return false;
  }
}

// Internal and blocked addresses do nothing here.
void on_new_window(const std::string& url) {
  if (classify_url_text(url) == UrlClass::External) open_external(url);
}

}  // namespace nimbra::host
