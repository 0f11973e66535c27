// The real page under its real policy, in WebKitGTK on an X display: the program's compiled-in context and embedded
// front end, served by the framework's asset scheme. A probe injected as a user script (which the page's policy
// does not govern) seeds the stored theme and language, watches the root element and the policy's violations, adds
// an inline script without a nonce, and reports what it saw through the bridge. Two windows load the page, so two
// answers of the scheme are compared.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <regex>

#include "gtk_test_support.hpp"
#include "nimbra/fw/app.hpp"
#include "nimbra/fw/gtk/backend.hpp"
#include "nimbra/host/config.hpp"

namespace fw = nimbra::fw;
using fw::json;

namespace {

// Runs at document start, before the page's own scripts.
const char* kProbe = R"JS(
(function () {
  try {
    localStorage.setItem("nimbra.pref.theme", JSON.stringify("night"));
    localStorage.setItem("nimbra.pref.language", JSON.stringify("ar"));
  } catch (e) {}
  var report = { mutations: [], violations: [] };
  // Records are delivered right after the script that made the change, so "bodyParsed" tells whether the change
  // came before the parser reached the body, that is before anything could be painted.
  new MutationObserver(function (records) {
    records.forEach(function (r) {
      if (r.target !== document.documentElement) return;
      report.mutations.push({ name: r.attributeName, value: r.target.getAttribute(r.attributeName),
                              bodyParsed: !!document.body });
    });
  }).observe(document, { attributes: true, subtree: true });
  document.addEventListener("securitypolicyviolation", function (e) {
    report.violations.push({ directive: e.effectiveDirective || e.violatedDirective, policy: e.originalPolicy });
  });
  document.addEventListener("DOMContentLoaded", function () {
    var style = document.querySelector("head style");
    report.styleNonce = style ? style.nonce : null;
    report.root = {};
    ["lang", "dir", "data-theme", "data-mode", "data-accent", "data-platform"].forEach(function (n) {
      report.root[n] = document.documentElement.getAttribute(n);
    });
    report.splashAccent = getComputedStyle(document.documentElement).getPropertyValue("--splash-accent").trim();
    var injected = document.createElement("script");
    injected.textContent = "window.__nimbraInjectedRan = true;";
    document.head.appendChild(injected);
    setTimeout(function () {
      report.injectedRan = window.__nimbraInjectedRan === true;
      window.__NIMBRA_IPC__.invoke("page_report", report);
    }, 500);
  });
})();
)JS";

// The sources of one directive of a policy text.
std::string directive(const std::string& policy, const std::string& name) {
  auto at = policy.find(name + " ");
  if (at == std::string::npos) return "";
  auto end = policy.find(';', at);
  return policy.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

TEST(PageSecurity, EachLoadHasItsOwnNoncesOnlyAdmittedScriptsRunAndThePrepaintPaintsTheStoredLook) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const fw::Assets& front_end = nimbra::host::embedded_front_end();
  if (front_end.page_hashes("/index.html").empty()) GTEST_SKIP() << "the front end was not built into the program";
  fw::gtk::testing::TempDir home;
  for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
    std::filesystem::create_directories(home.path() + "/" + var);
    setenv(var, (home.path() + "/" + var).c_str(), 1);
  }

  fw::Context ctx = nimbra::host::build_app_context(front_end);
  // The probe's report command, for the probe's windows only; the page's policy is the program's own.
  ctx.acl.add_permission("", {"allow-page-report", {"page_report"}, {}, {}});
  ctx.acl.add_capability({"page-report", {"load-*"}, {"allow-page-report"}});
  auto backend = std::make_unique<fw::gtk::GtkBackend>(ctx);
  ASSERT_FALSE(backend->init_error()) << backend->init_error()->message;

  std::map<std::string, json> reports;  // by window label; touched on the event-loop thread only
  fw::AppBuilder builder;
  builder.invoke_handler([&](fw::Invoke& inv, fw::AppHandle app) {
    if (inv.cmd != "page_report") return false;
    reports[inv.window_label] = inv.args;
    inv.resolver.resolve(nullptr);
    if (reports.size() == 2) app.request_exit(0);
    return true;
  });
  builder.setup([&](fw::AppHandle app) -> fw::Status {
    for (const char* label : {"load-1", "load-2"}) {
      fw::WindowConfig cfg;
      cfg.label = label;
      cfg.url = "index.html?win=main";
      cfg.title = label;
      cfg.inner_size = {640, 480};
      cfg.visible = true;
      cfg.init_scripts = {kProbe};
      auto w = app.create_window(cfg);
      if (!w.ok()) return w.error();
    }
    return {};
  });
  auto built = builder.build(std::move(ctx), std::move(backend));
  ASSERT_TRUE(built.ok()) << built.error().message;
  fw::App app = std::move(built.value());

  int code = fw::gtk::testing::run_with_deadline(app, std::chrono::seconds(60));
  ASSERT_EQ(code, 0) << "the pages did not report; so far " << json(reports).dump();

  std::vector<std::string> nonces, policies;
  for (const auto& [label, r] : reports) {
    SCOPED_TRACE(label + ": " + r.dump());
    // The only violation is the added script's, and it did not run; the page's inline style and pre-paint did.
    ASSERT_EQ(r["violations"].size(), 1u);
    EXPECT_EQ(r["violations"][0]["directive"].get<std::string>().rfind("script-src", 0), 0u);
    EXPECT_FALSE(r["injectedRan"].get<bool>());
    EXPECT_EQ(r["splashAccent"], "#8893fa") << "the nonce-carrying style block applies (dark splash accent)";

    // The style block's nonce is the one the answer's policy admits.
    const std::string policy = r["violations"][0]["policy"];
    const std::string nonce = r["styleNonce"];
    ASSERT_TRUE(std::regex_match(nonce, std::regex("[0-9]+")));
    EXPECT_EQ(directive(policy, "style-src"), "style-src 'self' 'nonce-" + nonce + "'");
    const std::string scripts = directive(policy, "script-src");
    EXPECT_EQ(scripts.find("'unsafe-inline'"), std::string::npos);
    for (const auto& h : front_end.page_hashes("/index.html")) EXPECT_NE(scripts.find(h), std::string::npos) << h;
    for (const auto& h : front_end.script_hashes()) EXPECT_NE(scripts.find(h), std::string::npos) << h;
    nonces.push_back(nonce);
    policies.push_back(policy);

    // The pre-paint script set the stored look before the body was parsed.
    EXPECT_EQ(r["root"], (json{{"lang", "ar"}, {"dir", "rtl"}, {"data-theme", "night"}, {"data-mode", "dark"},
                               {"data-accent", "lagoon"}, {"data-platform", "desktop"}}));
    ASSERT_FALSE(r["mutations"].empty());
    EXPECT_EQ(r["mutations"][0], (json{{"name", "lang"}, {"value", "ar"}, {"bodyParsed", false}}));
    for (const auto& m : r["mutations"])
      if (m["name"] == "data-theme") EXPECT_EQ(m["bodyParsed"], false);
  }
  ASSERT_EQ(nonces.size(), 2u);
  EXPECT_NE(nonces[0], nonces[1]);
  EXPECT_NE(policies[0], policies[1]);
}

}  // namespace
