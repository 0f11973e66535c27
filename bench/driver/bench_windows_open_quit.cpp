// Opening satellite windows and quitting with them open, through nimbra-driver: as many windows as a page may have
// open at once (learned from the program, which refuses the next one), next to an eighth of them, in the same run.
// The time of the whole is linear in the number of windows when the ratio stays near 8.
#include <chrono>
#include <cstdio>
#include <optional>

#include "../../tools/driver/tests/driver_process.hpp"

using nimbra::testing::Driver;
using nimbra::testing::ojson;
using nimbra::testing::TempHome;

namespace {

ojson sticky(int i) {
  return {{"role", "sticky"}, {"id", "n" + std::to_string(i)}, {"title", "Note"}, {"focus", false}, {"uiDir", "ltr"}};
}

struct Run {
  int opened = 0;
  double seconds = 0;
};

// Opens windows until `want` are open or the program refuses one, then quits; the time from the first open to the
// program's end.
std::optional<Run> open_and_quit(int want) {
  TempHome home;
  Driver d(home);
  if (!d.wait_ready()) return std::nullopt;
  Run run;
  auto t0 = std::chrono::steady_clock::now();
  for (; run.opened < want; ++run.opened) {
    auto r = d.call("main", "window_open", {{"req", sticky(run.opened)}}, 60000);
    if (!r.contains("ok")) break;
  }
  auto quit = d.call("main", "app_quit", ojson::object(), 60000);
  if (!quit.contains("ok") || d.wait_exit(120000) != 0) return std::nullopt;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return run;
}

}  // namespace

int main() {
  auto all = open_and_quit(1 << 20);
  if (!all || all->opened < 8) {
    std::fprintf(stderr, "the windows could not be opened and quit\n");
    return 1;
  }
  auto eighth = open_and_quit(all->opened / 8);
  if (!eighth) {
    std::fprintf(stderr, "the windows could not be opened and quit\n");
    return 1;
  }
  std::printf("windows.open-quit ratio %.2f  %d windows %.3f s  %d windows %.3f s\n", all->seconds / eighth->seconds,
              all->opened, all->seconds, eighth->opened, eighth->seconds);
  return 0;
}
