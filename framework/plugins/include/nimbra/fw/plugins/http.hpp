#pragma once
// HTTP requests from pages, through libcurl on the worker pool. Command:
//   fetch {url, method?: "GET", headers?: {name: value}, body?: string | {"bytes": [..]} | null,
//          timeoutMs?, followRedirects?: false}
//     -> {status, statusText, headers: {lower-case name: value}, body: {"bytes": [..]}}
// Only http and https (also across redirects), TLS verified, proxy from the environment, responses up to
// kHttpMaxResponseBytes.
#include <cstddef>
#include <memory>

#include "nimbra/fw/plugin.hpp"

namespace nimbra::fw::plugins {

inline constexpr size_t kHttpMaxResponseBytes = 64u << 20;

std::shared_ptr<fw::Plugin> http_plugin();

}  // namespace nimbra::fw::plugins
