/*
 * Tests the attachment rules: file naming, one import per picked path, progress and cancelling,
 * stat and remove, writing bytes, and the sweep. AttachmentsTest sets up a store for each test,
 * swaps its emit function for one that records events, and drives the commands through the base
 * fixture. Limits, cancelling and concurrent sweeps call the worker functions directly, where the
 * test needs its own callback or wants to skip argument reading. Many tests also look at the
 * folder afterwards, as a refused call must leave nothing there.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "attachments.hpp"
#include "nimbra/db/attachments_import.hpp"
#include "test_support.hpp"

namespace nimbra::db {
namespace {

namespace fs = std::filesystem;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_all(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
  // when the function returns.
  std::ofstream(p, std::ios::binary) << text;
}

std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  // A missing folder reads the same as an empty one; tests that care about the difference ask
  // fs::exists.
  if (!fs::exists(folder)) return names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // Directory order is unspecified, so names are sorted for comparison with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

class AttachmentsTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // Not created here, which lets the tests show that a refused call does not create it either.
    folder = state->attachments.folder;
    picked = base / "picked";
    fs::create_directories(picked);
    // Events are kept as "name payload" text, so a test compares both, and their order, in one go.
    state->attachments.emit = [this](const std::string& event, const ojson& payload) {
      std::lock_guard g(events_mu);
      events.push_back(event + " " + payload.dump());
    };
  }

  std::vector<std::string> take_events() {
    std::lock_guard g(events_mu);
    // Takes and clears in one step: each call answers for the events since the one before.
    return std::exchange(events, {});
  }

  json import_args(const fs::path& source, const std::string& id, const std::string& name, std::uint64_t max) {
    return {{"sourcePath", source.string()}, {"attachmentId", id}, {"originalName", name}, {"maxBytes", max}};
  }

  fs::path folder;
  fs::path picked;
  std::mutex events_mu;
  std::vector<std::string> events;
};

TEST(AttachmentNamesTest, Ids) {
  // Letters, digits, "_" and "-" in any mix pass, even a lone "-", and 500 characters are not too
  // many.
  for (const std::string& id : {std::string("a-Z_09-x"), std::string(500, 'k'), std::string("-")}) EXPECT_TRUE(check_attachment_id(id).ok()) << id;
  for (std::string id : {"", "a b", "a.b", "a/b", "\xC3\xA9t\xC3\xA9"}) {
    auto s = check_attachment_id(id);
    ASSERT_FALSE(s.ok()) << id;
    EXPECT_EQ(s.error(), DbError(DbErrorCode::InvalidArgument, "an attachment id is [A-Za-z0-9_-]"));
  }
}

TEST(AttachmentNamesTest, SafeFileNames) {
  // Built around the 120-character limit. An extension of 119, dot included, leaves one character
  // for the stem; one of 120 leaves none, so the name is then cut as plain text.
  const std::string a130(130, 'a');
  const std::string ext119 = "." + std::string(118, 'e');
  const std::string ext120 = "." + std::string(119, 'e');
  // The cases fix the order of steps. Forbidden characters go first, so "C?ON.txt" becomes CON and
  // gets its "_". Reserved names are matched without regard to case, up to the first dot. The "_"
  // counts towards the limit: "_con." and 115 x make 120. A long stem is cut to fit the extension,
  // 116 + 4 for ".pdf", and blanks left at the cut are dropped, so 110 d and 6 spaces become 110
  // d.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"report.pdf", "report.pdf"},
      {"a:b*c?.txt", "abc.txt"},
      {"notes. . ..", "notes"},
      {"\"*/:<>?\\|. .", "_"},
      {"tab\there\x7f\xC2\x85.txt", "tabhere.txt"},
      {"con.txt", "_con.txt"},
      {"Com1", "_Com1"},
      {"con.tar.gz", "_con.tar.gz"},
      {"CON .log", "_CON .log"},
      {"C?ON.txt", "_CON.txt"},
      {"console.txt", "console.txt"},
      {"com10.txt", "com10.txt"},
      {"COM0", "COM0"},
      {" con.txt", " con.txt"},
      {"\xD8\xAA\xD9\x82\xD8\xB1\xD9\x8A\xD8\xB1 \xD9\x86\xD9\x87\xD8\xA7\xD8\xA6\xD9\x8A.pdf",
       "\xD8\xAA\xD9\x82\xD8\xB1\xD9\x8A\xD8\xB1 \xD9\x86\xD9\x87\xD8\xA7\xD8\xA6\xD9\x8A.pdf"},
      {std::string(120, 'x'), std::string(120, 'x')},
      {a130 + ".pdf", std::string(116, 'a') + ".pdf"},
      {std::string(200, 'b'), std::string(120, 'b')},
      {"." + std::string(200, 'c'), "." + std::string(119, 'c')},
      {a130 + ext119, "a" + ext119},
      {a130 + ext120, std::string(120, 'a')},
      {std::string(110, 'd') + std::string(10, ' ') + std::string(10, 'd') + ".pdf", std::string(110, 'd') + ".pdf"},
      {"con." + std::string(130, 'x'), "_con." + std::string(115, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_file_name(c.in), c.out) << c.in;
  // Characters outside the Basic Multilingual Plane count one each.
  std::string emoji;
  for (int i = 0; i < 130; ++i) emoji += "\xF0\x9F\x98\x80";
  // 120 characters of four bytes each are 480 bytes; counting bytes or UTF-16 units would cut
  // sooner.
  EXPECT_EQ(safe_file_name(emoji), emoji.substr(0, 120 * 4));

  auto target = attachment_target_path("/r/attachments", "abc", "a/b.pdf");
  ASSERT_TRUE(target.ok());
  // The id and the cleaned name are joined by "-"; the slash in "a/b.pdf" is dropped, so it cannot
  // start a subfolder.
  EXPECT_EQ(target.value(), "/r/attachments/abc-ab.pdf");
  EXPECT_FALSE(attachment_target_path("/r/attachments", "a b", "x").ok());
}

