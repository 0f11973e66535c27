#pragma once
// Command permissions, named permission sets and window capabilities.
#include <optional>
#include <string>
#include <vector>

#include "nimbra/fw/json.hpp"

namespace nimbra::fw {

// A permission allows or denies command keys and may include other permissions or sets by id.
// Command names are bare for plug-in permissions ("open"); the plug-in's prefix is added when the permission is
// registered, so the stored keys are full ACL keys ("plugin:nimbra-db|open").
struct Permission {
  std::string id;                     // "nimbra-db:default", "allow-launch-args"
  std::vector<std::string> allow;     // command names
  std::vector<std::string> deny;      // command names
  std::vector<std::string> includes;  // other permission ids
};

// Grants permissions to the windows whose labels match one of `windows` ("main", "sticky-*").
struct Capability {
  std::string id;
  std::vector<std::string> windows;
  std::vector<std::string> permissions;
};

class Acl {
 public:
  // `plugin` empty: the app's own commands (bare keys).
  void add_permission(const std::string& plugin, const Permission& p);
  void add_capability(const Capability& c);
  // Reads capability files: {"identifier", "windows": [...], "permissions": [...]}.
  void add_capability_json(const json& j);
  // Reads permission files: {"permissions": [{"identifier","commands":{"allow":[],"deny":[]}}], "sets":
  // [{"identifier","permissions":[]}]} for the app's own commands.
  void add_permissions_json(const json& j);

  bool allowed(const std::string& window_label, const std::string& key) const;
  // Every command key that a permission allows or denies, sorted, each once.
  std::vector<std::string> commands() const;
  // A window label granted `key` by some capability: one of the capabilities' label patterns, each "*" in it
  // standing for "1"; nullopt when no such label is granted it.
  std::optional<std::string> window_granting(const std::string& key) const;
  static bool label_matches(const std::string& pattern, const std::string& label);

 private:
  struct Entry {
    std::vector<std::string> allow, deny, includes;
  };
  std::vector<std::pair<std::string, Entry>> perms_;
  std::vector<Capability> caps_;
  const Entry* find(const std::string& id) const;
  void collect(const std::string& id, std::vector<std::string>& allow, std::vector<std::string>& deny,
               std::vector<std::string>& seen) const;
};

}  // namespace nimbra::fw
