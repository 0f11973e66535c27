// Blocking work and the exit, through the driver: HTTP requests to a server that never answers hold up neither
// the store nor file access, and quitting does not wait for them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "driver_process.hpp"

using nimbra::testing::Driver;
using nimbra::testing::ojson;
using nimbra::testing::TempHome;

namespace {

// A server on an ephemeral loopback port that takes connections (the kernel completes them) and never answers.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 128) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("cannot listen on the loopback interface");
    port_ = ntohs(a.sin_port);
  }
  ~SilentServer() { ::close(fd_); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/slow"; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace

TEST(Pool, StoreAndFileCallsAnswerWhileHttpRequestsHangAndQuitDoesNotWaitForThem) {
  TempHome home;
  SilentServer server;
  Driver d(home, {}, {"no_proxy=*", "NO_PROXY=*"});
  ASSERT_TRUE(d.wait_ready());
  // More hanging requests than the worker pool has threads.
  constexpr int kRequests = 20;
  for (int i = 0; i < kRequests; ++i)
    d.send({{"id", 5000 + i}, {"window", "main"}, {"cmd", "plugin:http|fetch"}, {"args", {{"url", server.url()}}}});

  auto opened = d.call("main", "plugin:nimbra-db|open", {{"name", "nimbra.db"}}, 10000);
  ASSERT_TRUE(opened.contains("ok")) << opened.dump();
  auto db = opened["ok"]["db"];
  for (int i = 0; i < 3; ++i) {
    auto rows = d.call("main", "plugin:nimbra-db|select", {{"db", db}, {"sql", "SELECT 1 AS one"}, {"params", ojson::array()}},
                       10000);
    EXPECT_TRUE(rows.contains("ok")) << rows.dump();
  }
  auto exists = d.call("main", "plugin:fs|exists", {{"path", home.root.string()}}, 10000);
  EXPECT_TRUE(exists.contains("err") || exists.contains("ok")) << exists.dump();
  // None of the requests has ended.
  for (int i = 0; i < kRequests; ++i) EXPECT_FALSE(d.wait_answer_for(5000 + i, 0)) << i;

  // Quit aborts them: each is answered, and the program ends without waiting for the server.
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(d.call("main", "app_quit")["ok"], nullptr);
  for (int i = 0; i < kRequests; ++i) {
    auto a = d.wait_answer_for(5000 + i, 10000);
    ASSERT_TRUE(a) << i;
    EXPECT_EQ((*a)["err"], "fetch: the application is shutting down") << a->dump();
  }
  EXPECT_EQ(d.wait_exit(15000), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
}
