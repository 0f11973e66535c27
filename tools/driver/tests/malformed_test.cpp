// Hostile and careless input through the driver: every line gets an answer and none ends the driver. Lines that
// are not JSON objects, malformed command and control lines, messages nested too deep, and every command that a
// page can send (as the driver lists them from the ACL) with missing, mistyped, huge, nested and non-UTF-8
// arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <regex>
#include <set>

#include "driver_process.hpp"

using nimbra::testing::Driver;
using nimbra::testing::ojson;
using nimbra::testing::TempHome;

namespace {

constexpr int kMaxDepth = 256;  // the bridge's nesting limit, the message being level 1

// "[[[...]]]" nested `levels` deep.
std::string nested(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// What neither opens a page's link nor reaches a network: tests must stay on this machine.
std::vector<std::string> quiet_env(const TempHome& home) {
  return {"NIMBRA_OPENER=/bin/true", "NIMBRA_DRIVER_RELAUNCH_LOG=" + (home.root / "relaunch.log").string(),
          "no_proxy=*", "NO_PROXY=*"};
}

std::string text_of(const ojson& answer) {
  if (!answer.contains("err")) return "";
  return answer["err"].is_string() ? answer["err"].get<std::string>() : answer["err"].dump();
}

std::unique_ptr<Driver> start(const TempHome& home) {
  auto d = std::make_unique<Driver>(home, std::vector<std::string>{}, quiet_env(home));
  if (!d->wait_ready()) throw std::runtime_error("the driver did not start");
  return d;
}

}  // namespace

TEST(DriverLines, EveryMalformedLineIsAnsweredAndNoneEndsTheDriver) {
  TempHome home;
  auto d = start(home);
  // Lines that are no JSON object: answered {"error": ...}, as no id can be read from them.
  const std::string unreadable[] = {"not json", "[1,2]", "5", "\"x\"", "{", "{\"id\":1,\"cmd\":\"a\xff\"}",
                                    R"({"id":1,"cmd":"launch_args","args":{"s":"\ud800"}})", nested(1 << 20)};
  for (const auto& line : unreadable) {
    d->send_line(line);
    auto answer = d->other_line(10000);
    ASSERT_TRUE(answer) << line.substr(0, 40);
    EXPECT_EQ((*answer)["error"].get<std::string>().rfind("unreadable line", 0), 0u) << answer->dump();
  }
  // Objects with a malformed member: answered with their id and an error, and nothing runs.
  struct Case {
    const char* line;
    const char* error_has;
  } cases[] = {
      {R"({"id":1})", "malformed bridge message"},
      {R"({"id":2,"cmd":5})", "malformed bridge message"},
      {R"({"id":3,"cmd":null,"args":{}})", "malformed bridge message"},
      {R"({"id":4,"cmd":"launch_args","window":5})", "\"window\" must be a string"},
      {R"({"id":5,"cmd":"launch_args","window":null})", "\"window\" must be a string"},
      {R"({"id":6,"ctl":5})", "`ctl`"},
      {R"({"id":7,"ctl":"pick"})", "`path`"},
      {R"({"id":8,"ctl":"pick","path":5})", "`path`"},
      {R"({"id":9,"ctl":"pick","path":"relative/p"})", "`path`"},
      {R"({"id":10,"ctl":"monitors","monitors":5})", "`monitors`"},
      {R"({"id":11,"ctl":"monitors","monitors":[{"rect":{"x":"a"}}]})", "`x`"},
      {R"({"id":12,"ctl":"monitors","monitors":[{"rect":{"width":-1}}]})", "`width`"},
      {R"({"id":13,"ctl":"monitors","monitors":[{}],"primary":9})", "`primary`"},
      {R"({"id":14,"ctl":"monitors","monitors":[5]})", "`monitors`"},
      {R"({"id":15,"ctl":"cursor","x":"a","y":1})", "`x`"},
      {R"({"id":16,"ctl":"cursor","x":1})", "`y`"},
      {R"({"id":17,"ctl":"advance","ms":"x"})", "clock"},
      {R"({"id":18,"ctl":"quit","code":"x"})", "`code`"},
      {R"({"id":19,"ctl":"quit","code":1e300})", "`code`"},
      {R"({"id":20,"ctl":"fail"})", "`op`"},
      {R"({"id":21,"ctl":"drop","paths":"x"})", "`paths`"},
      {R"({"id":22,"ctl":"drop","paths":[1]})", "`paths`"},
      {R"({"id":60,"ctl":"drag-over","x":"a"})", "`x`"},
      {R"({"id":61,"ctl":"drop","paths":[],"y":[1]})", "`y`"},
      {R"({"id":23,"ctl":"navigate"})", "`url`"},
      {R"({"id":24,"ctl":"page-load","state":5})", "`state`"},
      {R"({"id":25,"ctl":"page-load","state":"maybe"})", "`state`"},
      {R"({"id":26,"ctl":"focus","window":5})", "`window`"},
      {R"({"id":27,"ctl":"nope"})", "unknown control nope"},
      {R"({"id":28,"ctl":"close","window":"nowhere"})", "no window nowhere"},
  };
  for (const auto& c : cases) {
    d->send_line(c.line);
    int id = ojson::parse(c.line)["id"].get<int>();
    auto answer = d->wait_answer_for(id, 10000);
    ASSERT_TRUE(answer) << c.line;
    EXPECT_NE(text_of(*answer).find(c.error_has), std::string::npos) << c.line << " -> " << answer->dump();
  }
  // Nested too deep: the member is named, the rest of the line still read (its id, its command).
  const std::string deep = nested(kMaxDepth);
  struct Deep {
    std::string line;
    std::string error;
  } deep_cases[] = {
      {R"({"id":30,"window":"main","cmd":"plugin:fs|stat","args":{"path":)" + deep + "}}",
       "invalid args `path` for command `stat`: nested deeper than 256 levels"},
      {R"({"id":31,"cmd":"launch_args","args":{},"junk":)" + nested(1 << 20) + "}",
       "invalid args `junk` for command `launch_args`: nested deeper than 256 levels"},
      {R"({"id":32,"ctl":"pick","path":)" + deep + "}", "invalid args `path` for command `pick`: nested deeper"},
      {R"({"args":{"x":)" + deep + R"(},"id":33,"cmd":"plugin:event|listen"})",
       "invalid args `x` for command `listen`: nested deeper"},
  };
  for (const auto& c : deep_cases) {
    d->send_line(c.line);
    int id = 30 + static_cast<int>(&c - deep_cases);
    auto answer = d->wait_answer_for(id, 10000);
    ASSERT_TRUE(answer) << c.line.substr(0, 60);
    EXPECT_EQ(text_of(*answer).rfind(c.error, 0), 0u) << answer->dump();
  }
  // At the limit the arguments reach the command (which refuses a path that is not text).
  auto at_limit = d->call_text("main", "plugin:fs|stat", R"({"path":)" + nested(kMaxDepth - 2) + "}");
  EXPECT_NE(text_of(at_limit).find("invalid type"), std::string::npos) << at_limit.dump().substr(0, 200);
  // A line longer than the driver reads (the longest page message, 128 MiB, and room for the line's members) is
  // skipped to its end.
  {
    std::string huge((128u << 20) + 4097, ' ');
    huge.front() = '{';
    d->send_line(huge);
  }
  auto too_long = d->other_line(60000);
  ASSERT_TRUE(too_long);
  EXPECT_NE((*too_long)["error"].get<std::string>().find("longer than"), std::string::npos);

  EXPECT_TRUE(d->call("main", "launch_args").contains("ok"));
  EXPECT_EQ(d->finish(10000), 0);
}

// ---- every command with malformed arguments ----

namespace {

// The framework's argument error: "invalid args `NAME` for command `CMD`: WHY".
const std::regex kArgError("^invalid args `([^`]*)` for command `[^`]*`: (.*)$");

// A value of the type an argument error asks for (the framework's and the store's wordings).
ojson value_for(const std::string& why) {
  auto expected = why.rfind("expected");
  if (expected == std::string::npos) return nullptr;
  std::string want = why.substr(expected);
  if (auto tick = want.find('`'); tick != std::string::npos) {  // "expected `atomic` or `resilient`"
    auto end = want.find('`', tick + 1);
    if (end != std::string::npos) return want.substr(tick + 1, end - tick - 1);
  }
  for (auto [word, value] : {std::pair<const char*, ojson>{"list of strings", ojson::array({"x"})},
                             {"string", "x"},
                             {"bool", true},
                             {"integer", 1},
                             {"number", 1},
                             {"u64", 1},
                             {"i64", 1},
                             {"f64", 1},
                             {"u32", 1},
                             {"sequence", ojson::array()},
                             {"list", ojson::array()},
                             {"array", ojson::array()},
                             {"map", ojson::object()},
                             {"object", ojson::object()}})
    if (want.find(word) != std::string::npos) return value;
  return nullptr;
}

// Sends commands to a driver and keeps one running: a command that ends the program (quit, relaunch) is followed
// by a fresh start; any other end, and any call left unanswered, is a failure.
class Runner {
 public:
  explicit Runner(const TempHome& home) : home_(home) { restart(); }

