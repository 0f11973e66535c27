// The permission vocabulary resolved into grants, the check over the grants, and command scopes compared in
// canonical form.
#include <unistd.h>

#include "nimbra/fw/testing/fixture.hpp"
#include "nimbra/fw/acl.hpp"
#include "nimbra/fw/plugins/scope.hpp"

namespace nimbra::fw::testing {
namespace {

// Builds the permission table the Acl tests start from. It is returned by value, so a test may add
// bad manifests to its own table without touching another's.
PermissionTable vocabulary() {
  PermissionTable t;
  // The owner decides the names: commands of "__app-acl__" give bare ones such as
  // "allow-window-open", those of "store" are prefixed, as in "store:allow-open". The sets cleanup
  // and cleanup-extra name each other on purpose, so that resolving has to cope with a cycle.
  for (const char* manifest : {
           R"({"owner": "__app-acl__", "commands": ["window_open", "app_quit"]})",
           R"({"owner": "store", "commands": ["open", "remove_temp"], "default": ["allow-open"],
               "sets": [{"identifier": "cleanup", "permissions": ["allow-remove-temp", "cleanup-extra"]},
                        {"identifier": "cleanup-extra", "permissions": ["cleanup"]}]})",
       }) {
    auto st = t.add_manifest_json(json::parse(manifest));
    EXPECT_TRUE(st.ok()) << st.error().message;
  }
  // These permissions are entered directly, under the name of the plug-in that owns the commands:
  // "event" with "listen" becomes the key "plugin:event|listen" in the resolved grants.
  t.add("window", {"core:window:allow-show", {"show"}, {}, {}});
  t.add("window", {"core:window:default", {"is_visible"}, {}, {}});
  t.add("event", {"core:event:default", {"listen"}, {}, {}});
  t.add("opener", {"opener:allow-open-url", {"open_url"}, {}, {}});
  return t;
}

TEST(Acl, ManifestsGiveEveryCommandAnAllowAndADenyPermissionAndSetsResolveRecursively) {
  PermissionTable t = vocabulary();
  for (const char* id : {"allow-window-open", "deny-window-open", "allow-app-quit", "store:allow-remove-temp",
                         "store:deny-remove-temp", "store:default", "store:cleanup"})
    EXPECT_TRUE(t.contains(id)) << id;
  EXPECT_FALSE(t.contains("default")) << "the app's own commands have no default set";

  // Each capability is a name, the window labels it covers and the permissions it gives. The
  // second both denies and allows the store's "open", the first reaches the cyclic set.
  auto grants = t.resolve({{"one", {"main"}, {"store:cleanup", "core:default", "allow-window-open"}},
                           {"two", {"task-*"}, {"store:deny-open", "store:default"}}});
  ASSERT_TRUE(grants.ok()) << grants.error().message;
  std::vector<std::string> keys;
  for (const auto& [key, entries] : grants.value().allowed) keys.push_back(key);
  // "store:cleanup" gives remove_temp, "core:default" gathers the window and event defaults but
  // not "core:window:allow-show", and "allow-window-open" gives a key without a plug-in prefix.
  // The list is sorted, so the comparison also relies on the grants being iterated in key order.
  EXPECT_EQ(keys, (std::vector<std::string>{"plugin:event|listen", "plugin:store|open", "plugin:store|remove_temp",
                                            "plugin:window|is_visible", "window_open"}));
  // The label pattern is kept as written; it is matched against a real label when a call is
  // checked.
  EXPECT_EQ(grants.value().allowed.at("plugin:store|open").at(0).windows, (std::vector<std::string>{"task-*"}));
  // The deny is recorded beside the allow and does not erase it: "plugin:store|open" stands in
  // both maps, and the check over the grants settles which one wins.
  ASSERT_EQ(grants.value().denied.count("plugin:store|open"), 1u);

  // The manifest rules hold: no command twice, no default set for the app, only known references.
  PermissionTable bad = vocabulary();
  EXPECT_FALSE(bad.add_manifest_json(json::parse(R"({"owner": "store", "commands": ["open"]})")).ok());
  // Even an empty default list is refused for the app, so it is the member's presence that counts.
  EXPECT_FALSE(bad.add_manifest_json(json::parse(R"({"owner": "__app-acl__", "default": []})")).ok());
  auto unknown = bad.resolve({{"cap", {"main"}, {"store:allow-nothing"}}});
  // Fatal, because the next line reads the error, which a successful result does not hold.
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message, "capability cap: unknown permission store:allow-nothing");
}

