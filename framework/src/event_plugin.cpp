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
  explicit EventPlugin(const AppHandle& app) : app_(app) {}
  std::string name() const override { return "event"; }
  std::vector<Permission> permissions() const override { return event_permissions(); }
  bool invoke(Invoke& inv) override {
    // False leaves inv unanswered for a command that is not one of these. A new command needs its
    // name here, a branch in run() and an entry in event_permissions().
    if (inv.cmd != "listen" && inv.cmd != "unlisten" && inv.cmd != "emit_to") return false;
    inv.answer(run(inv));
    return true;
  }

 private:
  // Weak, so this plugin does not keep alive the application that it is made for.
  WeakAppHandle app_;

  Outcome run(const Invoke& inv) const {
    // No listener is recorded on this side: a readable "event" argument is enough for success.
    if (inv.cmd == "listen" || inv.cmd == "unlisten") {
      (void)TRY(inv.read<std::string>("event"));
      return Outcome::ok();
    }
    auto label = TRY(inv.read<std::string>("label"));
    auto event = TRY(inv.read<std::string>("event"));
    // Left out, the payload becomes JSON null and the event is still sent.
    ojson payload = inv.args.value("payload", json());
    auto app = app_.lock();
    if (!app) return Outcome::rejected("the application is shutting down");
    auto st = app->emit_to(label, event, payload);
    return st.ok() ? Outcome::ok() : Outcome::rejected(st.error().message);
  }
};
}  // namespace

std::shared_ptr<Plugin> make_event_plugin(AppHandle app) { return std::make_shared<EventPlugin>(std::move(app)); }

}  // namespace nimbra::fw
