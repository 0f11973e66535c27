#include "nimbra/windows/popup_surface.hpp"

#include "nimbra/windows/windows.hpp"

namespace nimbra::windows {

host::CmdStatus build_popup_surface(const fw::AppHandle& app) {
  if (app.window("popup-surface")) return {};
  auto c = build_webview_window(app, "popup-surface", "index.html?win=popup-surface");
  c.title = app.context().product_name;
  c.skip_taskbar = true;
  c.always_on_top = true;
  c.resizable = false;
  // Built hidden and shown now and then: painted without composited layers, whose buffers would cost it memory
  // all the while it is hidden.
  c.composited = false;
  auto w = TRY(host::host_result(app.create_window(c)));
  return host::host_status(w.set_decorations(false));
}

bool popup_owned_by(const fw::AppHandle&, const std::string&) { return false; }

}  // namespace nimbra::windows
