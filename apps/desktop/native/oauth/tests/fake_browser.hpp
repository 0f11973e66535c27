#pragma once
// A browser tab for the sign-in tests: opens the announced URL and follows redirects as a browser would,
// recording every answer, on its own thread (the flow is waiting for it meanwhile).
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

}  // namespace nimbra::oauth::testing
