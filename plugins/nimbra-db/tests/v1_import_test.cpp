/*
 * Exercises the move from a 1.x store: probing for it, copying its database and log to a private
 * temporary folder, copying attachments and removing the temporary copy. Each test lays out old
 * files under the state's v1 folder, runs commands through the StoreTest helpers and compares both
 * the replies and what is on disk. The full path is copy_file, a read-only open of the returned
 * dbPath, close, then remove_temp with the returned tempDir.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "store_places.hpp"
#include "v1_import.hpp"
#include "test_support.hpp"

namespace nimbra::db {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_all(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  // The temporary stream closes at the end of this statement, so the bytes are there for the next
  // call. Empty text still creates a file.
  std::ofstream(p, std::ios::binary) << text;
}

std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // Directory order is unspecified, so names are sorted to compare with a fixed list. Subfolders
  // are listed too, but not entered.
  std::sort(names.begin(), names.end());
  return names;
}

struct stat lstat_of(const fs::path& p) {
  struct stat st {};
  // lstat describes a link itself, not its target, so a link in place of a copied file or folder
  // would show.
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st;
}

// What a file looks like from outside: its bytes and its modification time.
struct FileSeen {
  std::string bytes;
  timespec mtime{};
  bool operator==(const FileSeen& o) const {
    // timespec has no comparison of its own; the nanoseconds catch a rewrite within the same
    // second.
    return bytes == o.bytes && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};
FileSeen seen(const fs::path& p) { return FileSeen{read_all(p), lstat_of(p).st_mtim}; }

class V1ImportTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    // The base class creates state, so it must run before the two paths are read from it.
    StoreTest::SetUp();
    v1 = state->v1_folder;
    temp = state->temp_folder;
  }

  fs::path v1;
  fs::path temp;
};

TEST_F(V1ImportTest, AWalModeStoreIsCopiedWithItsLogIntoAPrivateFolderAndReadOnlyOpensSeeItsRows) {
  fs::create_directories(v1);
  sqlite3* old = nullptr;
  ASSERT_EQ(sqlite3_open((v1 / "nimbra.db").c_str(), &old), SQLITE_OK);
  // The 1.x program still runs: its connection stays open, so its rows are still in the log.
  ASSERT_EQ(sqlite3_exec(old,
                         "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                         "CREATE TABLE task(id INTEGER PRIMARY KEY, title TEXT);"
                         "INSERT INTO task(title) VALUES ('one'), ('two'), ('three');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // With automatic checkpoints off the rows stay in the log, so a copy of the main file alone
  // would lack them.
  ASSERT_GT(fs::file_size(v1 / "nimbra.db-wal"), 0u);
  const FileSeen db_before = seen(v1 / "nimbra.db");
  const FileSeen wal_before = seen(v1 / "nimbra.db-wal");

  ojson copy = ok("copy_file", json::object());
  const std::string dir = copy["tempDir"];
  EXPECT_EQ(dir.rfind(temp.string() + "/nimbra2-import-", 0), 0u) << dir;
  EXPECT_EQ(copy["dbPath"], dir + "/nimbra.db");
  EXPECT_EQ(copy["walCopied"], true);
  // Nobody writes to the store during this call, and two attempts are still expected: a single
  // pass is not enough even for a quiet store.
  EXPECT_EQ(copy["attempts"], 2);
  // Eleven characters cover the brace, the quoted key and the colon, which pins tempDir as the
  // first member.
  EXPECT_EQ(testing::dump(copy).substr(0, 11), R"({"tempDir":)");

  // Readable by its owner only, all the way down.
  for (const fs::path& p : {temp, fs::path(dir)}) {
    struct stat st = lstat_of(p);
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << p;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
    EXPECT_EQ(st.st_uid, ::geteuid()) << p;
  }
  // The -shm file of the open 1.x connection is not copied along; only the database and its log
  // are.
  EXPECT_EQ(listing(dir), (std::vector<std::string>{"nimbra.db", "nimbra.db-wal"}));
  for (const char* f : {"nimbra.db", "nimbra.db-wal"}) EXPECT_EQ(lstat_of(fs::path(dir) / f).st_mode & 0777, 0600u);

  ojson opened = ok("open", {{"path", copy["dbPath"]}, {"readOnly", true}});
  const std::string handle = opened["db"];
  // The rows can only come from the copied log, which SQLite finds by its name beside the
  // database.
  EXPECT_EQ(testing::dump(rows(handle, "SELECT title FROM task ORDER BY id")),
            R"([{"title":"one"},{"title":"two"},{"title":"three"}])");
  ok("close", {{"db", handle}});

  // Compared before the old connection closes, because closing it would checkpoint the log into
  // the database and change both files.
  EXPECT_EQ(seen(v1 / "nimbra.db"), db_before);
  EXPECT_EQ(seen(v1 / "nimbra.db-wal"), wal_before);
  sqlite3_close(old);

  const DbError refused(DbErrorCode::OutsideScope, "remove_temp: only %TEMP%/nimbra2-import-* folders");
  // The private folder itself is out of reach; only import folders inside it may be named.
  EXPECT_EQ(fails("remove_temp", {{"tempDir", temp.string()}}), refused);
  EXPECT_TRUE(fs::exists(dir));
  EXPECT_EQ(testing::dump(ok("remove_temp", {{"tempDir", dir}})), "null");
  EXPECT_FALSE(fs::exists(dir));
  // Removing a folder that is already gone succeeds, so the call can be repeated.
  EXPECT_EQ(testing::dump(ok("remove_temp", {{"tempDir", dir}})), "null");
}

TEST_F(V1ImportTest, WithoutA1xDatabaseTheProbeAnswersNullAndNothingIsCopied) {
  EXPECT_EQ(testing::dump(ok("probe_v1_store", json::object())), "null");
  EXPECT_EQ(fails("copy_file", json::object()), DbError(DbErrorCode::V1NotFound, "no Nimbra 1.x store"));
  fs::create_directories(v1 / "nimbra.db");  // a folder is no store
  EXPECT_EQ(testing::dump(ok("probe_v1_store", json::object())), "null");
  EXPECT_EQ(fails("copy_file", json::object()).code, DbErrorCode::V1NotFound);
  // A failed copy may have created the private folder or not, but must leave no import folder in
  // it.
  EXPECT_TRUE(!fs::exists(temp) || fs::is_empty(temp));
}

TEST_F(V1ImportTest, TheProbeReportsPathSizeAndModificationTime) {
  write_all(v1 / "real.db", "12345678");
  fs::create_symlink(v1 / "real.db", v1 / "nimbra.db");  // a link counts as its target
  // 1700000000 s and 123456789 ns give 1700000000123 ms, with the rest cut off. A time before
  // 1970, here -5 s, is reported as 0, and 999999 ns is less than one millisecond, so it gives 0
  // as well.
  struct Case {
    timespec mtime;
    std::int64_t ms;
  } cases[] = {
      {{1700000000, 123456789}, 1700000000123},
      {{-5, 0}, 0},
      {{0, 999999}, 0},
  };
  for (const auto& c : cases) {
    timespec times[2] = {c.mtime, c.mtime};
    // Sets the time on the target file, while the probe must report the path of the link. The
    // second entry of times is the modification time.
    ASSERT_EQ(::utimensat(AT_FDCWD, (v1 / "real.db").c_str(), times, 0), 0);
    ojson probe = ok("probe_v1_store", json::object());
    EXPECT_EQ(testing::dump(probe), R"({"path":")" + (v1 / "nimbra.db").string() + R"(","sizeBytes":8,"modifiedAt":)" +
                                        std::to_string(c.ms) + "}");
  }
}

TEST_F(V1ImportTest, APassDropsALogCopiedByAnEarlierPass) {
  // Plain text is enough here: a pass copies bytes and does not open the file as a database.
  write_all(v1 / "nimbra.db", "database");
  write_all(v1 / "nimbra.db-wal", "");
  ASSERT_TRUE(ensure_private_temp_folder(temp).ok());
  fs::create_directories(temp / "nimbra2-import-x");
  auto first = copy_v1_store_once(v1, temp / "nimbra2-import-x");
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_TRUE(first.value().wal.has_value());  // an empty log is still a log
  fs::remove(v1 / "nimbra.db-wal");
  // The same target folder is used again, so the log from the first pass is still there when this
  // one starts.
  auto second = copy_v1_store_once(v1, temp / "nimbra2-import-x");
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_FALSE(second.value().wal.has_value());
  EXPECT_EQ(first.value().db, second.value().db);
  // The database parts are equal, so the vanished log alone must make the two results differ.
  EXPECT_FALSE(first.value() == second.value());
  // A stale log left beside the database would be picked up by SQLite when the copy is opened.
  EXPECT_EQ(listing(temp / "nimbra2-import-x"), std::vector<std::string>{"nimbra.db"});

  ojson copy = ok("copy_file", json::object());
  EXPECT_EQ(copy["walCopied"], false);
  EXPECT_EQ(read_all(fs::path(copy["dbPath"].get<std::string>())), "database");
}

TEST_F(V1ImportTest, AttachmentsAreCopiedByBareNameAndReplaceTheirTargetWhole) {
  const fs::path target = state->attachments.folder;
  write_all(v1 / "attachments" / "a.pdf", "new a");
  write_all(v1 / "attachments" / "b c.png", "b");
  fs::create_directories(v1 / "attachments" / "dir");
  // The old text is longer on purpose: writing over it without truncating would leave its tail
  // behind "new a".
  write_all(target / "a.pdf", "old a, longer than the new one");

  ojson r = ok("copy_v1_attachments", {{"names", {"a.pdf", "missing.pdf", "dir", "b c.png", "a.pdf"}}});
  // Both lists keep the order of the request, a name given twice is reported twice, and a folder
  // counts as missing.
  EXPECT_EQ(testing::dump(r), R"({"copied":["a.pdf","b c.png","a.pdf"],"missing":["missing.pdf","dir"]})");
  EXPECT_EQ(read_all(target / "a.pdf"), "new a");
  // Nothing but the finished copies may remain, so no partial or helper file either.
  EXPECT_EQ(listing(target), (std::vector<std::string>{"a.pdf", "b c.png"}));
  EXPECT_EQ(read_all(v1 / "attachments" / "a.pdf"), "new a");

  // With the target gone, its absence after each call shows that all names are checked before any
  // work: "a.pdf" is valid and comes first, yet it is not copied.
  fs::remove_all(target);
  for (std::string bad : {"../x", "a:b", "a/b", "", "..", ".", "x\ny", "back\\slash"}) {
    EXPECT_EQ(fails("copy_v1_attachments", {{"names", {"a.pdf", bad}}}),
              DbError(DbErrorCode::InvalidArgument, "a bare file name is required"))
        << bad;
    EXPECT_FALSE(fs::exists(target)) << bad;
  }
  EXPECT_EQ(testing::dump(ok("copy_v1_attachments", {{"names", json::array()}})), R"({"copied":[],"missing":[]})");
  // An empty list is no error and still creates the target folder.
  EXPECT_TRUE(fs::is_directory(target));
}

TEST_F(V1ImportTest, RemoveTempTouchesOnlyImportFoldersOfThePrivateTemporaryFolder) {
  ASSERT_TRUE(ensure_private_temp_folder(temp).ok());
  const fs::path outside = base / "outside" / "nimbra2-import-1";
  write_all(outside / "keep.txt", "keep");
  write_all(sys_temp / "nimbra2-import-1" / "keep.txt", "keep");
  write_all(temp / "nimbra2-import-1" / "nested" / "keep.txt", "keep");
  write_all(temp / "other" / "keep.txt", "keep");
  // The link has a fitting name and leads to a folder with a fitting name, so only a check for
  // links can refuse it.
  fs::create_symlink(outside, temp / "nimbra2-import-link");

  const DbError refused(DbErrorCode::OutsideScope, "remove_temp: only %TEMP%/nimbra2-import-* folders");
  // Each path breaks one rule: the folder itself, a wrong parent, a level too deep, a wrong name,
  // a relative path or a link. The one with ".." would resolve to a real import folder and is
  // refused all the same.
  const std::string refused_paths[] = {
      temp.string(),
      sys_temp.string(),
      (sys_temp / "nimbra2-import-1").string(),
      (temp / "nimbra2-import-1" / "nested").string(),
      (temp / "other").string(),
      outside.string(),
      temp.string() + "/../" + temp.filename().string() + "/nimbra2-import-1",
      "nimbra2-import-1",
      (temp / "nimbra2-import-link").string(),
  };
  for (const auto& p : refused_paths) EXPECT_EQ(fails("remove_temp", {{"tempDir", p}}), refused) << p;
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  EXPECT_TRUE(fs::exists(sys_temp / "nimbra2-import-1" / "keep.txt"));
  EXPECT_TRUE(fs::exists(temp / "nimbra2-import-1" / "nested" / "keep.txt"));
  EXPECT_TRUE(fs::exists(temp / "other" / "keep.txt"));

  // Not private any more: nothing in it is removed.
  fs::permissions(temp, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  // The mode is now 0750 instead of 0700. The path is otherwise acceptable: the same folder is
  // removed below once the mode is restored.
  EXPECT_EQ(fails("remove_temp", {{"tempDir", (temp / "nimbra2-import-1").string()}}), refused);
  fs::permissions(temp, fs::perms::owner_all);

  fs::create_directories(temp / "nimbra2-import-");
  // The bare prefix with nothing after it is accepted. Doubled slashes, a "." part and a trailing
  // slash do no harm either, unlike "..".
  for (const std::string& p : {(temp / "nimbra2-import-").string(), temp.string() + "//./nimbra2-import-1/"}) {
    EXPECT_EQ(testing::dump(ok("remove_temp", {{"tempDir", p}})), "null") << p;
  }
  // nimbra2-import-1 went with its nested content, while the refused link and the other folder
  // stay.
  EXPECT_EQ(listing(temp), (std::vector<std::string>{"nimbra2-import-link", "other"}));
}

}  // namespace
}  // namespace nimbra::db