TEST_F(AttachmentsTest, APathThatWasNotPickedIsRefusedAndAPickServesOneImport) {
  write_all(picked / "a.txt", "hello");
  const DbError not_picked(DbErrorCode::OutsideScope, "the file was not picked or dropped");
  EXPECT_EQ(fails("attachment_import", import_args(picked / "a.txt", "x1", "a.txt", 100)), not_picked);
  // The refusal comes before the attachments folder is made.
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(take_events().empty());

  // Registered in another spelling of the same path.
  remember_picked_path(*state, picked.string() + "//./a.txt");
  ojson r = ok("attachment_import", import_args(picked / "a.txt", "x1", "a.txt", 100));
  EXPECT_EQ(testing::dump(r), R"({"localPath":")" + (folder / "x1-a.txt").string() + R"(","sizeBytes":5})");
  // The same call again, with the file still there: the pick was used up by the import above.
  EXPECT_EQ(fails("attachment_import", import_args(picked / "a.txt", "x1", "a.txt", 100)), not_picked);

  // A refused import uses up its registration too.
  remember_picked_path(*state, (picked / "a.txt").string());
  // The file has 5 bytes, so a limit of 4 refuses it. The next call allows 5 and would pass if the
  // pick were still registered.
  EXPECT_EQ(fails("attachment_import", import_args(picked / "a.txt", "x2", "a.txt", 4)).code, DbErrorCode::TooLarge);
  EXPECT_EQ(fails("attachment_import", import_args(picked / "a.txt", "x2", "a.txt", 5)), not_picked);

  // The file-system scope announces resolved paths; the page may name the file through a link.
  fs::create_directory_symlink(picked, base / "link");
  remember_picked_path(*state, fs::canonical(picked / "a.txt").string());
  // A relative path is refused and leaves the pick alone, as the next import still succeeds with
  // it.
  EXPECT_EQ(fails("attachment_import", import_args("picked/a.txt", "x3", "a.txt", 5)), not_picked);
  EXPECT_EQ(ok("attachment_import", import_args(base / "link" / "a.txt", "x3", "a.txt", 5))["sizeBytes"], 5);
  // The import through the link used up the pick of the real path, so both spellings stand for one
  // registration.
  EXPECT_EQ(fails("attachment_import", import_args(picked / "a.txt", "x3", "a.txt", 5)), not_picked);
}

