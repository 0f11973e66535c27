/*
 * Gives every test a store in a fresh folder and wraps the dispatcher so that a test states which
 * outcome it expects. SetUp first redirects the environment and then derives the store's places
 * from it, so the order of those steps matters. Calls go through call() to dispatch(); ok, fails
 * and refused each accept one kind of outcome and record a test failure for another, without
 * stopping the test. The SQL helpers build on ok.
 */
#include "test_support.hpp"

#include <stdlib.h>

#include "store_places.hpp"

namespace nimbra::db::testing {

void StoreTest::SetUp() {
  // The folder the tests were started with; every test points TMPDIR somewhere else.
  static const std::string outer_temp = [] {
    // Read once, before the first setenv below. Read again in a second test, TMPDIR would name the
    // first test's folder, which TearDown has removed. Unset and empty both give /tmp.
    const char* t = std::getenv("TMPDIR");
    return std::string(t && *t ? t : "/tmp");
  }();
  std::string tmpl = outer_temp + "/nimbra-db-test-XXXXXX";
  // mkdtemp writes the unique name over the six X's in place, so tmpl holds the real path
  // afterwards.
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  base = tmpl;
  data_home = base / "data";
  sys_temp = base / "tmp";
  std::filesystem::create_directories(data_home);
  std::filesystem::create_directories(sys_temp);
  ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  ::setenv("TMPDIR", sys_temp.c_str(), 1);
  // Read back through the store's own functions, so both variables must already be set.
  auto home = data_home_from_env();
  ASSERT_TRUE(home.has_value());
  StorePlaces places = store_places(*home, kIdentifier, system_temp_from_env());
  data_root = places.data_root;
  state = new_db_state(places.data_root, places.v1_folder, places.temp_folder);
}

void StoreTest::TearDown() {
  // The fixture lets go of the store before its files are deleted. The error code overload keeps a
  // failed removal from throwing.
  state.reset();
  std::error_code ec;
  std::filesystem::remove_all(base, ec);
}

DispatchResult StoreTest::call(const std::string& cmd, json args) { return dispatch(*state, cmd, std::move(args)); }

ojson StoreTest::ok(const std::string& cmd, json args) {
  // Taken before args is moved away. The replace handler keeps invalid UTF-8 in a test's arguments
  // from throwing here.
  std::string shown = args.dump(-1, ' ', false, json::error_handler_t::replace);
  auto r = call(cmd, std::move(args));
  if (auto* e = std::get_if<DbError>(&r)) ADD_FAILURE() << cmd << " " << shown << " failed: " << *e;
  if (!std::holds_alternative<ojson>(r) && !std::holds_alternative<DbError>(r))
    ADD_FAILURE() << cmd << " " << shown << " refused: " << refusal_text(cmd, r);
  if (auto* v = std::get_if<ojson>(&r)) return *v;
  // Reached after a recorded failure; the caller goes on with a null value.
  return ojson();
}

DbError StoreTest::fails(const std::string& cmd, json args) {
  std::string shown = args.dump(-1, ' ', false, json::error_handler_t::replace);
  auto r = call(cmd, std::move(args));
  if (auto* e = std::get_if<DbError>(&r)) return *e;
  if (auto* v = std::get_if<ojson>(&r)) ADD_FAILURE() << cmd << " " << shown << " succeeded: " << v->dump();
  if (!std::holds_alternative<ojson>(r) && !std::holds_alternative<DbError>(r))
    ADD_FAILURE() << cmd << " " << shown << " refused: " << refusal_text(cmd, r);
  // A default error stands in after a recorded failure, so a comparison in the caller still has
  // something to compare.
  return DbError();
}

std::string StoreTest::refused(const std::string& cmd, json args) {
  auto r = call(cmd, std::move(args));
  std::string text = refusal_text(cmd, r);
  // Empty text means that the call got past the command layer, whether it then succeeded or ended
  // in a DbError.
  if (text.empty()) ADD_FAILURE() << cmd << " was not refused by the command layer";
  return text;
}

std::string StoreTest::open_db(const std::string& name) {
  ojson r = ok("open", {{"name", name}});
  return r.value("db", std::string());
}

ojson StoreTest::exec(const std::string& db, const std::string& sql, json params) {
  return ok("execute", {{"db", db}, {"sql", sql}, {"params", std::move(params)}});
}

ojson StoreTest::rows(const std::string& db, const std::string& sql, json params) {
  return ok("select", {{"db", db}, {"sql", sql}, {"params", std::move(params)}});
}

std::string refusal_text(const std::string& cmd, const DispatchResult& r) {
  if (auto* a = std::get_if<ArgumentError>(&r)) return fw::arg_error_text(cmd, a->argument, a->why);
  if (auto* u = std::get_if<UnknownCommand>(&r)) return "command " + u->name + " not found";
  return {};
}

std::string dump(const ojson& j) { return j.dump(); }

}  // namespace nimbra::db::testing
