/*
 * Turns permission ids and capabilities into grants per command key, and answers whether the
 * window with a given label may use a command. PermissionTable gathers the vocabulary from
 * plug-ins and JSON manifests, and its resolve expands what each capability names into a
 * GrantTable; compiled grants are converted straight into the same form. Acl merges such tables
 * and derives from them, for each label, the admitted commands with their scopes, which admit then
 * looks up. A matching denial beats every allowance. Permissions must be added before pending
 * capabilities are resolved, because an unknown id is an error.
 */
#include "nimbra/fw/acl.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "nimbra/fw/invoke.hpp"

namespace nimbra::fw {

namespace {

constexpr std::string_view kCorePrefix = "core:";
constexpr std::string_view kDefaultSet = "default";

// The order in which the "core" default set lists the default sets of the framework's core groups.
constexpr std::array<std::string_view, 9> kCoreGroupOrder = {"path",      "event", "window", "webview", "app",
                                                             "image",     "resources", "menu", "tray"};

std::vector<std::string> keys_of(const std::string& plugin, const std::vector<std::string>& commands) {
  std::vector<std::string> out;
  for (const auto& c : commands) out.push_back(command_key(plugin, c));
  return out;
}

// The plug-in name in command keys for an owner key: none for the app, "window" for "core:window".
std::string plugin_of_owner(const std::string& owner) {
  if (owner == kAppAclOwner) return "";
  if (owner.rfind(kCorePrefix, 0) == 0) return owner.substr(kCorePrefix.size());
  return owner;
}

std::string qualified(const std::string& owner, const std::string& identifier) {
  return owner == kAppAclOwner ? identifier : owner + ":" + identifier;
}

// The owner of a qualified id: everything before its last ":" ("core:window" for "core:window:allow-show").
std::string owner_of(const std::string& id) {
  auto colon = id.rfind(':');
  return colon == std::string::npos ? std::string(kAppAclOwner) : id.substr(0, colon);
}

// Gives the form used in permission ids: "set_size" leads to "allow-set-size". Commands that
// differ only in "_" and "-" therefore share an id, and add_manifest_json refuses the second.
std::string hyphenated(std::string command) {
  std::replace(command.begin(), command.end(), '_', '-');
  return command;
}

// An absent field is an empty list, not an error. One empty or non-text element rejects the whole
// list.
Result<std::vector<std::string>> strings_of(const json& manifest, const char* field) {
  std::vector<std::string> out;
  auto it = manifest.find(field);
  if (it == manifest.end()) return out;
  if (!it->is_array()) return Error{std::string("\"") + field + "\" must be a list of texts"};
  for (const auto& e : *it) {
    if (!e.is_string() || e.get<std::string>().empty())
      return Error{std::string("\"") + field + "\" must be a list of texts"};
    out.push_back(e.get<std::string>());
  }
  return out;
}

// Keeps the order of first appearance.
void append_unique(std::vector<std::string>& to, const std::vector<std::string>& from) {
  for (const auto& s : from)
    if (std::find(to.begin(), to.end(), s) == to.end()) to.push_back(s);
}

}  // namespace

// ---- compiled grants ----

GrantTable grant_table_from(const CompiledAcl& compiled) {
  GrantTable t;
  for (size_t i = 0; i < compiled.grant_count; ++i) {
    const CompiledGrant& g = compiled.grants[i];
    GrantEntry e;
    // Id 0 marks a grant without a scope; e.scope then stays unset, which is different from a
    // scope with empty lists.
    if (g.scope != 0) e.scope = g.scope;
    e.windows.assign(g.windows, g.windows + g.window_count);
    (g.denied ? t.denied : t.allowed)[g.key].push_back(std::move(e));
  }
  for (size_t i = 0; i < compiled.scope_count; ++i) {
    const CompiledScope& s = compiled.scopes[i];
    CommandScope scope;
    // The build wrote these texts; a malformed one is a build fault and fails the context build.
    for (auto& e : json::parse(s.allow_json)) scope.allow.push_back(std::move(e));
    for (auto& e : json::parse(s.deny_json)) scope.deny.push_back(std::move(e));
    // For a repeated id the first scope stays, as emplace does not overwrite.
    t.scopes.emplace(s.id, std::move(scope));
  }
  return t;
}

// ---- vocabulary ----

void PermissionTable::add(const std::string& plugin, const Permission& p) {
  // Adding an id again extends its entry and does not replace it. Callers that must refuse
  // duplicates have to check contains first.
  Entry& e = entries_[p.id];
  append_unique(e.allow, keys_of(plugin, p.allow));
  append_unique(e.deny, keys_of(plugin, p.deny));
  append_unique(e.includes, p.includes);
}

// For the owner "core:window", the command "set_size" yields the ids "core:window:allow-set-size"
// and "core:window:deny-set-size", while the command key is built with the plug-in name "window".
// Entries are added as they are read, so an error returned midway leaves the earlier ones in the
// table.
Status PermissionTable::add_manifest_json(const json& manifest) {
  if (!manifest.is_object() || !manifest.contains("owner") || !manifest["owner"].is_string())
    return Error{"a permission manifest needs an \"owner\""};
  const std::string owner = manifest["owner"].get<std::string>();
  const std::string plugin = plugin_of_owner(owner);
  auto fail = [&](const std::string& why) { return Error{"permissions of " + owner + ": " + why}; };
  auto commands = strings_of(manifest, "commands");
  if (!commands.ok()) return fail(commands.error().message);
  for (const auto& c : commands.value()) {
    for (const char* verb : {"allow-", "deny-"}) {
      std::string id = qualified(owner, verb + hyphenated(c));
      if (contains(id)) return fail("the command " + c + " is listed twice");
    }
    add(plugin, {qualified(owner, "allow-" + hyphenated(c)), {c}, {}, {}});
    add(plugin, {qualified(owner, "deny-" + hyphenated(c)), {}, {c}, {}});
  }
  auto members_of = [&](const std::vector<std::string>& members) {
    std::vector<std::string> out;
    // A member without ":" belongs to this owner: "allow-show" becomes "core:window:allow-show".
    // Members are not checked for existence here; an unknown one surfaces when a capability that
    // reaches it is resolved.
    for (const auto& m : members) out.push_back(m.find(':') == std::string::npos ? qualified(owner, m) : m);
    return out;
  };
  if (manifest.contains("default")) {
    // The app's ids carry no owner prefix, so its default set would be the bare id "default".
    if (owner == kAppAclOwner) return fail("the app's own commands have no default set");
    auto members = strings_of(manifest, "default");
    if (!members.ok()) return fail(members.error().message);
    add(plugin, {qualified(owner, std::string(kDefaultSet)), {}, {}, members_of(members.value())});
  }
  if (auto sets = manifest.find("sets"); sets != manifest.end()) {
    if (!sets->is_array()) return fail("\"sets\" must be a list");
    for (const auto& set : *sets) {
      if (!set.is_object() || !set.contains("identifier") || !set["identifier"].is_string())
        return fail("a set needs an \"identifier\"");
      std::string id = set["identifier"].get<std::string>();
      if (id == kDefaultSet) return fail("the default set is written as \"default\", not among the sets");
      auto members = strings_of(set, "permissions");
      if (!members.ok()) return fail(members.error().message);
      // Also catches a set named like a generated permission, such as "allow-show" when the
      // command "show" is listed.
      if (contains(qualified(owner, id))) return fail("the set " + id + " is defined twice");
      add(plugin, {qualified(owner, id), {}, {}, members_of(members.value())});
    }
  }
  return {};
}

std::vector<std::string> PermissionTable::ids() const {
  std::vector<std::string> out;
  for (const auto& [id, e] : entries_) out.push_back(id);
  return out;
}

// "core:default" stands for the default sets of every core group, in the framework's order.
PermissionTable::Entries PermissionTable::with_core_default() const {
  // A copy, so the synthesised "core:default" does not enter the stored vocabulary.
  Entries all = entries_;
  const std::string core_default = std::string(kCorePrefix) + std::string(kDefaultSet);
  // A "core:default" defined explicitly is used as it is.
  if (all.count(core_default)) return all;
  auto group_default = [](std::string_view group) {
    return std::string(kCorePrefix) + std::string(group) + ":" + std::string(kDefaultSet);
  };
  Entry core;
  for (auto group : kCoreGroupOrder)
    if (all.count(group_default(group))) core.includes.push_back(group_default(group));
  // Default sets of core groups missing from the fixed order are appended after it. For
  // "core:x:default" the owner is "core:x" and the group "x", so the id matches; "core:x:allow-y"
  // does not.
  for (const auto& [id, e] : entries_) {
    std::string owner = owner_of(id);
    if (owner.rfind(kCorePrefix, 0) == 0 && id == group_default(owner.substr(kCorePrefix.size())))
      append_unique(core.includes, {id});
  }
  all.emplace(core_default, std::move(core));
  return all;
}

// A set stands for the union of its members, resolved recursively; a permission for its commands.
Status PermissionTable::expand(const Entries& table, const std::string& id, std::vector<std::string>& allow,
                               std::vector<std::string>& deny, std::vector<std::string>& seen) {
  // Ends cycles, such as a set that includes itself, and skips members reached by several paths.
  // Their commands are already in the lists.
  if (std::find(seen.begin(), seen.end(), id) != seen.end()) return {};
  seen.push_back(id);
  auto it = table.find(id);
  if (it == table.end()) return Error{"unknown permission " + id};
  append_unique(allow, it->second.allow);
  append_unique(deny, it->second.deny);
  for (const auto& inc : it->second.includes)
    if (auto st = expand(table, inc, allow, deny, seen); !st.ok()) return st;
  return {};
}

Result<GrantTable> PermissionTable::resolve(const std::vector<Capability>& capabilities,
                                            uint64_t first_scope_id) const {
  // Made once for all the capabilities, since it copies the whole vocabulary.
  const Entries table = with_core_default();

  GrantTable out;
  uint64_t next_scope = first_scope_id;
  for (const auto& cap : capabilities) {
    // What one capability says about one command key, merged over all its permission references.
    // Both allowed and denied can be set, and the key then goes into both tables.
    struct KeyGrant {
      bool allowed = false, denied = false, scoped = false;
      CommandScope scope;
    };
    std::vector<std::pair<std::string, KeyGrant>> keys;  // in the order the capability grants them
    // The reference points into the vector and is invalidated when a later call adds a key, so
    // finish with it before calling again.
    auto grant_of = [&](const std::string& key) -> KeyGrant& {
      for (auto& [k, g] : keys)
        if (k == key) return g;
      return keys.emplace_back(key, KeyGrant{}).second;
    };
    for (const auto& ref : cap.permissions) {
      // Fresh for each reference: a command reached through two references is applied twice and so
      // collects the scopes of both. A shared `seen` would lose the second.
      std::vector<std::string> allow, deny, seen;
      if (auto st = expand(table, ref.id, allow, deny, seen); !st.ok())
        return Error{"capability " + cap.id + ": " + st.error().message};
      auto apply = [&](const std::vector<std::string>& cmds, bool denied) {
        for (const auto& key : cmds) {
          KeyGrant& g = grant_of(key);
          (denied ? g.denied : g.allowed) = true;
          // One scoped reference makes the capability's grant of this key scoped; references
          // without a scope add nothing to the lists.
          if (!ref.scope) continue;
          g.scoped = true;
          g.scope.allow.insert(g.scope.allow.end(), ref.scope->allow.begin(), ref.scope->allow.end());
          g.scope.deny.insert(g.scope.deny.end(), ref.scope->deny.begin(), ref.scope->deny.end());
        }
      };
      apply(allow, false);
      apply(deny, true);
    }
    for (auto& [key, g] : keys) {
      GrantEntry entry;
      entry.windows = cap.windows;
      if (g.scoped) {
        // A key both allowed and denied uses one scope id in both entries. Ids run on across
        // capabilities: from 5, two scoped keys get 5 and 6.
        entry.scope = next_scope;
        out.scopes.emplace(next_scope++, std::move(g.scope));
      }
      if (g.allowed) out.allowed[key].push_back(entry);
      if (g.denied) out.denied[key].push_back(entry);
    }
  }
  return out;
}

// ---- the check ----

void Acl::add_grants(GrantTable t) {
  for (auto& [key, entries] : t.allowed)
    for (auto& e : entries) grants_.allowed[key].push_back(std::move(e));
  for (auto& [key, entries] : t.denied)
    for (auto& e : entries) grants_.denied[key].push_back(std::move(e));
  // A scope with an id already present is replaced, whereas grants pile up. Tables added later
  // therefore need fresh scope ids, which resolve_pending provides.
  for (auto& [id, scope] : t.scopes) grants_.scopes.insert_or_assign(id, std::move(scope));
  // Must follow the merging, as the admissions are computed from grants_ and those made earlier
  // are out of date.
  reset_admissions();
}

Status Acl::resolve_pending() {
  if (pending_.empty()) return {};
  // Scopes are ordered by id, so the last one holds the highest: if it is 12, the new scopes start
  // at 13 and replace none.
  uint64_t first = grants_.scopes.empty() ? 1 : grants_.scopes.rbegin()->first + 1;
  auto resolved = TRY(vocabulary_.resolve(pending_, first));
  // Reached only on success, so capabilities that failed to resolve stay pending.
  pending_.clear();
  add_grants(std::move(resolved));
  return {};
}

// Only "*" is special, standing for any run of characters, even an empty one; the whole label must
// match. An empty pattern matches just an empty label.
bool Acl::label_matches(const std::string& pattern, const std::string& label) {
  size_t p = 0, l = 0, star = std::string::npos, mark = 0;
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string::npos) {
      // Mismatch: go back to the last "*" and let it take one more character. For "a*b" and
      // "abcb", the first "b" matches too early, so the star takes "b", then "bc", and the final
      // "b" completes the match.
      p = star + 1;
      l = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

Acl::LabelAdmissions Acl::compute_admissions(const std::string& label) const {
  auto matches = [&](const GrantEntry& e) {
    return std::any_of(e.windows.begin(), e.windows.end(),
                       [&](const std::string& w) { return label_matches(w, label); });
  };
  LabelAdmissions out;
  for (const auto& [key, entries] : grants_.allowed) {
    // One denied entry matching the label removes the command for that window altogether, even if
    // that entry carries a scope.
    if (auto d = grants_.denied.find(key); d != grants_.denied.end())
      if (std::any_of(d->second.begin(), d->second.end(), matches)) continue;
    bool admitted = false;
    std::optional<CommandScope> scope;
    for (const auto& e : entries) {
      if (!matches(e)) continue;
      admitted = true;
      if (!e.scope) continue;
      auto s = grants_.scopes.find(*e.scope);
      // Created before the lookup result is tested: a missing scope then leaves an empty scope and
      // not an unset one, which would read as a grant without any scope.
      if (!scope) scope.emplace();
      if (s == grants_.scopes.end()) continue;  // a missing scope admits nothing through it
      scope->allow.insert(scope->allow.end(), s->second.allow.begin(), s->second.allow.end());
      scope->deny.insert(scope->deny.end(), s->second.deny.begin(), s->second.deny.end());
    }
    if (admitted) out.emplace(key, Admission{std::move(scope)});
  }
  return out;
}

void Acl::reset_admissions() {
  // Built before the lock is taken, so readers wait only for the swap. Labels written without "*"
  // are computed ahead; others are computed on first use. The old table is freed after the unlock,
  // and callers still holding one of its entries keep it through their shared pointer.
  std::unordered_map<std::string, std::shared_ptr<const LabelAdmissions>> fresh;
  for (const auto* table : {&grants_.allowed, &grants_.denied})
    for (const auto& [key, entries] : *table)
      for (const auto& e : entries)
        for (const auto& w : e.windows)
          if (w.find('*') == std::string::npos && !fresh.count(w))
            fresh.emplace(w, std::make_shared<const LabelAdmissions>(compute_admissions(w)));
  std::lock_guard lock(admissions_.mu);
  admissions_.by_label.swap(fresh);
}

std::shared_ptr<const Acl::LabelAdmissions> Acl::admissions_of(const std::string& label) const {
  // Labels matched only through "*" (one per sticky window, say) are kept up to a bound, so that a long session
  // that opens many windows does not grow the table without end.
  constexpr std::size_t kMostLabels = 1024;
  // Held during the computation too, so simultaneous first calls for one label do not both do the
  // work.
  std::lock_guard lock(admissions_.mu);
  auto& by_label = admissions_.by_label;
  if (auto found = by_label.find(label); found != by_label.end()) return found->second;
  auto computed = std::make_shared<const LabelAdmissions>(compute_admissions(label));
  // The labels computed ahead count towards the bound. Past it a new label still gets a correct
  // answer, computed again on each call.
  if (by_label.size() < kMostLabels) by_label.emplace(label, computed);
  return computed;
}

// nullopt means the command is refused; an Admission with no scope means it is admitted without
// one. The result is a copy and stays valid when the grants change.
std::optional<Acl::Admission> Acl::admit(const std::string& label, const std::string& key) const {
  auto admissions = admissions_of(label);
  auto found = admissions->find(key);
  if (found == admissions->end()) return std::nullopt;
  return found->second;
}

std::vector<std::string> Acl::commands() const {
  std::vector<std::string> out;
  for (const auto& [key, entries] : grants_.allowed) out.push_back(key);
  // Keys that are only denied are listed too. The sort below is needed because unique drops only
  // neighbouring duplicates.
  for (const auto& [key, entries] : grants_.denied) out.push_back(key);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::optional<std::string> Acl::window_granting(const std::string& key) const {
  auto found = grants_.allowed.find(key);
  if (found == grants_.allowed.end()) return std::nullopt;
  for (const auto& entry : found->second)
    for (std::string label : entry.windows) {
      // Makes a concrete label that the pattern still matches: "note-*" becomes "note-1". It is
      // then tested in full, because a denied entry may cover that label.
      std::replace(label.begin(), label.end(), '*', '1');
      if (allowed(label, key)) return label;
    }
  return std::nullopt;
}

}  // namespace nimbra::fw