TEST_F(AttachmentsTest, APickedFileIsCopiedInChunksWithProgressEvents) {
  const std::string content = [] {
    // One byte more than 262144, so the copy takes a full chunk and a chunk of one byte.
    std::string s(262145, '\0');
    // As 7 is odd, each run of 256 bytes holds all byte values, zero and line ends included, so a
    // copy that treats some of them specially would show.
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i * 7 + 3);
    return s;
  }();
  write_all(picked / "big file.bin", content);
  remember_picked_path(*state, (picked / "big file.bin").string());
  // Same id under another name. "re:port.bin" loses its colon and becomes report.bin, so this file
  // must survive the import.
  write_all(folder / "id7-re_port.bin", "an earlier file");

  ojson r = ok("attachment_import", import_args(picked / "big file.bin", "id7", "re:port.bin", 262145));
  EXPECT_EQ(r["localPath"], (folder / "id7-report.bin").string());
  EXPECT_EQ(r["sizeBytes"], 262145);
  EXPECT_EQ(read_all(folder / "id7-report.bin"), content);
  // One event before the first byte and one after each chunk; the last has copied equal to total.
  EXPECT_EQ(take_events(), (std::vector<std::string>{
                               R"(attach:progress {"attachmentId":"id7","copied":0,"total":262145})",
                               R"(attach:progress {"attachmentId":"id7","copied":262144,"total":262145})",
                               R"(attach:progress {"attachmentId":"id7","copied":262145,"total":262145})",
                           }));
  // Also shows that no partly written file is left beside the finished one.
  EXPECT_EQ(listing(folder), (std::vector<std::string>{"id7-re_port.bin", "id7-report.bin"}));
  EXPECT_TRUE(state->attachments.running_imports.empty());
}

TEST_F(AttachmentsTest, ImportRefusalsLeaveNoFileBehind) {
  write_all(picked / "one.txt", "1");
  write_all(picked / "empty.txt", "");
  fs::create_directories(picked / "dropped-folder");
  struct Case {
    const char* what;
    fs::path source;
    std::string id;
    std::uint64_t max;
    DbError expected;
  } cases[] = {
      {"over the limit", picked / "one.txt", "a", 0, DbError(DbErrorCode::TooLarge, "the file is over the size limit")},
      {"bad id", picked / "one.txt", "a.b", 10,
       DbError(DbErrorCode::InvalidArgument, "an attachment id is [A-Za-z0-9_-]")},
      {"a folder", picked / "dropped-folder", "a", 10,
       DbError(DbErrorCode::InvalidArgument, "the source is not a file")},
  };
  for (const auto& c : cases) {
    // Each source is registered anew, so the refusal comes from the rule under test and not from a
    // missing pick.
    remember_picked_path(*state, c.source.string());
    EXPECT_EQ(fails("attachment_import", import_args(c.source, c.id, "n.txt", c.max)), c.expected) << c.what;
    EXPECT_FALSE(fs::exists(folder)) << c.what;
  }
  EXPECT_TRUE(take_events().empty());

  remember_picked_path(*state, (picked / "empty.txt").string());
  // The limit is inclusive: 0 bytes pass a limit of 0. The start event is the only one, since no
  // chunk follows.
  EXPECT_EQ(ok("attachment_import", import_args(picked / "empty.txt", "e", "empty.txt", 0))["sizeBytes"], 0);
  EXPECT_EQ(take_events(),
            std::vector<std::string>{R"(attach:progress {"attachmentId":"e","copied":0,"total":0})"});

  // A path into the earlier edition's folder is refused, even through a link.
  fs::path v1 = data_home / "zuzi.ulvo.nimbra";
  write_all(v1 / "secret.db", "x");
  fs::create_symlink(v1, picked / "innocent");
  // Registered under the link's spelling, so it is not for want of a pick that the import is
  // refused.
  remember_picked_path(*state, (picked / "innocent" / "secret.db").string());
  EXPECT_EQ(fails("attachment_import", import_args(picked / "innocent" / "secret.db", "v", "s.db", 10)).code,
            DbErrorCode::OutsideScope);
}

