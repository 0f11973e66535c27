#include "nimbra/db/journal.hpp"
#include "nimbra/base/utf8.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "file_io.hpp"
#include "nimbra/db/commands.hpp"
#include "nimbra/db/paths.hpp"
#include "unicode.hpp"

namespace nimbra::db {

namespace {

constexpr std::size_t kReadBuffer = 8192;
// Entries nested deeper than this are neither written nor read: writing, comparing and answering an entry recurse
// once per level. Far beyond any entry the front end writes, and beyond what the command bridge accepts.
constexpr std::size_t kMaxEntryDepth = 512;

const std::string* entry_id(const json& entry) {
  if (!entry.is_object()) return nullptr;
  auto it = entry.find("id");
  if (it == entry.end() || !it->is_string()) return nullptr;
  const auto& s = it->get_ref<const std::string&>();
  return s.empty() ? nullptr : &s;
}

// Deepest nesting of arrays and objects in a JSON text, counted outside strings.
std::size_t nesting_depth(std::string_view text) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
    else if ((c == ']' || c == '}') && depth > 0) --depth;
  }
  return deepest;
}

// The same depth, counted in a value without recursion.
std::size_t value_depth(const json& value) {
  std::size_t deepest = 0;
  std::vector<std::pair<const json*, std::size_t>> todo{{&value, 0}};
  while (!todo.empty()) {
    auto [v, depth] = todo.back();
    todo.pop_back();
    if (!v->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const json& child : *v) todo.emplace_back(&child, depth + 1);
  }
  return deepest;
}

// One line as an entry, or nothing when it does not hold one.
std::optional<json> parse_entry_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!base::is_valid_utf8(line)) return std::nullopt;
  if (nesting_depth(line) > kMaxEntryDepth) return std::nullopt;
  json value = json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded() || !entry_id(value)) return std::nullopt;
  return value;
}

// Reads the file; `exists` tells whether there was one.
Result<std::vector<json>> read_entries(const std::string& path, bool& exists) {
  exists = false;
  std::vector<json> out;
  fileio::Fd fd = fileio::open_file(path, O_RDONLY);
  if (!fd.valid()) {
    // A data root that is not a folder holds no journal.
    if (errno == ENOENT || errno == ENOTDIR) return out;
    return io_context_error("open the journal", errno);
  }
  exists = true;
  std::string pending;  // the start of a line whose line feed has not been read yet
  char buf[kReadBuffer];
  for (;;) {
    ssize_t n = fileio::read_some(fd.get(), buf, sizeof buf);
    if (n < 0) return io_context_error("read the journal", errno);
    if (n == 0) break;
    std::string_view chunk(buf, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t lf = chunk.find('\n'); lf != std::string_view::npos; lf = chunk.find('\n', start)) {
      std::string_view piece = chunk.substr(start, lf - start);
      if (pending.empty()) {
        if (auto e = parse_entry_line(piece)) out.push_back(std::move(*e));
      } else {
        pending.append(piece);
        if (auto e = parse_entry_line(pending)) out.push_back(std::move(*e));
        pending.clear();
      }
      start = lf + 1;
    }
    pending.append(chunk.substr(start));
  }
  if (!pending.empty())
    if (auto e = parse_entry_line(pending)) out.push_back(std::move(*e));
  return out;
}

Result<std::string> entry_line(const json& entry, DbErrorCode code) {
  try {
    std::string line = entry.dump();
    line += '\n';
    return line;
  } catch (const std::exception& e) {
    return DbError(code, e.what());
  }
}

std::string key_text(const JournalKey& key) {
  std::string out;
  for (const auto& part : key) {
    out += std::to_string(part.size());
    out += ':';
    out += part;
  }
  return out;
}

// Drops from the retry list the entries that the page has dealt with.
void drop_retry_ids(JournalState& journal, const std::unordered_set<std::string>& ids) {
  if (!journal.retry_list || ids.empty()) return;
  auto& list = *journal.retry_list;
  std::erase_if(list, [&](const json& e) {
    const std::string* id = entry_id(e);
    return id && ids.count(*id) > 0;
  });
}

}  // namespace

