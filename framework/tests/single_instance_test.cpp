// One instance per user: a second start hands its arguments over and exits; stale sockets are taken over;
// malformed or oversize messages are refused without harming the listener; unsafe runtime folders are refused.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <cstring>

#include "nimbra/fw/testing/fixture.hpp"
#include "nimbra/fw/plugins/single_instance.hpp"

// Tests the single-instance plugin from both ends of its Unix socket. Most tests start an app in a
// temporary environment and send it framed messages by hand, while one starts this test binary
// again as a real second process that must hand over and exit. Messages that get through are
// collected by the plugin's callback, and the test thread waits for them under a shared mutex. The
// rest covers taking over, releasing and reacquiring the socket, and the checks on the runtime
// folder. The environment declared here is copied for the child process.
extern char** environ;

namespace nimbra::fw::testing {
namespace {

using plugins::SingleInstance;
using plugins::single_instance_plugin;

// Set just for the spawned child; without it the child test case skips itself in a normal run.
constexpr const char* kChildEnv = "NIMBRA_SI_CHILD";
// Parent and child must use the same identifier, since the socket's file name is built from it.
constexpr const char* kIdentifier = "test.nimbra.single";

// What the running instance received.
struct Received {
  // Guards starts, which the app's main thread fills while the test thread waits and reads.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<std::vector<std::string>, std::string>> starts;

  // The returned function keeps a pointer to this object, so a Received must be declared before
  // the TestApp that uses it and so outlive it.
  plugins::SecondInstanceFn callback() {
    return [this](AppHandle app, std::vector<std::string> args, std::string cwd) {
      EXPECT_TRUE(app.on_main_thread());
      std::lock_guard lock(mu);
      starts.emplace_back(std::move(args), std::move(cwd));
      cv.notify_all();
    };
  }
  // Returns false if fewer than n starts have arrived within the time limit. Starts that came in
  // before the call count too, so there is no race with a fast sender.
  bool wait(size_t n, std::chrono::milliseconds t = 5s) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, t, [&] { return starts.size() >= n; });
  }
  size_t count() {
    std::lock_guard lock(mu);
    return starts.size();
  }
};

TestApp::Options options(Received& r) {
  TestApp::Options o;
  o.identifier = kIdentifier;
  o.plugins = {single_instance_plugin(r.callback())};
  return o;
}

std::string socket_path(const TempEnv& env) { return env.runtime_dir() + "/" + kIdentifier + ".sock"; }

// Appends the four bytes in the machine's own byte order, which is enough because both ends of a
// Unix socket are on the same machine.
void put_u32(std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }

// Builds one message: the body length, then the body with the argument count, each argument as
// length and bytes, and the folder as length and bytes. For {"a", "b"} and "/w" the body is 4 + 5
// + 5 + 6 = 20 bytes, and the whole message 24.
std::string message(const std::vector<std::string>& args, const std::string& cwd) {
  std::string body;
  put_u32(body, static_cast<uint32_t>(args.size()));
  for (const auto& a : args) {
    put_u32(body, static_cast<uint32_t>(a.size()));
    body += a;
  }
  put_u32(body, static_cast<uint32_t>(cwd.size()));
  body += cwd;
  std::string msg;
  put_u32(msg, static_cast<uint32_t>(body.size()));
  return msg + body;
}

