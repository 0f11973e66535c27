#pragma once
// Attachment files: one file per attachment in the attachments folder, named by the attachment id, "-" and a
// file name made safe for every desktop file system. The store keeps no list of them: the page names them by the
// path an import returned, and by the ids that are still live when it sweeps.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nimbra/db/attachments_state.hpp"
#include "nimbra/db/result.hpp"

namespace nimbra::db {

class CommandTable;

inline constexpr std::size_t kAttachmentNameMaxChars = 120;
inline constexpr std::string_view kPartSuffix = ".part";

// One or more of A-Z a-z 0-9 _ -; otherwise "invalid_argument" "an attachment id is [A-Za-z0-9_-]".
Status check_attachment_id(std::string_view id);
// The name without characters that file systems refuse, without trailing dots and spaces, with "_" before a
// reserved device name, cut to 120 characters keeping the extension; "_" when nothing is left. Never fails.
std::string safe_file_name(std::string_view name);
// folder + "/" + id + "-" + safe_file_name(name); the id is checked first.
Result<std::string> attachment_target_path(std::string_view folder, std::string_view id, std::string_view name);

// The attachments lock, or "internal" "the attachments lock was poisoned".
Result<PoisonGuard> lock_attachments(AttachmentsState& state);

// The size of a regular file inside the attachments folder; nothing when it is missing or not a file.
Result<std::optional<std::uint64_t>> stat_attachment(std::string_view folder, const std::string& path);
// Deletes a file inside the attachments folder; a missing file is success.
Status remove_attachment(std::string_view folder, const std::string& path);
// Deletes every file of the attachments folder whose name does not begin with a live id (or the id of a running
// import) followed by "-"; partial files only survive for running imports. Files being written are spared.
Status sweep_attachments(AttachmentsState& state, const std::vector<std::string>& live_ids);

// Routes the attachment commands (files, import and writes).
void add_attachment_commands(CommandTable& table);

}  // namespace nimbra::db
