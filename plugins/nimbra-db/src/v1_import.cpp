/*
 * Finds the 1.x database, copies it with its write-ahead log into a fresh import folder, copies
 * 1.x attachments, and deletes import folders again. A database copy is accepted when two passes
 * in a row give equal SHA-256 digests, since the source is read without a lock and may change
 * meanwhile. Attachment copies share the files_in_flight list with the rest of the attachments
 * code, under its lock. The command functions at the end only read arguments and hand the disk
 * work to the functions above, with folders taken from DbState.
 */
#include "v1_import.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>

#include "file_io.hpp"
#include "attachments.hpp"
#include "nimbra/db/commands.hpp"
#include "connections.hpp"
#include "nimbra/db/paths.hpp"
#include "store_places.hpp"
#include "nimbra/base/utf8.hpp"

namespace nimbra::db {

namespace {

// Bounds the search in create_import_folder: the plain name, then suffixes -1 to -999.
constexpr int kMaxImportFolderNames = 1000;

// stat follows links, so a link to a regular file counts as one.
bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::int64_t unix_millis(const timespec& t) {
  if (t.tv_sec < 0) return 0;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const auto sec = static_cast<std::int64_t>(t.tv_sec);
  // Leaves room for up to 999 ms from tv_nsec, so the sum below cannot overflow. 1 s and 500000000
  // ns give 1000 + 500 = 1500.
  if (sec > (kMax - 999) / 1000) return kMax;
  return sec * 1000 + static_cast<std::int64_t>(t.tv_nsec) / 1000000;
}

// Frees the context on each way out of copy_file_hashed. ctx is null when allocation fails; the
// user must check it, while freeing null does nothing.
struct DigestCtx {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~DigestCtx() { EVP_MD_CTX_free(ctx); }
};

DbError remove_temp_refused() {
  return DbError(DbErrorCode::OutsideScope, "remove_temp: only %TEMP%/nimbra2-import-* folders");
}

// Best effort: the error is dropped, so the failure that led to the clean-up stays the one
// reported.
void remove_tree(const std::string& folder) {
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

Result<std::string> create_import_folder(const std::string& temp_folder) {
  TRY(ensure_private_temp_folder(temp_folder));
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const std::string base = join_path(temp_folder, std::string(kImportFolderPrefix) + std::to_string(now < 0 ? 0 : now));
  // mkdir both tests and claims a name in one step, so two calls in the same millisecond end up
  // with different folders. Errors other than EEXIST would repeat for each name and end the
  // search.
  for (int n = 0; n < kMaxImportFolderNames; ++n) {
    std::string candidate = n == 0 ? base : base + "-" + std::to_string(n);
    if (::mkdir(candidate.c_str(), 0700) == 0) {
      // Whatever the umask, the copy is for this user's eyes only.
      ::chmod(candidate.c_str(), 0700);
      return candidate;
    }
    if (errno != EEXIST) return io_context_error("create the import folder", errno);
  }
  return DbError(DbErrorCode::IoError, "no free import folder name");
}

}  // namespace

ojson V1Store::to_json() const {
  ojson j = ojson::object();
  j["path"] = path;
  j["sizeBytes"] = size_bytes;
  j["modifiedAt"] = modified_at;
  return j;
}

ojson V1Copy::to_json() const {
  ojson j = ojson::object();
  j["tempDir"] = temp_dir;
  j["dbPath"] = db_path;
  j["walCopied"] = wal_copied;
  j["attempts"] = attempts;
  return j;
}

ojson V1AttachmentCopy::to_json() const {
  ojson j = ojson::object();
  j["copied"] = copied;
  j["missing"] = missing;
  return j;
}

std::string v1_folder_path(std::string_view base) { return join_path(base, kV1FolderName); }

std::optional<V1Store> find_v1_store(const std::string& v1_folder) {
  const std::string path = join_path(v1_folder, kV1DatabaseName);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // The path goes into JSON, which must be valid UTF-8, while a file name on disk may hold other
  // bytes.
  return V1Store{base::repaired_utf8(path), static_cast<std::uint64_t>(st.st_size), unix_millis(st.st_mtim)};
}

Result<Sha256Digest> copy_file_hashed(const std::string& source, const std::string& target) {
  // Only reads: no lock against the 1.x program, and not blocking on a FIFO put in the file's place.
  fileio::Fd in = fileio::open_file(source, O_RDONLY | O_NONBLOCK);
  if (!in.valid()) return io_context_error("read the 1.x store", errno);
  struct stat st {};
  // Asks the open descriptor, not the path, so the answer is about the very file that is read
  // below.
  if (::fstat(in.get(), &st) != 0) return io_context_error("read the 1.x store", errno);
  if (!S_ISREG(st.st_mode)) return io_context_error("read the 1.x store", EINVAL);
  // O_TRUNC lets a later pass overwrite the copy of the one before. O_NOFOLLOW makes the open fail
  // when the target name is a link.
  fileio::Fd out = fileio::open_file(target, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  if (!out.valid()) return io_context_error("write the import copy", errno);

  DigestCtx digest;
  if (!digest.ctx || EVP_DigestInit_ex(digest.ctx, EVP_sha256(), nullptr) != 1)
    return DbError(DbErrorCode::Internal, "SHA-256 is not available");
  std::vector<char> buffer(kV1CopyChunkBytes);
  for (;;) {
    ssize_t n = fileio::read_some(in.get(), buffer.data(), buffer.size());
    if (n < 0) return io_context_error("read the 1.x store", errno);
    if (n == 0) break;
    // Hashes the same buffer that is written next, so the digest describes the copy even if the
    // source changes afterwards.
    EVP_DigestUpdate(digest.ctx, buffer.data(), static_cast<std::size_t>(n));
    if (int err = fileio::write_all(out.get(), buffer.data(), static_cast<std::size_t>(n)))
      return io_context_error("write the import copy", err);
  }
  if (int err = fileio::sync_fd(out.get())) return io_context_error("fsync the import copy", err);
  // Closed by hand and checked, because a write error may show only at close.
  if (int err = out.close()) return io_context_error("write the import copy", err);
  Sha256Digest result{};
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(digest.ctx, result.data(), &len) != 1 || len != result.size())
    return DbError(DbErrorCode::Internal, "SHA-256 is not available");
  return result;
}

Result<V1CopyDigests> copy_v1_store_once(const std::string& v1_folder, const std::string& import_folder) {
  V1CopyDigests digests;
  digests.db = TRY(copy_file_hashed(join_path(v1_folder, kV1DatabaseName), join_path(import_folder, kV1DatabaseName)));
  const std::string wal_source = join_path(v1_folder, kV1WalName);
  const std::string wal_copy = join_path(import_folder, kV1WalName);
  // The log may come and go between passes. When it is gone, the copy left by an earlier pass must
  // go too, or the database copy would sit beside a log that does not belong to it. ENOENT means
  // there was none to drop.
  if (is_regular_file(wal_source)) {
    digests.wal = TRY(copy_file_hashed(wal_source, wal_copy));
  } else if (::unlink(wal_copy.c_str()) != 0 && errno != ENOENT) {
    return io_context_error("drop a stale -wal copy", errno);
  }
  return digests;
}

Result<V1Copy> copy_v1_store(const std::string& v1_folder, const std::string& temp_folder) {
  if (!find_v1_store(v1_folder)) return DbError(DbErrorCode::V1NotFound, "no Nimbra 1.x store");
  const std::string dir = TRY(create_import_folder(temp_folder));

  // A lambda, so that each failure in a pass comes back to one place, where the import folder is
  // removed.
  auto passes = [&]() -> Result<V1Copy> {
    V1CopyDigests previous = TRY(copy_v1_store_once(v1_folder, dir));
    // The first pass is done above, so counting starts at 2. Digests A, B, B succeed with attempts
    // 3; A, B, C fail, and so do A, B, A, as only neighbouring passes are compared. A log present
    // in one pass and absent in the other also counts as a difference.
    for (std::uint8_t attempt = 2; attempt <= 3; ++attempt) {
      V1CopyDigests current = TRY(copy_v1_store_once(v1_folder, dir));
      if (current == previous)
        return V1Copy{base::repaired_utf8(dir), base::repaired_utf8(join_path(dir, kV1DatabaseName)),
                      current.wal.has_value(), attempt};
      previous = std::move(current);
    }
    return DbError(DbErrorCode::V1CopyUnstable, "Nimbra 1.x kept writing during the copy");
  };
  auto result = passes();
  if (!result) remove_tree(dir);
  return result;
}

Result<V1AttachmentCopy> copy_v1_attachment_files(AttachmentsState& attachments, const std::string& v1_folder,
                                                  const std::vector<std::string>& names) {
  // All names are checked before the folder is created or a file is copied, so one bad name leaves
  // the disk as it was.
  for (const std::string& name : names)
    TRY(check_bare_name(name));
  {
    std::error_code ec;
    std::filesystem::create_directories(attachments.folder, ec);
    std::error_code ec2;
    // An error does not matter if the folder is there after all.
    if (ec && !std::filesystem::is_directory(attachments.folder, ec2))
      return io_context_error("create the attachments folder", ec.value() ? ec.value() : EIO);
  }
  const std::string source_folder = join_path(v1_folder, "attachments");
  V1AttachmentCopy result;
  for (const std::string& name : names) {
    const std::string source = join_path(source_folder, name);
    // A file that is gone is reported to the caller and does not end the import.
    if (!is_regular_file(source)) {
      result.missing.push_back(name);
      continue;
    }
    const std::string target = join_path(attachments.folder, name);
    // Written beside the target and moved over it: a failed copy never takes the place of a good file.
    const std::string part = target + "." + fileio::random_hex16() + std::string(kPartSuffix);
    {
      // Listed before the file exists, so a sweep never meets it unlisted. The lock is let go at
      // the end of this block and is not held during the copy.
      auto guard = TRY(lock_attachments(attachments));
      attachments.files_in_flight.insert(part);
    }
    // Run in place as a lambda, so a failure inside still passes the clean-up below before it is
    // returned.
    Status copied = [&]() -> Status {
      TRY(copy_file_hashed(source, part));
      if (::rename(part.c_str(), target.c_str()) != 0) return io_context_error("write the import copy", errno);
      // Syncing the folder makes the rename itself last through a power cut; the file's bytes were
      // synced in copy_file_hashed.
      if (int err = fileio::sync_folder(attachments.folder)) return io_context_error("fsync the import copy", err);
      return {};
    }();
    if (!copied) ::unlink(part.c_str());
    {
      auto guard = lock_attachments(attachments);
      if (guard) {
        if (auto it = attachments.files_in_flight.find(part); it != attachments.files_in_flight.end())
          attachments.files_in_flight.erase(it);
      }
    }
    // Ends the whole call; files moved into place in earlier rounds stay there.
    if (!copied) return std::move(copied).error();
    result.copied.push_back(name);
  }
  return result;
}

Status remove_import_folder(const std::string& temp_folder, const std::string& temp_dir) {
  TRY(check_path_text(temp_dir));
  PathParts dir = split_path(temp_dir);
  PathParts temp = split_path(temp_folder);
  // A direct child has exactly one component more: under /tmp/app-1000, with two, the folder must
  // have three.
  if (!dir.absolute || !temp.absolute || dir.components.size() != temp.components.size() + 1)
    return remove_temp_refused();
  // The comparison is by text, and ".." would make equal text lead somewhere else.
  for (std::string_view c : dir.components)
    if (c == "..") return remove_temp_refused();
  for (std::size_t i = 0; i < temp.components.size(); ++i)
    if (dir.components[i] != temp.components[i]) return remove_temp_refused();
  if (base::repaired_utf8(dir.components.back()).rfind(kImportFolderPrefix, 0) != 0) return remove_temp_refused();

  // Only inside this user's private temporary folder, and only a real folder there.
  struct stat st {};
  // No temporary folder means nothing to remove, which is success. This comes before the privacy
  // check, which would turn a missing folder into a refusal.
  if (::lstat(temp_folder.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return remove_temp_refused();
  }
  if (!check_private_temp_folder(temp_folder)) return remove_temp_refused();
  // An import folder already gone is success, so the call can be repeated.
  if (::lstat(temp_dir.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return io_context_error("remove the import folder", errno);
  }
  if (!S_ISDIR(st.st_mode)) return remove_temp_refused();
  std::error_code ec;
  std::filesystem::remove_all(temp_dir, ec);
  // Something else may delete the folder between the lstat and here; that too is the wanted end
  // state.
  if (ec && ec != std::errc::no_such_file_or_directory)
    return io_context_error("remove the import folder", ec.value());
  return {};
}

void add_v1_commands(CommandTable& table) {
  table.add("probe_v1_store", [](json&&, DbState&) -> ReadResult {
    return PreparedCall{[](DbState& s) -> Result<ojson> {
                          auto store = find_v1_store(s.v1_folder);
                          // No 1.x store is an ordinary answer here, JSON null; copy_file reports
                          // the same case as V1NotFound.
                          if (!store) return ojson(nullptr);
                          return store->to_json();
                        },
                        {}};
  });
  table.add("copy_file", [](json&&, DbState&) -> ReadResult {
    return PreparedCall{[](DbState& s) -> Result<ojson> {
                          return TRY(copy_v1_store(s.v1_folder, s.temp_folder)).to_json();
                        },
                        {}};
  });
  table.add("copy_v1_attachments", route([](ArgReader& a, DbState&) -> ReadResult {
    auto names = TRY(a.required_string_list("names"));
    return PreparedCall{[names = std::move(names)](DbState& s) -> Result<ojson> {
                          return TRY(copy_v1_attachment_files(s.attachments, s.v1_folder, names)).to_json();
                        },
                        {}};
  }));
  table.add("remove_temp", route([](ArgReader& a, DbState&) -> ReadResult {
    // This path comes from the caller, unlike the folders in DbState, which is why
    // remove_import_folder checks it component by component.
    auto dir = TRY(a.required_string("tempDir"));
    return PreparedCall{[dir = std::move(dir)](DbState& s) -> Result<ojson> {
                          TRY(remove_import_folder(s.temp_folder, dir));
                          return ojson(nullptr);
                        },
                        {}};
  }));
}

}  // namespace nimbra::db
