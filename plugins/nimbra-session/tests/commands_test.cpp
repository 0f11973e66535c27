// The commands as the plug-in runs them: arguments read from a call, answers as command outcomes.

#include "nimbra/session/command_routes.hpp"
#include "nimbra/session/commands.hpp"

#include "session_fixture.hpp"

namespace nimbra::session::testing {
namespace {

using json = nlohmann::json;

// Calls run_command directly, with no window label and no permission check, so these tests cover
// argument reading and the store's answers alone.
class CommandsTest : public SessionFixture {
 protected:
  static fw::Invoke call(std::string_view command, const json& args) {
    fw::Invoke inv;
    inv.cmd = std::string(command);
    inv.args = args;
    return inv;
  }
  fw::Outcome run(std::string_view command, const json& args = json::object()) {
    auto outcome = run_command(*store, call(command, args));
    EXPECT_TRUE(outcome.has_value()) << command;
    // An unknown command has already failed the test above; the substitute outcome lets the caller
    // go on without reading an empty optional.
    return outcome.value_or(fw::Outcome::rejected("not a session command"));
  }
  json ok(std::string_view command, const json& args = json::object()) {
    const auto outcome = run(command, args);
    EXPECT_EQ(outcome.kind(), fw::Outcome::Kind::Ok) << command << " " << args.dump();
    // Parsing into the plain json type sorts the keys, so results of this helper suit lookups and
    // comparisons. A test of the member order has to use run.
    return json::parse(outcome.value().dump());
  }
};

TEST_F(CommandsTest, StateAnswersTheSixMembersInOrder) {
  const auto outcome = run("session_state");
  ASSERT_EQ(outcome.kind(), fw::Outcome::Kind::Ok);
  std::vector<std::string> keys;
  // The outcome's own value is walked here because it keeps the insertion order of to_json.
  for (const auto& [k, v] : outcome.value().items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"unlocked", "unlockUntil", "autoLockMin", "lastActivity",
                                            "focusedLabels", "notificationsPausedUntil"}));
  EXPECT_EQ(outcome.value()["autoLockMin"], 15);
  EXPECT_EQ(outcome.value()["unlocked"], false);
}

TEST_F(CommandsTest, OnlyTheSevenNamesAreSessionCommands) {
  for (auto name : kCommands) EXPECT_TRUE(is_session_command(name)) << name;
  // Near misses: another letter case, a trailing space, a prefix, the empty string, and the full
  // routed name, whose plug-in prefix must be gone by this point. For each of them run_command
  // returns an empty optional, in agreement with is_session_command.
  for (const char* name : {"session_State", "session_state ", "session", "", "plugin:nimbra-session|session_state"}) {
    EXPECT_FALSE(is_session_command(name)) << name;
    EXPECT_FALSE(run_command(*store, call(name, json::object())).has_value()) << name;
  }
}

TEST_F(CommandsTest, EmptyProofIsRejectedWithTheBareText) {
  const auto outcome = run("session_unlock", {{"proofToken", ""}});
  ASSERT_EQ(outcome.kind(), fw::Outcome::Kind::Rejected);
  // The answer is a plain JSON string, without an object around it or added text.
  EXPECT_EQ(outcome.value().dump(), R"("invalid_proof")");
  EXPECT_EQ(event_count(), 0u);
  // A single space is not empty, so it unlocks; this is a change from locked to unlocked and gives
  // the first event.
  EXPECT_EQ(ok("session_unlock", {{"proofToken", " "}})["unlocked"], true);
  EXPECT_EQ(event_count(), 1u);
}

// The texts separate two failures: "invalid type" for something that is not an integer and
// "invalid value" for an integer outside the range.
TEST_F(CommandsTest, BadArgumentsNameTheArgumentAndChangeNothing) {
  struct Case {
    const char* command;
    json args;
    const char* argument;
    const char* why;
  };
  const char* const kInt32 = "invalid value: expected an integer in the signed 32-bit range, or null";
  const char* const kInt32Type = "invalid type: expected an integer in the signed 32-bit range, or null";
  const char* const kInt64 = "invalid value: expected an integer in the signed 64-bit range";
  const char* const kInt64Type = "invalid type: expected an integer in the signed 64-bit range";
  const char* const kUntil = "invalid value: expected an integer in the signed 64-bit range, or null";
  const char* const kUntilType = "invalid type: expected an integer in the signed 64-bit range, or null";
  // 5.0 and 1e1 are whole numbers, but they parse as floating point and are refused by type.
  // 2147483648 and -2147483649 lie one beyond either end of 32 bits, and 9223372036854775808 lies
  // one above the signed 64-bit maximum. lastInputAt refuses null, unlike minutes and until.
  const Case cases[] = {
      {"session_unlock", json::object(), "proofToken", "missing required key proofToken"},
      {"session_unlock", {{"proofToken", 1}}, "proofToken", "invalid type: expected a string"},
      {"session_unlock", {{"proofToken", nullptr}}, "proofToken", "invalid type: expected a string"},
      {"session_set_auto_lock", {{"minutes", 2147483648LL}}, "minutes", kInt32},
      {"session_set_auto_lock", {{"minutes", -2147483649LL}}, "minutes", kInt32},
      {"session_set_auto_lock", {{"minutes", 1.5}}, "minutes", kInt32Type},
      {"session_set_auto_lock", json::parse(R"({"minutes":5.0})"), "minutes", kInt32Type},
      {"session_set_auto_lock", json::parse(R"({"minutes":1e1})"), "minutes", kInt32Type},
      {"session_set_auto_lock", {{"minutes", "5"}}, "minutes", kInt32Type},
      {"session_set_auto_lock", {{"minutes", true}}, "minutes", kInt32Type},
      {"session_activity", {{"lastInputAt", 1}}, "label", "missing required key label"},
      {"session_activity", {{"label", "main"}}, "lastInputAt", "missing required key lastInputAt"},
      {"session_activity", json::parse(R"({"label":"main","lastInputAt":9223372036854775808})"), "lastInputAt",
       kInt64},
      {"session_activity", {{"label", "main"}, {"lastInputAt", nullptr}}, "lastInputAt", kInt64Type},
      {"session_activity", {{"label", "main"}, {"lastInputAt", 1700000000001.5}}, "lastInputAt", kInt64Type},
      {"session_focus_changed", {{"focused", true}}, "label", "missing required key label"},
      {"session_focus_changed", {{"label", "main"}, {"focused", 1}}, "focused", "invalid type: expected a boolean"},
      {"session_focus_changed", {{"label", "main"}}, "focused", "missing required key focused"},
      {"session_pause_notifications", json::parse(R"({"until":18446744073709551615})"), "until", kUntil},
      {"session_pause_notifications", {{"until", 1.5e12}}, "until", kUntilType},
      {"session_pause_notifications", {{"until", "tomorrow"}}, "until", kUntilType},
  };

  // Compared once after the whole table, so a refused call that still altered the state would show
  // up in the text.
  const std::string before = store->state().to_json().dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    const auto outcome = run(c.command, c.args);
    // Fatal, because the argument error read below belongs to this kind of outcome.
    ASSERT_EQ(outcome.kind(), fw::Outcome::Kind::BadArgument);
    EXPECT_EQ(outcome.argument_error().argument, c.argument);
    EXPECT_EQ(outcome.argument_error().why, c.why);
  }
  EXPECT_EQ(store->state().to_json().dump(), before);
  EXPECT_EQ(event_count(), 0u);
}

