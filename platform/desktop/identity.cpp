// The program's identity on the desktop: the windows' class name (matched by the launcher's StartupWMClass), the
// icon every window carries, and the launcher entry rewritten when a build registers its name and icon.
#include <gtk/gtk.h>

#include "detail.hpp"  // the framework plug-ins' helpers: the running executable
#include "nimbra/platform/launcher_entry.hpp"
#include "nimbra/platform/linux_desktop.hpp"

extern const unsigned char kNimbraIcon16[], kNimbraIcon32[], kNimbraIcon48[], kNimbraIcon64[], kNimbraIcon128[],
    kNimbraIcon256[];
extern const std::size_t kNimbraIcon16_size, kNimbraIcon32_size, kNimbraIcon48_size, kNimbraIcon64_size,
    kNimbraIcon128_size, kNimbraIcon256_size;

namespace nimbra::platform {

namespace {

GdkPixbuf* pixbuf_of(const unsigned char* data, std::size_t size) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* out = nullptr;
  if (gdk_pixbuf_loader_write(loader, data, size, nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
    out = gdk_pixbuf_loader_get_pixbuf(loader);
    if (out) g_object_ref(out);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return out;
}

class GtkIdentity final : public Identity {
 public:
  explicit GtkIdentity(LauncherPlace place) : place_(std::move(place)) {}

  WinosStatus set_process_identity(const std::string& identifier) override {
    if (identifier.empty()) return WinosError{WinosErrorKind::Unavailable, "SetCurrentProcessExplicitAppUserModelID: empty identity"};
    // WM_CLASS of every window realised from now on: the name and the class are the identifier.
    g_set_prgname(identifier.c_str());
    gdk_set_program_class(identifier.c_str());
    g_set_application_name(place_.product_name.c_str());
    // Every window carries the icon (_NET_WM_ICON) in every size the desktop may pick.
    const std::pair<const unsigned char*, std::size_t> sizes[] = {
        {kNimbraIcon16, kNimbraIcon16_size},   {kNimbraIcon32, kNimbraIcon32_size},
        {kNimbraIcon48, kNimbraIcon48_size},   {kNimbraIcon64, kNimbraIcon64_size},
        {kNimbraIcon128, kNimbraIcon128_size}, {kNimbraIcon256, kNimbraIcon256_size}};
    GList* icons = nullptr;
    for (const auto& [data, size] : sizes)
      if (GdkPixbuf* p = pixbuf_of(data, size)) icons = g_list_append(icons, p);
    if (icons) gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
    return {};
  }

  WinosStatus identity_registered(const std::string&) override {
    auto exe = fw::plugins::detail::self_exe();
    if (!exe.ok()) return WinosError{WinosErrorKind::IoError, exe.error().message};
    return write_launcher_entry(place_, exe.value());
  }

 private:
  LauncherPlace place_;
};

}  // namespace

std::shared_ptr<Identity> gtk_identity(LauncherPlace place) { return std::make_shared<GtkIdentity>(std::move(place)); }

}  // namespace nimbra::platform
