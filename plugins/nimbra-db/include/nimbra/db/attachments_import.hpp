#pragma once
// Bringing content into the attachments folder: imports of files the user picked or dropped (streamed in chunks
// through a partial file, with progress events and cancellation), and dropped bytes written in one go. Only a
// path that the user picked or dropped in this run can be imported, once per pick.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nimbra/db/attachments_state.hpp"
#include "nimbra/db/db_state.hpp"
#include "nimbra/db/result.hpp"

namespace nimbra::db {

inline constexpr std::size_t kImportChunkBytes = 262144;
inline constexpr std::uint64_t kWriteBytesMax = 26214400;
inline constexpr const char* kAttachProgressEvent = "attach:progress";

struct ImportedAttachment {
  std::string local_path;
  std::uint64_t size_bytes = 0;
  ojson to_json() const;  // {"localPath", "sizeBytes"}
};

struct WrittenFile {
  std::string path;
  std::uint64_t size_bytes = 0;
  ojson to_json() const;  // {"path", "sizeBytes"}
};

// Called with (copied, total) from the import's worker thread.
using ProgressReporter = std::function<void(std::uint64_t copied, std::uint64_t total)>;

// The form in which picked paths are held and looked up: components joined by single "/", "." components
// dropped, ".." kept.
std::string ordinary_path_form(std::string_view path);
// Registers a path the user picked in a dialog or dropped on a window. The host calls it for every path that the
// file-system scope announces. Never fails.
void remember_picked_path(AttachmentsState& state, std::string_view path);
void remember_picked_path(DbState& state, std::string_view path);

// The reporter that sends "attach:progress" {attachmentId, copied, total} through the state's event sink; a
// failed send is one "[nimbra-db] attach:progress not delivered" line on standard error.
ProgressReporter attach_progress_reporter(const AttachmentsState& state, std::string attachment_id);

// Uses up the registration of `source`, then imports it.
Result<ImportedAttachment> import_attachment(AttachmentsState& state, const std::string& source,
                                             const std::string& attachment_id, const std::string& file_name,
                                             std::uint64_t max_bytes, const ProgressReporter& progress);
// Checks the request, registers the import, copies, unregisters.
Result<ImportedAttachment> import_attachment_checked(AttachmentsState& state, const std::string& source,
                                                     const std::string& attachment_id, const std::string& file_name,
                                                     std::uint64_t max_bytes, const ProgressReporter& progress);
Result<ImportedAttachment> copy_into_part_file(const std::string& folder, const std::string& source,
                                               const std::string& target, std::uint64_t total,
                                               std::uint64_t max_bytes, const std::atomic<bool>& cancel,
                                               const ProgressReporter& progress);
// Asks the running import of the id to stop; no effect when none runs.
void cancel_attachment_import(AttachmentsState& state, const std::string& attachment_id);
// Writes the bytes as the attachment file of the id and name. More than kWriteBytesMax bytes are refused.
Result<WrittenFile> write_attachment_bytes(AttachmentsState& state, const std::string& attachment_id,
                                           const std::string& file_name, const std::vector<std::uint8_t>& bytes);

// Reads a JSON array of integers 0 to 255 into bytes, keeping at most `keep_at_most` of them (every element is
// still checked). Answers why the value is refused, or nothing.
std::optional<std::string> read_byte_array(const json& value, std::vector<std::uint8_t>& out,
                                           std::size_t keep_at_most);

}  // namespace nimbra::db
