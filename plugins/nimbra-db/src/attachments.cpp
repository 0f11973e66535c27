/*
 * Builds names for attachment files from an id and a page's file name, and reads, deletes and
 * sweeps the files that carry such names. Building a path is pure text work: the id is checked,
 * the name is reduced to safe characters, and both are joined under the folder. Stat and remove go
 * the other way: they take a whole path, which must pass the path check before a system call sees
 * it. The sweep shares the lock, the running imports and the files in flight with the import code,
 * and decides by the start of a file's name whether it may stay.
 */
#include "attachments.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_set>

#include "nimbra/db/paths.hpp"
#include "nimbra/base/utf8.hpp"
#include "unicode.hpp"

namespace nimbra::db {

namespace {

bool is_id_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool is_refused_in_names(char32_t c) {
  switch (c) {
    case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
      return true;
    default:
      return unicode::is_control(c);
  }
}


void trim_trailing_dots_and_spaces(std::u32string& s) {
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
}

// Looks only at the text before the first dot, without trailing white space and in ASCII upper
// case: "com1.tar.gz" gives "COM1" and "nul .txt" gives "NUL", both reserved, while "com0" and
// "console" are not.
bool is_reserved_device_name(const std::u32string& name) {
  std::size_t dot = name.find(U'.');
  std::size_t end = dot == std::u32string::npos ? name.size() : dot;
  while (end > 0 && unicode::is_white_space(name[end - 1])) --end;
  if (end < 3 || end > 4) return false;
  std::string stem;
  for (std::size_t i = 0; i < end; ++i) {
    char32_t c = name[i];
    if (c >= 0x80) return false;
    char a = static_cast<char>(c);
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    stem += a;
  }
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '1' &&
         stem[3] <= '9';
}

DbError attachments_poisoned() { return DbError(DbErrorCode::Internal, "the attachments lock was poisoned"); }

// The NUL check comes first because the callers hand the path to the system as a C string, which
// would end at the NUL. The 1.x folder is tested before the general scope so that its own message
// is returned.
Status check_attachment_path(std::string_view folder, const std::string& path) {
  TRY(check_path_text(path));
  if (is_in_v1_folder(path)) return DbError(DbErrorCode::OutsideScope, std::string(kV1FolderMessage));
  if (!is_inside_folder(path, folder))
    return DbError(DbErrorCode::OutsideScope, "the path is outside the attachments folder");
  return {};
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// True when `name` begins with one of `ids` followed by "-": every "-" of the name is a candidate end of an id.
template <class Ids>
bool begins_with_id(std::string_view name, const Ids& ids) {
  // Ids may contain "-" themselves, so the first dash need not end the id: with "a-b" live,
  // "a-b-c.txt" is tried as "a" and then matches as "a-b".
  for (std::size_t dash = name.find('-'); dash != std::string_view::npos; dash = name.find('-', dash + 1))
    if (ids.count(std::string(name.substr(0, dash))) > 0) return true;
  return false;
}

// The caller must hold the attachments lock; the returned copy stays usable after the release.
std::unordered_set<std::string> running_ids(const AttachmentsState& state) {
  std::unordered_set<std::string> ids;
  for (const auto& [id, flag] : state.running_imports) ids.insert(id);
  return ids;
}

}  // namespace

Status check_attachment_id(std::string_view id) {
  if (id.empty()) return DbError(DbErrorCode::InvalidArgument, "an attachment id is [A-Za-z0-9_-]");
  for (char c : id)
    if (!is_id_char(c)) return DbError(DbErrorCode::InvalidArgument, "an attachment id is [A-Za-z0-9_-]");
  return {};
}

std::string safe_file_name(std::string_view name) {
  std::u32string s;
  s.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    std::size_t len;
    char32_t c = base::decode_utf8_at(name, i, len);
    i += len;
    if (!is_refused_in_names(c)) s += c;
  }
  trim_trailing_dots_and_spaces(s);
  // Runs before the cut, so that the added "_" counts towards the limit.
  if (is_reserved_device_name(s)) s.insert(s.begin(), U'_');
  if (s.size() > kAttachmentNameMaxChars) {
    std::u32string ext;
    std::size_t dot = s.rfind(U'.');
    // An extension is kept only if it leaves room for at least one character before it. 130
    // letters and ".pdf" make 134 characters: the stem is cut to 116, and the extension's 4 bring
    // the name to 120.
    if (dot != std::u32string::npos && dot != 0 && s.size() - dot <= kAttachmentNameMaxChars - 1) ext = s.substr(dot);
    s.resize(kAttachmentNameMaxChars - ext.size());
    trim_trailing_dots_and_spaces(s);
    s += ext;
  }
  // The cut can empty a name too: 120 spaces and an "a" are cut to 120 spaces, which the trimming
  // then removes.
  if (s.empty()) return "_";
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) base::append_utf8(out, c);
  return out;
}

