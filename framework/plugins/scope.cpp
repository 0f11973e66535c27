// Command scopes: URL and path patterns compared with canonical targets.
#include "nimbra/fw/plugins/scope.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include "detail.hpp"
#include "nimbra/fw/plugins/fs.hpp"
#include "nimbra/fw/url.hpp"

namespace nimbra::fw::plugins {

namespace {

// Decides whether a URL or a file path that a command wants to touch lies inside that command's
// scope. Both url_in_scope and path_in_scope bring the target into one parsed or canonical form
// first, then let in_scope try it against the string patterns in the allow and deny entries. URL
// patterns are split into parts and compared part by part, while path patterns are compared folder
// by folder, and both rest on the same glob matcher. The code keeps no state between calls, and a
// target that cannot be parsed or resolved is out of scope.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Glob: "**" matches any run, "*" any run without `separator` (any run at all when there is none); every other
// character matches itself.
bool glob(std::string_view pattern, std::string_view text, char separator = '\0') {
  if (pattern.empty()) return text.empty();
  if (pattern[0] == '*') {
    bool deep = pattern.size() > 1 && pattern[1] == '*';
    std::string_view rest = pattern.substr(deep ? 2 : 1);
    // Tries the shortest run first, starting with the empty one, and lets the recursion match what
    // remains. With separator '/', "a*c" fails on "a/c": the star cannot step over the slash at
    // text[0].
    for (size_t i = 0;; ++i) {
      if (glob(rest, text.substr(i), separator)) return true;
      // Has to come before the separator test, which reads text[i].
      if (i == text.size()) return false;
      if (!deep && separator != '\0' && text[i] == separator) return false;
    }
  }
  return !text.empty() && pattern[0] == text[0] && glob(pattern.substr(1), text.substr(1), separator);
}

// ---- URLs ----

struct UrlPattern {
  std::string scheme;
  bool hierarchical = false;  // "scheme://..."
  std::string host;
  // Kept as text because it is itself a glob; when absent, the pattern accepts every port.
  std::optional<std::string> port;
  std::optional<std::string> path;  // with its leading "/"
  std::string opaque;               // the rest of a "scheme:..." pattern
};

std::optional<UrlPattern> read_url_pattern(const std::string& text) {
  auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  UrlPattern p;
  p.scheme = lower(text.substr(0, colon));
  std::string rest = text.substr(colon + 1);
  if (rest.rfind("//", 0) != 0) {
    p.opaque = rest;
    return p;
  }
  p.hierarchical = true;
  auto slash = rest.find('/', 2);
  std::string authority = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
  if (slash != std::string::npos) p.path = rest.substr(slash);
  if (auto pc = authority.rfind(':'); pc != std::string::npos) {
    p.port = authority.substr(pc + 1);
    authority.resize(pc);
  }
  p.host = lower(authority);
  return p;
}

std::string default_port(const std::string& scheme) {
  if (scheme == "http") return "80";
  if (scheme == "https") return "443";
  // An empty result makes url_matches refuse a pattern that names a port when the URL has none.
  return "";
}

// The URL after "scheme:", rebuilt from its parsed parts.
std::string canonical_rest(const Url& u) {
  if (!u.has_authority) return u.rest;
  std::string out = "//" + u.host;
  if (u.port) out += ":" + std::to_string(*u.port);
  return out + u.rest;
}

bool url_matches(const UrlPattern& p, const Url& u) {
  if (p.scheme != u.scheme) return false;
  // No separator is passed here, so a single "*" in an opaque pattern also runs across slashes.
  if (!p.hierarchical) return glob(p.opaque, canonical_rest(u));
  if (!u.has_authority || u.host.empty()) return false;
  // The host glob has no separator either: "*.b" matches "x.a.b" as well as "a.b", but not "b"
  // alone.
  if (!glob(p.host, lower(u.host))) return false;
  if (p.port) {
    // A URL without a port is compared by its scheme's default, so the pattern port "443" matches
    // an https URL that leaves it out.
    std::string port = u.port ? std::to_string(*u.port) : default_port(u.scheme);
    if (port.empty() || !glob(*p.port, port)) return false;
  }
  return !p.path || glob(*p.path, u.rest, '/');
}

// A backslash in the authority is read as a path separator by browsers and as part of the user information by
// this reader: the two would disagree about the host, so such a URL is never in scope.
bool ambiguous_authority(const std::string& url) {
  auto start = url.find("//");
  if (start == std::string::npos) return false;
  auto end = url.find_first_of("/?#", start + 2);
  return url.find('\\', start + 2) < end;
}

template <class Match>
bool in_scope(const CommandScope& scope, const char* field, Match&& match) {
  auto hits = [&](const std::vector<json>& entries) {
    return std::any_of(entries.begin(), entries.end(), [&](const json& e) {
      return e.is_object() && e.contains(field) && e[field].is_string() && match(e[field].get<std::string>());
    });
  };
  // A deny match overrides every allow match, and an empty allow list puts nothing in scope.
  // Entries without a string under the given field are passed over.
  return hits(scope.allow) && !hits(scope.deny);
}

// ---- paths ----

std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> out;
  // Skips the leading "/", so callers must pass an absolute path. Empty pieces are dropped:
  // "/a//b/" gives "a" and "b", and "/" gives nothing.
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool components_match(const std::vector<std::string>& pattern, size_t pi, const std::vector<std::string>& target,
                      size_t ti) {
  if (pi == pattern.size()) return ti == target.size();
  if (pattern[pi] == "**") {
    if (pi + 1 == pattern.size()) return ti < target.size();
    for (size_t k = ti; k <= target.size(); ++k)
      if (components_match(pattern, pi + 1, target, k)) return true;
    return false;
  }
  return ti < target.size() && glob(pattern[pi], target[ti], '/') &&
         components_match(pattern, pi + 1, target, ti + 1);
}

// `canonical_target` against one pattern: the variable replaced, the fixed leading part resolved like the target.
bool path_matches(const std::string& pattern, const std::string& canonical_target, const ScopeVariables& variables) {
  std::string text = pattern;
  if (!text.empty() && text[0] == '$') {
    auto slash = text.find('/');
    auto var = variables.find(text.substr(0, slash));
    // An empty value must not match: "$APPCONFIG/x" would otherwise shrink to "/x" at the root of
    // the file system.
    if (var == variables.end() || var->second.empty()) return false;
    text = var->second + (slash == std::string::npos ? "" : text.substr(slash));
  }
  if (text.empty() || text[0] != '/') return false;
  std::vector<std::string> parts = components(text);
  size_t fixed = 0;
  while (fixed < parts.size() && parts[fixed].find('*') == std::string::npos) ++fixed;
  std::string prefix;
  for (size_t i = 0; i < fixed; ++i) prefix += "/" + parts[i];
  auto base = FsScope::canonical(prefix.empty() ? "/" : prefix);
  if (!base) return false;
  std::vector<std::string> want = components(*base);
  want.insert(want.end(), parts.begin() + static_cast<std::ptrdiff_t>(fixed), parts.end());
  return components_match(want, 0, components(canonical_target), 0);
}

}  // namespace

ScopeVariables scope_variables(const Paths& paths) { return {{"$APPCONFIG", paths.data_root}}; }

bool url_in_scope(const CommandScope& scope, const std::string& url) {
  if (ambiguous_authority(url)) return false;
  auto parsed = parse_url(url);
  if (!parsed) return false;
  return in_scope(scope, "url", [&](const std::string& pattern) {
    auto p = read_url_pattern(pattern);
    return p && url_matches(*p, *parsed);
  });
}

std::optional<std::string> path_in_scope(const CommandScope& scope, const std::string& path,
                                         const ScopeVariables& variables) {
  auto canonical = FsScope::canonical(path);
  if (!canonical) return std::nullopt;
  bool ok = in_scope(scope, "path",
                     [&](const std::string& pattern) { return path_matches(pattern, *canonical, variables); });
  if (!ok) return std::nullopt;
  // The caller gets the canonical path that was compared with the patterns, not the text it passed
  // in.
  return canonical;
}

std::string out_of_scope(const std::string& command, const std::string& target) {
  return command + ": " + detail::to_utf8_lossless(target) + " is outside the allowed scope";
}

}  // namespace nimbra::fw::plugins
