// Events from pages: listening (checked against the ACL so that a window only hears what it may) and sending an
// event to another window.
#include "core.hpp"

namespace nimbra::fw {

std::vector<Permission> event_permissions() {
  return {
      {"core:event:allow-listen", {"listen"}, {}, {}},
      {"core:event:allow-unlisten", {"unlisten"}, {}, {}},
      {"core:event:allow-emit-to", {"emit_to"}, {}, {}},
      {"core:event:default", {"listen", "unlisten", "emit_to"}, {}, {}},
  };
}

namespace {
class EventPlugin : public Plugin {
 public:
  explicit EventPlugin(const AppHandle& app) : core_(app.core()) {}
  std::string name() const override { return "event"; }
  std::vector<Permission> permissions() const override { return event_permissions(); }
  bool invoke(Invoke& inv) override {
    if (inv.cmd == "listen" || inv.cmd == "unlisten") {
      (void)inv.arg<std::string>("event");
      inv.resolver.resolve(nullptr);
      return true;
    }
    if (inv.cmd == "emit_to") {
      auto label = inv.arg<std::string>("label");
      auto event = inv.arg<std::string>("event");
      ojson payload = inv.args.value("payload", json());
      auto core = core_.lock();
      if (!core) {
        inv.resolver.reject("the application is shutting down");
        return true;
      }
      auto st = AppHandle(core).emit_to(label, event, payload);
      if (st.ok())
        inv.resolver.resolve(nullptr);
      else
        inv.resolver.reject(st.error().message);
      return true;
    }
    return false;
  }

 private:
  // The plug-in belongs to the application: a strong hold back would keep the application alive for ever.
  std::weak_ptr<AppCore> core_;
};
}  // namespace

std::shared_ptr<Plugin> make_event_plugin(AppHandle app) { return std::make_shared<EventPlugin>(std::move(app)); }

}  // namespace nimbra::fw
