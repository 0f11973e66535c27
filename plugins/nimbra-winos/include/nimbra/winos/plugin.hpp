#pragma once
// The shell integration plug-in "nimbra-winos". Only the OS direction is served so far.
#include <memory>

#include "nimbra/fw/plugin.hpp"

namespace nimbra::winos {
std::shared_ptr<fw::Plugin> winos_plugin_init();
}