// Returns a connected descriptor that the caller must close, or -1 if nobody listens there. The
// address is zeroed and one byte is held back in the copy, so the path stays NUL-terminated.
int connect_to(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends raw bytes (optionally closing the sending side) and returns the one-byte answer, or nullopt when the
// listener closed without one.
std::optional<char> send_raw(const std::string& path, const std::string& bytes, bool shut_write = false) {
  int fd = connect_to(path);
  if (fd < 0) return std::nullopt;
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  // Tells the listener that no more bytes will come, so a message shorter than promised ends at
  // once instead of leaving it waiting for the rest.
  if (shut_write) ::shutdown(fd, SHUT_WR);
  pollfd p{fd, POLLIN, 0};
  std::optional<char> out;
  // poll also wakes when the other side hangs up; recv then returns 0 and out stays empty. Five
  // seconds of silence give the same result.
  if (::poll(&p, 1, 5000) == 1) {
    char c;
    if (::recv(fd, &c, 1, 0) == 1) out = c;
  }
  ::close(fd);
  return out;
}

// The second start: this test program again, running only the child case below.
struct Child {
  // Stays -1 with exited false when the child could not be spawned, was killed by a signal or ran
  // past the deadline.
  int status = -1;
  bool exited = false;
};

// Starts this same binary through /proc/self/exe with the filter set to the child case, and waits
// for it for at most 30 seconds. The extra arguments follow the filter, so the listener sees them
// from index 2 on.
Child run_second_start(const std::vector<std::string>& extra_args, const std::string& cwd) {
  std::vector<std::string> args{"/proc/self/exe", "--gtest_filter=SingleInstanceChild.SecondStart"};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must be complete before this loop and
  // unchanged until the spawn. The same holds for envs below.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envs;
  // The child gets the parent's whole environment, so it works out the same runtime folder and
  // finds the same socket.
  for (char** e = environ; *e; ++e) envs.emplace_back(*e);
  envs.push_back(std::string(kChildEnv) + "=1");
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Changes the folder in the child alone; the test later expects it as the reported working
  // directory.
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, "/proc/self/exe", &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  Child c;
  if (rc != 0) return c;
  auto end = std::chrono::steady_clock::now() + 30s;
  int status = 0;
  // waitpid returns 0 while the child is still running. Once the deadline has passed the child is
  // killed and then waited for without WNOHANG, so no zombie is left behind.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return c;
    }
    std::this_thread::sleep_for(10ms);
  }
  c.exited = WIFEXITED(status);
  c.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return c;
}

// Runs only inside the second start: hands over (exit 0 inside the build) or reports what went wrong.
TEST(SingleInstanceChild, SecondStart) {
  if (!std::getenv(kChildEnv)) GTEST_SKIP() << "runs as the second start of another test";
  AppBuilder b;
  b.plugin(single_instance_plugin([](AppHandle, std::vector<std::string>, std::string) {}));
  Context ctx;
  ctx.identifier = kIdentifier;
  // A successful hand-over ends the process inside this call, so getting past it means failure in
  // either case.
  auto built = b.build(std::move(ctx), std::make_unique<headless::HeadlessBackend>());
  std::fprintf(stderr, "second start did not hand over: %s\n", built.ok() ? "built" : built.error().message.c_str());
  // Leaves at once with 3 if an app was built and 4 if the build failed, so the parent can tell
  // both from the 0 of a hand-over.
  std::_Exit(built.ok() ? 3 : 4);
}

TEST(SingleInstance, SecondStartHandsItsRawArgumentsOverAndExits) {
  TempEnv env;
  Received got;
  TestApp app(options(got));
  ASSERT_TRUE(app.built()) << app.build_error();
  // lstat doesn't follow links, so a symbolic link to a socket would not pass the check below.
  struct stat st {};
  ASSERT_EQ(::lstat(socket_path(env).c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));

  std::string cwd = env.dir("elsewhere");
  // Arguments are bytes: not UTF-8, empty, and a link.
  const std::string raw = std::string("caf\xe9-\xff\xfe", 7);
  Child c = run_second_start({"nimbra-test://open/1", raw, "", "--hidden"}, cwd);
  ASSERT_TRUE(c.exited);
  EXPECT_EQ(c.status, 0);

  ASSERT_TRUE(got.wait(1));
  // Held to the end of the test because args and their_cwd refer into starts.
  std::lock_guard lock(got.mu);
  const auto& [args, their_cwd] = got.starts.at(0);
  // Six: the program name and the filter added by run_second_start, plus the four given above.
  ASSERT_EQ(args.size(), 6u);
  EXPECT_EQ(args[0], "/proc/self/exe");
  EXPECT_EQ(args[1], "--gtest_filter=SingleInstanceChild.SecondStart");
  EXPECT_EQ(args[2], "nimbra-test://open/1");
  EXPECT_EQ(args[3], raw);
  EXPECT_EQ(args[4], "");
  EXPECT_EQ(args[5], "--hidden");
  EXPECT_EQ(their_cwd, cwd);
}

