/*
 * Keeps the registry of open databases and decides which files may be opened, listed or removed.
 * The path resolved by open_database is both the registry's key and the handle given to the
 * caller, so later calls must pass exactly that string. Opens of one handle share a connection and
 * are counted; statements hold their own reference, which can outlive the registry's. Where both
 * locks are needed, connections_lock is taken before pending_batches_lock, and new code must keep
 * that order to avoid a deadlock.
 */
#include "connections.hpp"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "nimbra/db/paths.hpp"
#include "store_places.hpp"

namespace nimbra::db {

ojson OpenResult::to_json() const {
  ojson j = ojson::object();
  j["db"] = db;
  j["path"] = path;
  return j;
}

namespace {

DbError outside_data_root() { return DbError(DbErrorCode::OutsideScope, "open: the path is outside the data root"); }

DbError own_name_refused() {
  return DbError(DbErrorCode::InvalidArgument, "open: the name is one of the data root's own files");
}

// The first component of `path` below `folder` (the caller made sure the path lies inside it).
std::string_view first_component_below(std::string_view path, std::string_view folder) {
  // For "/data/sub/a.db" below "/data" one component is skipped and "sub" comes back. A path equal
  // to the folder has nothing left and gives an empty view.
  PathParts p = split_path(path);
  std::size_t skip = split_path(folder).components.size();
  return skip < p.components.size() ? p.components[skip] : std::string_view();
}

// A replica's source id: "online", or "ds_" and 1 to 13 lower-case letters and digits.
constexpr std::string_view kOnlineSourceId = "online";
constexpr std::string_view kSourceIdPrefix = "ds_";
// The prefix's 3 characters plus at most 13 more.
constexpr std::size_t kSourceIdMaxLength = 16;

// "ds_a1" passes, while "ds_" alone fails the length test (3 <= 3). No accepted character is a
// slash or a dot, so an id put into a file name cannot lead to another folder.
bool is_valid_source_id(const std::string& id) {
  if (id == kOnlineSourceId) return true;
  if (id.size() <= kSourceIdPrefix.size() || id.size() > kSourceIdMaxLength || !id.starts_with(kSourceIdPrefix))
    return false;
  for (std::size_t i = kSourceIdPrefix.size(); i < id.size(); ++i) {
    char c = id[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// realpath follows links and needs the file to exist. `err` is written only on failure, and the
// buffer is allocated by the call, so it has to be freed here.
std::optional<std::string> canonical(const std::string& path, int& err) {
  char* r = ::realpath(path.c_str(), nullptr);
  if (!r) {
    err = errno;
    return std::nullopt;
  }
  std::string out(r);
  ::free(r);
  return out;
}

}  // namespace

Result<std::string> resolve_open_path(const std::string& data_root, const std::string& temp_folder,
                                      const std::optional<std::string>& name,
                                      const std::optional<std::string>& path, bool read_only) {
  // Equal flags mean both or neither were given.
  if (name.has_value() == path.has_value())
    return DbError(DbErrorCode::InvalidArgument, "open: exactly one of name and path");
  if (name) {
    TRY(check_bare_name(*name));
    if (is_data_root_own_name(*name)) return own_name_refused();
    return join_path(data_root, *name);
  }
  const std::string& p = *path;
  TRY(check_path_text(p));
  // Tested before the data root, so a path in the 1.x folder is refused even if that folder lies
  // inside the root.
  if (is_in_v1_folder(p)) return DbError(DbErrorCode::OutsideScope, std::string(kV1FolderMessage));
  if (is_inside_folder(p, data_root)) {
    // Neither a file of the program's own in the data root, nor anything inside one of its folders.
    const PathParts parts = split_path(p);
    // Both ends are tested: with an own name N, a file below root/N fails on the first component
    // and root/sub/N on the last.
    if (is_data_root_own_name(first_component_below(p, data_root)) || is_data_root_own_name(parts.components.back()))
      return own_name_refused();
    return rebase_path(p, data_root);
  }
  // Outside the data root only a read-only open can succeed, and only below a temporary subfolder
  // whose name starts with the import prefix. A writable open of the same file falls through to
  // the refusal.
  if (read_only && is_inside_folder(p, temp_folder) &&
      first_component_below(p, temp_folder).substr(0, kImportFolderPrefix.size()) == kImportFolderPrefix) {
    // Import copies are admitted only from this user's private temporary folder.
    if (!check_private_temp_folder(temp_folder)) return outside_data_root();
    return rebase_path(p, temp_folder);
  }
  return outside_data_root();
}

Result<OpenResult> open_database(DbState& state, const std::optional<std::string>& name,
                                 const std::optional<std::string>& path, bool read_only) {
  std::string handle = TRY(resolve_open_path(state.data_root, state.temp_folder, name, path, read_only));

  auto guard = TRY(lock_or_internal(state.connections_lock));

  if (auto it = state.connections.find(handle); it != state.connections.end()) {
    // One connection serves all opens of a handle, so a second open cannot change its mode.
    if (it->second.read_only != read_only)
      return DbError(DbErrorCode::InvalidArgument, "open: the file is already open in the other mode");
    it->second.open_count += 1;
    return OpenResult{handle, it->second.path};
  }

  if (!read_only) {
    std::filesystem::path parent = std::filesystem::path(handle).parent_path();
    std::error_code ec;
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    // A reported error does not matter if the folder is there after all.
    if (ec && !std::filesystem::is_directory(parent))
      return io_context_error("create the database folder", ec.value() ? ec.value() : EIO);
  }

  // The registry stays locked while the file opens, so two calls for one handle cannot both create
  // a connection. A failure returns before anything is registered.
  auto conn = TRY(SharedConnection::open(handle, read_only));

  ConnectionEntry entry;
  entry.path = handle;
  entry.connection = std::move(conn);
  entry.open_count = 1;
  entry.read_only = read_only;
  state.connections.emplace(handle, std::move(entry));
  return OpenResult{handle, handle};
}

// An unknown handle counts as already closed. After two opens the first close only takes the count
// from 2 to 1; the second reaches 0 and goes on to close.
Status close_database(DbState& state, const std::string& handle) {
  auto guard = TRY(lock_or_internal(state.connections_lock));
  auto it = state.connections.find(handle);
  if (it == state.connections.end()) return {};
  if (--it->second.open_count > 0) return {};
  // Moved out first, because erasing the entry would otherwise drop the reference needed for the
  // interrupt.
  std::shared_ptr<SharedConnection> conn = std::move(it->second.connection);
  state.connections.erase(it);
  // A statement still running on it is interrupted; the connection closes when that statement lets go of it.
  conn->close_for_good();
  // If this was the last reference, the file closes here, still under the registry lock, so a new
  // open of the same handle waits until that is done.
  conn.reset();
  auto pending = TRY(lock_or_internal(state.pending_batches_lock));
  drop_pending_batches(state.pending_batches, handle);
  return {};
}

void close_all_connections(DbState& state) {
  std::vector<std::shared_ptr<SharedConnection>> closing;
  {
    // At exit a poisoned lock does not keep a connection open.
    PoisonGuard registry(state.connections_lock);
    // Collected in a local list so that the interrupts and the closing happen after both locks are
    // released.
    closing.reserve(state.connections.size());
    for (auto& [handle, entry] : state.connections) closing.push_back(std::move(entry.connection));
    state.connections.clear();
    PoisonGuard pending(state.pending_batches_lock);
    state.pending_batches.clear();
  }
  // Each one is interrupted before the first is destroyed, so running statements begin to stop
  // while others are still closing.
  for (auto& conn : closing) conn->close_for_good();
  // Connections that no statement holds close here; the others as soon as their statement gives up.
  closing.clear();
}

// The copied pointer keeps the connection alive after a close, so a holder must check closed(), as
// lock_connection does. It also raises the use count that remove_replica_files tests.
Result<ConnectionRef> get_connection(DbState& state, const std::string& handle) {
  auto guard = TRY(lock_or_internal(state.connections_lock));
  auto it = state.connections.find(handle);
  if (it == state.connections.end()) return not_open_error();
  return ConnectionRef{it->second.connection, it->second.read_only};
}

Result<std::string> resolve_bare_name(const std::string& data_root, const std::string& name) {
  TRY(check_bare_name(name));
  return join_path(data_root, name);
}

// The caller must hold pending_batches_lock. erase returns the next element, so the iterator
// advances only when nothing was removed.
void drop_pending_batches(std::unordered_map<std::string, PendingBatch>& pending, const std::string& handle) {
  for (auto it = pending.begin(); it != pending.end();) {
    if (it->second.db == handle)
      it = pending.erase(it);
    else
      ++it;
  }
}

Result<std::vector<std::string>> list_store_files(DbState& state) {
  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(state.data_root, ec);
  if (ec) {
    // A data root that does not exist yet simply holds no stores.
    if (ec == std::errc::no_such_file_or_directory) return names;
    return io_context_error("list the data root", ec.value());
  }
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return io_context_error("list the data root", ec.value());
    const std::string name = it->path().filename().string();
    bool store = name == "nimbra.db";
    // The prefix has 11 characters and the ending 3, hence 14. "nimbra-src-ds_a1.db" has 19, which
    // leaves 5 for "ds_a1"; the shortest match, "nimbra-src-.db", leaves an empty id and is
    // refused.
    if (!store && name.starts_with("nimbra-src-") && name.ends_with(".db"))
      store = is_valid_source_id(name.substr(11, name.size() - 14));
    if (!store) continue;
    // A link or a folder by a store's name is no store of the program's; lstat, so a link is never followed.
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) {
      // The file may vanish between the listing and this call.
      if (errno == ENOENT) continue;
      return io_context_error("inspect a store file", errno);
    }
    if (S_ISREG(st.st_mode)) names.push_back(name);
  }
  // Directory order is unspecified; sorting makes the answer stable.
  std::sort(names.begin(), names.end());
  return names;
}

Status remove_replica_files(DbState& state, const std::string& source_id) {
  if (!is_valid_source_id(source_id))
    return DbError(DbErrorCode::InvalidArgument, "a remote source id is required");
  std::string file_name = "nimbra-src-" + source_id + ".db";
  TRY(check_bare_name(file_name));
  const std::string db_path = join_path(state.data_root, file_name);
  // SQLite's write-ahead log and shared-memory file belong to the database and have to go with it.
  const std::string files[3] = {db_path, db_path + "-wal", db_path + "-shm"};

  auto guard = TRY(lock_or_internal(state.connections_lock));

  auto it = state.connections.find(db_path);
  // A count of 1 means that only the registry holds the connection. It cannot rise while the lock
  // is held, because get_connection needs that lock to copy the pointer. open_count is not
  // consulted, so an idle replica is removed even if callers have it open.
  if (it != state.connections.end() && it->second.connection.use_count() != 1)
    return DbError(DbErrorCode::Locked, "replica has active SQL");

  DbError not_regular(DbErrorCode::OutsideScope, "replica is not a regular file in the data root");
  std::optional<std::string> root_canonical;
  // All three files are checked before anything is closed or deleted, so a refusal leaves the
  // replica whole.
  for (const std::string& f : files) {
    struct stat st {};
    if (::lstat(f.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;
      return io_context_error("inspect replica", errno);
    }
    if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) return not_regular;
    int err = 0;
    auto file_canonical = canonical(f, err);
    if (!file_canonical) return io_context_error("resolve replica", err);
    if (!root_canonical) {
      root_canonical = canonical(state.data_root, err);
      if (!root_canonical) return io_context_error("resolve data root", err);
    }
    PathParts parent = split_path(*file_canonical);
    PathParts root = split_path(*root_canonical);
    if (parent.components.empty()) return not_regular;
    // Without the file's own name the resolved path must equal the resolved root, so a file in a
    // subfolder is refused as well.
    parent.components.pop_back();
    if (parent.components != root.components) return not_regular;
  }

  // This drops the last reference, so the connection closes before its files are deleted.
  if (it != state.connections.end()) state.connections.erase(it);
  {
    auto pending = TRY(lock_or_internal(state.pending_batches_lock));
    drop_pending_batches(state.pending_batches, db_path);
  }
  for (const std::string& f : files) {
    // A missing file is no failure: SQLite may have removed the two side files itself when the
    // connection closed.
    if (::unlink(f.c_str()) != 0 && errno != ENOENT) return io_context_error("remove replica", errno);
  }
  return {};
}

}  // namespace nimbra::db
