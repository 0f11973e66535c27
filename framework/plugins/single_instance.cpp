// One running instance per user, through a Unix socket in a private runtime folder.
#include "nimbra/fw/plugins/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "detail.hpp"

namespace nimbra::fw::plugins {

namespace {

// Makes the first start of an application listen on a Unix socket, and makes a later start send
// its arguments and working folder there and exit. The plugin's setup checks the runtime folder,
// then either connects to a live instance and hands over, or binds the socket and starts a
// listener thread. That thread takes one connection at a time, decodes the message and passes the
// handler to the main thread. All of this state sits in one Impl shared by the plugin and the
// SingleInstance object, which can give the socket up and take it back later.
constexpr const char* kName = "single-instance";
constexpr auto kHandOverTimeout = std::chrono::seconds(5);
// Limits how long one silent sender can hold up the reading side, since the listener serves
// connections one after another.
constexpr auto kPeerTimeout = std::chrono::seconds(2);
constexpr char kAccepted = 'A';
constexpr char kRefused = 'R';

using Clock = std::chrono::steady_clock;

std::string errno_text(int e) { return std::strerror(e); }

// Writes the number in the machine's own byte order, which is enough because both ends of a Unix
// socket run on the same machine.
void put_u32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); }

bool get_u32(const std::string& in, size_t& pos, uint32_t& v) {
  // Needs pos <= in.size(), or the unsigned subtraction would wrap; decode keeps to this by
  // checking each length before moving past it.
  if (in.size() - pos < sizeof v) return false;
  std::memcpy(&v, in.data() + pos, sizeof v);
  pos += sizeof v;
  return true;
}

// The message body (without its leading length).
std::string encode(const std::vector<std::string>& args, const std::string& cwd) {
  // Layout: argument count, then a length and bytes for each argument, then the length and bytes
  // of the folder. The single argument "ab" with the folder "/" takes 4 + 4 + 2 + 4 + 1 = 15
  // bytes.
  std::string body;
  put_u32(body, static_cast<uint32_t>(args.size()));
  for (const auto& a : args) {
    put_u32(body, static_cast<uint32_t>(a.size()));
    body += a;
  }
  put_u32(body, static_cast<uint32_t>(cwd.size()));
  body += cwd;
  return body;
}

// Undoes encode and accepts only a body that is used up exactly. On failure args may already hold
// some of the arguments, so the caller must ignore both outputs.
bool decode(const std::string& body, std::vector<std::string>& args, std::string& cwd) {
  size_t pos = 0;
  uint32_t argc = 0;
  if (!get_u32(body, pos, argc)) return false;
  // Every argument takes at least its length field: a count beyond that is malformed.
  if (argc > (body.size() - pos) / sizeof(uint32_t)) return false;
  args.clear();
  // The check above keeps this allocation in proportion to the body: a 12-byte body has 8 bytes
  // after the count and so can announce at most 2 arguments.
  args.reserve(argc);
  for (uint32_t i = 0; i < argc; ++i) {
    uint32_t len = 0;
    // Compares with the bytes left rather than adding len to pos, so a huge length cannot overflow
    // the test.
    if (!get_u32(body, pos, len) || len > body.size() - pos) return false;
    args.emplace_back(body, pos, len);
    pos += len;
  }
  uint32_t len = 0;
  // The folder must end the body, so this tests for equality; leftover bytes make the message
  // malformed.
  if (!get_u32(body, pos, len) || len != body.size() - pos) return false;
  cwd.assign(body, pos, len);
  return true;
}

// This process's arguments as the kernel holds them: NUL-terminated byte strings.
std::vector<std::string> own_arguments() {
  std::vector<std::string> out;
  bool missing = false;
  auto raw = detail::read_file_capped("/proc/self/cmdline", kSingleInstanceMaxMessage * 4, &missing);
  if (!raw.ok()) return out;
  const std::string& s = raw.value();
  size_t start = 0;
  while (start < s.size()) {
    // Each NUL ends one argument, so empty arguments survive: "a", NUL, NUL, "b", NUL gives "a",
    // "" and "b".
    size_t end = s.find('\0', start);
    if (end == std::string::npos) end = s.size();
    out.emplace_back(s, start, end - start);
    start = end + 1;
  }
  return out;
}

std::string current_dir() {
  std::vector<char> buf(4096);
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) return std::string(buf.data());
    // Only a buffer that is too small is worth another try, with the size doubled from 4096 until
    // it has passed 1 MiB. Every other error, such as a deleted folder, gives an empty string.
    if (errno != ERANGE || buf.size() > (1u << 20)) return std::string();
    buf.resize(buf.size() * 2);
  }
}

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Clamped to 0 because poll takes a negative timeout as "wait for ever".
  return left < 0 ? 0 : static_cast<int>(left);
}

