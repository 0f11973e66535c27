#pragma once
// The registry of open databases: a page opens a database by a bare name in the data root or by an absolute
// path, and gets its handle (the path as text). Opens of one handle share one connection and are counted.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nimbra/db/db_state.hpp"
#include "nimbra/db/result.hpp"

namespace nimbra::db {

inline constexpr std::string_view kImportFolderPrefix = "nimbra2-import-";

struct OpenResult {
  std::string db;
  std::string path;
  ojson to_json() const;
};

struct ConnectionRef {
  std::shared_ptr<SharedConnection> connection;
  bool read_only = false;
};

Result<std::string> resolve_open_path(const std::string& data_root, const std::string& temp_folder,
                                      const std::optional<std::string>& name,
                                      const std::optional<std::string>& path, bool read_only);
Result<OpenResult> open_database(DbState& state, const std::optional<std::string>& name,
                                 const std::optional<std::string>& path, bool read_only);
// Closing a handle that is not open is no error.
Status close_database(DbState& state, const std::string& handle);
// Closes every database at the program's exit: running statements are interrupted, chunked batches discarded, and
// each connection closes (checkpointing its write-ahead log) once no statement holds it.
void close_all_connections(DbState& state);
// A new reference to the handle's connection; the registry lock is held only for the look-up.
Result<ConnectionRef> get_connection(DbState& state, const std::string& handle);
Result<std::string> resolve_bare_name(const std::string& data_root, const std::string& name);
Status remove_replica_files(DbState& state, const std::string& source_id);
// The store files present in the data root, by name and sorted: "nimbra.db" and every "nimbra-src-<source id>.db"
// that is a regular file. A missing data root holds none.
Result<std::vector<std::string>> list_store_files(DbState& state);
// Discards the chunked batches begun on `handle`. The caller holds pending_batches_lock.
void drop_pending_batches(std::unordered_map<std::string, PendingBatch>& pending, const std::string& handle);

}  // namespace nimbra::db