TEST_F(AttachmentsTest, CancellingStopsTheCopyAndAnUndeliveredEventDoesNot) {
  // Three full chunks, so that cancelling after the first leaves work undone.
  std::string content(3 * kImportChunkBytes, 'z');
  write_all(picked / "f.bin", content);
  remember_picked_path(*state, (picked / "f.bin").string());
  std::vector<std::uint64_t> seen;
  // Calls the worker directly, because the test has to cancel from inside the progress callback.
  auto result = import_attachment(state->attachments, (picked / "f.bin").string(), "c1", "f.bin", 1u << 30,
                                  [&](std::uint64_t copied, std::uint64_t) {
                                    seen.push_back(copied);
                                    if (copied == kImportChunkBytes) cancel_attachment_import(state->attachments, "c1");
                                  });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), DbError(DbErrorCode::Cancelled, "the import was cancelled"));
  // Cancelling at the first chunk's event takes effect before the next chunk is reported.
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{0, kImportChunkBytes}));
  // The part already copied is gone as well.
  EXPECT_TRUE(listing(folder).empty());
  // Cancelling an id with no import running is not an error.
  EXPECT_EQ(testing::dump(ok("attachment_cancel", {{"attachmentId", "c1"}})), "null");

  // A throwing emit stands for a window that cannot be reached; the import must finish all the
  // same.
  state->attachments.emit = [](const std::string&, const ojson&) { throw std::runtime_error("no window"); };
  remember_picked_path(*state, (picked / "f.bin").string());
  CaptureStderr();
  // The id cancelled before is used again, so a cancel does not stick to later imports.
  ok("attachment_import", import_args(picked / "f.bin", "c1", "f.bin", 1u << 30));
  std::string err = GetCapturedStderr();
  std::string line = "[nimbra-db] attach:progress not delivered\n";
  std::size_t count = 0;
  for (auto p = err.find(line); p != std::string::npos; p = err.find(line, p + 1)) ++count;
  // Four events for three chunks: the start, then one after each.
  EXPECT_EQ(count, 4u) << err;
  EXPECT_EQ(read_all(folder / "c1-f.bin"), content);
}

TEST_F(AttachmentsTest, StatAndRemoveStayInsideTheAttachmentsFolder) {
  write_all(folder / "a-1.pdf", "12345");
  fs::create_directories(folder / "sub");
  write_all(fs::path(data_root) / "nimbra.db", "db");
  const std::string f = folder.string();
  const DbError outside(DbErrorCode::OutsideScope, "the path is outside the attachments folder");
  const DbError v1(DbErrorCode::OutsideScope, "PD-969: the Nimbra 1.x folder is never opened or written");
  // Inside the folder, a missing file, a missing subfolder and a directory all answer null. The
  // two 1.x paths show that this rule ignores case and is applied before the outside check: the
  // one under /elsewhere gets the 1.x message, not the outside one.
  struct Case {
    std::string path;
    std::optional<DbError> error;
    ojson size;
  } cases[] = {
      {f + "/a-1.pdf", std::nullopt, 5},
      {f + "/missing.pdf", std::nullopt, nullptr},
      {f + "/nosuch/x.pdf", std::nullopt, nullptr},
      {f + "/sub", std::nullopt, nullptr},
      {f + "/../nimbra.db", outside, nullptr},
      {f, outside, nullptr},
      {"attachments/a-1.pdf", outside, nullptr},
      {data_root + "/nimbra.db", outside, nullptr},
      {"/elsewhere/zuzi.ulvo.nimbra/a.pdf", v1, nullptr},
      {f + "/ZUZI.ULVO.NIMBRA/a.pdf", v1, nullptr},
  };
  for (const auto& c : cases) {
    // Stat and remove share one path check, so both must give the same error.
    if (c.error) {
      EXPECT_EQ(fails("attachment_stat", {{"localPath", c.path}}), *c.error) << c.path;
      EXPECT_EQ(fails("attachment_remove", {{"localPath", c.path}}), *c.error) << c.path;
    } else {
      EXPECT_EQ(ok("attachment_stat", {{"localPath", c.path}}), c.size) << c.path;
    }
  }
  // The remove calls refused above named this very file.
  EXPECT_TRUE(fs::exists(fs::path(data_root) / "nimbra.db"));

  EXPECT_EQ(testing::dump(ok("attachment_remove", {{"localPath", f + "/a-1.pdf"}})), "null");
  // The second remove finds nothing and still succeeds.
  EXPECT_EQ(testing::dump(ok("attachment_remove", {{"localPath", f + "/a-1.pdf"}})), "null");
  EXPECT_FALSE(fs::exists(folder / "a-1.pdf"));
  // A subfolder passes the path check, but remove deletes files only, so it fails and the folder
  // stays.
  EXPECT_EQ(fails("attachment_remove", {{"localPath", f + "/sub"}}).code, DbErrorCode::IoError);
  EXPECT_TRUE(fs::is_directory(folder / "sub"));
}