// Neither the id nor the cleaned name can hold a "/", so the result lies directly in the folder:
// "a1" and "q/1?.pdf" give "a1-q1.pdf".
Result<std::string> attachment_target_path(std::string_view folder, std::string_view id, std::string_view name) {
  TRY(check_attachment_id(id));
  std::string file(id);
  file += '-';
  file += safe_file_name(name);
  return join_path(folder, file);
}

// On success the held guard moves into the result, so the lock lasts as long as the caller keeps
// it. The mutex is not recursive: a thread that holds it must not call this again.
Result<PoisonGuard> lock_attachments(AttachmentsState& state) {
  PoisonGuard g(state.lock);
  if (g.poisoned()) {
    g.release();
    return attachments_poisoned();
  }
  return Result<PoisonGuard>(std::move(g));
}

Result<std::optional<std::uint64_t>> stat_attachment(std::string_view folder, const std::string& path) {
  TRY(check_attachment_path(folder, path));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist either.
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::uint64_t>();
    return io_context_error("read the attachment", errno);
  }
  if (!S_ISREG(st.st_mode)) return std::optional<std::uint64_t>();
  return std::optional<std::uint64_t>(static_cast<std::uint64_t>(st.st_size));
}

Status remove_attachment(std::string_view folder, const std::string& path) {
  TRY(check_attachment_path(folder, path));
  if (::unlink(path.c_str()) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return io_context_error("remove the attachment", errno);
  }
  return {};
}

Status sweep_attachments(AttachmentsState& state, const std::vector<std::string>& live_ids) {
  DIR* dir = ::opendir(state.folder.c_str());
  if (!dir) {
    if (errno == ENOENT) return {};
    return io_context_error("list the attachments folder", errno);
  }
  struct Closer {
    DIR* d;
    ~Closer() { ::closedir(d); }
  } closer{dir};

  std::unordered_set<std::string> snapshot;
  {
    auto guard = TRY(lock_attachments(state));
    snapshot = running_ids(state);
  }
  std::unordered_set<std::string> protected_ids(live_ids.begin(), live_ids.end());
  protected_ids.insert(snapshot.begin(), snapshot.end());

  const int dfd = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    std::string_view raw(entry->d_name);
    if (raw == "." || raw == "..") continue;
    struct stat st {};
    if (::fstatat(dfd, entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    const std::string name = base::repaired_utf8(raw);
    const bool partial = ends_with(name, kPartSuffix);
    // This first test uses the copied ids and needs no lock, so only candidates for deletion pay
    // for locking.
    if (begins_with_id(name, partial ? snapshot : protected_ids)) continue;
    // Decided and deleted under the lock, so that an import that registered meanwhile, or a writer that has
    // announced its file, is never swept away.
    auto guard = TRY(lock_attachments(state));
    // Built from the raw name, not the repaired one, because writers announce the exact path they
    // create.
    const std::string path = join_path(state.folder, raw);
    if (state.files_in_flight.count(path) > 0) continue;
    if (begins_with_id(name, state.running_imports)) continue;
    ::unlinkat(dfd, entry->d_name, 0);  // a file that cannot be deleted stays
  }
  return {};
}

}  // namespace nimbra::db
