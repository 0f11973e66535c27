#pragma once
// Taking over the store of the earlier 1.x edition without touching it: the 1.x database and its write-ahead log
// are copied, until two passes agree, into a private import folder that a read-only open can read; 1.x attachment
// files are copied into this edition's attachments folder; import folders are removed on request. Nothing in
// the 1.x folder is ever written, and the 1.x database is never opened with SQLite.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nimbra/db/attachments_state.hpp"
#include "nimbra/db/result.hpp"

namespace nimbra::db {

class CommandTable;

inline constexpr std::string_view kV1DatabaseName = "nimbra.db";
inline constexpr std::string_view kV1WalName = "nimbra.db-wal";
inline constexpr std::size_t kV1CopyChunkBytes = 262144;

struct V1Store {
  std::string path;
  std::uint64_t size_bytes = 0;
  std::int64_t modified_at = 0;  // milliseconds since 1970; 0 before
  ojson to_json() const;         // {"path", "sizeBytes", "modifiedAt"}
};

struct V1Copy {
  std::string temp_dir;
  std::string db_path;
  bool wal_copied = false;
  std::uint8_t attempts = 0;
  ojson to_json() const;  // {"tempDir", "dbPath", "walCopied", "attempts"}
};

struct V1AttachmentCopy {
  std::vector<std::string> copied;
  std::vector<std::string> missing;
  ojson to_json() const;  // {"copied", "missing"}
};

using Sha256Digest = std::array<std::uint8_t, 32>;

// The outcome of one copy pass: the database's digest and, when the log was copied, the log's.
struct V1CopyDigests {
  Sha256Digest db{};
  std::optional<Sha256Digest> wal;
  bool operator==(const V1CopyDigests&) const = default;
};

std::string v1_folder_path(std::string_view base);
// The 1.x database when it is a regular file (links followed); nothing otherwise. Never fails.
std::optional<V1Store> find_v1_store(const std::string& v1_folder);
// Copies one file in 256 KiB chunks and answers the SHA-256 of exactly the bytes copied. The target is created
// 0600 (or truncated) and flushed to the disk.
Result<Sha256Digest> copy_file_hashed(const std::string& source, const std::string& target);
Result<V1CopyDigests> copy_v1_store_once(const std::string& v1_folder, const std::string& import_folder);
// A fresh "nimbra2-import-<ms>[-n]" folder (0700) in the private temporary folder, holding a stable copy.
Result<V1Copy> copy_v1_store(const std::string& v1_folder, const std::string& temp_folder);
// Copies the named files of the 1.x "attachments" folder into the attachments folder, each written beside its
// target and moved over it. Names must be bare file names.
Result<V1AttachmentCopy> copy_v1_attachment_files(AttachmentsState& attachments, const std::string& v1_folder,
                                                  const std::vector<std::string>& names);
// Deletes an import folder directly inside the private temporary folder; refuses every other path.
Status remove_import_folder(const std::string& temp_folder, const std::string& temp_dir);

// Routes probe_v1_store, copy_file, copy_v1_attachments and remove_temp.
void add_v1_commands(CommandTable& table);

}  // namespace nimbra::db