TEST_F(AttachmentsTest, WrittenBytesLandUnderTheNamingRulesUpToTheLimit) {
  ojson r = ok("attachment_write_bytes", {{"attachmentId", "w1"}, {"name", "drop?.txt"}, {"bytes", {104, 105, 0, 255}}});
  EXPECT_EQ(testing::dump(r), R"({"path":")" + (folder / "w1-drop.txt").string() + R"(","sizeBytes":4})");
  // The length is given because the text holds a zero byte, where a plain literal would end.
  EXPECT_EQ(read_all(folder / "w1-drop.txt"), std::string("hi\0\xff", 4));

  // One wrong element refuses the whole call while its arguments are read; the messages name the
  // offending value or type.
  struct Case {
    json bytes;
    const char* why;
  } bad[] = {
      {{1, 256}, "invalid value: integer `256`, expected u8"},
      {{-1}, "invalid value: integer `-1`, expected u8"},
      {{1.5}, "invalid type: a floating-point number, expected u8"},
      {{"1"}, "invalid type: a string, expected u8"},
      {"abc", "invalid type: a string, expected a sequence"},
  };
  for (const auto& c : bad)
    EXPECT_EQ(refused("attachment_write_bytes", {{"attachmentId", "w2"}, {"name", "n"}, {"bytes", c.bytes}}),
              std::string("invalid args `bytes` for command `attachment_write_bytes`: ") + c.why);

  // The limit, at the worker: exactly 25 MiB is written, one byte more is refused before the id is looked at.
  std::vector<std::uint8_t> limit(kWriteBytesMax, 7);
  auto written = write_attachment_bytes(state->attachments, "big", "b.bin", limit);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(fs::file_size(folder / "big-b.bin"), kWriteBytesMax);
  limit.push_back(7);
  // The id is invalid too, so TooLarge shows that the size is checked first.
  auto over = write_attachment_bytes(state->attachments, "not valid", "b.bin", limit);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), DbError(DbErrorCode::TooLarge, "the file is over the size limit"));
  // Neither the w2 calls nor the write over the limit left a file.
  EXPECT_EQ(listing(folder), (std::vector<std::string>{"big-b.bin", "w1-drop.txt"}));
}

TEST_F(AttachmentsTest, OneByteOverTheLimitThroughTheCommandIsTooLarge) {
  // The id holds a blank, so here too two rules are broken and the size must win.
  json args = {{"attachmentId", "x y"}, {"name", "n.bin"}};
  args["bytes"] = json::array();
  auto& arr = args["bytes"].get_ref<json::array_t&>();
  arr.assign(kWriteBytesMax + 1, json(255u));
  // Moved, since a copy would duplicate more than 25 million JSON values.
  auto r = call("attachment_write_bytes", std::move(args));
  ASSERT_TRUE(std::holds_alternative<DbError>(r));
  EXPECT_EQ(std::get<DbError>(r), DbError(DbErrorCode::TooLarge, "the file is over the size limit"));
  // The refusal comes before the folder is created.
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(AttachmentsTest, TheByteReaderChecksEveryElementButKeepsOnlyWhatIsAsked) {
  std::vector<std::uint8_t> out;
  // An empty result means no error. The third argument caps what is kept: of four values two are
  // stored.
  EXPECT_FALSE(read_byte_array(json{1, 2, 3, 4}, out, 2).has_value());
  EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2}));
  // 300 sits past the cap and is still found, so a bad value cannot hide behind the limit.
  EXPECT_TRUE(read_byte_array(json{1, 2, 3, 300}, out, 2).has_value());
}

