// The shared result type: `TRY` hands values on and returns the first error unchanged, for values and statuses
// alike; framework errors carry a kind that tells a missing window from a stopped loop.
#include <memory>

#include "nimbra/fw/testing/fixture.hpp"
#include "nimbra/base/result.hpp"

namespace nimbra::fw::testing {
namespace {

struct OtherError {
  int code = 0;
};
template <class T>
using Other = base::Result<T, OtherError>;

Other<std::unique_ptr<int>> boxed(int v) {
  if (v < 0) return OtherError{v};
  return std::make_unique<int>(v);
}
Other<void> non_negative(int v) {
  if (v < 0) return OtherError{v};
  return {};
}

// Adds both boxed values; the first failing step's error is returned and later steps never run.
Other<int> sum(int a, int b, int& steps) {
  ++steps;
  TRY(non_negative(a));
  ++steps;
  std::unique_ptr<int> x = TRY(boxed(a));
  ++steps;
  int y = *TRY(boxed(b));
  ++steps;
  return *x + y;
}

TEST(SharedResult, TryPassesValuesOnAndReturnsTheFirstError) {
  struct Case {
    int a, b;
    bool ok;
    int value_or_code;
    int steps;
  };
  const Case cases[] = {{2, 3, true, 5, 4}, {-1, 3, false, -1, 1}, {4, -7, false, -7, 3}};
  for (const Case& c : cases) {
    int steps = 0;
    Other<int> r = sum(c.a, c.b, steps);
    ASSERT_EQ(r.ok(), c.ok) << c.a << "," << c.b;
    EXPECT_EQ(r.ok() ? r.value() : r.error().code, c.value_or_code) << c.a << "," << c.b;
    EXPECT_EQ(steps, c.steps) << c.a << "," << c.b;
  }
}

TEST(SharedResult, WindowErrorsCarryTheirKind) {
  TempEnv env;
  auto app = std::make_unique<TestApp>(TestApp::Options{});
  ASSERT_TRUE(app->built()) << app->build_error();
  Window w = app->open_window("gone");
  ASSERT_TRUE(w.destroy().ok());

  Status missing = w.hide();
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "window not found: gone");
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);

  app->stop();
  Status stopped = w.hide();
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().message, "the event loop has stopped");
  EXPECT_EQ(stopped.error().kind, ErrorKind::LoopStopped);
}

}  // namespace
}  // namespace nimbra::fw::testing

namespace nimbra::fw::testing {
namespace {

// A command in the one outcome shape: arguments read with TRY, its own error value, or its answer.
Outcome scale(const Invoke& inv) {
  auto n = TRY(inv.read<int64_t>("n"));
  auto by = TRY(inv.read_opt<int64_t>("by"));
  if (n < 0) return Outcome::rejected(ojson{{"code", "negative"}});
  return Outcome::ok(n * by.value_or(2));
}

TEST(CommandOutcome, AnswersValuesArgumentErrorsAndOwnErrors) {
  struct Case {
    json args;
    bool ok;
    ojson answer;
  } cases[] = {
      {{{"n", 4}}, true, 8},
      {{{"n", 4}, {"by", nullptr}}, true, 8},
      {{{"n", 4}, {"by", 3}}, true, 12},
      {{{"n", -1}}, false, ojson{{"code", "negative"}}},
      {json::object(), false, "invalid args `n` for command `scale`: missing required key n"},
      {{{"n", "4"}}, false, "invalid args `n` for command `scale`: invalid type: expected an integer"},
      {{{"n", 4}, {"by", 1.5}}, false, "invalid args `by` for command `scale`: invalid type: expected an integer"},
  };
  for (const auto& c : cases) {
    bool got_ok = false;
    ojson got;
    Invoke inv;
    inv.cmd = "scale";
    inv.args = c.args;
    inv.resolver = Resolver([&](bool ok, const ojson& v) { got_ok = ok, got = v; });
    inv.answer(scale(inv));
    EXPECT_EQ(got_ok, c.ok) << c.args.dump();
    EXPECT_EQ(got, c.answer) << c.args.dump();
  }
}

}  // namespace
}  // namespace nimbra::fw::testing
