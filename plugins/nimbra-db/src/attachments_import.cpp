/*
 * Brings content into the attachments folder in two ways: by copying a file that was picked or
 * dropped, or by writing bytes that a page sent. Both fill a ".part" file beside the target, flush
 * it and rename it, so the target name appears only with complete content. A copy first uses up
 * its entry among the picked paths, then registers its id with a cancel flag; a byte write
 * announces its partial file instead. Either registration makes the sweep spare the partial file.
 * The attachments lock covers these registrations, not the disk work, and the picked paths have a
 * lock of their own.
 */
#include "nimbra/db/attachments_import.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "file_io.hpp"
#include "attachments.hpp"
#include "nimbra/db/command_args.hpp"
#include "nimbra/db/commands.hpp"
#include "nimbra/db/paths.hpp"

namespace nimbra::db {

namespace {

DbError attachments_poisoned() { return DbError(DbErrorCode::Internal, "the attachments lock was poisoned"); }
DbError over_the_limit() { return DbError(DbErrorCode::TooLarge, "the file is over the size limit"); }
DbError not_a_file() { return DbError(DbErrorCode::InvalidArgument, "the source is not a file"); }

// An error still counts as success when a folder is there afterwards, since that is all the
// writers need.
Status create_attachments_folder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    std::error_code ec2;
    if (std::filesystem::is_directory(folder, ec2)) return {};
    return io_context_error("create the attachments folder", ec.value() ? ec.value() : EIO);
  }
  return {};
}

// Follows symbolic links and needs the path to exist; nothing is returned when it cannot be
// resolved. The buffer comes from realpath's own allocation, so it is released with free.
std::optional<std::string> resolved_path(const std::string& path) {
  char* r = ::realpath(path.c_str(), nullptr);
  if (!r) return std::nullopt;
  std::string out(r);
  ::free(r);
  return out;
}

// Takes the path out of the picked set: as the page wrote it, or else as it resolves on disk (the file-system
// scope announces resolved paths). False when it was not there.
Result<bool> take_picked_path(AttachmentsState& state, const std::string& source) {
  // Entries are stored in this same form, so "/a//b" from the page still matches a picked "/a/b".
  const std::string plain = ordinary_path_form(source);
  {
    PoisonGuard g(state.picked_lock);
    if (g.poisoned()) {
      g.release();
      return attachments_poisoned();
    }
    // Erasing is the check itself: one pick pays for one import, even if that import fails later,
    // and two calls racing for the same entry cannot both get it.
    if (state.picked_paths.erase(plain) > 0) return true;
  }
  // Picked paths are absolute: a relative one would resolve against wherever the process happens to run.
  if (source.empty() || source.front() != '/') return false;
  // Resolving touches the disk, so it runs between the two locked sections and not inside one. If
  // the page sends a link "/u/l.pdf" that leads to "/d/a.pdf", the second lookup finds the entry
  // "/d/a.pdf".
  auto resolved = resolved_path(source);
  if (!resolved) return false;
  const std::string canonical = ordinary_path_form(*resolved);
  if (canonical == plain) return false;
  PoisonGuard g(state.picked_lock);
  if (g.poisoned()) {
    g.release();
    return attachments_poisoned();
  }
  return state.picked_paths.erase(canonical) > 0;
}

// Announces a file this writer is about to create beside its target; the sweep spares it until it is withdrawn.
Status announce_file(AttachmentsState& state, const std::string& path) {
  // Must come before the file is created; otherwise a sweep could see the file in between and
  // delete it.
  auto guard = TRY(lock_attachments(state));
  state.files_in_flight.insert(path);
  return {};
}

// With a poisoned lock the entry simply stays, which harms no later sweep because that fails on
// the same lock. Erasing by iterator removes a single announcement.
void withdraw_file(AttachmentsState& state, const std::string& path) {
  auto guard = lock_attachments(state);
  if (!guard) return;
  if (auto it = state.files_in_flight.find(path); it != state.files_in_flight.end()) state.files_in_flight.erase(it);
}

}  // namespace

