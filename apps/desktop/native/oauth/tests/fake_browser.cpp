/*
 * Plays the browser's part by fetching a URL with libcurl and following redirects by hand, so that
 * each answer on the way is kept as a Hop. Each open starts a thread that navigates without
 * holding the mutex and takes it only to store its hops; wait joins those threads and returns what
 * was stored. The free functions at the end find the loopback port in an announced URL and probe
 * whether it still accepts connections.
 */
#include "fake_browser.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <thread>

namespace nimbra::oauth::testing {

namespace {

// libcurl treats a return value other than the size it passed as an error and aborts the transfer.
size_t on_body(char* p, size_t s, size_t n, void* ud) {
  static_cast<std::string*>(ud)->append(p, s * n);
  return s * n;
}

// Called once per header line. The status line and the closing blank line hold no colon and are
// skipped; a repeated name keeps its last value.
size_t on_header(char* p, size_t s, size_t n, void* ud) {
  std::string line(p, s * n);
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon), value = line.substr(colon + 1);
    for (auto& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    (*static_cast<std::map<std::string, std::string>*>(ud))[name] = value;
  }
  return s * n;
}

}  // namespace

// The tab threads use this object, and destroying a joinable std::thread would terminate the
// program.
FakeBrowser::~FakeBrowser() { wait(); }

void FakeBrowser::open(const std::string& url) {
  std::lock_guard l(mu_);
  opened_.push_back(url);
  // The URL is captured by value, as the caller's string may be gone before the thread reads it.
  // With several tabs, last_ ends up with the hops of the one that finished last.
  tabs_.emplace_back([this, url] {
    auto hops = navigate(url);
    std::lock_guard l2(mu_);
    last_ = std::move(hops);
  });
}

std::vector<Hop> FakeBrowser::wait() {
  std::vector<std::thread> tabs;
  {
    std::lock_guard l(mu_);
    // The threads are taken out under the lock but joined without it: each tab needs mu_ to store
    // its hops, so joining with it held would deadlock.
    tabs.swap(tabs_);
  }
  for (auto& t : tabs) t.join();
  std::lock_guard l(mu_);
  return last_;
}

std::vector<std::string> FakeBrowser::opened() const {
  std::lock_guard l(mu_);
  return opened_;
}

std::vector<Hop> FakeBrowser::navigate(const std::string& start) {
  std::vector<Hop> hops;
  std::string url = start;
  // At most ten requests, so a redirect loop ends.
  for (int i = 0; i < 10 && !url.empty(); ++i) {
    Hop hop;
    hop.url = url;
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals for its time-outs, which does not work in a threaded
    // program.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Ignores proxy settings from the environment, so loopback requests go straight to their port.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &hop.body);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &hop.headers);
    // On failure the status stays 0, and the hop is still recorded as the last one.
    if (curl_easy_perform(h) == CURLE_OK) {
      curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &hop.status);
      char* next = nullptr;
      // libcurl gives the redirect target as an absolute URL in memory owned by the handle, so it
      // is copied before the cleanup.
      curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next);
      if (next) hop.location = next;
    }
    curl_easy_cleanup(h);
    // Must run before the hop is moved away. A 3xx without a target also ends the loop.
    url = hop.status >= 300 && hop.status < 400 ? hop.location : "";
    hops.push_back(std::move(hop));
  }
  return hops;
}

uint16_t loopback_port_of(const std::string& browser_url) {
  std::smatch m;
  // Matches the percent-encoded form, so "%3A40123%2Fcallback" after the host yields 40123.
  static const std::regex re("redirect_uri=http%3A%2F%2F127\\.0\\.0\\.1%3A([0-9]+)%2Fcallback");
  if (!std::regex_search(browser_url, m, re)) return 0;
  return static_cast<uint16_t>(std::stoi(m[1]));
}

bool port_refuses(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  // Other connect errors do not count as refused. errno is read before close can change it.
  bool refused = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno == ECONNREFUSED;
  ::close(fd);
  return refused;
}

bool port_closes_within(uint16_t port, std::chrono::milliseconds bound) {
  auto end = std::chrono::steady_clock::now() + bound;
  // The deadline is tested before each probe, so a zero bound returns false without trying.
  while (std::chrono::steady_clock::now() < end) {
    if (port_refuses(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace nimbra::oauth::testing
