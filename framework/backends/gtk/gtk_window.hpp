#pragma once
// The native window of the GTK backend: a top-level GTK window holding one WebKit web view, with the bridge
// scripts injected into the app's own pages. Internal to the GTK backend.
#include <memory>
#include <string>
#include <vector>

#include "gtk_state.hpp"

namespace nimbra::fw::gtk {

// Builds the window on the event-loop thread; it reports its events to `host`.
Result<std::unique_ptr<NativeWindow>> create_gtk_window(std::shared_ptr<GtkBackend::State> backend,
                                                        const WindowConfig& config, WindowHost* host,
                                                        const std::vector<std::string>& scripts);

}  // namespace nimbra::fw::gtk
