/*
 * Checks the journal of changes, a file with one JSON entry per line, through its append, read and
 * compact commands and through the bytes on disk. A later entry replaces earlier ones with the
 * same id or the same identity, and this is resolved when entries are read, not when they are
 * appended. With the retry list enabled, an entry that could not be written waits in memory until
 * a read or `check_journal` writes it, or a later command drops it. Several tests provoke such a
 * failure by placing a folder where the journal file belongs, and remove the folder to let writing
 * succeed again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "nimbra/db/journal.hpp"
#include "store_places.hpp"
#include "test_support.hpp"

namespace nimbra::db {
namespace {

namespace fs = std::filesystem;

// `append` and `read_ids` go through the commands, while `file_text` and `write_file` touch the
// file directly. A test can so tell what is stored from what a reader is given.
class JournalTest : public testing::StoreTest {
 protected:
  std::string journal_path() const { return state->journal.path; }

  std::string file_text() const {
    std::ifstream in(journal_path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  void write_file(const std::string& text) {
    // Building the state creates no folders, so the data root has to be made before the file can
    // be opened.
    fs::create_directories(data_root);
    std::ofstream(journal_path(), std::ios::binary) << text;
  }

  void append(json entry) { ok("journal_append", {{"entry", std::move(entry)}}); }

  std::vector<std::string> read_ids() {
    std::vector<std::string> ids;
    // `at` throws for a missing id and `get` for one that is not a string, so a malformed entry in
    // the answer fails the test instead of being passed over.
    for (const auto& e : ok("journal_read", json::object())) ids.push_back(e.at("id").get<std::string>());
    return ids;
  }

  // A state over the same folders, as a new process would build it.
  std::shared_ptr<DbState> restarted() const {
    auto places = store_places(data_home.string(), testing::kIdentifier, sys_temp.string());
    // The new state is given just the three folder paths, so what a test reads through it has to
    // come from disk.
    auto fresh = new_db_state(places.data_root, places.v1_folder, places.temp_folder);
    enable_retry_list(fresh->journal);
    return fresh;
  }

  static json change(const char* id, const char* entity_id, const char* field, json value = 1) {
    // The identity is made of `sourceId`, `entity`, `entityId` and `field`. The id is matched
    // separately, and `value` plays no part in either.
    return {{"id", id}, {"sourceId", "local"}, {"entity", "task"}, {"entityId", entity_id}, {"field", field},
            {"value", std::move(value)}};
  }
};

TEST_F(JournalTest, EntriesSurviveARestartWithoutTheOnesASameIdentitySuperseded) {
  append(change("e1", "t1", "title", "first"));
  append(change("e2", "t2", "title"));
  append(change("e3", "t1", "title", "second"));  // same identity as e1

  auto fresh = restarted();
  auto entries = read_journal(fresh->journal);
  ASSERT_TRUE(entries.ok()) << entries.error();
  // The file still holds three lines, with e1 first, as the check of its text below shows. Reading
  // leaves e1 out because e3 has its identity, and the survivors keep their file order.
  ASSERT_EQ(entries.value().size(), 2u);
  EXPECT_EQ(entries.value()[0]["id"], "e2");
  EXPECT_EQ(entries.value()[1]["id"], "e3");
  EXPECT_EQ(entries.value()[1]["value"], "second");
  // Each line is the entry as compact JSON with its keys in ascending byte order.
  std::string text = file_text();
  EXPECT_EQ(text.substr(0, text.find('\n')),
            R"({"entity":"task","entityId":"t1","field":"title","id":"e1","sourceId":"local","value":"first"})");
}

// The last entry wins, whether it matches by id or by identity. In the case that matches both
// ways, the third entry shares its id with the first and its identity with the second, so it alone
// stays. Identity values are compared with their JSON type, so 7 and "7" differ, and an entry
// lacking `field` has no identity to match.
TEST_F(JournalTest, SupersedingFollowsIdsAndIdentities) {
  struct Case {
    const char* what;
    std::vector<json> entries;
    std::vector<std::string> kept;
  } cases[] = {
      {"same identity, different ids", {change("a", "t", "f"), change("b", "t", "f")}, {"b"}},
      {"same id, different identities", {change("a", "t", "f"), change("a", "u", "g")}, {"a"}},
      {"a number and a string of the same text are two identities",
       {json{{"id", "a"}, {"sourceId", "s"}, {"entity", "e"}, {"entityId", 7}, {"field", "f"}},
        json{{"id", "b"}, {"sourceId", "s"}, {"entity", "e"}, {"entityId", "7"}, {"field", "f"}}},
       {"a", "b"}},
      {"without a field only the id supersedes",
       {json{{"id", "a"}, {"sourceId", "s"}, {"entity", "e"}, {"entityId", "t"}}, change("b", "t", "f"),
        json{{"id", "c"}, {"sourceId", "s"}, {"entity", "e"}, {"entityId", "t"}}},
       {"a", "b", "c"}},
      {"one entry supersedes by id and by identity at once",
       {change("a", "t", "f"), change("b", "u", "g"), change("a", "u", "g")}, {"a"}},
      {"null and the text null are two identities",
       {json{{"id", "a"}, {"sourceId", nullptr}, {"entity", "e"}, {"entityId", "t"}, {"field", "f"}},
        json{{"id", "b"}, {"sourceId", "null"}, {"entity", "e"}, {"entityId", "t"}, {"field", "f"}}},
       {"a", "b"}},
      {"equal values of one type are one identity",
       {json{{"id", "a"}, {"sourceId", "s"}, {"entity", "e"}, {"entityId", 7}, {"field", "f"}},
        json{{"id", "b"}, {"sourceId", "s"}, {"entity", "e"}, {"entityId", 7}, {"field", "f"}}},
       {"b"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> ids;
    for (const auto& e : normalize_journal_entries(c.entries)) ids.push_back(e["id"]);
    EXPECT_EQ(ids, c.kept) << c.what;
  }
}

TEST_F(JournalTest, CompactingOneIdLeavesOneLineFeedEndedLine) {
  append(change("keep", "t1", "title", "x"));
  append(change("drop", "t2", "title"));
  // The answer is the number of entries left, not the number removed: two were there, one goes, 1
  // is returned. An id that is not in the journal is ignored.
  EXPECT_EQ(ok("journal_compact", {{"removeIds", {"drop", "never-written"}}}), 1);
  EXPECT_EQ(file_text(), R"({"entity":"task","entityId":"t1","field":"title","id":"keep","sourceId":"local","value":"x"})"
                         "\n");
  EXPECT_FALSE(fs::exists(journal_path() + ".tmp"));
  EXPECT_EQ(read_ids(), std::vector<std::string>{"keep"});

  EXPECT_EQ(ok("journal_compact", {{"removeIds", {"keep"}}}), 0);
  // `file_text` gives an empty string for a missing file too, so only this line shows that the
  // emptied journal is kept rather than deleted.
  EXPECT_TRUE(fs::exists(journal_path()));
  EXPECT_EQ(file_text(), "");
}

TEST_F(JournalTest, CompactingAMissingJournalAnswersZeroAndCreatesNothing) {
  EXPECT_EQ(ok("journal_compact", {{"removeIds", json::array()}}), 0);
  EXPECT_FALSE(fs::exists(data_root));
  EXPECT_EQ(testing::dump(ok("journal_read", json::object())), "[]");
}

TEST_F(JournalTest, BadLinesAreSkippedAndNeverBlockReadsOrCompaction) {
  write_file("{\"id\":\"good1\"}\n"
             "{\"id\":\"bad\xff\xfe\"}\n"           // not UTF-8
             "{\"id\":\"\\ud800\"}\r\n"              // a lone surrogate escape
             "[1,2]\n42\n{\"noid\":1}\n{\"id\":\"\"}\n{\"id\":5}\n"
             "{\"id\":\"trailing\"} x\n"
             + std::string(20000, '[') + "\n"      // nested too deeply to rewrite
             + "{\"id\":\"good2\"}\r\n"
             "{\"id\":\"cut");                       // the last line lost its end
  // `good2` is read although its line ends in `\r\n`, and the unparsable lines before it do not
  // stop the reader.
  EXPECT_EQ(read_ids(), (std::vector<std::string>{"good1", "good2"}));
  EXPECT_FALSE(check_journal(*state).has_value());

  // An append after a cut-off last line starts a line of its own.
  append(json{{"id", "good3"}});
  // Joined directly to the cut-off text, `good3` would be part of one unparsable line and lost
  // with it.
  EXPECT_EQ(read_ids(), (std::vector<std::string>{"good1", "good2", "good3"}));
  // Even with no ids to remove, compaction rewrites the file: the bad lines go and the remaining
  // ends become plain line feeds.
  EXPECT_EQ(ok("journal_compact", {{"removeIds", json::array()}}), 3);
  EXPECT_EQ(file_text(), "{\"id\":\"good1\"}\n{\"id\":\"good2\"}\n{\"id\":\"good3\"}\n");
}

TEST_F(JournalTest, EntriesWithoutAStringIdAreRefusedAndTheFileIsUntouched) {
  append(json{{"id", "first"}});
  const std::string before = file_text();
  for (json bad : {json{{"id", ""}}, json{{"id", 5}}, json{{"id", nullptr}}, json{{"other", "x"}}}) {
    EXPECT_EQ(fails("journal_append", {{"entry", bad}}),
              DbError(DbErrorCode::InvalidArgument, "a journal entry needs a string id"))
        << bad.dump();
  }
  EXPECT_EQ(file_text(), before);
  // An entry that is not an object is turned away differently: the answer is a text naming the
  // argument, not a `DbError`.
  EXPECT_NE(refused("journal_append", {{"entry", json::array()}}).find("`entry`"), std::string::npos);
}

TEST_F(JournalTest, AFailedAppendIsWrittenByTheNextReadUnlessCompactionRemovedIt) {
  enable_retry_list(state->journal);
  fs::create_directories(journal_path());  // the journal cannot be opened for writing
  DbError failed = fails("journal_append", {{"entry", change("lost", "t1", "title")}});
  EXPECT_EQ(failed.code, DbErrorCode::IoError);
  // `rfind` from position 0 can match only at the start, which leaves the system's own wording
  // after the prefix open.
  EXPECT_EQ(failed.message.rfind("open the journal: ", 0), 0u) << failed.message;
  // A value here means an error. The check tries the waiting entry again, and the folder still
  // blocks the path.
  auto check = check_journal(*state);
  ASSERT_TRUE(check.has_value());
  EXPECT_EQ(fmt_db_error_display(*check).rfind("io_error: open the journal: ", 0), 0u);

  fs::remove(journal_path());
  EXPECT_FALSE(check_journal(*state).has_value());  // what the host does before quitting
  EXPECT_EQ(read_ids(), std::vector<std::string>{"lost"});

  // A failed entry that the page then removes never comes back.
  fs::remove(journal_path());
  fs::create_directories(journal_path());
  fails("journal_append", {{"entry", change("gone", "t2", "title")}});
  fs::remove(journal_path());
  // Compaction takes the id off the retry list as well. Otherwise the next read would write the
  // entry and the removed change would be back.
  EXPECT_EQ(ok("journal_compact", {{"removeIds", {"gone"}}}), 0);
  EXPECT_EQ(read_ids(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(journal_path()));
}

TEST_F(JournalTest, AnAppendWithTheSameIdentityDropsTheFailedEntryFromTheRetryList) {
  enable_retry_list(state->journal);
  fs::create_directories(journal_path());
  fails("journal_append", {{"entry", change("old", "t1", "title")}});
  fs::remove(journal_path());
  // If `old` stayed on the retry list, the next read would write it after `new`, and as the later
  // line it would replace the newer change.
  append(change("new", "t1", "title"));
  EXPECT_EQ(read_ids(), std::vector<std::string>{"new"});
  // The ids alone do not settle it: a file with `old` followed by `new` would also read as just
  // `new`.
  EXPECT_EQ(file_text(), change("new", "t1", "title").dump() + "\n");
}

TEST_F(JournalTest, APoisonedJournalLockFailsEveryJournalCommand) {
  // The exception has to pass through the guard's scope to poison the lock. It is caught here so
  // that the test can go on to ask each command.
  try {
    PoisonGuard g(state->journal.lock);
    throw std::runtime_error("a task ended abnormally");
  } catch (const std::runtime_error&) {
  }
  const DbError poisoned(DbErrorCode::Internal, "the journal lock was poisoned");
  EXPECT_EQ(fails("journal_read", json::object()), poisoned);
  EXPECT_EQ(fails("journal_append", {{"entry", {{"id", "x"}}}}), poisoned);
  EXPECT_EQ(fails("journal_compact", {{"removeIds", json::array()}}), poisoned);
  EXPECT_EQ(check_journal(*state), std::optional<DbError>(poisoned));
}

// An entry as deep as `depth` levels of arrays and objects, built without recursion.
json nested_entry(std::size_t depth) {
  json inner = json::array();
  // The object is one level and the innermost array another, so the loop adds `depth - 2` more:
  // for 512 it wraps 510 times. Moving avoids copying the whole nest at every step.
  for (std::size_t i = 2; i < depth; ++i) inner = json::array({std::move(inner)});
  return {{"id", "deep"}, {"value", std::move(inner)}};
}

TEST_F(JournalTest, AnEntryThatCouldNotBeReadBackIsRefusedAndNeverBlocksALaterRead) {
  enable_retry_list(state->journal);
  append(json{{"id", "first"}});
  const std::string before = file_text();
  // The limit is 512 levels, counting the entry object itself, so 513 is the smallest depth
  // refused. Such entries are refused before anything is written, which the unchanged file text
  // proves.
  struct Case {
    const char* what;
    json entry;
  } cases[] = {
      {"nested deeper than the reader reads", nested_entry(513)},
      {"a text that is not UTF-8", {{"id", "bad"}, {"value", "\xC3\x28"}}},
      {"a key that is not UTF-8", {{"id", "bad"}, {"\xFF", 1}}},
      {"an id that is not UTF-8", {{"id", "\xFE"}}},
  };
  for (auto& c : cases) {
    DbError e = fails("journal_append", {{"entry", c.entry}});
    EXPECT_EQ(e.code, DbErrorCode::InvalidArgument) << c.what;
    EXPECT_EQ(file_text(), before) << c.what;
  }
  EXPECT_EQ(fails("journal_append", {{"entry", nested_entry(2000)}}),
            DbError(DbErrorCode::InvalidArgument, "a journal entry is nested too deeply"));
  // None of them waits in the retry list to fail every read, and with it quitting.
  EXPECT_FALSE(check_journal(*state).has_value());
  EXPECT_EQ(read_ids(), std::vector<std::string>{"first"});

  // The deepest entry that is read is written and read back.
  append(nested_entry(512));
  EXPECT_EQ(read_ids(), (std::vector<std::string>{"first", "deep"}));
  write_file(before + std::string(513, '[') + std::string(513, ']') + "\n");
  // `write_file` replaced the whole file, so `deep` is gone, and the line of 513 levels is skipped
  // without failing the read.
  EXPECT_EQ(read_ids(), std::vector<std::string>{"first"});
}

TEST_F(JournalTest, ADataRootThatIsNotAFolderHoldsNoJournal) {
  enable_retry_list(state->journal);
  std::ofstream(data_root) << "not a folder";
  EXPECT_FALSE(check_journal(*state).has_value());
  EXPECT_EQ(testing::dump(ok("journal_read", json::object())), "[]");
  EXPECT_EQ(ok("journal_compact", {{"removeIds", json::array()}}), 0);
  EXPECT_EQ(fails("journal_append", {{"entry", {{"id", "x"}}}}).code, DbErrorCode::IoError);
  // Although the append just failed with the retry list enabled, no error is reported here, in
  // contrast to a folder standing in the journal's place.
  EXPECT_FALSE(check_journal(*state).has_value());
}

}  // namespace
}  // namespace nimbra::db
