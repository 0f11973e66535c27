#pragma once
// What a dialog provider shows and how it answers: the seam between the dialog plug-in and the desktop's dialogs
// (the GTK backend's, or scripted answers). Needs nothing of the application.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "nimbra/fw/json.hpp"
#include "nimbra/fw/result.hpp"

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

}  // namespace nimbra::fw::plugins
