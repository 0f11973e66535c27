// The store over a keyring of the test's own: the name rule, where values go for each keyring state, and the
// names it lists.
#include <gtest/gtest.h>

#include <map>

#include "nimbra/secrets/store.hpp"

using namespace nimbra::secrets;

namespace {

// Works on the fixture's state and map through pointers, so a test can change either without going
// through the store. Both pointers must be set before the first call.
struct MapKeyring final : Keyring {
  KeyringState* state_ref;
  std::map<std::string, std::string>* items;
  // Makes set() refuse even while state() says Available.
  bool fail_writes = false;
  KeyringState state() override { return *state_ref; }
  std::optional<std::string> get(const std::string& name) override {
    auto it = items->find(name);
    return it == items->end() ? std::nullopt : std::optional(it->second);
  }
  bool set(const std::string& name, const std::string& value) override {
    if (fail_writes) return false;
    (*items)[name] = value;
    return true;
  }
  bool remove(const std::string& name) override { return items->erase(name) > 0; }
  std::optional<std::vector<std::string>> names() override {
    std::vector<std::string> out;
    for (auto& [k, v] : *items) out.push_back(k);
    return out;
  }
};

// The member order matters: make() runs while `store` is being initialised and uses state, items
// and keyring, so these must be declared before it. Declared after it, keyring would be reset to
// null once make() had filled it in.
struct Fixture {
  KeyringState state = KeyringState::Available;
  std::map<std::string, std::string> items;
  MapKeyring* keyring = nullptr;
  SecretsStore store;
  Fixture() : store(make()) {}
  std::unique_ptr<Keyring> make() {
    auto k = std::make_unique<MapKeyring>();
    k->state_ref = &state;
    k->items = &items;
    keyring = k.get();
    return k;
  }
};

}  // namespace

TEST(SecretName, FollowsTheRule) {
  const std::pair<const char*, bool> cases[] = {
      {"a", true},
      {"source.online.tokens", true},
      {"source.ds_1%2Eb.tokens", true},
      {"Z9_-.x", true},
      {"", false},
      {"9source", false},
      {"_source", false},
      {"source.", false},
      {"source..tokens", false},
      {"source.a b", false},
      {"source.a\nb", false},
      {"source.a\tb", false},
      {"sou rce", false},
      {"source.\xc2\xa0", false},
  };
  for (auto [name, ok] : cases) EXPECT_EQ(valid_name(name), ok) << name;
  // The two bytes of "a." plus kNameMaxBytes - 2 make exactly the limit; one more x goes over it.
  EXPECT_TRUE(valid_name("a." + std::string(kNameMaxBytes - 2, 'x')));
  EXPECT_FALSE(valid_name("a." + std::string(kNameMaxBytes - 1, 'x')));
}

TEST(SecretsStore, KeepsValuesInTheKeyringWhenItIsAvailable) {
  Fixture f;
  EXPECT_TRUE(f.store.set("a.x", "one").persisted);
  EXPECT_EQ(f.items["a.x"], "one");
  EXPECT_EQ(f.store.get("a.x"), "one");
  f.store.remove("a.x");
  EXPECT_EQ(f.items.count("a.x"), 0u);
  EXPECT_EQ(f.store.get("a.x"), std::nullopt);
}

TEST(SecretsStore, KeepsValuesInMemoryWhenTheKeyringCannotTakeThem) {
  // In both states the store skips the keyring, so items stays empty and the value is served from
  // memory.
  for (auto state : {KeyringState::Locked, KeyringState::Unavailable}) {
    Fixture f;
    f.state = state;
    EXPECT_FALSE(f.store.set("a.x", "one").persisted);
    EXPECT_TRUE(f.items.empty());
    EXPECT_EQ(f.store.get("a.x"), "one");
    EXPECT_EQ(f.store.names(""), std::vector<std::string>{"a.x"});
    f.store.remove("a.x");
    EXPECT_EQ(f.store.get("a.x"), std::nullopt);
  }
  // This keyring reports Available but refuses the write; set() must fall back to memory just the
  // same.
  Fixture failing;
  failing.keyring->fail_writes = true;
  EXPECT_FALSE(failing.store.set("a.x", "one").persisted);
  EXPECT_EQ(failing.store.get("a.x"), "one");
}

TEST(SecretsStore, AKeptValueReplacesTheMemoryOneOnceTheKeyringTakesIt) {
  Fixture f;
  f.state = KeyringState::Locked;
  f.store.set("a.x", "old");
  f.state = KeyringState::Available;
  EXPECT_EQ(f.store.get("a.x"), "old");  // memory first
  EXPECT_TRUE(f.store.set("a.x", "new").persisted);
  // A change made directly in the map shows through get() only if the second set() dropped the
  // memory copy.
  f.items["a.x"] = "changed elsewhere";
  EXPECT_EQ(f.store.get("a.x"), "changed elsewhere");
}

TEST(SecretsStore, ListsKeptAndMemoryNamesSortedByPrefix) {
  Fixture f;
  f.items = {{"source.b.tokens", "1"}, {"source.a.tokens", "2"}, {"other.x", "3"}};
  // Locked before the set() below, so that the fourth name goes to memory and not into items.
  f.state = KeyringState::Locked;
  f.store.set("source.c.apiKey", "4");
  EXPECT_EQ(f.store.names("source."), std::vector<std::string>{"source.c.apiKey"});  // a locked keyring lists nothing
  f.state = KeyringState::Available;
  EXPECT_EQ(f.store.names("source."),
            (std::vector<std::string>{"source.a.tokens", "source.b.tokens", "source.c.apiKey"}));
  // The empty prefix matches every name: three in the keyring plus one in memory.
  EXPECT_EQ(f.store.names("").size(), 4u);
}
