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
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "nimbra/fw/app.hpp"
#include "nimbra/fw/plugin.hpp"

namespace nimbra::fw::plugins {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "png"
};

struct FileDialogOptions {
  std::string window_label;  // the calling window, for the dialog's parent
  std::string title;
  std::optional<std::string> default_path;
  std::vector<DialogFilter> filters;
  bool multiple = false;   // open only
  bool directory = false;  // open only
};

enum class MessageKind { Message, Ask, Confirm };

struct MessageDialogOptions {
  std::string window_label;
  MessageKind kind = MessageKind::Message;
  std::string title;
  std::string message;
  std::string level = "info";  // "info", "warning", "error"
};

// Shows dialogs. Called on the event-loop thread; answers through `done` exactly once, from any thread:
//   open: null, a path, or a list of paths;  save: null or a path;  message: anything (ignored);
//   ask/confirm: a bool (null counts as false).  An error is passed to the page as its text.
class DialogProvider {
 public:
  using Done = std::function<void(fw::Result<fw::json>)>;
  virtual ~DialogProvider() = default;
  virtual void open(const FileDialogOptions& options, Done done) = 0;
  virtual void save(const FileDialogOptions& options, Done done) = 0;
  virtual void message(const MessageDialogOptions& options, Done done) = 0;
};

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
  std::weak_ptr<fw::AppCore> core_;
};

// Null provider: the scripted one.
std::shared_ptr<DialogPlugin> dialog_plugin(std::shared_ptr<DialogProvider> provider = nullptr);

}  // namespace nimbra::fw::plugins
