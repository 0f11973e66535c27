// Sign-in through the driver: the page's oauth_flow reaches the system opener (replaced by a script that records
// the URL), a browser tab played by the test follows that URL through the fake provider back to the loopback
// listener, and the command answers with what the flow ended with.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "driver_process.hpp"
#include "fake_browser.hpp"
#include "fake_provider.hpp"

using nimbra::oauth::testing::FakeBrowser;
using nimbra::oauth::testing::FakeProvider;
using nimbra::oauth::testing::Hop;
using nimbra::oauth::testing::kRequestState;
using nimbra::oauth::testing::loopback_port_of;
using nimbra::oauth::testing::port_closes_within;
using nimbra::testing::Driver;
using nimbra::testing::ojson;
using nimbra::testing::TempHome;
using namespace std::chrono_literals;

namespace {

class OAuthDriver : public ::testing::Test {
 protected:
  TempHome home;
  FakeProvider provider;
  std::unique_ptr<Driver> driver;
  const std::filesystem::path opened_log = home.root / "opened.log";
  const std::string verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  const std::string state = "st+ate/=1";

  void SetUp() override {
    // The system opener: records the URL it is handed, one line per call.
    auto script = home.root / "opener.sh";
    {
      std::ofstream s(script);
      s << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened_log.string() << "'\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    driver = std::make_unique<Driver>(home, std::vector<std::string>{},
                                      std::vector<std::string>{"NIMBRA_OPENER=" + script.string()});
    ASSERT_TRUE(driver->wait_ready());
  }

  ojson request() const { return sign_in_request(provider, verifier, 0); }

  std::vector<std::string> opened() const {
    std::vector<std::string> out;
    std::ifstream in(opened_log);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }

  // The first URL handed to the opener; empty when none came within `bound`.
  std::string wait_opened(std::chrono::milliseconds bound = 15s) const {
    auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
      auto urls = opened();
      if (!urls.empty()) return urls[0];
      if (std::chrono::steady_clock::now() >= end) return "";
      std::this_thread::sleep_for(20ms);
    }
  }

  // A browser tab that opens whatever the opener was handed and follows it; the command waits meanwhile.
  std::future<std::vector<Hop>> browse() {
    return std::async(std::launch::async, [this] {
      std::string url = wait_opened();
      return url.empty() ? std::vector<Hop>{} : FakeBrowser::navigate(url);
    });
  }

  ojson flow(const std::string& window = "main") {
    return driver->call(window, "oauth_flow", {{"req", request()}}, 30000);
  }

  std::string page(const std::string& name, const std::string& query = "") const {
    return provider.base() + "/desktop/" + name + "?" + query + "lang=en&theme=light";
  }
};

}  // namespace

TEST_F(OAuthDriver, SignsInThroughTheSystemBrowser) {
  auto tab = browse();
  ojson r = flow();
  auto hops = tab.get();
  ASSERT_TRUE(r.contains("ok")) << r.dump();
  // The provider's answer carries no token_type: the command fills in "Bearer".
  EXPECT_EQ(r["ok"].dump(),
            R"({"accessToken":"access-1","refreshToken":"refresh-1","idToken":null,"expiresIn":900,)"
            R"("tokenType":"Bearer","scope":null})");

  // The code was exchanged with the PKCE verifier of the challenge the browser carried, in the documented order.
  std::vector<std::string> names;
  for (auto& [k, v] : provider.token_form()) names.push_back(k);
  EXPECT_EQ(names, (std::vector<std::string>{"grant_type", "code", "redirect_uri", "client_id", "code_verifier"}));
  EXPECT_TRUE(provider.token_request_valid());
  auto form = provider.token_form();
  ASSERT_EQ(form.size(), 5u);
  EXPECT_EQ(form[4].second, verifier);
  EXPECT_EQ(FakeProvider::s256(form[4].second), provider.authorize_query()["code_challenge"]);
  EXPECT_EQ(provider.requests_to("/token").size(), 1u);

  // The opener got the URL the pages were told about, once.
  auto urls = opened();
  ASSERT_EQ(urls.size(), 1u);
  auto link = driver->event("oauth:link");
  ASSERT_TRUE(link);
  EXPECT_EQ((*link)["window"], "main");
  EXPECT_EQ((*link)["payload"], ojson({{"state", state}, {"url", urls[0]}}));
  EXPECT_EQ((*link)["payload"].dump().find("access-1"), std::string::npos);

  // The tab went provider -> loopback -> the provider's signed-in page, and the listener is gone.
  ASSERT_EQ(hops.size(), 3u);
  EXPECT_EQ(hops[1].url.rfind("http://127.0.0.1:", 0), 0u);
  EXPECT_EQ(hops[2].url, page("signed-in"));
  EXPECT_EQ(hops[2].status, 200);
  uint16_t port = loopback_port_of(urls[0]);
  ASSERT_NE(port, 0);
  EXPECT_TRUE(port_closes_within(port, 10s));
}

TEST_F(OAuthDriver, ACallbackWithAnotherStateNeverReachesTheTokenEndpoint) {
  provider.callback_query = [](const std::map<std::string, std::string>&, const std::string&) {
    return std::string("code=c&state=other");
  };
  auto tab = browse();
  ojson r = flow();
  auto hops = tab.get();
  EXPECT_EQ(r["err"], ojson({{"code", "stateMismatch"}})) << r.dump();
  EXPECT_TRUE(provider.requests_to("/token").empty());
  ASSERT_FALSE(hops.empty());
  EXPECT_EQ(hops.back().url, page("sign-in-failed", "error=invalid_request&"));
  auto urls = opened();
  ASSERT_EQ(urls.size(), 1u);
  uint16_t port = loopback_port_of(urls[0]);
  ASSERT_NE(port, 0);
  EXPECT_TRUE(port_closes_within(port, 10s));
}

