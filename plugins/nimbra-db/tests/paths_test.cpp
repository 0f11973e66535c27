/*
 * Checks the rules for paths and names and the folders built from them. The `PathsTest` cases
 * judge paths as text, component by component, with paths that need not exist. The `PlacesTest`
 * cases work on real folders from the shared fixture and cover creation, permissions and links.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "nimbra/db/paths.hpp"
#include "store_places.hpp"
#include "test_support.hpp"

namespace nimbra::db {
namespace {

// A component has to match as a whole, with only ASCII letters compared regardless of case. That
// matters because the current data root, `zuzi.ulvo.nimbra2`, differs from the v1 name by one
// added character.
TEST(PathsTest, V1FolderIsFoundInAnyComponentInAnyAsciiCase) {
  struct Case {
    const char* path;
    bool in_v1;
  } cases[] = {
      {"/home/u/.local/share/zuzi.ulvo.nimbra", true},
      {"/home/u/.local/share/ZUZI.ULVO.NIMBRA/x.db", true},
      {"/home/u/Zuzi.Ulvo.Nimbra/deeper/file", true},
      {"relative/zuzi.ulvo.nimbra", true},
      {"/data/zuzi.ulvo.nimbra", true},  // a file of that name counts too
      {"/home/u/.local/share/zuzi.ulvo.nimbra2", false},
      {"/home/u/.local/share/zuzi.ulvo.nimbra.old", false},
      {"/home/u/zuzi.ulvo.nımbra", false},  // dotless i: no Unicode folding
      {"/home/u/../zuzi.ulvo.nimbrax", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_in_v1_folder(c.path), c.in_v1) << c.path;
}

TEST(PathsTest, DataRootMustBeAbsoluteAndOutsideTheV1Folder) {
  // This path is both relative and inside the v1 folder, and the error shows that being absolute
  // is checked first.
  auto relative = validate_data_root("share/zuzi.ulvo.nimbra/x");
  ASSERT_FALSE(relative.ok());
  EXPECT_EQ(relative.error(), DbError(DbErrorCode::InvalidArgument, "the data root must be absolute"));
  // The last component alone would be accepted; the v1 folder above it decides.
  auto v1 = validate_data_root("/home/u/ZUZI.ulvo.nimbra/zuzi.ulvo.nimbra2");
  ASSERT_FALSE(v1.ok());
  EXPECT_EQ(v1.error(), DbError(DbErrorCode::OutsideScope, std::string(kV1FolderMessage)));
  auto fine = validate_data_root("/home/u/.local/share/zuzi.ulvo.nimbra2");
  ASSERT_TRUE(fine.ok());
  EXPECT_EQ(fine.value(), "/home/u/.local/share/zuzi.ulvo.nimbra2");
}

TEST(PathsTest, BareNames) {
  const char* accepted[] = {" spaced name.db ", "a*b?.db", "CON", "\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A.db", ".hidden",
                            "..."};
  for (const char* n : accepted) EXPECT_TRUE(check_bare_name(n).ok()) << n;
  // Length is not judged here: 300 characters pass, though many file systems stop at 255 bytes.
  EXPECT_TRUE(check_bare_name(std::string(300, 'x')).ok());
  // Separators of any platform, control characters and invalid UTF-8 are refused. `\xC2\x85` is
  // the control character U+0085, and the explicit length 5 keeps the `x` behind the NUL in the
  // string.
  const std::string refused[] = {"", ".", "..", "a/b", "a\\b", "c:x", "tab\there", "line\nfeed",
                                 "nel\xC2\x85", std::string("nul\0x", 5), "bad\xFF"};
  for (const auto& n : refused) {
    auto s = check_bare_name(n);
    ASSERT_FALSE(s.ok()) << n;
    EXPECT_EQ(s.error(), DbError(DbErrorCode::InvalidArgument, "a bare file name is required"));
  }
}

// Empty and `.` components are dropped before comparing, so doubled slashes do no harm. The folder
// itself is not inside itself, `..` may not lead out, and case counts, unlike in the v1 check.
TEST(PathsTest, InsideFolderComparesComponents) {
  const std::string folder = "/d/root/attachments";
  struct Case {
    const char* path;
    bool inside;
  } cases[] = {
      {"/d/root/attachments/a.png", true},
      {"/d/root/attachments/sub/a.png", true},
      {"/d/root//attachments///a.png", true},
      {"/d/root/attachments/./a.png", true},
      {"//d/root/attachments/a.png", true},
      {"/d/root/attachments", false},
      {"/d/root/attachments/", false},
      {"/d/root/attachments/../x.db", false},
      {"/d/root/Attachments/a.png", false},
      {"/d/root/attachments2/a.png", false},
      {"d/root/attachments/a.png", false},
      {"/d/root/attachments\\a.png", false},  // a backslash is part of a name here
  };
  for (const auto& c : cases) EXPECT_EQ(is_inside_folder(c.path, folder), c.inside) << c.path;
  EXPECT_TRUE(is_inside_folder("/d/root/attachments/a", "/d/root/attachments/"));
}

TEST(PathsTest, RebaseKeepsTheFolderTextAndNormalisesTheRest) {
  // The folder is copied as given and the remaining components, `sub` and `x.db`, are joined to it
  // with single slashes.
  EXPECT_EQ(rebase_path("/d//root///sub/./x.db", "/d/root"), "/d/root/sub/x.db");
  EXPECT_EQ(rebase_path("/d/root/x.db", "/d/root/"), "/d/root/x.db");
  EXPECT_EQ(join_path("/d/root", "x"), "/d/root/x");
  EXPECT_EQ(join_path("/d/root/", "x"), "/d/root/x");
  EXPECT_EQ(attachments_folder_path("/d/root"), "/d/root/attachments");
}

// GoogleTest does not allow TEST and TEST_F in one suite, so the cases that need the fixture have
// a suite of their own.
class PlacesTest : public testing::StoreTest {};

TEST_F(PlacesTest, EnsureDataRootCreatesParentsAndRefusesAFile) {
  std::string root = (base / "a" / "b" / "root").string();
  ASSERT_TRUE(ensure_data_root(root).ok());
  EXPECT_TRUE(std::filesystem::is_directory(root));
  // A second call on an existing folder succeeds, so it can be repeated.
  EXPECT_TRUE(ensure_data_root(root).ok());
  std::string file = (base / "plain-file").string();
  std::ofstream(file) << "x";
  auto s = ensure_data_root(file);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().code, DbErrorCode::IoError);
  EXPECT_EQ(s.error().message.rfind("create the data root: ", 0), 0u) << s.error().message;
}

TEST_F(PlacesTest, PlacesComeFromTheEnvironment) {
  EXPECT_EQ(state->data_root, (data_home / "zuzi.ulvo.nimbra2").string());
  EXPECT_EQ(state->v1_folder, (data_home / "zuzi.ulvo.nimbra").string());
  EXPECT_EQ(std::filesystem::path(state->temp_folder).parent_path(), sys_temp);
  EXPECT_EQ(state->journal.path, state->data_root + "/failed-writes.jsonl");
  EXPECT_EQ(state->attachments.folder, state->data_root + "/attachments");
  // Nothing is created by building the state.
  EXPECT_FALSE(std::filesystem::exists(state->data_root));
  EXPECT_FALSE(std::filesystem::exists(state->temp_folder));
}

TEST_F(PlacesTest, PrivateTempFolderIsCreatedClosedAndRefusedWhenOpenOrALink) {
  const std::string folder = state->temp_folder;
  ASSERT_TRUE(ensure_private_temp_folder(folder).ok());
  struct stat st {};
  // `lstat` describes the entry itself and does not follow a link.
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  // A folder open to others is reported, not quietly closed again.
  EXPECT_EQ(check_private_temp_folder(folder).error().code, DbErrorCode::OutsideScope);
  // The path has to be free before the link can take its place.
  ASSERT_EQ(rmdir(folder.c_str()), 0);
  std::filesystem::create_directories(base / "elsewhere");
  // With the mode at 0700 the link's target would pass the permission check, so the refusal below
  // can only come from the link.
  chmod((base / "elsewhere").c_str(), 0700);
  std::filesystem::create_directory_symlink(base / "elsewhere", folder);
  EXPECT_EQ(ensure_private_temp_folder(folder).error().code, DbErrorCode::OutsideScope);
}

}  // namespace
}  // namespace nimbra::db
