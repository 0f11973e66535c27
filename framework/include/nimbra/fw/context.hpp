#pragma once
// The compiled-in configuration the application is built with, and the origin its embedded front end is served
// under. Backends read these without knowing the application itself.
#include <string>
#include <vector>

#include "nimbra/fw/acl.hpp"
#include "nimbra/fw/assets.hpp"
#include "nimbra/fw/json.hpp"

namespace nimbra::fw {

struct Context {
  std::string identifier;    // "zuzi.ulvo.nimbra2"
  std::string product_name;  // "Nimbra"
  std::string version;
  std::vector<std::string> deep_link_schemes;
  std::string csp;  // sent with every page
  const Assets* assets = nullptr;
  Acl acl;
  json plugin_config = json::object();
};

// The scheme and origin under which the embedded front end is served.
inline constexpr const char* kAssetScheme = "nimbra-app";
inline constexpr const char* kAssetOrigin = "nimbra-app://localhost";
std::string asset_url(const std::string& relative);  // "index.html?x" -> "nimbra-app://localhost/index.html?x"

}  // namespace nimbra::fw