  struct Sent {
    bool answered = false;
    ojson answer;
  };

  // Sends `line` (which must carry "id":ID) and waits for its answer.
  Sent send(const std::string& cmd, const std::string& line, int id, const std::string& what) {
    d_->send_line(line);
    Sent s;
    if (auto a = d_->wait_answer_for(id, kCallMs)) {
      s.answered = true;
      s.answer = *a;
    }
    after(cmd, s, what);
    return s;
  }
  // Sends a line that no parser accepts; the answer is {"error": ...}.
  bool send_unreadable(const std::string& line, const std::string& what) {
    d_->send_line(line);
    auto a = d_->other_line(kCallMs);
    bool ok = a && a->contains("error");
    if (!ok) fail(what + ": no answer to an unreadable line");
    return ok;
  }
  int next_id() { return ++id_; }
  const std::vector<std::string>& failures() const { return failures_; }
  Driver& driver() { return *d_; }

 private:
  static constexpr int kCallMs = 20000;
  const TempHome& home_;
  std::unique_ptr<Driver> d_;
  std::vector<std::string> failures_;
  int id_ = 1000;

  void restart() { d_ = start(home_); }

  void fail(const std::string& why) {
    failures_.push_back(why);
    ADD_FAILURE() << why;
  }

  void after(const std::string& cmd, const Sent& s, const std::string& what) {
    bool ends = s.answered && s.answer.contains("ok") && (cmd == "app_quit" || cmd == "app_relaunch");
    if (ends) {
      int code = d_->wait_exit(10000);
      if (code != 0) fail(what + ": the program ended with " + std::to_string(code));
      restart();
      return;
    }
    if (!s.answered) {
      auto code = d_->exited();
      fail(what + (code ? ": the driver ended with " + std::to_string(*code) : ": no answer (a hang)"));
      restart();
      return;
    }
    if (auto code = d_->exited()) {
      fail(what + ": the driver ended with " + std::to_string(*code) + " after answering");
      restart();
    }
  }
};

std::string line_with(int id, const std::string& window, const std::string& cmd, const std::string& rest) {
  return "{\"id\":" + std::to_string(id) + ",\"window\":" + ojson(window).dump() + ",\"cmd\":" + ojson(cmd).dump() +
         rest + "}";
}

// The command's own name, as argument errors give it ("open" for "plugin:nimbra-db|open").
std::string bare_name(const std::string& cmd) {
  auto bar = cmd.find('|');
  return bar == std::string::npos ? cmd : cmd.substr(bar + 1);
}

// Learns a command's arguments from its argument errors: each missing or mistyped one named is filled with a
// value of the type asked for, until the command takes the arguments or answers something else.
ojson learn_arguments(Runner& r, const std::string& cmd, const std::string& window) {
  ojson args = ojson::object();
  for (int step = 0; step < 10; ++step) {
    int id = r.next_id();
    auto s = r.send(cmd, line_with(id, window, cmd, ",\"args\":" + args.dump()), id, cmd + " learning");
    if (!s.answered || !s.answer.contains("err") || !s.answer["err"].is_string()) break;
    std::smatch m;
    std::string text = s.answer["err"].get<std::string>();
    if (!std::regex_match(text, m, kArgError)) break;
    std::string name = m[1], why = m[2];
    ojson value = why.rfind("missing required key", 0) == 0 ? ojson("x") : value_for(why);
    if (value.is_null() || (args.contains(name) && args[name] == value)) break;
    args[name] = value;
  }
  return args;
}

}  // namespace

namespace {

// The commands of one group, as the driver lists them from the ACL.
class CommandTables : public ::testing::TestWithParam<const char*> {};

// The group of a command key: "app" (the host's own commands), one of the plug-ins with many commands, or "other".
std::string group_of(const std::string& key) {
  if (key.rfind("plugin:", 0) != 0) return "app";
  auto bar = key.find('|');
  std::string plugin = key.substr(7, bar == std::string::npos ? std::string::npos : bar - 7);
  return plugin == "nimbra-db" || plugin == "window" || plugin == "nimbra-session" ? plugin : "other";
}

}  // namespace

// Every group is run, each as a test of its own (they run side by side).
INSTANTIATE_TEST_SUITE_P(Groups, CommandTables, ::testing::Values("app", "nimbra-db", "window", "nimbra-session", "other"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

TEST_P(CommandTables, EveryCommandAnswersMissingMistypedHugeNestedAndNonUtf8Arguments) {
  TempHome home;
  Runner r(home);
  auto listed = r.driver().ctl("commands");
  ASSERT_TRUE(listed.contains("ok") && listed["ok"].is_array()) << listed.dump();
  std::vector<std::pair<std::string, std::string>> commands;
  std::set<std::string> names;
  for (auto& c : listed["ok"]) {
    std::string cmd = c["cmd"].get<std::string>();
    names.insert(cmd);
    if (group_of(cmd) == GetParam())
      commands.emplace_back(cmd, c["window"].is_string() ? c["window"].get<std::string>() : "main");
  }
  // The list comes from the command tables: the host's, and every plug-in's.
  for (const char* expected : {"launch_args", "app_quit", "oauth_flow", "plugin:nimbra-db|open",
                               "plugin:nimbra-db|attachment_write_bytes", "plugin:nimbra-session|session_state",
                               "plugin:fs|write_file", "plugin:http|fetch", "plugin:window|close",
                               "plugin:event|emit_to", "plugin:dialog|open", "plugin:global-shortcut|register"})
    EXPECT_TRUE(names.count(expected)) << expected;
  EXPECT_FALSE(commands.empty());

  const std::string huge_string = ojson(std::string(512 << 10, 'h')).dump();
  std::string huge_array = "[";
  for (int i = 0; i < 50000; ++i) huge_array += (i ? ",255" : "255");
  huge_array += "]";
  std::string huge_object = "{";
  for (int i = 0; i < 5000; ++i) huge_object += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
  huge_object += "}";
  const std::string mistyped[] = {"null", "true", "-1", "1.5", "18446744073709551616", "\"\"", "\"x\"", "[]", "{}",
                                  "[\"x\"]", "[1,2,3]", "{\"a\":\"b\"}", "\"a\\u0000b\"", "-9223372036854775809"};
  const std::string shaped[] = {huge_string, huge_array, huge_object, nested(kMaxDepth - 2), nested(kMaxDepth + 40)};

  for (auto& [cmd, window] : commands) {
    ojson learned = learn_arguments(r, cmd, window);
    // Optional arguments are never named by an argument error, so they are not learned: add them here.
    if (cmd == "plugin:nimbra-db|select") {
      learned["columns"] = false;
      learned["form"] = "objects";
    }
    auto send = [&](const std::string& rest, const std::string& what) {
      int id = r.next_id();
      r.send(cmd, line_with(id, window, cmd, rest), id, cmd + " " + what);
    };
    // The arguments as a whole: absent or null (no arguments), or not an object, which every command refuses with
    // the argument error before it runs.
    send("", "without arguments");
    send(",\"args\":null", "null");
    const std::string not_object = "invalid args `args` for command `" + bare_name(cmd) + "`: invalid type: expected an object";
    for (const char* whole : {"[]", "5", "\"x\"", "true", "[{}]"}) {
      int id = r.next_id();
      auto s = r.send(cmd, line_with(id, window, cmd, std::string(",\"args\":") + whole), id, cmd + " " + whole);
      if (s.answered) EXPECT_EQ(text_of(s.answer), not_object) << cmd << " args " << whole << " -> " << s.answer.dump();
    }
    for (auto& [name, value] : learned.items()) {
      ojson without = learned;
      without.erase(name);
      send(",\"args\":" + without.dump(), "without " + name);
      auto with = [&](const std::string& v) {
        std::string rest = ",\"args\":{";
        for (auto& [other, ov] : learned.items())
          if (other != name) rest += ojson(other).dump() + ":" + ov.dump() + ",";
        return rest + ojson(name).dump() + ":" + v + "}";
      };
      for (const auto& v : mistyped) send(with(v), name + "=" + v);
      for (const auto& v : shaped) send(with(v), name + " huge or nested (" + std::to_string(v.size()) + " bytes)");
      // Text that is not UTF-8, raw or as a lone surrogate: no reader takes the line.
      r.send_unreadable(line_with(r.next_id(), window, cmd, with("\"a\xc3\x28\xff\"")), cmd + " " + name + " non-UTF-8");
      r.send_unreadable(line_with(r.next_id(), window, cmd, with("\"\\udc00\"")), cmd + " " + name + " lone surrogate");
    }
    // A member no command reads, nested past the limit.
    send(",\"args\":" + learned.dump() + ",\"extra\":" + nested(1 << 16), "nested extra member");
  }
  EXPECT_TRUE(r.failures().empty()) << r.failures().size() << " commands crashed or hung";
  EXPECT_TRUE(r.driver().call("main", "launch_args").contains("ok"));
  EXPECT_EQ(r.driver().finish(10000), 0);
}
