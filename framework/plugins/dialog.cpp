// File and message dialogs; picked paths join the fs scope before the page hears of them.
#include "nimbra/fw/plugins/dialog.hpp"

#include "detail.hpp"
#include "nimbra/fw/utf8.hpp"
#include "nimbra/fw/plugins/fs.hpp"

namespace nimbra::fw::plugins {

// ---- scripted provider ----

void ScriptedDialogProvider::push_answer(json answer) {
  std::lock_guard lock(mu_);
  answers_.push_back(std::move(answer));
}

size_t ScriptedDialogProvider::pending() const {
  std::lock_guard lock(mu_);
  return answers_.size();
}

std::vector<std::string> ScriptedDialogProvider::asked() const {
  std::lock_guard lock(mu_);
  return asked_;
}

// Records the question even when no answer is waiting. Answers are used up in the order they were
// pushed, whichever dialog asks; with none left the result is null, which the plug-in treats as a
// cancelled dialog.
json ScriptedDialogProvider::next(const std::string& what) {
  std::lock_guard lock(mu_);
  asked_.push_back(what);
  if (answers_.empty()) return nullptr;
  json a = std::move(answers_.front());
  answers_.pop_front();
  return a;
}

// The callback runs before this call returns. next() has released the lock by then, so the
// callback may push further answers.
void ScriptedDialogProvider::open(const FileDialogOptions&, Done done) { done(next("open")); }
void ScriptedDialogProvider::save(const FileDialogOptions&, Done done) { done(next("save")); }
void ScriptedDialogProvider::message(const MessageDialogOptions& o, Done done) {
  done(next(o.kind == MessageKind::Ask ? "ask" : o.kind == MessageKind::Confirm ? "confirm" : "message"));
}

// ---- plug-in ----

namespace {

constexpr const char* kName = "dialog";

// Returns an empty list when the argument is absent. One malformed entry refuses the whole
// argument instead of being skipped, so the page learns of its mistake.
ArgResult<std::vector<DialogFilter>> read_filters(const Invoke& inv) {
  std::vector<DialogFilter> out;
  auto j = TRY(inv.read_opt<json>("filters"));
  if (!j) return out;
  const ArgumentError not_a_list{"filters", "invalid type: expected a list of {name, extensions}"};
  if (!j->is_array()) return not_a_list;
  for (const auto& f : *j) {
    // The keys are tested with contains() first because reading a missing key from a const JSON
    // object is undefined.
    if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
        !f["extensions"].is_array())
      return not_a_list;
    DialogFilter df;
    df.name = f["name"].get<std::string>();
    for (const auto& e : f["extensions"]) {
      if (!e.is_string()) return ArgumentError{"filters", "invalid type: an extension must be a string"};
      df.extensions.push_back(e.get<std::string>());
    }
    out.push_back(std::move(df));
  }
  return out;
}

// The paths of an answer: null gives none; a path or a list of paths, each absolute UTF-8 text.
Result<std::optional<std::vector<std::string>>> answer_paths(const json& v) {
  if (v.is_null()) return std::optional<std::vector<std::string>>();
  std::vector<std::string> paths;
  if (v.is_string()) {
    paths.push_back(v.get<std::string>());
  } else if (v.is_array()) {
    for (const auto& e : v) {
      if (!e.is_string()) return Error{"the dialog answered with something that is not a path"};
      paths.push_back(e.get<std::string>());
    }
    // An empty list means the same as null: nothing was chosen. Callers therefore never see a
    // present but empty list.
    if (paths.empty()) return std::optional<std::vector<std::string>>();
  } else {
    return Error{"the dialog answered with something that is not a path"};
  }
  for (const auto& p : paths)
    if (p.empty() || p[0] != '/' || !is_valid_utf8(p))
      return Error{"the dialog answered with a path that is not absolute: " + detail::to_utf8_lossless(p)};
  return std::optional<std::vector<std::string>>(std::move(paths));
}

}  // namespace

DialogPlugin::DialogPlugin(std::shared_ptr<DialogProvider> provider) : provider_(std::move(provider)) {
  // Together with the null check in set_provider(), this keeps provider_ non-null, so the dialog
  // calls can use it without a test.
  if (!provider_) provider_ = std::make_shared<ScriptedDialogProvider>();
}

std::vector<Permission> DialogPlugin::permissions() const {
  return detail::command_permissions(kName, {"open", "save", "message", "ask", "confirm"},
                                     {"open", "save", "message", "ask", "confirm"});
}

// A weak handle, because the callback of an open dialog holds a copy and must not keep the
// application alive.
void DialogPlugin::setup(const AppHandle& app) { app_ = WeakAppHandle(app); }

void DialogPlugin::set_provider(std::shared_ptr<DialogProvider> provider) {
  std::lock_guard lock(mu_);
  if (provider) provider_ = std::move(provider);
}

