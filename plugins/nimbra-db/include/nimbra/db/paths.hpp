#pragma once
// The rules the store applies to every path and file name a page sends. Paths are POSIX paths: absolute when
// they begin with "/", components separated by "/"; empty and "." components do not count, ".." does.
#include <string>
#include <string_view>
#include <vector>

#include "nimbra/db/result.hpp"

namespace nimbra::db {

// The earlier edition's per-user folder; never opened or written by the store.
inline constexpr std::string_view kV1FolderName = "zuzi.ulvo.nimbra";
inline constexpr std::string_view kV1FolderMessage = "PD-969: the Nimbra 1.x folder is never opened or written";

// The store's own names in the data root.
inline constexpr const char* kJournalFileName = "failed-writes.jsonl";
inline constexpr std::string_view kAttachmentsFolderName = "attachments";

struct PathParts {
  bool absolute = false;
  std::vector<std::string_view> components;  // views into the path text
};
PathParts split_path(std::string_view path);

// `folder` joined with `name`, adding a separator only when `folder` does not already end with one.
std::string join_path(std::string_view folder, std::string_view name);

Result<std::string> validate_data_root(std::string candidate);
Status ensure_data_root(const std::string& data_root);
std::string attachments_folder_path(std::string_view data_root);
// True when any ordinary component equals the 1.x folder name with ASCII letters folded.
bool is_in_v1_folder(std::string_view path);
Status check_bare_name(std::string_view name);
// A path that a page sends: one with a NUL character would name another file once it reaches the system, and is
// refused ("invalid_argument").
Status check_path_text(std::string_view path);
// True when `name`, directly in the data root, is one of the program's own files or folders there (the attachments
// folder, the failed-writes journal, the host's settings files, the 1.x folder's name) or the companion file of a
// database ("-wal", "-shm", "-journal"): no database may be opened under such a name.
bool is_data_root_own_name(std::string_view name);
// True when `path` is absolute, free of "..", and lies strictly below `folder` (compared component by
// component, nothing resolved on disk).
bool is_inside_folder(std::string_view path, std::string_view folder);
// `folder` as given, followed by the components of `path` below it. `folder` must be a component prefix of path.
std::string rebase_path(std::string_view path, std::string_view folder);

}  // namespace nimbra::db
