#pragma once
// Windows stay on the app's own pages; web and mail links go to the system.
#include <functional>
#include <string>
#include <vector>

#include "nimbra/fw/result.hpp"
#include "nimbra/fw/url.hpp"

namespace nimbra::host {

using fw::parse_url;
using fw::Url;
using fw::url_origin;

enum class UrlClass { Internal, External, Blocked };

std::vector<std::string> app_origins();
UrlClass classify_url(const Url& url);
// Unparsable URLs are blocked.
UrlClass classify_url_text(const std::string& url);
bool on_navigation(const std::string& url);
void on_new_window(const std::string& url);

// The system opener; replaceable so that tests can watch what is handed to the system.
using SystemOpener = std::function<fw::Status(const std::string& url)>;
void set_system_opener(SystemOpener opener);

}  // namespace nimbra::host
