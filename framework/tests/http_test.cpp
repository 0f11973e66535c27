// HTTP fetch against a tiny server on 127.0.0.1: statuses, headers, bodies both ways, redirects only on request
// and only to http(s), the response size cap, timeouts, and refused schemes and headers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <map>

#include "nimbra/fw/testing/fixture.hpp"
#include "nimbra/fw/plugins/http.hpp"

namespace nimbra::fw::testing {
namespace {

// Runs real HTTP exchanges between the http plugin and a loopback server living inside the test.
// The server accepts on one thread and gives each connection its own, where the request is read
// whole and its path picks a canned reply. The test sends a table of requests through the plugin's
// fetch command and compares status, body or error text. The stop flag is shared by the server's
// threads: the destructor sets it, wakes and joins the acceptor, then joins the connection
// threads. The constructor listens before it returns, so a URL is usable as soon as the object
// exists.
class TinyServer {
 public:
  TinyServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // sin_port stays zero, so the kernel picks a free port at bind and parallel runs don't
    // collide; getsockname then reads the chosen port back for url().
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] {
      for (;;) {
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        // The destructor's shutdown makes accept4 fail. stop_ tells that failure from a passing
        // one, such as an aborted connection, which is simply retried.
        if (c < 0) {
          if (stop_) return;
          continue;
        }
        std::lock_guard lock(mu_);
        conns_.emplace_back([this, c] {
          handle(c);
          ::close(c);
        });
      }
    });
  }
  ~TinyServer() {
    // The flag goes up before the shutdown, so the acceptor finds it set when accept4 fails and
    // returns. The connection threads are joined after the acceptor has ended, when no new ones
    // can be added to conns_.
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    acceptor_.join();
    ::close(fd_);
    std::lock_guard lock(mu_);
    for (auto& t : conns_) t.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<std::thread> conns_;

  // send may take just part of the string, so the loop goes on from off. A client that hangs up
  // early ends it, and MSG_NOSIGNAL turns the broken pipe into an error return instead of a signal
  // that would kill the test program.
  static void send_all(int c, const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
      ssize_t w = ::send(c, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (w <= 0) return;
      off += static_cast<size_t>(w);
    }
  }

  void handle(int c) {
    std::string in;
    char buf[4096];
    size_t head_end;
    // A request can arrive in pieces, so the blank line that ends the head is looked for again
    // after every read. The last read may already hold body bytes, which is why body starts with
    // whatever follows the four separator bytes.
    while ((head_end = in.find("\r\n\r\n")) == std::string::npos) {
      ssize_t r = ::recv(c, buf, sizeof buf, 0);
      if (r <= 0) return;
      in.append(buf, static_cast<size_t>(r));
    }
    std::string head = in.substr(0, head_end);
    std::string body = in.substr(head_end + 4);
    std::string method = head.substr(0, head.find(' '));
    size_t p1 = head.find(' ') + 1;
    // For "GET /hello HTTP/1.1" the first space is at 3, so p1 is 4; the next space is at 10, and
    // the 6 characters between them are "/hello".
    std::string path = head.substr(p1, head.find(' ', p1) - p1);
    std::map<std::string, std::string> headers;
    size_t pos = head.find("\r\n");
    // pos stands on the line break before a header line, so each line starts at pos + 2; the last
    // one has no break after it and runs to the end of head.
    while (pos != std::string::npos && pos + 2 < head.size()) {
      size_t next = head.find("\r\n", pos + 2);
      std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
      auto colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        // Header names are case-insensitive, so they are stored in lower case and the lookups
        // below work however the client spells them.
        for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
      }
      pos = next;
    }
    // The body is read up to its declared length before any reply, so /echo returns it whole.
    size_t want = headers.count("content-length") ? std::stoul(headers["content-length"]) : 0;
    while (body.size() < want) {
      ssize_t r = ::recv(c, buf, sizeof buf, 0);
      if (r <= 0) return;
      body.append(buf, static_cast<size_t>(r));
    }
    auto reply = [&](const std::string& status, const std::string& extra, const std::string& b) {
      send_all(c, "HTTP/1.1 " + status + "\r\n" + extra + "Content-Length: " + std::to_string(b.size()) +
                      "\r\nConnection: close\r\n\r\n" + b);
    };
    if (path == "/hello") {
      reply("200 OK", "Content-Type: text/plain\r\nX-Test: Yes\r\nX-Multi: a\r\nX-Multi: b\r\n", "hello");
    } else if (path == "/redirect") {
      reply("302 Found", "Location: /hello\r\n", "moved");
    } else if (path == "/redirect-file") {
      reply("302 Found", "Location: file:///etc/passwd\r\n", "moved");
    } else if (path == "/echo") {
      // Headers that were not sent read as empty strings. A PUT without X-Custom or Expect
      // therefore echoes "PUT", two spaces and a line break before its body.
      reply("201 Created", "", method + " " + headers["x-custom"] + " " + headers["expect"] + "\n" + body);
    } else if (path == "/big") {
      // No Content-Length is sent, so the client can't refuse by the header and has to count what
      // arrives: 65 chunks of 1 MiB pass the 64 MiB cap.
      send_all(c, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
      std::string chunk(1 << 20, 'b');
      for (int i = 0; i < 65 && !stop_; ++i) send_all(c, chunk);
      send_all(c, "tail");
    } else if (path == "/slow") {
      // Up to three seconds in 10 ms naps, far beyond the 200 ms timeout in the test, yet stop_
      // can cut it short so the destructor isn't held up.
      for (int i = 0; i < 300 && !stop_; ++i) std::this_thread::sleep_for(10ms);
      reply("200 OK", "", "late");
    } else {
      reply("404 Not Found", "", "");
    }
  }
};

