#pragma once
// A browser tab for the sign-in tests: opens the announced URL and follows redirects as a browser would,
// recording every answer, on its own thread (the flow is waiting for it meanwhile).
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nimbra::oauth::testing {

struct Hop {
  std::string url;
  long status = 0;  // 0: the request failed
  std::string location;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

class FakeBrowser {
 public:
  ~FakeBrowser();
  // Starts a navigation to url in the background.
  void open(const std::string& url);
  // Waits for every navigation to end; returns the hops of the last one.
  std::vector<Hop> wait();
  std::vector<std::string> opened() const;

  // One navigation, on the calling thread.
  static std::vector<Hop> navigate(const std::string& url);

 private:
  mutable std::mutex mu_;
  std::vector<std::thread> tabs_;
  std::vector<std::string> opened_;
  std::vector<Hop> last_;
};

// The loopback port named in an announced browser URL's redirect_uri, or 0.
uint16_t loopback_port_of(const std::string& browser_url);
// Nothing listens on the loopback port (a connection is refused).
bool port_refuses(uint16_t port);
// Polls until the port refuses connections, for at most `bound`.
bool port_closes_within(uint16_t port, std::chrono::milliseconds bound);

}  // namespace nimbra::oauth::testing