// Reads exactly n bytes before the deadline; false on end of stream, error, timeout or a wake-up on `wake_fd`.
bool read_exact(int fd, char* buf, size_t n, Clock::time_point deadline, int wake_fd = -1) {
  size_t got = 0;
  while (got < n) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    // The wait is worked out again on each round from the fixed deadline, so a peer that sends one
    // byte at a time gains no extra time.
    int rc = ::poll(p, wake_fd >= 0 ? 2 : 1, remaining_ms(deadline));
    if (rc < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (rc == 0) return false;
    // Tested before the data, so that a stop request wins even while bytes keep arriving.
    if (wake_fd >= 0 && p[1].revents) return false;
    ssize_t r = ::recv(fd, buf + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    if (r == 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

bool write_all(int fd, const char* buf, size_t n) {
  size_t off = 0;
  while (off < n) {
    // MSG_NOSIGNAL turns a closed peer into an ordinary error; without it the process would get
    // SIGPIPE, which kills it by default. One send may take only part of the data, hence the loop.
    ssize_t w = ::send(fd, buf + off, n - off, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    off += static_cast<size_t>(w);
  }
  return true;
}

void set_timeouts(int fd, std::chrono::milliseconds t) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(t.count() / 1000);
  // The remainder below a second becomes microseconds: 2500 ms is stored as 2 s and 500000 us.
  tv.tv_usec = static_cast<suseconds_t>((t.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Asks the kernel who is at the other end, so the answer does not depend on anything the peer
// sends. Both sides use it: handle before reading, and hand_over before sending.
bool peer_is_us(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
}

}  // namespace

// The listener's whole state. The fields above the mutex are filled in before the thread starts
// and are then read without locking; those below it change only under mu.
struct SingleInstance::Impl {
  WeakAppHandle app;
  SecondInstanceFn on_second;
  std::string dir, path;

  mutable std::mutex mu;  // guards everything below
  // -1 means not listening, which is what listening() and reacquire() test.
  int listen_fd = -1;
  // A pipe that ends the listener thread: serve polls wake[0] and stop writes to wake[1].
  int wake[2] = {-1, -1};
  std::thread thread;
  // Device and inode of the socket file this instance bound, so that close_listener can tell it
  // from a later file at the same path.
  dev_t sock_dev = 0;
  ino_t sock_ino = 0;

  ~Impl() { stop(); }

  sockaddr_un address() const {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // Copies the terminating NUL too; setup has already refused a path that would not fit.
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    return a;
  }

  // The runtime folder must be a real folder of ours that no one else can enter.
  void check_dir() const {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
      if (errno != ENOENT) throw Error{"cannot use the runtime folder " + dir + ": " + errno_text(errno)};
      // EEXIST means another start created the folder in the meantime. It is then looked at again
      // and goes through the same checks as an older folder.
      if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw Error{"cannot create the runtime folder " + dir + ": " + errno_text(errno)};
      if (::lstat(dir.c_str(), &st) != 0)
        throw Error{"cannot use the runtime folder " + dir + ": " + errno_text(errno)};
    }
    if (S_ISLNK(st.st_mode)) throw Error{"the runtime folder " + dir + " is a symbolic link"};
    if (!S_ISDIR(st.st_mode)) throw Error{"the runtime folder " + dir + " is not a folder"};
    if (st.st_uid != ::geteuid()) throw Error{"the runtime folder " + dir + " belongs to another user"};
    // Any permission bit for group or others is refused: 0700 passes, while 0750 leaves 050 and
    // fails.
    if (st.st_mode & 077) throw Error{"the runtime folder " + dir + " is open to other users"};
  }

  // Connects to a live instance (returns its connection) or binds the socket (sets listen_fd and returns -1).
  // Caller holds mu.
  int connect_or_bind() {
    sockaddr_un addr = address();
    // Each round tries to connect first and binds only if nobody answers. The limit stops a start
    // from looping for ever on a busy instance or on repeated races with other starts.
    for (int attempt = 0; attempt < 20; ++attempt) {
      int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (c < 0) throw Error{"cannot create a socket: " + errno_text(errno)};
      set_timeouts(c, kHandOverTimeout);
      if (::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return c;
      // Saved at once, because the close below may overwrite errno.
      int e = errno;
      ::close(c);
      if (e == EAGAIN || e == EINPROGRESS || e == ETIMEDOUT) {
        // A live instance whose queue is full: try again shortly.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      if (e == ECONNREFUSED) {
        // Left behind by an instance that is gone: take its place.
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
          if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid())
            throw Error{"cannot use " + path + ": something other than our socket is in the way"};
          // ENOENT is accepted because the file may have vanished since the lstat, and its absence
          // is all that bind needs.
          if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            throw Error{"cannot remove the stale socket " + path + ": " + errno_text(errno)};
        }
      } else if (e != ENOENT) {
        throw Error{"cannot reach the running instance at " + path + ": " + errno_text(e)};
      }
      int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (s < 0) throw Error{"cannot create a socket: " + errno_text(errno)};
      if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        struct stat st {};
        if (::listen(s, 16) != 0 || ::lstat(path.c_str(), &st) != 0) {
          int le = errno;
          ::close(s);
          ::unlink(path.c_str());
          throw Error{"cannot listen on " + path + ": " + errno_text(le)};
        }
        // Set only after bind, listen and lstat have all succeeded, so a failed attempt leaves the
        // object in its not-listening state.
        listen_fd = s;
        sock_dev = st.st_dev;
        sock_ino = st.st_ino;
        return -1;
      }
      int be = errno;
      ::close(s);
      if (be != EADDRINUSE) throw Error{"cannot listen on " + path + ": " + errno_text(be)};
      // Another start bound it first: talk to that one.
    }
    throw Error{"cannot reach the running instance at " + path + ": it does not accept connections"};
  }

  // Caller holds mu; listen_fd is set.
  void start_thread() {
    if (::pipe2(wake, O_CLOEXEC) != 0) {
      int e = errno;
      // Gives the socket back on failure; otherwise listen_fd would claim a listener that no
      // thread serves.
      close_listener();
      throw Error{"cannot start the single-instance listener: " + errno_text(e)};
    }
    try {
      // The thread gets its own copies of both descriptors and must not lock mu, because stop
      // holds mu while it waits for the thread to end.
      thread = std::thread([this, fd = listen_fd, wake_fd = wake[0]] { serve(fd, wake_fd); });
    } catch (const std::exception& ex) {
      close_wake();
      close_listener();
      throw Error{std::string("cannot start the single-instance listener: ") + ex.what()};
    }
  }

  void close_wake() {
    for (int& fd : wake)
      if (fd >= 0) {
        ::close(fd);
        // Resetting to -1 makes a second call harmless.
        fd = -1;
      }
  }

  // Closes the listening socket and removes its file when it is still ours. Caller holds mu.
  void close_listener() {
    if (listen_fd < 0) return;
    ::close(listen_fd);
    listen_fd = -1;
    struct stat st {};
    // If another instance has since put its own socket at this path, the device and inode differ
    // and that file stays.
    if (::lstat(path.c_str(), &st) == 0 && st.st_dev == sock_dev && st.st_ino == sock_ino) ::unlink(path.c_str());
  }

  // May be called repeatedly, since a joined thread is no longer joinable. The descriptors are
  // closed only after the join; otherwise the thread could still be polling a number the system
  // has given to something else. It must not run on the listener thread, which would wait for
  // itself.
  void stop() {
    std::lock_guard lock(mu);
    if (thread.joinable()) {
      char b = 'x';
      (void)!::write(wake[1], &b, 1);
      thread.join();
    }
    close_wake();
    close_listener();
  }

  void serve(int fd, int wake_fd) {
    for (;;) {
      pollfd p[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
      int rc = ::poll(p, 2, -1);
      if (rc < 0) {
        if (errno == EINTR) continue;
        detail::log_line(std::string("single-instance: the listener stopped: ") + errno_text(errno));
        return;
      }
      if (p[1].revents) return;
      if (p[0].revents & (POLLERR | POLLNVAL)) return;
      if (!(p[0].revents & POLLIN)) continue;
      int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        // The waiting connection keeps the socket readable, so without a pause a shortage of
        // descriptors or memory would make this loop spin.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      handle(c, wake_fd);
      ::close(c);
    }
  }

  void handle(int c, int wake_fd) {
    if (!peer_is_us(c)) return;
    // One deadline covers both the length and the body.
    auto deadline = Clock::now() + kPeerTimeout;
    uint32_t len = 0;
    if (!read_exact(c, reinterpret_cast<char*>(&len), sizeof len, deadline, wake_fd)) return;
    // The smallest valid body is 8 bytes: a zero argument count and a zero folder length. The
    // upper limit is tested before the body is allocated.
    if (len > kSingleInstanceMaxMessage || len < 2 * sizeof(uint32_t)) {
      write_all(c, &kRefused, 1);
      return;
    }
    std::string body(len, '\0');
    if (!read_exact(c, body.data(), len, deadline, wake_fd)) return;
    std::vector<std::string> args;
    std::string cwd;
    if (!decode(body, args, cwd)) {
      write_all(c, &kRefused, 1);
      return;
    }
    auto a = app.lock();
    // The application is already gone, so the connection closes without an answer and the sender
    // reports a failure.
    if (!a) return;
    auto cb = on_second;
    auto h = *a;
    // The handler runs through run_on_main with its own copies, so it does not need this
    // connection or the Impl. Exceptions are caught inside, which keeps a failing handler from
    // disturbing the main loop.
    h.run_on_main([h, cb, args = std::move(args), cwd = std::move(cwd)]() mutable {
      if (!cb) return;
      try {
        cb(h, std::move(args), std::move(cwd));
      } catch (const std::exception& e) {
        detail::log_line(std::string("single-instance: the second-start handler failed: ") + e.what());
      } catch (...) {
        detail::log_line("single-instance: the second-start handler failed");
      }
    });
    // Tells the sender that the message was understood and passed on; whether the handler
    // succeeded is not reported.
    write_all(c, &kAccepted, 1);
  }

  // Sends this start's arguments to the running instance; returns only on failure.
  [[noreturn]] void hand_over(int c) {
    // Closes the connection on every throw below.
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{c};
    if (!peer_is_us(c)) throw Error{"the instance listening at " + path + " belongs to another user"};
    std::string body = encode(own_arguments(), current_dir());
    if (body.size() > kSingleInstanceMaxMessage)
      throw Error{"the launch arguments are too long to hand to the running instance"};
    std::string msg;
    put_u32(msg, static_cast<uint32_t>(body.size()));
    msg += body;
    char answer = 0;
    if (!write_all(c, msg.data(), msg.size()) ||
        !read_exact(c, &answer, 1, Clock::now() + kHandOverTimeout))
      throw Error{"the running instance did not answer"};
    if (answer != kAccepted) throw Error{"the running instance refused the launch arguments"};
    // The arguments have arrived, so this start ends as a success without completing its own
    // setup.
    std::exit(0);
  }
};

SingleInstance::SingleInstance(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Gives up the socket while the application runs on, so that another start can become the
// listening instance; reacquire takes it back.
void SingleInstance::release() { impl_->stop(); }

bool SingleInstance::reacquire() {
  std::lock_guard lock(impl_->mu);
  if (impl_->listen_fd >= 0) return true;
  try {
    impl_->check_dir();
    int live = impl_->connect_or_bind();
    // Another instance holds the socket. The connection served only as a probe and is closed with
    // nothing sent, which the other side drops as an end of stream.
    if (live >= 0) {
      ::close(live);
      return false;
    }
    impl_->start_thread();
    return true;
  } catch (const Error& e) {
    // Unlike setup, which lets these errors out, a failure here is only logged and reported as
    // false.
    detail::log_line("single-instance: " + e.message);
    return false;
  }
}

bool SingleInstance::listening() const {
  std::lock_guard lock(impl_->mu);
  return impl_->listen_fd >= 0;
}

std::string SingleInstance::socket_path() const { return impl_->path; }

namespace {

class SingleInstancePlugin final : public Plugin {
 public:
  explicit SingleInstancePlugin(SecondInstanceFn fn) : impl_(std::make_shared<SingleInstance::Impl>()) {
    impl_->on_second = std::move(fn);
  }
  std::string name() const override { return kName; }
  std::vector<Permission> permissions() const override { return {{std::string(kName) + ":default", {}, {}, {}}}; }

  void setup(const AppHandle& app) override {
    const std::string& id = app.context().identifier;
    // The identifier becomes the file name of the socket, so a "/" in it would point to another
    // folder.
    if (id.empty() || id.find('/') != std::string::npos || id == "." || id == "..")
      throw Error{"single-instance: the application identifier is not a valid file name"};
    impl_->app = WeakAppHandle(app);
    impl_->dir = app.paths().runtime_dir;
    impl_->path = impl_->dir + "/" + id + ".sock";
    // Uses >= to leave room for the terminating NUL.
    if (impl_->path.size() >= sizeof(sockaddr_un{}.sun_path))
      throw Error{"single-instance: the socket path " + impl_->path + " is too long"};
    int live = -1;
    {
      std::lock_guard lock(impl_->mu);
      impl_->check_dir();
      live = impl_->connect_or_bind();
      if (live < 0) impl_->start_thread();
    }
    // Runs after the lock is released, since it may wait seconds for an answer, and it never
    // returns normally: it exits the process or throws.
    if (live >= 0) impl_->hand_over(live);
    AppHandle(app).manage(std::make_shared<SingleInstance>(impl_));
  }

  // Stops the listener explicitly, because the managed SingleInstance may still keep the Impl
  // alive.
  void on_exit() override { impl_->stop(); }

 private:
  std::shared_ptr<SingleInstance::Impl> impl_;
};

}  // namespace

std::shared_ptr<Plugin> single_instance_plugin(SecondInstanceFn on_second) {
  return std::make_shared<SingleInstancePlugin>(std::move(on_second));
}

}  // namespace nimbra::fw::plugins
