#pragma once
#include <string>

namespace nimbra::fw {
// The bridge's page side, injected into every page.
const std::string& bridge_script();
// Defines the page's window metadata; injected before the bridge.
std::string meta_script(const std::string& label);
// A script that delivers one event to a page.
std::string event_script(const std::string& event, const std::string& payload_json);
}  // namespace nimbra::fw
