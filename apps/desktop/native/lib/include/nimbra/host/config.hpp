#pragma once
// The compiled-in application context.
#include "nimbra/fw/app.hpp"

namespace nimbra::host {

inline constexpr const char* kProductName = "Nimbra";
inline constexpr const char* kVersion = "2.0.0";
// Content security policy of every page: only the app's own scripts, styles and fonts; the page may talk to
// any web server.
inline constexpr const char* kReleaseCsp =
    "default-src 'self'; script-src 'self'; connect-src 'self' http: https: ws: wss:; "
    "img-src 'self' data: blob:; style-src 'self'; font-src 'self'";

const char* app_identifier();  // "zuzi.ulvo.nimbra2", or the ".dev" form in development builds
fw::Context build_app_context();
// Runs build_app_context on a thread with an 8 MiB stack and returns its result; a failure there ends the
// process (exit code 101).
fw::Context app_context_on_thread();

}  // namespace nimbra::host
