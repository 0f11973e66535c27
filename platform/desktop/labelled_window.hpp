#pragma once
// The program's GTK windows by label: the menus tag each web-view window with its label when it is built.
#include <gtk/gtk.h>

#include <string>

namespace nimbra::platform {

// The window that carries `label`, or null. Event-loop thread.
GtkWindow* labelled_window(const std::string& label);

}  // namespace nimbra::platform