ojson ImportedAttachment::to_json() const {
  ojson j = ojson::object();
  j["localPath"] = local_path;
  j["sizeBytes"] = size_bytes;
  return j;
}

ojson WrittenFile::to_json() const {
  ojson j = ojson::object();
  j["path"] = path;
  j["sizeBytes"] = size_bytes;
  return j;
}

// Works on the text alone: "/a//./b/" becomes "/a/b", and "a/./b" stays relative as "a/b". A ".."
// is kept, because dropping it without asking the disk could name another file when links are
// involved.
std::string ordinary_path_form(std::string_view path) {
  PathParts parts = split_path(path);
  std::string out = parts.absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.components.size(); ++i) {
    if (i > 0) out += '/';
    out += parts.components[i];
  }
  return out;
}

// When the lock is poisoned the pick is dropped silently here; the import that follows reports the
// poisoned lock itself.
void remember_picked_path(AttachmentsState& state, std::string_view path) {
  std::string plain = ordinary_path_form(path);
  PoisonGuard g(state.picked_lock);
  if (g.poisoned()) return;
  state.picked_paths.insert(std::move(plain));
}

void remember_picked_path(DbState& state, std::string_view path) { remember_picked_path(state.attachments, path); }

// The returned function owns copies of the sink and the id, so it does not refer back to the
// state. The sink may throw, for instance when the application has ended; that is swallowed and
// noted on stderr, so a lost progress event does not stop the copy.
ProgressReporter attach_progress_reporter(const AttachmentsState& state, std::string attachment_id) {
  return [sink = state.emit, id = std::move(attachment_id)](std::uint64_t copied, std::uint64_t total) {
    bool delivered = false;
    if (sink) {
      try {
        ojson payload = ojson::object();
        payload["attachmentId"] = id;
        payload["copied"] = copied;
        payload["total"] = total;
        sink(kAttachProgressEvent, payload);
        delivered = true;
      } catch (...) {
      }
    }
    if (!delivered) write_stderr_line(std::string("[nimbra-db] ") + kAttachProgressEvent + " not delivered\n");
  };
}

Result<ImportedAttachment> import_attachment(AttachmentsState& state, const std::string& source,
                                             const std::string& attachment_id, const std::string& file_name,
                                             std::uint64_t max_bytes, const ProgressReporter& progress) {
  const bool picked = TRY(take_picked_path(state, source));
  if (!picked) return DbError(DbErrorCode::OutsideScope, "the file was not picked or dropped");
  return import_attachment_checked(state, source, attachment_id, file_name, max_bytes, progress);
}

// Does not look at the picked paths, so a caller that comes here directly must have settled by
// itself that the source may be read.
Result<ImportedAttachment> import_attachment_checked(AttachmentsState& state, const std::string& source,
                                                     const std::string& attachment_id, const std::string& file_name,
                                                     std::uint64_t max_bytes, const ProgressReporter& progress) {
  TRY(check_path_text(source));
  // The earlier edition's folder is refused however the path reaches it.
  bool in_v1 = is_in_v1_folder(source);
  if (!in_v1) {
    // A link elsewhere may lead into the 1.x folder, so the resolved path is tested as well. A
    // source that cannot be resolved passes here and is left to the stat below to report.
    if (auto resolved = resolved_path(source)) in_v1 = is_in_v1_folder(*resolved);
  }
  if (in_v1) return DbError(DbErrorCode::OutsideScope, std::string(kV1FolderMessage));

  const std::string target = TRY(attachment_target_path(state.folder, attachment_id, file_name));

  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) return io_context_error("read the picked file", errno);
  if (!S_ISREG(st.st_mode)) return not_a_file();
  const auto total = static_cast<std::uint64_t>(st.st_size);
  // An early refusal, before anything is registered or created. The file can still grow
  // afterwards, so the copy loop counts again.
  if (total > max_bytes) return over_the_limit();

  // Shared between the map entry and this call, so the copy can go on reading the flag whatever
  // happens to the entry.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  {
    auto guard = TRY(lock_attachments(state));
    // Test and insertion share one hold of the lock, so two calls with the same id cannot both
    // register.
    if (state.running_imports.count(attachment_id) > 0)
      return DbError(DbErrorCode::InvalidArgument, "an import of this attachment is running");
    state.running_imports.emplace(attachment_id, cancel);
  }
  // Runs without the lock, so that a cancel can reach the flag and other attachment work can go on
  // during a long copy.
  auto outcome = copy_into_part_file(state.folder, source, target, total, max_bytes, *cancel, progress);
  {
    auto guard = lock_attachments(state);
    // Only now may the id go: until the copy has renamed or removed its partial file, this entry
    // is what protects that file from the sweep.
    if (guard) state.running_imports.erase(attachment_id);
  }
  return outcome;
}

