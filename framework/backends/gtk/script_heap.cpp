/*
 * Switches JavaScriptCore's generational collection off through the environment; g_setenv's FALSE
 * leaves an existing value alone.
 */
#include "nimbra/fw/gtk/script_heap.hpp"

#include <glib.h>

namespace nimbra::fw::gtk {

void choose_script_collection() {
  static constexpr const char* kGenerational = "JSC_useGenerationalGC";
  g_setenv(kGenerational, "false", FALSE);
}

}  // namespace nimbra::fw::gtk