std::shared_ptr<DialogProvider> DialogPlugin::provider() const {
  // Returns a copy of the pointer, so a provider swapped out by set_provider() stays alive while a
  // call is still using it.
  std::lock_guard lock(mu_);
  return provider_;
}

std::shared_ptr<ScriptedDialogProvider> DialogPlugin::scripted() const {
  // Null when a provider of another type is in use.
  return std::dynamic_pointer_cast<ScriptedDialogProvider>(provider());
}

bool DialogPlugin::invoke(Invoke& inv) {
  const std::string& cmd = inv.cmd;
  if (cmd == "open" || cmd == "save") {
    // An error here means that an argument was refused before any dialog was shown, and it is
    // answered at once. On success nothing is answered here; the dialog's callback does that, so
    // the page gets one reply.
    if (auto refused = ask_file(inv); !refused.ok()) inv.answer(std::move(refused).error());
    return true;
  }
  if (cmd == "message" || cmd == "ask" || cmd == "confirm") {
    if (auto refused = ask_message(inv); !refused.ok()) inv.answer(std::move(refused).error());
    return true;
  }
  return false;
}

ArgResult<void> DialogPlugin::ask_file(const Invoke& inv) {
  FileDialogOptions o;
  o.window_label = inv.window_label;
  o.title = TRY(inv.read_opt<std::string>("title")).value_or("");
  o.default_path = TRY(inv.read_opt<std::string>("defaultPath"));
  o.filters = TRY(read_filters(inv));
  const bool open = inv.cmd == "open";
  // Only "open" reads these two; "save" ignores them if the page sends them.
  if (open) {
    o.multiple = TRY(inv.read_opt<bool>("multiple")).value_or(false);
    o.directory = TRY(inv.read_opt<bool>("directory")).value_or(false);
  }
  bool multiple = o.multiple;
  // The dialog may finish after `inv` is gone, so the callback gets its own copy of the resolver.
  Resolver r = inv.resolver;
  auto done = [app = app_, r, multiple](Result<json> res) {
    if (!res.ok()) {
      r.reject(res.error().message);
      return;
    }
    auto paths = answer_paths(res.value());
    if (!paths.ok()) {
      r.reject(paths.error().message);
      return;
    }
    if (!paths.value()) {
      // A cancelled dialog is a normal result for the page, not an error.
      r.resolve(nullptr);
      return;
    }
    const auto& list = *paths.value();
    // The provider's answer must fit the question: ["/a", "/b"] for a single choice is refused
    // before any path is allowed.
    if (!multiple && list.size() != 1) {
      r.reject("the dialog answered with several paths for a single choice");
      return;
    }
    // The page may use what the user picked: allow it first, then answer.
    if (auto live = app.lock())
      if (auto scope = fs_scope(*live))
        for (const auto& p : list) scope->allow(p);
    // With `multiple` the page gets a list even for one file, ["/a"]; without it, the bare path
    // "/a".
    r.resolve(multiple ? json(list) : json(list.front()));
  };
  auto provider = this->provider();
  if (open)
    provider->open(o, done);
  else
    provider->save(o, done);
  return {};
}

ArgResult<void> DialogPlugin::ask_message(const Invoke& inv) {
  const std::string& cmd = inv.cmd;
  MessageDialogOptions o;
  o.window_label = inv.window_label;
  // The dialog's kind comes from the command. The page's "kind" argument read below is something
  // else: it sets the level, "info" by default.
  o.kind = cmd == "ask" ? MessageKind::Ask : cmd == "confirm" ? MessageKind::Confirm : MessageKind::Message;
  o.message = TRY(inv.read<std::string>("message"));
  o.title = TRY(inv.read_opt<std::string>("title")).value_or("");
  o.level = TRY(inv.read_opt<std::string>("kind")).value_or("info");
  if (o.level != "info" && o.level != "warning" && o.level != "error")
    return ArgumentError{"kind", "expected \"info\", \"warning\" or \"error\""};
  // "ask" and "confirm" answer true or false; "message" answers null whatever value the dialog
  // returned, unless it failed.
  bool boolean = o.kind != MessageKind::Message;
  Resolver r = inv.resolver;
  provider()->message(o, [r, boolean](Result<json> res) {
    if (!res.ok()) {
      r.reject(res.error().message);
    } else if (!boolean) {
      r.resolve(nullptr);
    } else if (res.value().is_boolean()) {
      r.resolve(res.value());
    } else if (res.value().is_null()) {
      // A question closed without an answer counts as "no".
      r.resolve(false);
    } else {
      r.reject("the dialog answered with something that is not a yes or no");
    }
  });
  // Only says that the arguments were accepted; the reply goes through the resolver.
  return {};
}

std::shared_ptr<DialogPlugin> dialog_plugin(std::shared_ptr<DialogProvider> provider) {
  return std::make_shared<DialogPlugin>(std::move(provider));
}

}  // namespace nimbra::fw::plugins
