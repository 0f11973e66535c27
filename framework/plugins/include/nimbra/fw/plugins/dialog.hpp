#pragma once
// File and message dialogs for pages. The dialogs themselves come from a replaceable DialogProvider; the default
// one answers from a queue of scripted answers (tests, the driver, the headless program).
// Commands:
//   open {multiple?, directory?, filters?: [{name, extensions: [..]}], title?, defaultPath?}
//        -> a path, a list of paths (multiple), or null when cancelled
//   save {filters?, title?, defaultPath?} -> a path or null
//   message {message, title?, kind?: "info"|"warning"|"error"} -> null
//   ask / confirm {message, title?, kind?} -> bool
// Every picked or saved path is allowed in the fs scope before the page gets the answer.
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "nimbra/fw/app.hpp"
#include "nimbra/fw/plugin.hpp"
#include "nimbra/fw/plugins/dialog_provider.hpp"

namespace nimbra::fw::plugins {

// Answers every dialog with the next scripted answer, or null when there is none. Records what was asked.
class ScriptedDialogProvider final : public DialogProvider {
 public:
  void push_answer(fw::json answer);
  size_t pending() const;
  // "open", "save", "message", "ask" or "confirm", in order of the calls.
  std::vector<std::string> asked() const;
  void open(const FileDialogOptions& options, Done done) override;
  void save(const FileDialogOptions& options, Done done) override;
  void message(const MessageDialogOptions& options, Done done) override;

 private:
  mutable std::mutex mu_;
  std::deque<fw::json> answers_;
  std::vector<std::string> asked_;
  fw::json next(const std::string& what);
};

class DialogPlugin final : public fw::Plugin {
 public:
  explicit DialogPlugin(std::shared_ptr<DialogProvider> provider);
  std::string name() const override { return "dialog"; }
  std::vector<fw::Permission> permissions() const override;
  void setup(const fw::AppHandle& app) override;
  bool invoke(fw::Invoke& inv) override;

  void set_provider(std::shared_ptr<DialogProvider> provider);
  std::shared_ptr<DialogProvider> provider() const;
  // The provider when it is the scripted one, else null.
  std::shared_ptr<ScriptedDialogProvider> scripted() const;

 private:
  mutable std::mutex mu_;
  std::shared_ptr<DialogProvider> provider_;
  fw::WeakAppHandle app_;
  // Each reads its arguments and asks the provider, which answers the call; an argument error answers nothing.
  fw::ArgResult<void> ask_file(const fw::Invoke& inv);
  fw::ArgResult<void> ask_message(const fw::Invoke& inv);
};

// Null provider: the scripted one.
std::shared_ptr<DialogPlugin> dialog_plugin(std::shared_ptr<DialogProvider> provider = nullptr);

}  // namespace nimbra::fw::plugins
