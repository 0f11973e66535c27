#pragma once
// The failed-writes journal: one JSON entry per line in "failed-writes.jsonl" of the data root. A later entry
// supersedes an earlier one with the same "id" or the same identity ("sourceId", "entity", "entityId", "field",
// each of the same JSON type and value).
// Every operation holds the journal lock from start to end.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "nimbra/db/db_state.hpp"
#include "nimbra/db/journal_state.hpp"
#include "nimbra/db/result.hpp"

namespace nimbra::db {

class CommandTable;

// The journal lock, or "internal" "the journal lock was poisoned".
Result<PoisonGuard> lock_journal(JournalState& journal);

// The line an entry is written as, or why it cannot be written (no string id, nested deeper than the reader reads,
// not writable as JSON): nothing is written that a read could not give back.
Result<std::string> journal_line(const json& entry);
// Appends one entry as a line (a line feed first when the file's last line was cut off), flushed to the disk.
Status append_journal_line(const std::string& path, const json& entry);
// The valid entries in file order; a missing file is an empty list. Lines that do not hold an entry (unparsable,
// not UTF-8, not an object, without a non-empty string "id") are skipped.
Result<std::vector<json>> read_journal_file(const std::string& path);

using JournalKey = std::array<std::string, 4>;
// The members "sourceId", "entity", "entityId" and "field", each as compact JSON, so that values of different JSON
// types stay apart (the number 7 and the text "7" are two identities: an entry is never dropped for another whose
// member merely reads the same); none when a member is missing.
std::optional<JournalKey> journal_entry_key(const json& entry);
// The entries that no later entry of the list supersedes, in list order. Linear in the number of entries.
std::vector<json> normalize_journal_entries(std::vector<json> entries);
// The entries whose "id" is none of `ids`.
std::vector<json> filter_removed_entries(std::vector<json> entries, const std::vector<std::string>& ids);
// Drops from `list` every entry with the same id as `entry`.
void remove_entries_with_id(std::vector<json>& list, const json& entry);

// The workers of journal_append, journal_read and journal_compact.
Status append_journal(JournalState& journal, json entry);
Result<std::vector<json>> read_journal(JournalState& journal);
Result<std::uint32_t> compact_journal(JournalState& journal, const std::vector<std::string>& remove_ids);

// What the host runs before quit and relaunch: reads the journal (which first writes the entries whose append
// failed). Answers the failure, whose text form (fmt_db_error_display) the host reports, or nothing.
std::optional<DbError> check_journal(DbState& state);

// Routes journal_append, journal_read and journal_compact.
void add_journal_commands(CommandTable& table);

}  // namespace nimbra::db