Result<ImportedAttachment> copy_into_part_file(const std::string& folder, const std::string& source,
                                               const std::string& target, std::uint64_t total,
                                               std::uint64_t max_bytes, const std::atomic<bool>& cancel,
                                               const ProgressReporter& progress) {
  TRY(create_attachments_folder(folder));
  const std::string part = target + std::string(kPartSuffix);

  // A lambda, so that every early return closes both descriptors before the partial file is
  // removed below.
  auto copy = [&]() -> Result<ImportedAttachment> {
    // Not blocking on open: a picked FIFO or device must not hold a worker forever.
    fileio::Fd in = fileio::open_file(source, O_RDONLY | O_NONBLOCK);
    if (!in.valid()) return io_context_error("open the picked file", errno);
    // Checked again on the open descriptor, because the path may name something else by now than
    // it did at the first stat.
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return io_context_error("read the picked file", errno);
    if (!S_ISREG(st.st_mode)) return not_a_file();

    // O_TRUNC reuses a partial file left by an earlier attempt, and O_NOFOLLOW refuses a link
    // under that name instead of writing through it.
    fileio::Fd out = fileio::open_file(part, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    if (!out.valid()) return io_context_error("create the copy", errno);

    std::vector<char> buffer(kImportChunkBytes);
    std::uint64_t copied = 0;
    if (progress) progress(0, total);
    for (;;) {
      // Looked at once per chunk, so a cancel takes effect after the current chunk at the latest.
      // One that arrives after the last look, during the flush or the rename, no longer stops the
      // import.
      if (cancel.load()) return DbError(DbErrorCode::Cancelled, "the import was cancelled");
      ssize_t n = fileio::read_some(in.get(), buffer.data(), buffer.size());
      if (n < 0) return io_context_error("read the picked file", errno);
      if (n == 0) break;
      copied += static_cast<std::uint64_t>(n);
      // Counted before the chunk is written, so the copy on disk does not exceed the limit. With a
      // limit of 100, a file that had 90 bytes at the stat and now yields 120 is refused here.
      if (copied > max_bytes) return over_the_limit();
      if (int err = fileio::write_all(out.get(), buffer.data(), static_cast<std::size_t>(n)))
        return io_context_error("write the copy", err);
      // The total is raised if the file has grown: with 90 announced and 95 copied, the report
      // says 95 of 95 and not more than the whole.
      if (progress) progress(copied, std::max(total, copied));
    }
    // The content must reach the disk before the rename; otherwise a crash could leave the target
    // name on an incomplete file.
    if (int err = fileio::sync_fd(out.get())) return io_context_error("fsync the copy", err);
    buffer = {};
    // Closed explicitly, because a file system may report a failed write only at this point, and
    // that must still prevent the rename.
    if (int err = out.close()) return io_context_error("write the copy", err);
    in.reset();
    // Replaces an existing target in one step: a reader sees either the old file or the new one.
    if (::rename(part.c_str(), target.c_str()) != 0) return io_context_error("finish the copy", errno);
    // The rename is an entry in the folder, so the folder needs its own flush to make it last.
    if (int err = fileio::sync_folder(folder)) return io_context_error("fsync the copy", err);
    return ImportedAttachment{target, copied};
  };
  auto result = copy();
  if (!result) ::unlink(part.c_str());  // a leftover of an earlier attempt goes too
  return result;
}

// Only raises the flag and does not wait for the copy to stop. An unknown or finished id is
// ignored, so a late cancel does no harm.
void cancel_attachment_import(AttachmentsState& state, const std::string& attachment_id) {
  auto guard = lock_attachments(state);
  if (!guard) return;
  if (auto it = state.running_imports.find(attachment_id); it != state.running_imports.end())
    it->second->store(true);
}

Result<WrittenFile> write_attachment_bytes(AttachmentsState& state, const std::string& attachment_id,
                                           const std::string& file_name, const std::vector<std::uint8_t>& bytes) {
  // The command keeps one byte more than the limit when it reads its argument, so oversized
  // content shows up here as exactly one byte too many.
  if (bytes.size() > kWriteBytesMax) return over_the_limit();
  const std::string target = TRY(attachment_target_path(state.folder, attachment_id, file_name));
  TRY(create_attachments_folder(state.folder));

  // A name of its own beside the target, so that concurrent writers of one target never write into one file.
  const std::string part = target + "." + fileio::random_hex16() + std::string(kPartSuffix);
  // A byte write does not appear among the running imports, so this announcement is its only
  // protection from the sweep.
  TRY(announce_file(state, part));

  auto write = [&]() -> Result<WrittenFile> {
    fileio::Fd fd = fileio::open_file(part, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (!fd.valid()) return io_context_error("create the dropped file", errno);
    if (int err = fileio::write_all(fd.get(), bytes.data(), bytes.size()))
      return io_context_error("write the dropped file", err);
    if (int err = fileio::sync_fd(fd.get())) return io_context_error("fsync the dropped file", err);
    if (::rename(part.c_str(), target.c_str()) != 0) return io_context_error("finish the dropped file", errno);
    if (int err = fileio::sync_folder(state.folder)) return io_context_error("fsync the dropped file", err);
    if (int err = fd.close()) return io_context_error("write the dropped file", err);
    return WrittenFile{target, bytes.size()};
  };
  auto result = write();
  if (!result) ::unlink(part.c_str());
  // Withdrawn on success and on failure alike, and only after the partial file has been renamed or
  // removed.
  withdraw_file(state, part);
  return result;
}

// Returns nothing on success and the reason on failure, when `out` may be partly filled. Elements
// past `keep_at_most` are checked but not stored: with 3 to keep, [1,2,3,4] gives 1,2,3, while
// [1,2,3,4,300] is refused.
std::optional<std::string> read_byte_array(const json& value, std::vector<std::uint8_t>& out,
                                           std::size_t keep_at_most) {
  // The bridge reads a large byte array straight into one binary value.
  if (value.is_binary()) {
    const auto& b = value.get_binary();
    out.assign(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), keep_at_most)));
    return std::nullopt;
  }
  if (value.is_string() && value.get<std::string>() == "not a byte array")
    return std::string("invalid value: an element is not an integer from 0 to 255, expected u8");
  if (!value.is_array()) return invalid_type(value, "a sequence");
  const auto& items = value.get_ref<const json::array_t&>();
  const std::size_t n = items.size();
  const std::size_t keep = std::min(n, keep_at_most);
  out.resize(keep);
  std::uint8_t* dst = out.data();
  for (std::size_t i = 0; i < n; ++i) {
    const json& e = items[i];
    std::uint64_t v;
    // Unsigned is tried first because the signed accessor also accepts unsigned values and would
    // show those from 2^63 up as negative. Floating-point numbers match neither and are refused,
    // even 1.0.
    if (const auto* u = e.get_ptr<const json::number_unsigned_t*>()) {
      v = *u;
    } else if (const auto* s = e.get_ptr<const json::number_integer_t*>()) {
      if (*s < 0) return "invalid value: integer `" + std::to_string(*s) + "`, expected u8";
      v = static_cast<std::uint64_t>(*s);
    } else {
      return invalid_type(e, "u8");
    }
    if (v > 255) return "invalid value: integer `" + std::to_string(v) + "`, expected u8";
    if (i < keep) dst[i] = static_cast<std::uint8_t>(v);
  }
  return std::nullopt;
}

}  // namespace nimbra::db
