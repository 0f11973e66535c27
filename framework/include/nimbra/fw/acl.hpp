#pragma once
// Who may call which command, in three layers:
//   1. the permission vocabulary: owners (the app's own "__app-acl__", each plug-in, the framework's "core:*"
//      groups), each with permissions (allowed and denied commands) and named sets of permissions;
//   2. capabilities: window-label patterns and the permissions granted to them, some with a scope;
//   3. the grant table that the check reads: command key -> one entry per capability that grants the command
//      (its window patterns and an optional scope id), denied entries likewise, and the scopes by id.
// The program resolves 1 and 2 into 3 when it is built (tools/gen-capabilities) and compiles the result in; small
// programs and tests name their capabilities and resolve them when the application is built. Nothing is
// resolved from the page: the caller's label comes from the web view the call arrived on.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "nimbra/fw/invoke.hpp"
#include "nimbra/fw/json.hpp"
#include "nimbra/fw/result.hpp"

namespace nimbra::fw {

// The owner key of the app's own commands; its permission ids are bare ("allow-window-open").
inline constexpr const char* kAppAclOwner = "__app-acl__";

// A permission (allowed and denied commands) or, with `includes`, a set of other permissions.
// Ids are qualified by their owner: "allow-launch-args" (the app's own), "nimbra-db:allow-open",
// "core:window:allow-show"; "<owner>:default" is the owner's default set. Commands are bare names; the
// plug-in's prefix is added when the permission is registered ("plugin:nimbra-db|open").
struct Permission {
  std::string id;
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  std::vector<std::string> includes;  // qualified ids
};

// A permission as a capability grants it, with the scope that the granted commands receive.
struct PermissionRef {
  // A bare id grants its commands without a scope.
  PermissionRef(std::string permission_id) : id(std::move(permission_id)) {}  // NOLINT(google-explicit-constructor)
  PermissionRef(const char* permission_id) : id(permission_id) {}             // NOLINT(google-explicit-constructor)
  PermissionRef(std::string permission_id, CommandScope granted_scope)
      : id(std::move(permission_id)), scope(std::move(granted_scope)) {}
  std::string id;
  std::optional<CommandScope> scope;
};

// Grants permissions to the windows whose labels match one of `windows` ("main", "sticky-*").
struct Capability {
  std::string id;
  std::vector<std::string> windows;
  std::vector<PermissionRef> permissions;
};

struct GrantEntry {
  std::optional<uint64_t> scope;     // key into GrantTable::scopes
  std::vector<std::string> windows;  // label patterns
};

struct GrantTable {
  std::map<std::string, std::vector<GrantEntry>> allowed;  // command key -> entries
  std::map<std::string, std::vector<GrantEntry>> denied;
  std::map<uint64_t, CommandScope> scopes;
};

// The grant table as the build writes it: constant data, turned into a GrantTable at start.
struct CompiledGrant {
  const char* key;
  bool denied;
  uint64_t scope;  // 0: none
  const char* const* windows;
  size_t window_count;
};
struct CompiledScope {
  uint64_t id;
  const char* allow_json;  // a JSON array
  const char* deny_json;
};
struct CompiledAcl {
  const CompiledGrant* grants;
  size_t grant_count;
  const CompiledScope* scopes;
  size_t scope_count;
};
GrantTable grant_table_from(const CompiledAcl& compiled);

// The permission vocabulary.
class PermissionTable {
 public:
  // `plugin`: the name in command keys, empty for the app's own commands.
  void add(const std::string& plugin, const Permission& p);
  // An owner's manifest written as JSON:
  //   {"owner": "nimbra-db", "commands": ["open", ...], "default": ["allow-open", ...],
  //    "sets": [{"identifier": "v1-import", "permissions": ["allow-copy-file", ...]}]}
  // Every command gets exactly two permissions, "allow-" and "deny-" + the command with "_" turned into "-".
  // Set members name permissions of the same owner, or another owner's by its qualified id.
  Status add_manifest_json(const json& manifest);
  bool contains(const std::string& id) const { return entries_.count(id) != 0; }
  std::vector<std::string> ids() const;

  // Resolves capabilities (in order) into grants. Scope ids continue after `first_scope_id` - 1. An unknown
  // permission is an error naming the capability and the permission.
  Result<GrantTable> resolve(const std::vector<Capability>& capabilities, uint64_t first_scope_id = 1) const;

 private:
  struct Entry {
    std::vector<std::string> allow, deny;  // command keys
    std::vector<std::string> includes;     // qualified ids
  };
  using Entries = std::map<std::string, Entry>;
  Entries entries_;
  Entries with_core_default() const;
  static Status expand(const Entries& table, const std::string& id, std::vector<std::string>& allow,
                       std::vector<std::string>& deny, std::vector<std::string>& seen);
};

// The check, over a grant table; what a program names for itself is resolved when the application is built.
class Acl {
 public:
  void add_permission(const std::string& plugin, const Permission& p) { vocabulary_.add(plugin, p); }
  void add_capability(Capability c) { pending_.push_back(std::move(c)); }
  // Adds compiled grants (their scope ids must not collide with ones already held).
  void add_grants(GrantTable t);
  // Resolves the capabilities added so far against the vocabulary and adds their grants.
  Status resolve_pending();

  struct Admission {
    // The merged scope of the grants that matched; none when no matching grant carries a scope.
    std::optional<CommandScope> scope;
  };
  // Admits a call of `key` from the window labelled `label`; nothing when refused (a denied entry matches, or no
  // allowed entry does).
  std::optional<Admission> admit(const std::string& label, const std::string& key) const;
  bool allowed(const std::string& label, const std::string& key) const { return admit(label, key).has_value(); }
  const GrantTable& grants() const { return grants_; }
  // Every command key that a grant allows or denies, sorted, each once.
  std::vector<std::string> commands() const;
  // A window label granted `key`: one of its grants' label patterns, each "*" in it standing for "1"; nullopt when
  // no label is granted it.
  std::optional<std::string> window_granting(const std::string& key) const;

  // Glob over the whole label: "*" matches any run of characters, the empty run included.
  static bool label_matches(const std::string& pattern, const std::string& label);

 private:
  // The commands one window label is admitted to, each with its merged scope: worked out once per label (for
  // every label that a grant names without "*" when grants are added, for any other label on its first call)
  // and dropped whenever grants are added.
  using LabelAdmissions = std::unordered_map<std::string, Admission>;
  // A copied or moved Acl starts with an empty table, which fills again as labels call.
  struct AdmissionTable {
    AdmissionTable() = default;
    AdmissionTable(const AdmissionTable&) {}
    AdmissionTable& operator=(const AdmissionTable&) {
      std::lock_guard lock(mu);
      by_label.clear();
      return *this;
    }
    std::mutex mu;
    std::unordered_map<std::string, std::shared_ptr<const LabelAdmissions>> by_label;
  };
  std::shared_ptr<const LabelAdmissions> admissions_of(const std::string& label) const;
  LabelAdmissions compute_admissions(const std::string& label) const;
  void reset_admissions();

  PermissionTable vocabulary_;
  std::vector<Capability> pending_;
  GrantTable grants_;
  mutable AdmissionTable admissions_;
};

}  // namespace nimbra::fw
