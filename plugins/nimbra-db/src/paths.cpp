/*
 * Works on "/"-separated paths as text: splits, joins, compares and rebases them, and decides
 * which roots and names are acceptable. The checks on whole paths go through split_path and look
 * at components, so doubled slashes and "." make no difference to them. Only ensure_data_root
 * touches the file system.
 */
#include "nimbra/db/paths.hpp"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "nimbra/base/utf8.hpp"
#include "unicode.hpp"

namespace nimbra::db {

// "/a//./b/" gives absolute with "a" and "b". ".." is kept as a component, so callers have to deal
// with it themselves.
PathParts split_path(std::string_view path) {
  PathParts parts;
  parts.absolute = !path.empty() && path.front() == '/';
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view c = path.substr(i, j - i);
    if (!c.empty() && c != ".") parts.components.push_back(c);
    i = j + 1;
  }
  return parts;
}

// An empty folder gives the bare name, since a leading "/" would turn it into an absolute path.
std::string join_path(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

namespace {
// Folds only A to Z; other bytes must match exactly.
bool equals_ascii_fold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}
}  // namespace

Result<std::string> validate_data_root(std::string candidate) {
  if (!split_path(candidate).absolute)
    return DbError(DbErrorCode::InvalidArgument, "the data root must be absolute");
  if (is_in_v1_folder(candidate)) return DbError(DbErrorCode::OutsideScope, std::string(kV1FolderMessage));
  return candidate;
}

// Missing parent folders are created too, and a folder that is already there is no error.
Status ensure_data_root(const std::string& data_root) {
  std::error_code ec;
  std::filesystem::create_directories(data_root, ec);
  if (ec) {
    // Another task may have created it meanwhile: a folder that exists now is success.
    std::error_code ec2;
    if (std::filesystem::is_directory(data_root, ec2)) return {};
    return io_context_error("create the data root", ec.value() ? ec.value() : EIO);
  }
  return {};
}

std::string attachments_folder_path(std::string_view data_root) { return join_path(data_root, kAttachmentsFolderName); }

// A match at any depth counts, the last component included. ".." is not resolved, so a path that
// enters the folder and leaves it again still counts.
bool is_in_v1_folder(std::string_view path) {
  for (std::string_view c : split_path(path).components) {
    if (c != ".." && equals_ascii_fold(c, kV1FolderName)) return true;
  }
  return false;
}

Status check_bare_name(std::string_view name) {
  DbError refused(DbErrorCode::InvalidArgument, "a bare file name is required");
  if (name.empty() || name == "." || name == "..") return refused;
  // A name that is not UTF-8 cannot become a handle the page can read back.
  if (!base::is_valid_utf8(name)) return refused;
  // Decoding relies on the UTF-8 check above; len steps over whole characters.
  std::size_t i = 0;
  while (i < name.size()) {
    std::size_t len;
    char32_t c = base::decode_utf8_at(name, i, len);
    if (c == '/' || c == ':' || c == '\\' || unicode::is_control(c)) return refused;
    i += len;
  }
  return {};
}

// System calls end a path at its first NUL, so text after it would be silently dropped.
Status check_path_text(std::string_view path) {
  if (path.find('\0') != std::string_view::npos)
    return DbError(DbErrorCode::InvalidArgument, "a path must not hold a NUL character");
  return {};
}

namespace {
// The program's own files and folders in the data root.
constexpr std::string_view kDataRootOwnNames[] = {
    kAttachmentsFolderName, kJournalFileName,        "failed-writes.jsonl.tmp", ".window-state.json",
    "first-frame.json",     "sticky-family-v1.json", "sticky-family-v1.tmp",
};
// What SQLite keeps beside a database file.
constexpr std::string_view kDatabaseCompanionSuffixes[] = {"-wal", "-shm", "-journal"};
}  // namespace

// A suffix counts only with something before it: "notes.db-wal" is refused as a name, "-wal" alone
// is not.
bool is_data_root_own_name(std::string_view name) {
  for (std::string_view own : kDataRootOwnNames)
    if (name == own) return true;
  if (equals_ascii_fold(name, kV1FolderName)) return true;
  for (std::string_view suffix : kDatabaseCompanionSuffixes)
    if (name.size() > suffix.size() && name.ends_with(suffix)) return true;
  return false;
}

// Strictly inside: the folder itself does not count. Whole components are compared, so
// "/data/rooms" is not inside "/data/room". A ".." in the path is refused because "/d/../x" would
// otherwise match the folder "/d".
bool is_inside_folder(std::string_view path, std::string_view folder) {
  PathParts p = split_path(path);
  if (!p.absolute) return false;
  for (std::string_view c : p.components)
    if (c == "..") return false;
  PathParts f = split_path(folder);
  if (!f.absolute) return false;
  if (f.components.size() >= p.components.size()) return false;
  for (std::size_t i = 0; i < f.components.size(); ++i)
    if (f.components[i] != p.components[i]) return false;
  return true;
}

// Expects a path that is inside the folder: the leading components are counted off, not compared.
// The result keeps the folder's own spelling: "/d//a/./b" with folder "/d/" gives "/d/a/b".
std::string rebase_path(std::string_view path, std::string_view folder) {
  PathParts p = split_path(path);
  std::size_t skip = split_path(folder).components.size();
  std::string out(folder);
  for (std::size_t i = skip; i < p.components.size(); ++i) {
    if (out.empty() || out.back() != '/') out += '/';
    out += p.components[i];
  }
  return out;
}

}  // namespace nimbra::db