TEST_F(OAuthDriver, CancelEndsAWaitingFlow) {
  // The flow waits up to a minute for a browser that never comes; the user cancels once it is waiting.
  auto user = std::async(std::launch::async, [this] {
    std::string url = wait_opened();
    // Sent from this thread while the test's thread waits for the flow's answer; the driver reads lines in order.
    if (!url.empty())
      driver->send({{"id", 900001}, {"window", "main"}, {"cmd", "oauth_cancel"}, {"args", ojson::object()}});
    return url;
  });
  ojson r = flow();
  std::string url = user.get();
  ASSERT_FALSE(url.empty()) << "the opener was never called";
  // Ended by the cancel, not by the one-minute time-out, well within the call's own bound.
  EXPECT_EQ(r["err"], ojson({{"code", "canceled"}})) << r.dump();
  EXPECT_TRUE(provider.requests().empty());
  uint16_t port = loopback_port_of(url);
  ASSERT_NE(port, 0);
  EXPECT_TRUE(port_closes_within(port, 10s));  // no grace period was asked for
  // With no flow running a cancel does nothing and still answers.
  EXPECT_EQ(driver->call("main", "oauth_cancel")["ok"], nullptr);
}

TEST_F(OAuthDriver, OnlyTheMainWindowMayStartOrCancelASignIn) {
  for (const char* window : {"capture", "task-1", "sticky-a", "popup-surface"}) {
    for (const char* cmd : {"oauth_flow", "oauth_cancel"}) {
      auto r = driver->call(window, cmd, {{"req", request()}});
      EXPECT_EQ(r["err"], std::string("Command ") + cmd + " not allowed by ACL") << window << " " << cmd;
    }
  }
  // The one flow main starts is the only one the opener, the pages and the provider ever see.
  auto tab = browse();
  ojson r = flow();
  tab.get();
  EXPECT_TRUE(r.contains("ok")) << r.dump();
  EXPECT_EQ(opened().size(), 1u);
  EXPECT_EQ(provider.requests_to("/authorize").size(), 1u);
  auto first = driver->event("oauth:link");
  ASSERT_TRUE(first);
  auto links = driver->drain_events("oauth:link");
  links.push_back(*first);
  EXPECT_EQ(std::count_if(links.begin(), links.end(), [](const ojson& e) { return e["window"] == "main"; }), 1);
}

namespace {

// Points the request's three URLs at `base` instead of the provider's own "http://127.0.0.1:PORT".
ojson with_base(ojson req, const FakeProvider& provider, const std::string& base) {
  for (const char* member : {"authorizeUrl", "tokenUrl", "issuer"}) {
    std::string url = req[member];
    req[member] = base + url.substr(provider.base().size());
  }
  return req;
}

}  // namespace

// The driver runs under the C locale, as any process does until it asks for another: a host name that is not
// ASCII still signs in, under its IDNA form, and names under ".localhost" reach the provider on 127.0.0.1.
TEST_F(OAuthDriver, SignsInThroughAHostNameThatIsNotAscii) {
  const std::string port = std::to_string(provider.port());
  auto tab = browse();
  ojson r = driver->call("main", "oauth_flow",
                         {{"req", with_base(request(), provider, "http://b\xC3\xBC" "cher.localhost:" + port)}}, 30000);
  tab.get();
  ASSERT_TRUE(r.contains("ok")) << r.dump();
  EXPECT_EQ(r["ok"]["accessToken"], "access-1");
  auto urls = opened();
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_EQ(urls[0].rfind("http://xn--bcher-kva.localhost:" + port + "/authorize?", 0), 0u) << urls[0];
  EXPECT_EQ(provider.requests_to("/token").size(), 1u);
  EXPECT_TRUE(provider.token_request_valid());
}

TEST_F(OAuthDriver, AUrlWithANulByteIsRefusedNotCutShort) {
  for (const char* member : {"authorizeUrl", "tokenUrl", "issuer"}) {
    ojson req = request();
    req[member] = req[member].get<std::string>() + std::string("\0.evil.example", 14);
    auto r = driver->call("main", "oauth_flow", {{"req", req}});
    EXPECT_EQ(r["err"].dump(), R"({"code":"failed","error":"invalid_request","requestId":null})") << member;
  }
  EXPECT_FALSE(driver->event("oauth:link", 200));
  EXPECT_TRUE(opened().empty());
}

// No browser can be started: the pages get the link twice, the second time with "launched": false after the
// members they already know, and the flow waits for the user to copy the link.
TEST(OAuthDriverNoBrowser, TheSecondLinkEventKeepsStateUrlLaunchedInThatOrder) {
  TempHome home;
  FakeProvider provider;
  Driver d(home, {}, {"NIMBRA_OPENER=" + (home.root / "no-such-opener").string()});
  ASSERT_TRUE(d.wait_ready());
  ojson req = sign_in_request(provider, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk", 0);
  req["timeoutMin"] = 0;  // nobody will come back: the flow ends as soon as it waits
  EXPECT_EQ(d.call("main", "oauth_flow", {{"req", req}}, 30000)["err"], ojson({{"code", "timedOut"}}));
  auto first = d.event("oauth:link");
  auto second = d.event("oauth:link");
  ASSERT_TRUE(first && second);
  const std::string url = (*first)["payload"]["url"];
  EXPECT_EQ((*first)["payload"].dump(), ojson({{"state", kRequestState}, {"url", url}}).dump());
  EXPECT_EQ((*second)["payload"].dump(), ojson({{"state", kRequestState}, {"url", url}, {"launched", false}}).dump());
}