TEST(Acl, ACallRunsOnlyForAMatchingLabelAndADenyWins) {
  Acl acl;
  PermissionTable t = vocabulary();
  // A scope holds its allow entries first, then its deny entries; here one allow entry and no
  // deny.
  CommandScope web{{json{{"url", "https://*"}}}, {}};
  // A permission is given by name alone or as a name with a scope. The label "sticky-locked" falls
  // under two capabilities, one allowing the store's "open" and one denying it.
  auto grants = t.resolve({{"main", {"main"}, {"allow-window-open", {"opener:allow-open-url", web}}},
                           {"family", {"sticky-*", "compact"}, {"allow-window-open", "store:default"}},
                           {"no-store", {"sticky-locked"}, {"store:deny-open"}}});
  ASSERT_TRUE(grants.ok()) << grants.error().message;
  acl.add_grants(grants.value());
  struct Case {
    const char* label;
    const char* key;
    bool admitted;
  } cases[] = {
      {"main", "window_open", true},         {"sticky-task-7", "window_open", true},
      {"sticky-", "window_open", true},      {"sticky", "window_open", false},
      {"compact", "plugin:store|open", true}, {"compactx", "plugin:store|open", false},
      {"main", "plugin:store|open", false},  {"sticky-locked", "plugin:store|open", false},
      {"main", "Window_open", false},        {"main", "plugin:store|nothing", false},
  };
  // "sticky-*" admits "sticky-", as the star may stand for nothing, but not "sticky", which lacks
  // the hyphen. "compact" has no star and must match whole, so "compactx" fails. Keys are compared
  // with their case, and a command nobody granted is refused.
  for (const auto& c : cases) EXPECT_EQ(acl.allowed(c.label, c.key), c.admitted) << c.label << " " << c.key;

  // Where allowed() gives a yes or no, admit() also hands over the scope the grant carries, for
  // the command to apply to its arguments.
  auto scoped = acl.admit("main", "plugin:opener|open_url");
  ASSERT_TRUE(scoped && scoped->scope);
  EXPECT_EQ(scoped->scope->allow, web.allow);
  auto unscoped = acl.admit("compact", "window_open");
  ASSERT_TRUE(unscoped);
  // No scope at all is told apart from a scope with empty lists: this grant was given by name
  // alone.
  EXPECT_FALSE(unscoped->scope);
}

// What a label is admitted to is worked out once per label: grants added later, and a copy of the check, must
// still answer from the grants they hold, for labels named outright and labels matched through "*".
TEST(Acl, AdmissionsFollowGrantsAddedLaterAndCopies) {
  Acl acl;
  PermissionTable t = vocabulary();
  auto first = t.resolve({{"main", {"main"}, {"allow-window-open"}}});
  ASSERT_TRUE(first.ok()) << first.error().message;
  acl.add_grants(first.value());
  // These questions come before the second grants on purpose: the answers for "main" and
  // "sticky-1" are already worked out when the grants change, so a stale one would show below.
  EXPECT_TRUE(acl.allowed("main", "window_open"));
  EXPECT_FALSE(acl.allowed("main", "plugin:store|open"));
  EXPECT_FALSE(acl.allowed("sticky-1", "window_open"));

  // Copied after those answers and before the second grants, so the copy must go on answering from
  // the first grants alone.
  Acl before = acl;
  auto second = t.resolve({{"more", {"main", "sticky-*"}, {"store:default"}},
                           {"less", {"sticky-2"}, {"deny-window-open"}}});
  ASSERT_TRUE(second.ok()) << second.error().message;
  acl.add_grants(second.value());
  struct Case {
    const Acl* acl;
    const char* label;
    const char* key;
    bool admitted;
  } cases[] = {
      {&acl, "main", "plugin:store|open", true},     {&acl, "main", "window_open", true},
      {&acl, "sticky-1", "plugin:store|open", true}, {&acl, "sticky-2", "window_open", false},
      {&before, "main", "plugin:store|open", false}, {&before, "sticky-1", "plugin:store|open", false},
      {&before, "main", "window_open", true},
  };
  // "main" gains the store's "open" and keeps "window_open" from the first grants, while the copy
  // still refuses the store to both labels.
  for (const auto& c : cases)
    EXPECT_EQ(c.acl->allowed(c.label, c.key), c.admitted) << (c.acl == &acl ? "later " : "copy ") << c.label << " "
                                                          << c.key;
}