TEST(SingleInstance, StaleSocketOfADeadInstanceIsTakenOver) {
  TempEnv env;
  {
    // A socket file whose listener is gone.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, socket_path(env).c_str(), sizeof a.sun_path - 1);
    // bind creates the socket file and close does not remove it. What remains is a path that
    // refuses connections, as after a crash.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::close(fd);
  }
  Received got;
  TestApp app(options(got));
  ASSERT_TRUE(app.built()) << app.build_error();
  // 'A' is the listener's answer to a message it accepts; 'R' in the next test is its refusal.
  EXPECT_EQ(send_raw(socket_path(env), message({"prog", "--timer"}, "/")), std::optional<char>('A'));
  ASSERT_TRUE(got.wait(1));
  EXPECT_EQ(got.starts[0].first, (std::vector<std::string>{"prog", "--timer"}));
  app.stop();
  EXPECT_FALSE(std::filesystem::exists(socket_path(env))) << "the socket is removed at exit";
}

TEST(SingleInstance, MalformedAndOversizeMessagesAreRefusedAndTheListenerLives) {
  TempEnv env;
  Received got;
  TestApp app(options(got));
  ASSERT_TRUE(app.built()) << app.build_error();

  auto len = [](uint32_t n) {
    std::string s;
    put_u32(s, n);
    return s;
  };
  std::string valid = message({"a", "b"}, "/w");
  // Drops the four-byte length prefix, so the body can be framed again with a different length.
  std::string body = valid.substr(4);
  struct Case {
    const char* name;
    std::string bytes;
    bool refused_with_answer;  // 'R'; otherwise the listener just hangs up
  };
  // The body is 8 bytes long and promises 0x7fffffff arguments. The count must be checked against
  // the bytes present before it is used for a loop or an allocation.
  std::string huge_argc = len(8) + len(0x7fffffff) + len(0);
  // A 14-byte body whose frame length is right but whose one argument claims 1000 bytes with "xy"
  // and four more behind it.
  std::string arg_past_end;
  put_u32(arg_past_end, 1);
  put_u32(arg_past_end, 1000);
  arg_past_end += "xy";
  put_u32(arg_past_end, 0);
  std::string trailing = body + "junk";
  // The shortest possible body is 8 bytes, a zero count and a zero folder length, so 3 is refused
  // from the prefix alone. In the last case the length is acceptable and the sender just stops
  // early, which gets no answer.
  const Case cases[] = {
      {"over the size cap", len(plugins::kSingleInstanceMaxMessage + 1) + std::string(64, 'x'), true},
      {"shorter than any message", len(3) + "abc", true},
      {"argument count beyond the body", huge_argc, true},
      {"argument running past the end", len(static_cast<uint32_t>(arg_past_end.size())) + arg_past_end, true},
      {"trailing bytes after the folder", len(static_cast<uint32_t>(trailing.size())) + trailing, true},
      {"promised body never sent", len(100) + "abc", false},
  };
  for (const auto& c : cases) {
    auto answer = send_raw(socket_path(env), c.bytes, /*shut_write=*/true);
    if (c.refused_with_answer)
      EXPECT_EQ(answer, std::optional<char>('R')) << c.name;
    else
      EXPECT_EQ(answer, std::nullopt) << c.name;
  }
  // Sent after all the bad ones, so it also shows that none of them stopped the listener.
  EXPECT_EQ(send_raw(socket_path(env), valid), std::optional<char>('A'));
  ASSERT_TRUE(got.wait(1));
  // wait returns at the first start; the pause gives a wrongly accepted message time to show up in
  // the count.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(got.count(), 1u) << "only the valid message reached the handler";
}

