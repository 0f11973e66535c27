#pragma once
// File and message dialogs of the desktop (GTK), for the dialog plug-in.
#include <memory>

#include "nimbra/fw/plugins/dialog_provider.hpp"

namespace nimbra::fw::gtk {
std::shared_ptr<plugins::DialogProvider> gtk_dialog_provider();
}
