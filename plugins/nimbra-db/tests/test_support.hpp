#pragma once
// A store in temporary folders: XDG_DATA_HOME and TMPDIR point into a fresh folder for every test.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "nimbra/db/commands.hpp"
#include "nimbra/db/db_state.hpp"

namespace nimbra::db::testing {

inline constexpr const char* kIdentifier = "zuzi.ulvo.nimbra2";

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  DispatchResult call(const std::string& cmd, json args);
  // The result of a call that must succeed.
  ojson ok(const std::string& cmd, json args);
  // The error of a call that must fail with a DbError.
  DbError fails(const std::string& cmd, json args);
  // The framework-level refusal of a call (unknown command, bad argument).
  std::string refused(const std::string& cmd, json args);

  std::string open_db(const std::string& name = "nimbra.db");
  ojson exec(const std::string& db, const std::string& sql, json params = json::array());
  ojson rows(const std::string& db, const std::string& sql, json params = json::array());

  std::filesystem::path base;       // the test's own folder
  std::filesystem::path data_home;  // $XDG_DATA_HOME
  std::filesystem::path sys_temp;   // $TMPDIR
  std::string data_root;
  std::shared_ptr<DbState> state;
};

// A refusal before any store work as the framework words it for a page; empty for an answer or a DbError.
std::string refusal_text(const std::string& cmd, const DispatchResult& r);

// Compact JSON text with members in the order the value holds them.
std::string dump(const ojson& j);

}  // namespace nimbra::db::testing
