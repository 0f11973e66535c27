#pragma once
#include <memory>

namespace nimbra::fw {
class Plugin;
}

namespace nimbra::session {

// The session lock plug-in "nimbra-session". Building it cannot fail.
std::shared_ptr<fw::Plugin> session_plugin_init();

}  // namespace nimbra::session