Result<PoisonGuard> lock_journal(JournalState& journal) {
  PoisonGuard g(journal.lock);
  if (g.poisoned()) {
    g.release();
    return DbError(DbErrorCode::Internal, "the journal lock was poisoned");
  }
  return Result<PoisonGuard>(std::move(g));
}

Result<std::string> journal_line(const json& entry) {
  if (!entry_id(entry)) return DbError(DbErrorCode::InvalidArgument, "a journal entry needs a string id");
  // What the reader would skip is not written.
  if (value_depth(entry) > kMaxEntryDepth)
    return DbError(DbErrorCode::InvalidArgument, "a journal entry is nested too deeply");
  return entry_line(entry, DbErrorCode::InvalidArgument);
}

namespace {

// Appends one line (the entry's text and its line feed) to the journal, flushed to the disk.
Status write_journal_line(const std::string& path, std::string text) {
  bool created = false;
  fileio::Fd fd = fileio::open_file(path, O_RDWR | O_APPEND);
  if (!fd.valid() && errno == ENOENT) {
    fd = fileio::open_file(path, O_RDWR | O_APPEND | O_CREAT | O_EXCL, 0600);
    if (fd.valid()) created = true;
    else if (errno == EEXIST) fd = fileio::open_file(path, O_RDWR | O_APPEND);
  }
  if (!fd.valid()) return io_context_error("open the journal", errno);

  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return io_context_error("read the journal", errno);
  if (st.st_size > 0) {
    char last = 0;
    ssize_t n;
    do n = ::pread(fd.get(), &last, 1, st.st_size - 1);
    while (n < 0 && errno == EINTR);
    if (n < 0) return io_context_error("read the journal", errno);
    // A journal whose last line was cut off gets a complete line after it.
    if (n == 1 && last != '\n') text.insert(text.begin(), '\n');
  }
  if (int err = fileio::write_all(fd.get(), text.data(), text.size())) return io_context_error("append to the journal", err);
  if (int err = fileio::sync_fd(fd.get())) return io_context_error("fsync the journal", err);
  if (created) {
    if (int err = fileio::sync_folder(fileio::parent_folder(path))) return io_context_error("fsync the journal", err);
  }
  if (int err = fd.close()) return io_context_error("append to the journal", err);
  return {};
}

}  // namespace

Status append_journal_line(const std::string& path, const json& entry) {
  return write_journal_line(path, TRY(journal_line(entry)));
}

Result<std::vector<json>> read_journal_file(const std::string& path) {
  bool exists;
  return read_entries(path, exists);
}

std::optional<JournalKey> journal_entry_key(const json& entry) {
  if (!entry.is_object()) return std::nullopt;
  JournalKey key;
  const char* members[] = {"sourceId", "entity", "entityId", "field"};
  for (std::size_t i = 0; i < key.size(); ++i) {
    auto it = entry.find(members[i]);
    if (it == entry.end()) return std::nullopt;
    key[i] = it->dump(-1, ' ', false, json::error_handler_t::replace);
  }
  return key;
}

std::vector<json> normalize_journal_entries(std::vector<json> entries) {
  // The latest entry kept for each id and each identity; an earlier one is dropped when a later one matches it.
  std::vector<bool> alive(entries.size(), true);
  std::unordered_map<std::string, std::size_t> by_id;
  std::unordered_map<std::string, std::size_t> by_key;
  by_id.reserve(entries.size());
  by_key.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string* id = entry_id(entries[i]);
    std::optional<JournalKey> key = journal_entry_key(entries[i]);
    std::string key_s = key ? key_text(*key) : std::string();
    if (id) {
      auto [it, fresh] = by_id.try_emplace(*id, i);
      if (!fresh) {
        alive[it->second] = false;
        it->second = i;
      }
    }
    if (key) {
      auto [it, fresh] = by_key.try_emplace(std::move(key_s), i);
      if (!fresh) {
        alive[it->second] = false;
        it->second = i;
      }
    }
  }
  std::vector<json> out;
  out.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (alive[i]) out.push_back(std::move(entries[i]));
  return out;
}