TEST(Scope, UrlsAreParsedBeforeTheirSchemeAndHostAreCompared) {
  // Turns each pattern into an entry of its own with a "url" member, the form url_in_scope reads.
  auto scope_of = [](std::vector<const char*> allow, std::vector<const char*> deny = {}) {
    CommandScope s;
    for (auto a : allow) s.allow.push_back(json{{"url", a}});
    for (auto d : deny) s.deny.push_back(json{{"url", d}});
    return s;
  };
  CommandScope main = scope_of({"https://*", "http://*", "mailto:*", "ms-settings:*"});
  CommandScope pages = scope_of({"https://*", "http://*"});
  CommandScope fetch = scope_of({"http://**", "https://**", "http://*:*/**", "https://*:*/**"});
  // The deny pattern lies inside the allowed hosts: "secret.example.com" matches both lists and
  // must be refused.
  CommandScope one_host = scope_of({"https://*.example.com/api/*"}, {"https://secret.example.com/**"});
  struct Case {
    const CommandScope* scope;
    const char* url;
    bool in;
  } cases[] = {
      {&main, "mailto:someone@example.com", true},
      {&main, "ms-settings:notifications", true},
      {&main, "HTTPS://Example.COM/a?b#c", true},
      {&main, "https://user:pw@example.com:8443/x", true},
      {&main, "https:example.com", false},  // no authority: not a web address
      {&main, "javascript:alert(1)//https://x", false},
      {&main, "file:///etc/passwd", false},
      {&main, "https://evil.com\\@good.com/", false},  // hosts disagree between readers
      {&main, "https://exa mple.com/", false},
      {&main, "not a url", false},
      {&pages, "mailto:someone@example.com", false},
      {&pages, "ms-settings:notifications", false},
      {&pages, "http://example.com", true},
      {&fetch, "http://127.0.0.1:8080/api/sync", true},
      {&fetch, "https://example.com", true},
      {&fetch, "ws://example.com/", false},
      {&one_host, "https://api.example.com/api/v1", true},
      {&one_host, "https://api.example.com/api/v1/deeper", false},  // "*" stays within one path segment
      {&one_host, "https://evil.com/.example.com/api/v1", false},   // the host is compared as a host
      {&one_host, "https://trusted.example.com@evil.com/api/v1", false},
      {&one_host, "https://secret.example.com/api/v1", false},  // denied
  };
  for (const auto& c : cases) EXPECT_EQ(plugins::url_in_scope(*c.scope, c.url), c.in) << c.url;
}

TEST(Scope, PathsAreResolvedBeforeTheyAreComparedWithTheAttachmentStore) {
  TempEnv env;
  // TempEnv makes its root canonical, so paths built from it can serve below as the expected
  // canonical results.
  std::string root = env.dir("data/app");
  std::string store = env.dir("data/app/attachments");
  env.dir("data/app/attachments/nested");
  write_text(store + "/a-note.txt", "x");
  write_text(store + "/nested/b.txt", "x");
  write_text(root + "/nimbra.db", "x");
  std::string outside = env.dir("outside");
  write_text(outside + "/secret.txt", "x");
  // Both links sit inside the store and lead out of it, one to a file and one to a folder. Their
  // targets exist, so a refusal comes from where they lead and not from a missing file.
  ASSERT_EQ(::symlink((outside + "/secret.txt").c_str(), (store + "/link.txt").c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (store + "/linked-folder").c_str()), 0);
  // The data root reached through a link of its own is still the data root.
  ASSERT_EQ(::symlink(root.c_str(), (env.root() + "/root-link").c_str()), 0);

  CommandScope scope{{json{{"path", "$APPCONFIG/attachments/**"}}}, {json{{"path", "$APPCONFIG/attachments/*.exe"}}}};
  // The variable names the data root through the link, while most cases name it directly. They
  // match only if the scope's own base is resolved as well as the requested path.
  plugins::ScopeVariables vars{{"$APPCONFIG", env.root() + "/root-link"}};
  write_text(store + "/tool.exe", "x");
  struct Case {
    std::string path;
    // The resolved path when the scope admits it, nothing when it is refused.
    std::optional<std::string> canonical;
  } cases[] = {
      {store + "/a-note.txt", store + "/a-note.txt"},
      {store + "/nested/b.txt", store + "/nested/b.txt"},
      {store + "/nested/../a-note.txt", store + "/a-note.txt"},
      {env.root() + "/root-link/attachments/a-note.txt", store + "/a-note.txt"},
      {store, std::nullopt},  // the store itself is not below it
      {store + "/../nimbra.db", std::nullopt},
      {store + "/link.txt", std::nullopt},
      {store + "/linked-folder/secret.txt", std::nullopt},
      {outside + "/secret.txt", std::nullopt},
      {store + "/tool.exe", std::nullopt},  // denied
      {"attachments/a-note.txt", std::nullopt},
  };
  // "nested/../a-note.txt" folds back into the store and is admitted under its plain path;
  // "../nimbra.db" ends in the data root, above the store, and is refused. A relative path is
  // refused too.
  for (const auto& c : cases) EXPECT_EQ(plugins::path_in_scope(scope, c.path, vars), c.canonical) << c.path;
  // The same path was admitted above; without a value for $APPCONFIG the allow pattern matches
  // nothing.
  EXPECT_EQ(plugins::path_in_scope(scope, store + "/a-note.txt", {}), std::nullopt) << "an unknown variable";
}

}  // namespace
}  // namespace nimbra::fw::testing