TEST_F(CommandsTest, OptionalArgumentsAcceptNullAndAbsence) {
  EXPECT_EQ(ok("session_set_auto_lock", {{"minutes", nullptr}})["autoLockMin"], nullptr);
  EXPECT_EQ(ok("session_set_auto_lock", {{"minutes", -5}})["autoLockMin"], 0);
  // The setting was 0 before this call, so the null shows that a missing argument turns auto-lock
  // off and does not mean "leave it as it is".
  EXPECT_EQ(ok("session_set_auto_lock")["autoLockMin"], nullptr);
  EXPECT_EQ(ok("session_set_auto_lock", {{"minutes", 2147483647}})["autoLockMin"], 2147483647);
  // Both ends of the 32-bit range are accepted; the lowest is then turned into 0 like other
  // negative values.
  EXPECT_EQ(ok("session_set_auto_lock", {{"minutes", -2147483648LL}})["autoLockMin"], 0);
  // A pause is set before each clearing call, so that the null comes from the call and not from
  // the initial state.
  ok("session_pause_notifications", {{"until", kStart + 1500}});
  EXPECT_EQ(ok("session_pause_notifications")["notificationsPausedUntil"], nullptr);
  ok("session_pause_notifications", {{"until", kStart + 1500}});
  EXPECT_EQ(ok("session_pause_notifications", {{"until", nullptr}})["notificationsPausedUntil"], nullptr);
}

TEST_F(CommandsTest, ActivityAnswersNullAndSendsNothing) {
  // With the clock at kStart + 100, a report of kStart + 50 is later than the stored time and not
  // in the future, so it is kept exactly.
  clock->advance_ms(100);
  const auto outcome = run("session_activity", {{"label", "whatever"}, {"lastInputAt", kStart + 50}});
  ASSERT_EQ(outcome.kind(), fw::Outcome::Kind::Ok);
  EXPECT_TRUE(outcome.value().is_null());
  EXPECT_EQ(ok("session_state")["lastActivity"], kStart + 50);
  // Negative and extreme times are within the argument's range.
  EXPECT_EQ(run("session_activity", {{"label", ""}, {"lastInputAt", -1}}).kind(), fw::Outcome::Kind::Ok);
  // The largest time is capped at the clock, which is why kStart + 100 is expected below. The
  // earlier -1 had no effect, being older than the stored activity.
  EXPECT_EQ(run("session_activity", json::parse(R"({"label":"","lastInputAt":9223372036854775807})")).kind(),
            fw::Outcome::Kind::Ok);
  EXPECT_EQ(ok("session_state")["lastActivity"], kStart + 100);
  EXPECT_EQ(event_count(), 0u);
}

TEST_F(CommandsTest, PauseAnnouncesOnceForTheSameTimeTwice) {
  const json first = ok("session_pause_notifications", {{"until", kStart + 1500}});
  const json second = ok("session_pause_notifications", {{"until", kStart + 1500}});
  EXPECT_EQ(first["notificationsPausedUntil"], kStart + 1500);
  // The repeated call answers with the same snapshot, but the stored end does not change, so one
  // event is all that is sent.
  EXPECT_EQ(second, first);
  ASSERT_EQ(event_count(), 1u);
  EXPECT_EQ(last_event().notifications_paused_until, kStart + 1500);
}

TEST_F(CommandsTest, FocusChangedAnswersTheSnapshot) {
  const json snap = ok("session_focus_changed", {{"label", "main"}, {"focused", true}});
  EXPECT_EQ(snap["focusedLabels"], json::array({"main"}));
  // Focus is visible in the answer, yet a change of focus is not announced.
  EXPECT_EQ(event_count(), 0u);
}

}  // namespace
}  // namespace nimbra::session::testing