TEST_F(AttachmentsTest, TheSweepKeepsLiveIdsRunningImportsAndFilesBeingWritten) {
  // With a and b live, "a-1.pdf", "a-b-1.pdf" and "b-x.txt" stay because they begin with a live id
  // and "-". "A-1.pdf" goes as case matters, "a" and "-dash.txt" match no live id, and a ".part"
  // file goes even under a live id.
  for (const char* n : {"a-1.pdf", "b-x.txt", "c-1.pdf", "a", "A-1.pdf", "a-1.pdf.part", "a-b-1.pdf", "-dash.txt",
                        "d-1.pdf.part", "d-1.pdf", "e-2.pdf.0123456789abcdef.part"})
    write_all(folder / n, "x");
  fs::create_directories(folder / "c-dir");
  // A running import protects its id's files, the ".part" one included, though d is not in the
  // live list.
  state->attachments.running_imports.emplace("d", std::make_shared<std::atomic<bool>>(false));
  // Protected by its full path alone, as e is neither live nor being imported.
  state->attachments.files_in_flight.insert((folder / "e-2.pdf.0123456789abcdef.part").string());

  EXPECT_EQ(testing::dump(ok("attachment_sweep", {{"liveIds", {"a", "b"}}})), "null");
  EXPECT_EQ(listing(folder), (std::vector<std::string>{"a-1.pdf", "a-b-1.pdf", "b-x.txt", "c-dir", "d-1.pdf",
                                                       "d-1.pdf.part", "e-2.pdf.0123456789abcdef.part"}));

  // With both protections gone, the d and e files are swept like the others.
  state->attachments.running_imports.clear();
  state->attachments.files_in_flight.clear();
  write_all(folder / "-dash.txt", "x");
  // An empty id gives the bare prefix "-", which keeps "-dash.txt" and nothing else.
  ok("attachment_sweep", {{"liveIds", {""}}});
  EXPECT_EQ(listing(folder), (std::vector<std::string>{"-dash.txt", "c-dir"}));
  ok("attachment_sweep", {{"liveIds", json::array()}});
  // An empty list clears out all files, but folders are left alone.
  EXPECT_EQ(listing(folder), std::vector<std::string>{"c-dir"});
}

TEST_F(AttachmentsTest, ASweepWithOneLiveIdKeepsItsFileOnly) {
  write_all(folder / "a-1.pdf", "a");
  write_all(folder / "c-1.pdf", "c");
  ok("attachment_sweep", {{"liveIds", {"a"}}});
  EXPECT_EQ(listing(folder), std::vector<std::string>{"a-1.pdf"});

  fs::remove_all(folder);
  // Sweeping a folder that does not exist succeeds and does not create it.
  EXPECT_EQ(testing::dump(ok("attachment_sweep", {{"liveIds", {"a"}}})), "null");
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(AttachmentsTest, SweepsRunningBesideWritesNeverTakeTheirFiles) {
  std::atomic<bool> stop{false};
  // Sweeps with no live ids in a loop, so a file is spared only while a write has it listed.
  std::thread sweeper([&] {
    while (!stop) ASSERT_TRUE(sweep_attachments(state->attachments, {}).ok());
  });
  std::vector<std::uint8_t> bytes(64 * 1024, 1);
  for (int i = 0; i < 200; ++i) {
    auto r = write_attachment_bytes(state->attachments, "w", "f" + std::to_string(i), bytes);
    // Only the result is checked: a finished file may be swept at once, but a sweep that took one
    // mid-write would make the write fail.
    ASSERT_TRUE(r.ok()) << r.error();
  }
  // Set before join, as the sweeper's loop ends on this flag.
  stop = true;
  sweeper.join();
}

}  // namespace
}  // namespace nimbra::db
