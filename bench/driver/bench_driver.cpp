// Round trip of a cheap, valid command through nimbra-driver (JSON line in, JSON line out), next to the floor of the
// same exchange with `cat` on the other end of the pipes.
#include <chrono>
#include <cstdio>

#include "../../tools/driver/tests/driver_process.hpp"

using nimbra::testing::Driver;
using nimbra::testing::ojson;
using nimbra::testing::TempHome;

namespace {

double per_call_us(const std::function<void()>& once, int n) {
  for (int i = 0; i < 100; ++i) once();
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) once();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / n;
}

// `cat` echoes each line: the cost of two pipes and two processes, the floor of any line protocol.
class Echo {
 public:
  Echo() {
    int in[2], out[2];
    if (pipe(in) || pipe(out)) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      execlp("cat", "cat", nullptr);
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Echo() {
    close(to_);
    waitpid(pid_, nullptr, 0);
    close(from_);
  }
  void round_trip(const std::string& line) {
    (void)!write(to_, line.data(), line.size());
    size_t got = 0;
    char buf[4096];
    while (got < line.size()) {
      ssize_t n = read(from_, buf, sizeof buf);
      if (n <= 0) std::abort();
      got += static_cast<size_t>(n);
    }
  }

 private:
  pid_t pid_;
  int to_, from_;
};

}  // namespace

int main() {
  const int n = 5000;
  TempHome home;
  Driver d(home);
  if (!d.wait_ready()) {
    std::fprintf(stderr, "the driver did not start\n");
    return 1;
  }
  // A valid call whose answer is checked every time, so that a refused call can never pass for a fast one.
  const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const ojson activity = {{"label", "main"}, {"lastInputAt", now_ms}};
  bool answered = true;
  double driver_us = per_call_us(
      [&] {
        ojson a = d.call("main", "plugin:nimbra-session|session_activity", activity);
        if (!a.contains("ok")) {
          if (answered) std::fprintf(stderr, "session_activity was not answered: %s\n", a.dump().c_str());
          answered = false;
        }
      },
      n);
  if (!answered) return 1;
  std::string line = ojson({{"id", 1}, {"window", "main"}, {"cmd", "launch_args"}, {"args", ojson::object()}}).dump() + "\n";
  Echo echo;
  double echo_us = per_call_us([&] { echo.round_trip(line); }, n);
  std::printf("driver.roundtrip ratio %.2f  driver %.1f us  pipe echo %.1f us\n", driver_us / echo_us, driver_us,
              echo_us);
  return 0;
}
