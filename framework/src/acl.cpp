#include "nimbra/fw/acl.hpp"

#include <algorithm>

namespace nimbra::fw {

namespace {
std::vector<std::string> qualify(const std::string& plugin, const std::vector<std::string>& cmds) {
  std::vector<std::string> out;
  for (const auto& c : cmds) out.push_back(plugin.empty() ? c : "plugin:" + plugin + "|" + c);
  return out;
}
std::vector<std::string> strings(const json& j) {
  std::vector<std::string> out;
  if (j.is_array())
    for (const auto& e : j)
      if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}
}  // namespace

void Acl::add_permission(const std::string& plugin, const Permission& p) {
  perms_.emplace_back(p.id, Entry{qualify(plugin, p.allow), qualify(plugin, p.deny), p.includes});
}

void Acl::add_capability(const Capability& c) { caps_.push_back(c); }

void Acl::add_capability_json(const json& j) {
  Capability c;
  c.id = j.value("identifier", "");
  c.windows = strings(j.value("windows", json::array()));
  c.permissions = strings(j.value("permissions", json::array()));
  add_capability(c);
}

void Acl::add_permissions_json(const json& j) {
  for (const auto& p : j.value("permissions", json::array())) {
    Permission perm;
    perm.id = p.value("identifier", "");
    auto cmds = p.value("commands", json::object());
    perm.allow = strings(cmds.value("allow", json::array()));
    perm.deny = strings(cmds.value("deny", json::array()));
    add_permission("", perm);
  }
  for (const auto& s : j.value("sets", json::array())) {
    Permission perm;
    perm.id = s.value("identifier", "");
    perm.includes = strings(s.value("permissions", json::array()));
    add_permission("", perm);
  }
}

const Acl::Entry* Acl::find(const std::string& id) const {
  for (const auto& [pid, e] : perms_)
    if (pid == id) return &e;
  return nullptr;
}

void Acl::collect(const std::string& id, std::vector<std::string>& allow, std::vector<std::string>& deny,
                  std::vector<std::string>& seen) const {
  if (std::find(seen.begin(), seen.end(), id) != seen.end()) return;
  seen.push_back(id);
  const Entry* e = find(id);
  if (!e) return;
  allow.insert(allow.end(), e->allow.begin(), e->allow.end());
  deny.insert(deny.end(), e->deny.begin(), e->deny.end());
  for (const auto& inc : e->includes) collect(inc, allow, deny, seen);
}

bool Acl::label_matches(const std::string& pattern, const std::string& label) {
  // Glob with '*' matching any run of characters.
  size_t p = 0, l = 0, star = std::string::npos, mark = 0;
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string::npos) {
      p = star + 1;
      l = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool Acl::allowed(const std::string& window_label, const std::string& key) const {
  bool granted = false;
  for (const auto& c : caps_) {
    bool applies = std::any_of(c.windows.begin(), c.windows.end(),
                               [&](const std::string& w) { return label_matches(w, window_label); });
    if (!applies) continue;
    std::vector<std::string> allow, deny, seen;
    for (const auto& p : c.permissions) collect(p, allow, deny, seen);
    // A deny anywhere wins over every allow.
    if (std::find(deny.begin(), deny.end(), key) != deny.end()) return false;
    if (std::find(allow.begin(), allow.end(), key) != allow.end()) granted = true;
  }
  return granted;
}

std::vector<std::string> Acl::commands() const {
  std::vector<std::string> out;
  for (const auto& [id, e] : perms_) {
    out.insert(out.end(), e.allow.begin(), e.allow.end());
    out.insert(out.end(), e.deny.begin(), e.deny.end());
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::optional<std::string> Acl::window_granting(const std::string& key) const {
  for (const auto& c : caps_)
    for (std::string label : c.windows) {
      std::replace(label.begin(), label.end(), '*', '1');
      if (allowed(label, key)) return label;
    }
  return std::nullopt;
}

}  // namespace nimbra::fw
