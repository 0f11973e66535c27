// Picked and dropped files, through the driver: a pick serves one import, and picking or dropping the same file
// again lets it be imported again (a second attachment of one file, a retry after a refused import).
#include <gtest/gtest.h>

#include <fstream>

#include "driver_process.hpp"

using nimbra::testing::Driver;
using nimbra::testing::ojson;
using nimbra::testing::TempHome;
namespace fs = std::filesystem;

namespace {

ojson import(Driver& d, const fs::path& source, const std::string& id, uint64_t max_bytes = 1000000) {
  return d.call("main", "plugin:nimbra-db|attachment_import",
                {{"sourcePath", source.string()}, {"attachmentId", id}, {"originalName", "scan.bin"}, {"maxBytes", max_bytes}});
}

}  // namespace

TEST(PickedFiles, PickingOrDroppingAFileAgainLetsItBeImportedAgain) {
  TempHome home;
  const fs::path source = home.root / "picked" / "scan.bin";
  fs::create_directories(source.parent_path());
  std::ofstream(source, std::ios::binary) << std::string(5000, 'z');
  Driver d(home);
  ASSERT_TRUE(d.wait_ready());
  ASSERT_TRUE(d.call("main", "plugin:nimbra-db|open", {{"name", "nimbra.db"}}).contains("ok"));
  const ojson not_picked = {{"code", "outside_scope"}, {"message", "the file was not picked or dropped"}};
  auto pick = [&] { EXPECT_EQ(d.ctl("pick", {{"path", source.string()}})["ok"], nullptr); };
  auto drop = [&] { EXPECT_EQ(d.ctl("drop", {{"window", "main"}, {"paths", ojson::array({source.string()})}})["ok"], nullptr); };
  auto imported = [&](const std::string& id) {
    auto a = import(d, source, id);
    EXPECT_TRUE(a.contains("ok")) << id << ": " << a.dump();
    return a.contains("ok") ? a["ok"]["localPath"].get<std::string>() : std::string();
  };

  // Pick, import, remove the copy, pick again, import again.
  pick();
  std::string first = imported("a1");
  EXPECT_EQ(import(d, source, "a1")["err"], not_picked);
  EXPECT_TRUE(d.call("main", "plugin:nimbra-db|attachment_remove", {{"localPath", first}}).contains("ok"));
  pick();
  std::string again = imported("a1");
  EXPECT_EQ(again, first);
  EXPECT_TRUE(fs::exists(again));

  // A second attachment of the same file, picked once more.
  pick();
  EXPECT_NE(imported("a2"), first);

  // A refused import (over the size it may have), then a retry after the file is picked again.
  pick();
  auto refused = import(d, source, "a3", 10);
  ASSERT_TRUE(refused.contains("err")) << refused.dump();
  EXPECT_NE(refused["err"], not_picked);
  pick();
  imported("a3");

  // Dropping works the same way as picking, and the page hears where the drag went and what was dropped.
  EXPECT_EQ(d.ctl("drag-over", {{"window", "main"}, {"x", 120.5}, {"y", 40}})["ok"], nullptr);
  auto over = d.event("window:file-drag");
  ASSERT_TRUE(over);
  EXPECT_EQ((*over)["window"], "main");
  EXPECT_EQ((*over)["payload"], (ojson{{"type", "over"}, {"position", {{"x", 120.5}, {"y", 40.0}}}, {"paths", ojson::array()}}));
  EXPECT_EQ(d.ctl("drag-leave", {{"window", "main"}})["ok"], nullptr);
  EXPECT_EQ((*d.event("window:file-drag"))["payload"]["type"], "leave");
  drop();
  auto dropped = d.event("window:file-drag");
  ASSERT_TRUE(dropped);
  EXPECT_EQ((*dropped)["payload"]["type"], "drop");
  EXPECT_EQ((*dropped)["payload"]["paths"], ojson::array({source.string()}));
  imported("a4");
  drop();
  imported("a5");
  EXPECT_EQ(import(d, source, "a6")["err"], not_picked);
}
