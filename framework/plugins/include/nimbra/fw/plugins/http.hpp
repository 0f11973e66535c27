#pragma once
// HTTP requests from pages, through libcurl on the application's network threads (never the worker pool, so
// that a slow server holds up no store or disk work). Command:
//   fetch {url, method?: "GET", headers?: {name: value}, body?: string | {"bytes": [..]} | null,
//          timeoutMs?, followRedirects?: false}
//     -> {status, statusText, headers: {lower-case name: value}, body: {"bytes": [..]}}
// Only http and https (also across redirects), TLS verified, proxy from the environment, responses up to
// kHttpMaxResponseBytes. A request still running when the program exits is aborted.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "nimbra/fw/plugin.hpp"

namespace nimbra::fw::plugins {

inline constexpr size_t kHttpMaxResponseBytes = 64u << 20;

struct HttpOptions {
  // A file of PEM certificates trusted in place of the system's; the program sets it only for its tests, which
  // run their own HTTPS servers. Certificates are always checked.
  std::optional<std::string> ca_file;
};

std::shared_ptr<fw::Plugin> http_plugin(HttpOptions options = {});

}  // namespace nimbra::fw::plugins