// Builds the {"bytes": [...]} form in which the plugin takes and returns binary bodies. Going
// through unsigned char makes 0xff the number 255 rather than -1.
json bytes(const std::string& s) {
  json arr = json::array();
  for (unsigned char ch : s) arr.push_back(ch);
  return {{"bytes", arr}};
}

TEST(Http, FetchAgainstALocalServer) {
  TempEnv env;
  // By convention "*" turns proxies off for every host, so a proxy configured on the machine can't
  // get between the client and 127.0.0.1. Both spellings are set because programs differ in which
  // one they read.
  env.set("no_proxy", std::string("*"));
  env.set("NO_PROXY", std::string("*"));
  // Declared before app, so it is destroyed after it and outlives the requests.
  TinyServer server;
  TestApp::Options o;
  o.plugins = {plugins::http_plugin()};
  o.permissions = {"http:default"};
  TestApp app(std::move(o));
  ASSERT_TRUE(app.built()) << app.build_error();

  struct Case {
    const char* name;
    json args;
    int status;           // 0: the call fails
    json body;            // when it succeeds
    const char* error;    // when it fails
  };
  const Case cases[] = {
      {"plain get", {{"url", server.url("/hello")}}, 200, bytes("hello"), ""},
      {"redirect not followed", {{"url", server.url("/redirect")}}, 302, bytes("moved"), ""},
      {"redirect followed", {{"url", server.url("/redirect")}, {"followRedirects", true}}, 200, bytes("hello"), ""},
      {"post text",
       {{"url", server.url("/echo")}, {"method", "post"}, {"headers", {{"X-Custom", "v1"}}}, {"body", "abc"}}, 201,
       bytes("POST v1 \nabc"), ""},
      {"put bytes", {{"url", server.url("/echo")}, {"method", "PUT"}, {"body", bytes(std::string("\0\xff", 2))}},
       201, bytes(std::string("PUT  \n\0\xff", 8)), ""},
      {"delete without body", {{"url", server.url("/echo")}, {"method", "DELETE"}}, 201, bytes("DELETE  \n"), ""},
      {"redirect to a file", {{"url", server.url("/redirect-file")}, {"followRedirects", true}}, 0, nullptr,
       "fetch:"},
      {"too large", {{"url", server.url("/big")}}, 0, nullptr, "larger than 64 MiB"},
      {"timeout", {{"url", server.url("/slow")}, {"timeoutMs", 200}}, 0, nullptr, "timed out"},
      {"file scheme", {{"url", "file:///etc/passwd"}}, 0, nullptr, "only http and https"},
      {"ftp scheme", {{"url", "ftp://127.0.0.1/"}}, 0, nullptr, "only http and https"},
      {"header name with a line break", {{"url", server.url("/hello")}, {"headers", {{"X\r\nY", "1"}}}}, 0, nullptr,
       "invalid args `headers`"},
      {"header value with a line break", {{"url", server.url("/hello")}, {"headers", {{"X-A", "1\r\nX-B: 2"}}}}, 0,
       nullptr, "invalid args `headers`"},
      {"get with a body", {{"url", server.url("/hello")}, {"body", "x"}}, 0, nullptr, "invalid args `body`"},
      {"connect method", {{"url", server.url("/hello")}, {"method", "CONNECT"}}, 0, nullptr, "invalid args `method`"},
      {"nobody listening", {{"url", "http://127.0.0.1:1/"}}, 0, nullptr, "fetch:"},
  };
  for (const auto& c : cases) {
    Answer a = app.call("main", "plugin:http|fetch", c.args);
    ASSERT_TRUE(a.answered) << c.name;
    if (c.status) {
      ASSERT_TRUE(a.ok) << c.name << " -> " << a;
      EXPECT_EQ(a.value["status"], c.status) << c.name;
      EXPECT_EQ(a.value["body"], c.body) << c.name;
    } else {
      EXPECT_FALSE(a.ok) << c.name << " -> " << a;
      EXPECT_NE(a.error().find(c.error), std::string::npos) << c.name << " -> " << a;
    }
  }
  Answer hello = app.call("main", "plugin:http|fetch", {{"url", server.url("/hello")}});
  EXPECT_EQ(hello.value["statusText"], "OK");
  EXPECT_EQ(hello.value["headers"]["x-test"], "Yes");
  // The two X-Multi lines the server sends come back as one value joined with a comma, under a
  // lower-case name.
  EXPECT_EQ(hello.value["headers"]["x-multi"], "a, b");
  EXPECT_EQ(hello.value["headers"]["content-type"], "text/plain");
}

}  // namespace
}  // namespace nimbra::fw::testing
