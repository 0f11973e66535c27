#pragma once
#include <memory>

namespace nimbra::fw {
class Plugin;
}

namespace nimbra::secrets {

// The secrets plug-in "nimbra-secrets": get, set, remove, names and state of named secrets in the desktop's
// keyring, kept in memory for this run where the keyring cannot take them. Building it cannot fail.
std::shared_ptr<fw::Plugin> secrets_plugin_init();

}  // namespace nimbra::secrets