std::vector<json> filter_removed_entries(std::vector<json> entries, const std::vector<std::string>& ids) {
  std::unordered_set<std::string> removed(ids.begin(), ids.end());
  std::erase_if(entries, [&](const json& e) {
    const std::string* id = entry_id(e);
    return id && removed.count(*id) > 0;
  });
  return entries;
}

void remove_entries_with_id(std::vector<json>& list, const json& entry) {
  const std::string* id = entry_id(entry);
  if (!id) return;
  std::erase_if(list, [&](const json& e) {
    const std::string* other = entry_id(e);
    return other && *other == *id;
  });
}

Status append_journal(JournalState& journal, json entry) {
  auto guard = TRY(lock_journal(journal));
  // An entry that can never be written is refused, and kept for no retry: it would fail every later read.
  Status written = write_journal_line(journal.path, TRY(journal_line(entry)));
  if (journal.retry_list && entry_id(entry)) {
    auto& list = *journal.retry_list;
    const std::string id = *entry_id(entry);
    list.push_back(std::move(entry));
    list = normalize_journal_entries(std::move(list));
    // A written entry needs no retry, nor does any older entry of its id.
    if (written) {
      std::erase_if(list, [&](const json& e) {
        const std::string* other = entry_id(e);
        return other && *other == id;
      });
    }
  }
  return written;
}

Result<std::vector<json>> read_journal(JournalState& journal) {
  auto guard = TRY(lock_journal(journal));
  if (journal.retry_list) {
    for (const json& e : *journal.retry_list)
      TRY(append_journal_line(journal.path, e));
    journal.retry_list->clear();
  }
  return normalize_journal_entries(TRY(read_journal_file(journal.path)));
}

Result<std::uint32_t> compact_journal(JournalState& journal, const std::vector<std::string>& remove_ids) {
  auto guard = TRY(lock_journal(journal));
  bool exists = false;
  std::vector<json> kept = filter_removed_entries(normalize_journal_entries(TRY(read_entries(journal.path, exists))), remove_ids);
  const std::unordered_set<std::string> removed(remove_ids.begin(), remove_ids.end());
  if (!exists) {
    drop_retry_ids(journal, removed);
    return std::uint32_t{0};
  }

  std::string contents;
  for (const json& e : kept) {
    contents += TRY(entry_line(e, DbErrorCode::Internal));
  }
  const std::string tmp = journal.path + ".tmp";  // "failed-writes.jsonl.tmp"
  fileio::Fd fd = fileio::open_file(tmp, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!fd.valid()) return io_context_error("write the compacted journal", errno);
  if (int err = fileio::write_all(fd.get(), contents.data(), contents.size()))
    return io_context_error("write the compacted journal", err);
  if (int err = fileio::sync_fd(fd.get())) return io_context_error("fsync the compacted journal", err);
  if (int err = fd.close()) return io_context_error("write the compacted journal", err);
  if (::rename(tmp.c_str(), journal.path.c_str()) != 0) return io_context_error("replace the journal", errno);
  if (int err = fileio::sync_folder(fileio::parent_folder(journal.path)))
    return io_context_error("fsync the compacted journal", err);
  drop_retry_ids(journal, removed);
  if (kept.size() > std::numeric_limits<std::uint32_t>::max())
    return DbError(DbErrorCode::Internal, "too many journal entries");
  return static_cast<std::uint32_t>(kept.size());
}

std::optional<DbError> check_journal(DbState& state) {
  // A data root that is not a folder holds no journal, and no entry can be written there: quitting goes ahead.
  struct stat st {};
  if (::stat(state.data_root.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return std::nullopt;
  TRY(read_journal(state.journal));
  return std::nullopt;
}

}  // namespace nimbra::db