TEST(SingleInstance, UnsafeRuntimeFoldersAreRefused) {
  struct Case {
    const char* name;
    // Puts something unusable at dir, using root for whatever else it needs.
    std::function<void(const std::string& dir, const std::string& root)> make;
    const char* message;
  };
  // The 0755 folder is also given its mode by chmod because the umask can take bits away from
  // mkdir's.
  const Case cases[] = {
      {"a symbolic link",
       [](const std::string& dir, const std::string& root) {
         ::mkdir((root + "/real").c_str(), 0700);
         ::symlink((root + "/real").c_str(), dir.c_str());
       },
       "is a symbolic link"},
      {"open to others", [](const std::string& dir, const std::string&) { ::mkdir(dir.c_str(), 0755); ::chmod(dir.c_str(), 0755); },
       "open to other users"},
      {"a file", [](const std::string& dir, const std::string&) { write_text(dir, "x"); }, "not a folder"},
  };
  for (const auto& c : cases) {
    // A fresh root for each case, as they all create the same "rt" path.
    TempEnv env;
    std::string dir = env.root() + "/rt";
    c.make(dir, env.root());
    env.set("XDG_RUNTIME_DIR", dir);
    Received got;
    TestApp app(options(got));
    EXPECT_FALSE(app.built()) << c.name;
    EXPECT_NE(app.build_error().find(c.message), std::string::npos) << c.name << ": " << app.build_error();
  }
  // Giving a folder to another user takes root, so this part runs just then. The mode is 0700,
  // which leaves the owner as the reason for refusal.
  if (::geteuid() == 0) {
    TempEnv env;
    std::string dir = env.root() + "/rt";
    ::mkdir(dir.c_str(), 0700);
    ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    env.set("XDG_RUNTIME_DIR", dir);
    Received got;
    TestApp app(options(got));
    EXPECT_FALSE(app.built());
    EXPECT_NE(app.build_error().find("belongs to another user"), std::string::npos) << app.build_error();
  }
}

TEST(SingleInstance, MissingRuntimeFolderIsCreatedPrivate) {
  TempEnv env;
  std::string dir = env.root() + "/fresh-runtime";
  env.set("XDG_RUNTIME_DIR", dir);
  Received got;
  TestApp app(options(got));
  ASSERT_TRUE(app.built()) << app.build_error();
  struct stat st {};
  ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
  // Compares all the permission bits, so access for group or others would fail as well.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SingleInstance, ReleaseLetsAnotherStartInAndReacquireYieldsToIt) {
  TempEnv env;
  Received got;
  TestApp app(options(got));
  ASSERT_TRUE(app.built()) << app.build_error();
  auto si = app.handle().try_state<SingleInstance>();
  ASSERT_TRUE(si);
  EXPECT_EQ(si->socket_path(), socket_path(env));

  si->release();
  EXPECT_FALSE(si->listening());
  EXPECT_FALSE(std::filesystem::exists(socket_path(env)));
  // The path is gone, so a new process finds nobody to hand over to and can start as the first
  // instance.
  EXPECT_EQ(connect_to(socket_path(env)), -1);

  // The new process failed to start: take the place back.
  EXPECT_TRUE(si->reacquire());
  EXPECT_EQ(send_raw(socket_path(env), message({"x"}, "/")), std::optional<char>('A'));
  ASSERT_TRUE(got.wait(1));

  // This time another instance got there first: it keeps the place.
  si->release();
  int other = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, socket_path(env).c_str(), sizeof a.sun_path - 1);
  ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // A listening socket completes connections in the kernel without an accept call, so this one
  // counts as a live instance. Merely bound, it would look like the stale socket in the earlier
  // test and be taken over.
  ASSERT_EQ(::listen(other, 4), 0);
  EXPECT_FALSE(si->reacquire());
  EXPECT_FALSE(si->listening());
  // Stopping normally removes the socket, but after the failed reacquire the file belongs to the
  // other listener and must be left in place.
  app.stop();
  EXPECT_TRUE(std::filesystem::exists(socket_path(env))) << "the other instance's socket is not ours to remove";
  ::close(other);
}

}  // namespace
}  // namespace nimbra::fw::testing
