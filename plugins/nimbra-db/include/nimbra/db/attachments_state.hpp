#pragma once
// The attachments' part of the store state: the attachments folder, the running imports with their cancel flags,
// the files being written by other writers, the paths the user picked, and how progress events leave the store.
// The attachment operations live beside it (attachments*.hpp).
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "nimbra/db/db_error.hpp"
#include "nimbra/db/poison_mutex.hpp"

namespace nimbra::db {

// Sends an event to every window. Called from worker threads; must be thread-safe.
using EventSink = std::function<void(const std::string& event, const ojson& payload)>;

struct AttachmentsState {
  explicit AttachmentsState(std::string attachments_folder) : folder(std::move(attachments_folder)) {}

  const std::string folder;  // data root + "/attachments"

  // The attachments lock guards running_imports and files_in_flight. It is held only to read or change them
  // (and, in the sweep, to delete one file that neither protects), never while a file is copied or written.
  PoisonMutex lock;
  // Attachment id -> the cancel flag shared with that import's copy loop.
  std::map<std::string, std::shared_ptr<std::atomic<bool>>> running_imports;
  // Full paths of the temporary files that attachment_write_bytes and the 1.x attachment copy are writing; the
  // sweep leaves them alone.
  std::multiset<std::string> files_in_flight;

  // The picked-paths lock guards picked_paths: paths (in ordinary form) that the user picked or dropped in this
  // run and that no import has named yet.
  PoisonMutex picked_lock;
  std::set<std::string> picked_paths;

  // Where "attach:progress" events go; set once by the plug-in adapter before the state is shared.
  EventSink emit;
};

}  // namespace nimbra::db
