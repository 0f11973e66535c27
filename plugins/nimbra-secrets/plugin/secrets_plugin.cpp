// The secrets store as a framework plug-in. Every command waits on the keyring, so it runs on the worker pool
// and answers from there; values never appear in an error or a log line.
#include "nimbra/secrets/plugin.hpp"

#include <memory>
#include <string>

#include "nimbra/fw/app.hpp"
#include "nimbra/fw/plugin.hpp"
#include "nimbra/secrets/store.hpp"

namespace nimbra::secrets {
namespace {

constexpr const char* kPluginName = "nimbra-secrets";
constexpr const char* kApplication = "nimbra";
// The longest a keyring operation may take before it is cancelled (and the value kept in memory instead).
constexpr int kWaitMs = 5000;
// Both the permissions and the check in invoke() are built from this list. A name added here also
// needs its own branch in run(), which treats whatever is left at its end as "set".
constexpr const char* kCommands[] = {"get", "set", "remove", "names", "state"};

// For example, "allow-get" becomes "nimbra-secrets:allow-get".
std::string permission_id(const std::string& local) { return std::string(kPluginName) + ":" + local; }

// Runs on a worker thread. The two commands without a secret's name come first; the rest share one
// reading and check of it, so no invalid name reaches the store.
fw::Outcome run(SecretsStore& store, const fw::Invoke& inv) {
  if (inv.cmd == "state") return fw::Outcome::ok(state_name(store.state()));
  if (inv.cmd == "names") {
    const auto prefix = TRY(inv.read_opt<std::string>("prefix"));
    fw::ojson out = fw::ojson::array();
    // Without a prefix the empty string is used, which every name starts with, so all are listed.
    for (auto& name : store.names(prefix.value_or(""))) out.push_back(std::move(name));
    return fw::Outcome::ok(std::move(out));
  }
  const auto name = TRY(inv.read<std::string>("name"));
  if (!valid_name(name)) return fw::Outcome::rejected("invalid secret name");
  if (inv.cmd == "get") {
    auto value = store.get(name);
    // A secret that is not found is answered with null, not with an error.
    return fw::Outcome::ok(value ? fw::ojson(std::move(*value)) : fw::ojson(nullptr));
  }
  if (inv.cmd == "remove") {
    // The store reports nothing back here, so the page gets ok whether or not there was anything
    // to remove.
    store.remove(name);
    return fw::Outcome::ok();
  }
  const auto value = TRY(inv.read<std::string>("value"));
  // The limit counts bytes and is inclusive: 65536 pass, 65537 are rejected.
  if (value.size() > kValueMaxBytes) return fw::Outcome::rejected("secret too large");
  // A value held only in memory is still a success; persisted is then false, which tells the page
  // that it will not outlast this run.
  return fw::Outcome::ok(fw::ojson{{"persisted", store.set(name, value).persisted}});
}

class SecretsPlugin final : public fw::Plugin {
 public:
  std::string name() const override { return kPluginName; }

  std::vector<fw::Permission> permissions() const override {
    std::vector<fw::Permission> out;
    // The default set grants nothing directly; it includes the allow permission of every command.
    fw::Permission defaults{permission_id("default"), {}, {}, {}};
    for (const char* command : kCommands) {
      const std::string allow = permission_id(std::string("allow-") + command);
      out.push_back({allow, {command}, {}, {}});
      out.push_back({permission_id(std::string("deny-") + command), {}, {command}, {}});
      defaults.includes.push_back(allow);
    }
    out.push_back(std::move(defaults));
    return out;
  }

  void setup(const fw::AppHandle& app) override {
    app_ = fw::WeakAppHandle(app);
    // A store that is already managed is kept, along with the values it holds in memory.
    if (app.try_state<SecretsStore>()) return;
    fw::AppHandle handle = app;
    // The data root serves as the profile, so stores with different data folders keep their items
    // apart.
    handle.manage(std::make_shared<SecretsStore>(secret_service_keyring(kApplication, app.paths().data_root, kWaitMs)));
  }

  bool invoke(fw::Invoke& inv) override {
    bool ours = false;
    for (const char* command : kCommands) ours = ours || inv.cmd == command;
    // False tells the caller that the command is not one of this plug-in's; true below means that
    // an answer is given here or will follow.
    if (!ours) return false;
    auto live = app_.lock();
    auto store = live ? live->try_state<SecretsStore>() : nullptr;
    if (!store) {
      inv.resolver.reject("Command " + inv.key + " failed: the secrets store is not managed");
      return true;
    }
    // The job holds its own reference to the store and its own copy of inv, because it can outlast
    // this call and the caller's object.
    live->spawn_blocking([store, inv]() { inv.answer(run(*store, inv)); });
    return true;
  }

 private:
  fw::WeakAppHandle app_;
};

}  // namespace

std::shared_ptr<fw::Plugin> secrets_plugin_init() { return std::make_shared<SecretsPlugin>(); }

}  // namespace nimbra::secrets
