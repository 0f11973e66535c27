/*
 * Judges by file name alone, without opening any device, and writes WebKit's CPU painting variable
 * only if it is unset and no render node is listed.
 */
#include "nimbra/fw/gtk/painting.hpp"

#include <glib.h>

namespace nimbra::fw::gtk {

bool has_render_node(const std::string& dri_dir) {
  GDir* dir = g_dir_open(dri_dir.c_str(), 0, nullptr);
  // A missing or unreadable folder counts as having no render node.
  if (!dir) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir))
    if (g_str_has_prefix(name, "renderD")) {
      found = true;
      break;
    }
  g_dir_close(dir);
  return found;
}

void choose_web_painting(const std::string& dri_dir) {
  static constexpr const char* kCpuPainting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
  if (g_getenv(kCpuPainting) || has_render_node(dri_dir)) return;
  g_setenv(kCpuPainting, "1", FALSE);
}

}  // namespace nimbra::fw::gtk
