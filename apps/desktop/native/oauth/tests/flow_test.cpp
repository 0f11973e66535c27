// Whole sign-in flows against the fake provider, with the fake browser or raw local clients on the loopback port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <regex>
#include <stop_token>
#include <thread>
#include <vector>

#include "fake_browser.hpp"
#include "fake_provider.hpp"
#include "oauth/oauth_flow.hpp"

namespace nimbra::oauth {
namespace {

using json = nlohmann::json;
using testing::FakeBrowser;
using testing::FakeProvider;
using testing::Hop;
using testing::loopback_port_of;
using testing::port_closes_within;
using testing::port_refuses;
using namespace std::chrono_literals;

// ---- raw clients of the loopback port ----

int connect_loopback(uint16_t port) {
  // Returns a connected socket that the caller must close, or -1 with errno set by connect.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    // close may overwrite errno, so the cause is saved across it.
    int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  // Bounds each send and receive, so that a flow that never answers fails the test instead of
  // hanging it.
  timeval tv{15, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  return fd;
}

void send_all(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    // Gives up quietly: the flow may answer and close before it has taken an oversized request,
    // and the caller then judges by the answer.
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

// Collects until the peer closes, an error occurs or the receive time-out passes, so it relies on
// the flow closing each connection after its answer.
std::string read_to_end(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

std::string raw_exchange(uint16_t port, const std::string& request) {
  int fd = connect_loopback(port);
  // This text matches none of the expected answers, so a failed connection shows up in the
  // caller's comparison.
  if (fd < 0) return "connect failed";
  send_all(fd, request);
  std::string out = read_to_end(fd);
  ::close(fd);
  return out;
}

// Closes with a reset instead of an orderly end.
void abort_connection(int fd) {
  // Lingering switched on with a time of zero makes close discard unsent data and send a reset.
  linger l{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(fd);
}

// ---- one flow ----

struct FlowRun {
  std::promise<OAuthResult> promise;
  // Initialised from the promise, so it must stay declared after it.
  std::future<OAuthResult> future = promise.get_future();
  // Counts how often the flow reports its result. Only the first report fulfils the promise, as a
  // second set_value would throw, but a test can still see that there was more than one.
  std::atomic<int> answers{0};
  std::mutex mu;
  std::vector<std::pair<std::string, json>> events;
  std::condition_variable cv;

  std::vector<std::pair<std::string, json>> events_copy() {
    std::lock_guard l(mu);
    return events;
  }
  // The browser URL of the first "oauth:link".
  std::string announced_url() {
    std::unique_lock l(mu);
    // Waits for the first event of any kind. On a time-out the URL is empty, which
    // loopback_port_of turns into 0.
    cv.wait_for(l, 10s, [&] { return !events.empty(); });
    return events.empty() ? "" : events[0].second.value("url", "");
  }
  bool finished_within(std::chrono::milliseconds bound) { return future.wait_for(bound) == std::future_status::ready; }
  OAuthResult result() {
    // A late flow is recorded as a failure, yet get() still waits for it. get() also empties the
    // future, so result() can be called once per run.
    EXPECT_TRUE(finished_within(30s)) << "the flow did not end";
    return future.get();
  }
};

// Stands in for the app: owns the flow's threads and, at its exit, cancels the flow, asks the threads to stop and
// joins them, so that nothing of a test runs on into the next.
class ThreadOwner {
 public:
  // A test may already have called exit(); this second call then finds no threads left to join.
  ~ThreadOwner() { exit(); }
  ThreadSpawner spawner() {
    // Holds a plain pointer to the owner, which therefore has to outlive each flow using the
    // spawner.
    return [this](std::function<void()> task) {
      std::lock_guard lock(mu_);
      if (closed_) throw std::runtime_error("the owner is exiting");
      threads_.emplace_back(std::move(task));
    };
  }
  std::stop_token stop() const { return stop_.get_token(); }
  void exit() {
    // The cancel ends a flow that is still waiting, and the stop request ends a grace period;
    // without them the joins below could last as long as the configured times.
    oauth_cancel();
    stop_.request_stop();
    std::vector<std::thread> threads;
    {
      // Threads started while joining (a grace thread after a cancel) are refused, as the app refuses them.
      std::lock_guard lock(mu_);
      // Set under the same lock as the swap, so a new thread either is in the swapped list or is
      // refused.
      closed_ = true;
      threads.swap(threads_);
    }
    // Joined without mu_, since a flow thread may be calling the spawner, which takes it.
    for (auto& t : threads) t.join();
    std::lock_guard lock(mu_);
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

 private:
  std::mutex mu_;
  bool closed_ = false;
  std::vector<std::thread> threads_;
  std::stop_source stop_;
};

// Gives each test its own provider, browser and thread owner. start launches a flow and returns
// its FlowRun, which the flow's callbacks share, so a callback that comes late still finds it
// alive.
class FlowTest : public ::testing::Test {
 protected:
  FakeProvider provider;
  FakeBrowser browser;
  // Declared after what the threads use, so that it is destroyed (and joins) first.
  ThreadOwner owner;
  const std::string verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  // Must equal the state sign_in_request puts into the request. Its '+', '/' and '=' show whether
  // it survives encoding on the way out and back.
  const std::string state = "st+ate/=1";

  json request() const { return sign_in_request(provider, verifier, 1); }

  // Browser follows the URL in the fake browser, Nothing claims success without opening it, and
  // Fails reports an error.
  enum class Opener { Browser, Nothing, Fails };

  OAuthEnv env(const std::shared_ptr<FlowRun>& run, Opener opener = Opener::Browser) {
    OAuthEnv e;
    e.emit = [run](const std::string& event, const json& payload) {
      std::lock_guard l(run->mu);
      run->events.emplace_back(event, payload);
      // Wakes announced_url, which waits for the first event.
      run->cv.notify_all();
    };
    // An empty optional means the browser was launched; a string is the reason it was not.
    e.open_url = [this, opener](const std::string& url) -> std::optional<std::string> {
      if (opener == Opener::Fails) return std::string("no handler for https");
      if (opener == Opener::Browser) browser.open(url);
      return std::nullopt;
    };
    // A short poll, so that tests see a cancel or a stop quickly.
    e.accept_poll_ms = 20;
    e.read_timeout_sec = 5;
    // The 100 KB requests of the hostile client test are well beyond this.
    e.request_max_bytes = 8192;
    e.spawn = owner.spawner();
    e.stop = owner.stop();
    return e;
  }

  std::shared_ptr<FlowRun> start(const json& req, Opener opener = Opener::Browser,
                                 std::function<void(OAuthEnv&)> tune = nullptr) {
    auto run = std::make_shared<FlowRun>();
    OAuthEnv e = env(run, opener);
    // Runs before the flow starts, so a test can shorten a minute or a second.
    if (tune) tune(e);
    oauth_flow(req, e, [run](OAuthResult r) {
      // fetch_add returns the count before this report, so 0 marks the first one.
      if (run->answers.fetch_add(1) == 0) run->promise.set_value(std::move(r));
    });
    return run;
  }

  // Builds the address that result_page_url should give for this request's language and theme. A
  // query that is not empty must end in '&', since lang follows directly.
  std::string page(const std::string& name, const std::string& query = "") const {
    return provider.base() + "/desktop/" + name + "?" + query + "lang=en&theme=light";
  }
};

TEST_F(FlowTest, SignsInThroughTheBrowser) {
  auto run = start(request());
  OAuthResult r = run->result();
  ASSERT_EQ(r.kind, OAuthResult::Kind::Tokens) << r.value.dump();
  // Comparing the dump fixes the order of the members as well as their values, and shows that an
  // absent id token or scope is reported as null.
  EXPECT_EQ(r.value.dump(),
            R"({"accessToken":"access-1","refreshToken":"refresh-1","idToken":null,"expiresIn":900,)"
            R"("tokenType":"Bearer","scope":null})");

  // The provider got the exchange it issued the code for, in the documented order.
  EXPECT_TRUE(provider.token_request_valid());
  std::vector<std::string> names;
  // token_form keeps the order of arrival, which a map would lose.
  for (auto& [k, v] : provider.token_form()) names.push_back(k);
  EXPECT_EQ(names, (std::vector<std::string>{"grant_type", "code", "redirect_uri", "client_id", "code_verifier"}));
  auto q = provider.authorize_query();
  // ui_locales and theme are not in the authorizeUrl of the request, so finding them here shows
  // that the flow added them from lang and theme.
  EXPECT_EQ(q["ui_locales"], "en");
  EXPECT_EQ(q["theme"], "light");
  EXPECT_EQ(q["state"], state);

  // The pages were told the URL the browser opened, and nothing else.
  auto events = run->events_copy();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "oauth:link");
  EXPECT_EQ(events[0].second, (json{{"state", state}, {"url", browser.opened().at(0)}}));
  // The access token must not leak into what the pages are told.
  EXPECT_EQ(events[0].second.dump().find("access-1"), std::string::npos);

  // The tab went provider -> loopback -> the provider's signed-in page.
  auto hops = browser.wait();
  // The first hop is /authorize, the second the loopback callback and the third the result page.
  ASSERT_EQ(hops.size(), 3u);
  EXPECT_EQ(hops[0].status, 302);
  EXPECT_EQ(hops[1].url.rfind("http://127.0.0.1:", 0), 0u);
  EXPECT_EQ(hops[1].status, 302);
  EXPECT_EQ(hops[1].headers["referrer-policy"], "no-referrer");
  EXPECT_EQ(hops[2].url, page("signed-in"));
  EXPECT_EQ(hops[2].status, 200);

  // The listener must be gone once the sign-in is complete; no polling is allowed here.
  EXPECT_TRUE(port_refuses(loopback_port_of(browser.opened().at(0))));
  EXPECT_EQ(run->answers.load(), 1);
}

TEST_F(FlowTest, ServesTheInlinePageWhenTheSuccessPageIsMissing) {
  // Makes the provider answer 404 for its result pages, which the flow has to notice before it
  // sends the tab there.
  provider.result_page_status = 404;
  json req = request();
  // Arabic also switches the page to right-to-left, while the title and body are shown as passed.
  req["lang"] = "ar";
  req["inlinePage"] = {{"title", "Signed in"}, {"body", "Back to the app"}};
  auto run = start(req);
  ASSERT_EQ(run->result().kind, OAuthResult::Kind::Tokens);
  auto hops = browser.wait();
  // Two hops instead of three: the loopback callback answers with the page itself and does not
  // redirect.
  ASSERT_EQ(hops.size(), 2u);
  EXPECT_EQ(hops[1].status, 200);
  // The policy allows just what inline_result_page can emit: inline styles and an image from a
  // data URL.
  EXPECT_EQ(hops[1].headers["content-security-policy"], "default-src 'none'; style-src 'unsafe-inline'; img-src data:");
  EXPECT_EQ(hops[1].body,
            "<!doctype html><html lang=\"ar\" dir=\"rtl\"><head><meta charset=\"utf-8\"><title>Signed in</title>"
            "</head><body><h1>Signed in</h1><p>Back to the app</p></body></html>");
  EXPECT_EQ(provider.requests_to("/desktop/signed-in").size(), 1u);  // the probe
  EXPECT_EQ(hops[1].body.find("access-1"), std::string::npos);
}

TEST_F(FlowTest, CallbackDecidesTheFlowWithoutATokenRequest) {
  // Pairs a callback query with the result given to the app and the page shown in the tab. The
  // state is checked first, so an access_denied without it is a mismatch, not a cancel. An error
  // wins over a code sent with it. An unfamiliar error such as "Temporarily-Bad" reaches the app
  // as it is, but the page URL carries "server_error".
  struct Case {
    std::string callback_query;  // "{state}" stands for the right state, encoded
    const char* result;
    std::string final_page;
  } cases[] = {
      {"code=c&state=other", R"({"code":"stateMismatch"})", page("sign-in-failed", "error=invalid_request&")},
      {"error=access_denied", R"({"code":"stateMismatch"})", page("sign-in-failed", "error=invalid_request&")},
      {"error=access_denied&state={state}", R"({"code":"canceled"})", page("sign-in-canceled")},
      {"code=c&error=Temporarily-Bad&request_id=r1&state={state}",
       R"({"code":"failed","error":"Temporarily-Bad","requestId":"r1"})",
       page("sign-in-failed", "error=server_error&request_id=r1&")},
      {"error=login_required&state={state}", R"({"code":"failed","error":"login_required","requestId":null})",
       page("sign-in-failed", "error=login_required&")},
  };
  for (const auto& c : cases) {
    // Refers to the current case, which is sound because the tab is joined by wait() before the
    // next case begins.
    provider.callback_query = [&](const std::map<std::string, std::string>&, const std::string&) {
      // Put in already encoded, since the provider appends the hook's text to the redirect
      // unchanged.
      return std::regex_replace(c.callback_query, std::regex("\\{state\\}"), "st%2Bate%2F%3D1");
    };
    auto run = start(request());
    OAuthResult r = run->result();
    EXPECT_EQ(r.kind, OAuthResult::Kind::Error);
    EXPECT_EQ(r.value.dump(), c.result) << c.callback_query;
    auto hops = browser.wait();
    ASSERT_FALSE(hops.empty());
    EXPECT_EQ(hops.back().url, c.final_page) << c.callback_query;
    EXPECT_TRUE(port_refuses(loopback_port_of(browser.opened().back())));
  }
  // The log covers all the cases, so none of them may have tried to exchange a code.
  EXPECT_TRUE(provider.requests_to("/token").empty());
}

TEST_F(FlowTest, TokenEndpointFailuresReachTheCommandAndTheBrowser) {
  // Covers a proper OAuth error, whose request id comes from a response header, a gateway's HTML
  // page, and a 200 answer whose expires_in is 3600.0. The last two both become server_error: a
  // lifetime written as a fraction is not accepted even when its value is whole.
  struct Case {
    testing::TokenAnswer answer;
    const char* result;
    std::string final_page;
  } cases[] = {
      {{400, "application/json", R"({"error":"invalid_grant"})", {{"X-Request-Id", "req-42"}}, false},
       R"({"code":"failed","error":"invalid_grant","requestId":"req-42"})",
       page("sign-in-failed", "error=invalid_grant&request_id=req-42&")},
      {{502, "text/html", "<html><h1>502 Bad Gateway</h1></html>", {}, false},
       R"({"code":"failed","error":"server_error","requestId":null})", page("sign-in-failed", "error=server_error&")},
      {{200, "application/json", R"({"access_token":"a","refresh_token":"r","expires_in":3600.0})", {}, false},
       R"({"code":"failed","error":"server_error","requestId":null})", page("sign-in-failed", "error=server_error&")},
  };
  for (const auto& c : cases) {
    // These bodies are not empty, so the provider sends them although the exchange itself is
    // valid.
    provider.token_answer = c.answer;
    auto run = start(request());
    OAuthResult r = run->result();
    EXPECT_EQ(r.value.dump(), c.result);
    auto hops = browser.wait();
    ASSERT_FALSE(hops.empty());
    EXPECT_EQ(hops.back().url, c.final_page);
  }

  provider.token_answer = {200, "application/json", "", {}, true};  // the connection drops
  auto run = start(request());
  OAuthResult r = run->result();
  // The app is told of a network problem with a message, whose wording is not fixed here, while
  // the page gets the OAuth code temporarily_unavailable.
  EXPECT_EQ(r.value.value("code", ""), "network");
  EXPECT_FALSE(r.value.value("message", "").empty());
  EXPECT_EQ(browser.wait().back().url, page("sign-in-failed", "error=temporarily_unavailable&"));
}

TEST_F(FlowTest, CancelEndsTheFlowAndLateCallbacksAreAnsweredDuringTheGracePeriod) {
  json req = request();
  req["timeoutMin"] = 1000;
  req["lateGraceMin"] = 1;
  // With a minute of 1.5 s, the time-out lies 1500 s away, so only the cancel can end the flow in
  // time, and the grace period lasts 1.5 s.
  auto run = start(req, Opener::Nothing, [](OAuthEnv& e) { e.minute = 1500ms; });
  const uint16_t port = loopback_port_of(run->announced_url());
  ASSERT_NE(port, 0);
  oauth_cancel();
  // Noticed within a poll interval or so; the bound only guards against waiting for the flow's own time-out.
  ASSERT_TRUE(run->finished_within(5s));
  EXPECT_EQ(run->result().value.dump(), R"({"code":"canceled"})");

  // The state is wrong on purpose: in the grace period the tab gets the canceled page whatever the
  // callback holds.
  auto hops = FakeBrowser::navigate("http://127.0.0.1:" + std::to_string(port) + "/callback?code=late&state=any");
  ASSERT_GE(hops.size(), 1u);
  EXPECT_EQ(hops[0].status, 302);
  EXPECT_EQ(hops[0].location, page("sign-in-canceled"));
  // Requests other than callbacks get the same empty 204 in the grace period as during the flow.
  EXPECT_EQ(raw_exchange(port, "GET /favicon.ico HTTP/1.1\r\n\r\n"),
            "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n");
  EXPECT_TRUE(provider.requests_to("/token").empty());
  // Closing should follow the end of the grace period; the wide bound allows for a slow machine.
  EXPECT_TRUE(port_closes_within(port, 20s));
}

TEST_F(FlowTest, TheProgramsExitEndsTheGraceAndJoinsEveryThreadOfTheFlow) {
  json req = request();
  req["timeoutMin"] = 1000;
  req["lateGraceMin"] = 1000;
  auto run = start(req, Opener::Nothing);
  const uint16_t port = loopback_port_of(run->announced_url());
  ASSERT_NE(port, 0);
  // The exit cancels the waiting flow and stops its grace long before the grace's own end.
  owner.exit();
  // exit() has joined the flow's threads, so the answer must already be there and no waiting is
  // allowed.
  ASSERT_TRUE(run->finished_within(0ms));
  EXPECT_EQ(run->result().value.dump(), R"({"code":"canceled"})");
  // Checked once without polling, as a thread still serving the grace period would keep the port
  // open.
  EXPECT_TRUE(port_refuses(port));
}

TEST_F(FlowTest, CancelWhileARequestIsHalfReadHandsItToTheGraceServer) {
  json req = request();
  req["timeoutMin"] = 1000;
  // A minute of 3 s leaves the grace server enough time to receive the rest of the request sent
  // below.
  auto run = start(req, Opener::Nothing, [](OAuthEnv& e) { e.minute = 3000ms; });
  const uint16_t port = loopback_port_of(run->announced_url());
  int fd = connect_loopback(port);
  ASSERT_GE(fd, 0);
  // The blank line that ends the head is held back, so the flow keeps reading. Code and state are
  // right, so without the cancel this request would complete the sign-in.
  send_all(fd, "GET /callback?code=c&state=st%2Bate%2F%3D1 HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  std::this_thread::sleep_for(200ms);  // let the exchange start reading it
  oauth_cancel();
  EXPECT_EQ(run->result().value.dump(), R"({"code":"canceled"})");
  // Completes the head after the flow has ended; the same connection must still get its answer.
  send_all(fd, "\r\n");
  std::string answer = read_to_end(fd);
  ::close(fd);
  // Compares just the start of the answer, leaving the headers after Location open.
  EXPECT_EQ(answer.rfind("HTTP/1.1 302 Found\r\nLocation: " + page("sign-in-canceled") + "\r\n", 0), 0u) << answer;
  EXPECT_TRUE(provider.requests_to("/token").empty());
}

TEST_F(FlowTest, TimeOutAndZeroGrace) {
  json req = request();
  // A time-out of zero ends the flow at once, but the link is still announced and the grace period
  // of one 1.5 s minute still runs.
  req["timeoutMin"] = 0;
  auto run = start(req, Opener::Nothing, [](OAuthEnv& e) { e.minute = 1500ms; });
  EXPECT_EQ(run->result().value.dump(), R"({"code":"timedOut"})");
  const uint16_t port = loopback_port_of(run->announced_url());
  auto hops = FakeBrowser::navigate("http://127.0.0.1:" + std::to_string(port) + "/callback?code=c&state=x");
  ASSERT_GE(hops.size(), 1u);
  // The late callback is told that the sign-in timed out, not that it was canceled.
  EXPECT_EQ(hops[0].location, page("sign-in-timed-out"));
  EXPECT_TRUE(port_closes_within(port, 20s));

  // Without a grace period nothing keeps the listener open after the result.
  req["lateGraceMin"] = 0;
  run = start(req, Opener::Nothing);
  EXPECT_EQ(run->result().value.dump(), R"({"code":"timedOut"})");
  EXPECT_TRUE(port_closes_within(loopback_port_of(run->announced_url()), 5s));
}

TEST_F(FlowTest, NewerFlowCancelsTheOlderOne) {
  json req = request();
  req["timeoutMin"] = 10;
  auto first = start(req, Opener::Nothing);
  // Waits until the first flow has announced its link, so that the second one starts while it is
  // really under way.
  first->announced_url();
  auto second = start(req, Opener::Nothing);
  second->announced_url();
  EXPECT_EQ(first->result().value.dump(), R"({"code":"canceled"})");
  // The older flow's end must not take the newer one with it.
  EXPECT_FALSE(second->finished_within(300ms));
  oauth_cancel();  // the second flow's flag is still the registered one
  EXPECT_EQ(second->result().value.dump(), R"({"code":"canceled"})");
}

TEST_F(FlowTest, BrowserThatCannotOpenLeavesTheFlowWaiting) {
  auto run = start(request(), Opener::Fails);
  const std::string url = run->announced_url();
  EXPECT_FALSE(run->finished_within(300ms));
  auto events = run->events_copy();
  // The failed launch adds a second event with the same URL and launched set to false;
  // announced_url still returns the first.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].second, (json{{"state", state}, {"url", url}, {"launched", false}}));
  browser.open(url);  // the user copies the URL into a browser
  EXPECT_EQ(run->result().kind, OAuthResult::Kind::Tokens);
}

TEST_F(FlowTest, HostileLocalClientsNeitherCrashNorEndTheFlow) {
  // No browser opens at first, so the raw clients are alone on the port until the real sign-in at
  // the end.
  auto run = start(request(), Opener::Nothing);
  const std::string url = run->announced_url();
  const uint16_t port = loopback_port_of(url);
  // The right state, encoded. A request below that was served by mistake would therefore reach the
  // code exchange and show up in the final count.
  const std::string good_state = "st%2Bate%2F%3D1";

  // A 100 KB head: cut at the request limit and answered as a non-callback.
  raw_exchange(port, "GET /favicon.ico HTTP/1.1\r\nX-Pad: " + std::string(100 * 1024, 'a') + "\r\n\r\n");
  // A 100 KB request line whose code and state lie past the limit.
  raw_exchange(port, "GET /callback?pad=" + std::string(100 * 1024, 'a') + "&code=c&state=" + good_state +
                         " HTTP/1.1\r\n\r\n");
  // A client that sends half a request and resets: the answer is written to a dead connection.
  int fd = connect_loopback(port);
  send_all(fd, "GET /favicon.ico HTTP/1.1\r\n");
  abort_connection(fd);
  // A client that goes away before reading its answer.
  fd = connect_loopback(port);
  send_all(fd, "GET /favicon.ico HTTP/1.1\r\n\r\n");
  abort_connection(fd);
  // Two requests on one connection: the first is answered, the second never served.
  std::string two = raw_exchange(port, "GET /favicon.ico HTTP/1.1\r\n\r\nGET /callback?code=c&state=" + good_state +
                                           " HTTP/1.1\r\n\r\n");
  EXPECT_EQ(two, "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n");
  // Other methods, paths and callbacks without code or error.
  for (const char* req : {"POST /callback?code=c HTTP/1.1\r\n\r\n", "GET /callback/?code=c HTTP/1.1\r\n\r\n",
                          "GET /callback?state=s HTTP/1.1\r\n\r\n", "\r\n\r\n"})
    EXPECT_EQ(raw_exchange(port, req).rfind("HTTP/1.1 204 No Content\r\n", 0), 0u) << req;

  // None of the clients above may have ended the flow.
  EXPECT_FALSE(run->finished_within(100ms));
  browser.open(url);
  EXPECT_EQ(run->result().kind, OAuthResult::Kind::Tokens);
  // The single token request belongs to the real browser, so none of the earlier codes was
  // exchanged.
  EXPECT_EQ(provider.requests_to("/token").size(), 1u);
}

TEST_F(FlowTest, SilentClientIsAnsweredAfterTheReadTimeout) {
  // With a second of 300 ms, the read time-out of 5 lasts 1.5 s, well inside the 15 s that
  // read_to_end allows per receive.
  auto run = start(request(), Opener::Nothing, [](OAuthEnv& e) { e.second = 300ms; });
  const uint16_t port = loopback_port_of(run->announced_url());
  int silent = connect_loopback(port);
  ASSERT_GE(silent, 0);
  // The client has sent nothing, yet it gets the 204 of a request that is no callback.
  EXPECT_EQ(read_to_end(silent).rfind("HTTP/1.1 204 No Content\r\n", 0), 0u);
  ::close(silent);
  // A silent client uses up its own connection, not the flow.
  EXPECT_FALSE(run->finished_within(50ms));
  // Shows that the listener still serves callbacks afterwards; the wrong state then ends the flow.
  auto hops = FakeBrowser::navigate("http://127.0.0.1:" + std::to_string(port) + "/callback?code=c&state=wrong");
  EXPECT_EQ(run->result().value.dump(), R"({"code":"stateMismatch"})");
}

TEST_F(FlowTest, RequestsRefusedBeforeAnythingRuns) {
  // Each case changes one member of a request that is otherwise accepted. A bad URL is reported as
  // an ordinary failure with invalid_request, while a fractional or negative time-out is a bad
  // argument.
  struct Case {
    std::string member;
    json value;
    OAuthResult::Kind kind;
  } cases[] = {
      {"tokenUrl", "http://127.0.0.1:1/token", OAuthResult::Kind::Error},
      {"issuer", "https://127.0.0.1/", OAuthResult::Kind::Error},
      {"authorizeUrl", "mailto:x@y", OAuthResult::Kind::Error},
      {"timeoutMin", 5.5, OAuthResult::Kind::BadArgument},
      {"timeoutMin", -1, OAuthResult::Kind::BadArgument},
  };
  for (const auto& c : cases) {
    json req = request();
    req[c.member] = c.value;
    auto run = start(req);
    // A bound of zero passes only if the callback has already run when start returns.
    ASSERT_TRUE(run->finished_within(0ms)) << "answered before oauth_flow returned";
    OAuthResult r = run->result();
    EXPECT_EQ(r.kind, c.kind) << c.member;
    if (c.kind == OAuthResult::Kind::Error) {
      EXPECT_EQ(r.value.dump(), R"({"code":"failed","error":"invalid_request","requestId":null})");
    }
    // No link may be announced for a refused request.
    EXPECT_TRUE(run->events_copy().empty());
  }
  // Plain http to a public host is refused the same way, before a listener is bound.
  FakeProvider other;
  json req = request();
  // The host changes in the three URLs together, so they still agree with each other and the
  // refusal must come from plain http to a host that is not loopback.
  for (const char* m : {"authorizeUrl", "tokenUrl", "issuer"})
    req[m] = std::regex_replace(req[m].get<std::string>(), std::regex("127\\.0\\.0\\.1"), "id.example.com");
  auto run = start(req);
  ASSERT_TRUE(run->finished_within(0ms));
  EXPECT_EQ(run->result().value.dump(), R"({"code":"failed","error":"invalid_request","requestId":null})");
  // The browser is shared by all the requests of this test, so this covers the cases in the loop
  // as well.
  EXPECT_TRUE(browser.opened().empty());
}

}  // namespace
}  // namespace nimbra::oauth
