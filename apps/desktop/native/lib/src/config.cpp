/*
 * Parses and orders version numbers and assembles the application context: identity, version, link
 * scheme, content policy, front-end assets and access grants. app_context_on_thread is the way in
 * at start-up; it runs build_app_context on a thread of its own, waits for it and moves the result
 * out. The compiled-in version and development server address are checked before anything is
 * filled in, and a failure there ends the process.
 */
#include "nimbra/host/config.hpp"

#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "nimbra/fw/url.hpp"
#include "nimbra/host/launch_args.hpp"

// Written by the build: tools/gen-capabilities from apps/desktop/capabilities, tools/embed-assets from the front
// end's build output.
const nimbra::fw::CompiledAcl& nimbra_compiled_acl();
const nimbra::fw::Assets& nimbra_embedded_assets();

namespace nimbra::host {

namespace {

// Empty text is not a number, which lets callers convert or index without a check of their own.
// The unsigned char parameter keeps bytes above 0x7F from reaching isdigit as negative values,
// which would be undefined.
bool all_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::optional<uint64_t> number(const std::string& s) {
  // Numbers have no leading zeros and fit 64 bits.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0') || s.size() > 19) return std::nullopt;
  // Cannot overflow: the 19-digit limit allows at most 9999999999999999999, below the 64-bit
  // maximum of 18446744073709551615. The price is that 20-digit values are refused, even those
  // that would fit.
  return std::stoull(s);
}

// Keeps empty pieces and returns at least one, so "1..2" gives "1", "", "2" and empty text gives
// one empty piece. Callers rely on this to reject doubled or trailing dots.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t at; (at = s.find(sep, start)) != std::string::npos; start = at + 1) out.push_back(s.substr(start, at - start));
  out.push_back(s.substr(start));
  return out;
}

// numeric_rule forbids leading zeros in all-digit identifiers. It is on for pre-releases, whose
// numbers are compared, and off for build text, so "1.0.0+007" parses while "1.0.0-007" does not.
bool identifiers_ok(const std::string& s, bool numeric_rule) {
  for (const auto& id : split(s, '.')) {
    if (id.empty()) return false;
    for (unsigned char c : id)
      if (!std::isalnum(c) && c != '-') return false;
    if (numeric_rule && all_digits(id) && id.size() > 1 && id[0] == '0') return false;
  }
  return true;
}

}  // namespace

std::optional<SemVer> SemVer::parse(const std::string& text) {
  SemVer v;
  std::string core = text;
  // The build part is cut off first because it may contain a dash itself: in "1.2.3+a-b" the dash
  // must not start a pre-release. "1.2.3-rc.1+5" is cut to build "5", then pre-release "rc.1",
  // then core "1.2.3".
  if (auto plus = core.find('+'); plus != std::string::npos) {
    v.build = core.substr(plus + 1);
    core.resize(plus);
    // A bare trailing "+" fails here, since the empty build text splits into one empty identifier.
    // The same holds for a bare "-" below.
    if (!identifiers_ok(v.build, false)) return std::nullopt;
  }
  if (auto dash = core.find('-'); dash != std::string::npos) {
    v.pre_release = core.substr(dash + 1);
    core.resize(dash);
    if (!identifiers_ok(v.pre_release, true)) return std::nullopt;
  }
  auto parts = split(core, '.');
  if (parts.size() != 3) return std::nullopt;
  auto major = number(parts[0]), minor = number(parts[1]), patch = number(parts[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::string SemVer::text() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) out += "-" + pre_release;
  if (!build.empty()) out += "+" + build;
  return out;
}

// Returns -1, 0 or 1. Build text takes no part, so "1.0.0+a" and "1.0.0+b" compare equal although
// their texts differ.
int SemVer::compare(const SemVer& other) const {
  for (auto [a, b] : {std::pair{major, other.major}, {minor, other.minor}, {patch, other.patch}})
    if (a != b) return a < b ? -1 : 1;
  if (pre_release == other.pre_release) return 0;
  // With equal numbers, a version without a pre-release is the later one: 1.0.0-rc.1 sorts before
  // 1.0.0.
  if (pre_release.empty()) return 1;
  if (other.pre_release.empty()) return -1;
  auto mine = split(pre_release, '.'), theirs = split(other.pre_release, '.');
  for (size_t i = 0; i < mine.size() && i < theirs.size(); ++i) {
    if (mine[i] == theirs[i]) continue;
    bool a_num = all_digits(mine[i]), b_num = all_digits(theirs[i]);
    if (a_num && b_num) {
      // Numbers are compared as text to avoid conversion, so they may be of any length. As parse
      // allows no leading zeros, the shorter one is smaller: "9" comes before "10", which a plain
      // text comparison would reverse.
      if (mine[i].size() != theirs[i].size()) return mine[i].size() < theirs[i].size() ? -1 : 1;
      return mine[i] < theirs[i] ? -1 : 1;
    }
    if (a_num != b_num) return a_num ? -1 : 1;  // numeric identifiers sort before alphanumeric ones
    return mine[i] < theirs[i] ? -1 : 1;
  }
  if (mine.size() == theirs.size()) return 0;
  // Where all shared identifiers match, the shorter list is earlier: "rc" sorts before "rc.1".
  return mine.size() < theirs.size() ? -1 : 1;
}

// Parsed once, on first use. If the literal is malformed the throw leaves the static
// uninitialised, so a later call tries again and throws again.
const SemVer& app_version() {
  static const SemVer v = [] {
    auto parsed = SemVer::parse(kVersion);
    if (!parsed) throw std::logic_error(std::string("the compiled-in version is malformed: ") + kVersion);
    return *parsed;
  }();
  return v;
}

const char* app_identifier() {
#ifdef NIMBRA_DEV_IDENTITY
  return kDevIdentifier;
#else
  return kReleaseIdentifier;
#endif
}

const fw::Assets& embedded_front_end() { return nimbra_embedded_assets(); }

fw::Context build_app_context(const fw::Assets& assets) {
  // A malformed literal ends start-up here, on the context thread.
  (void)app_version();
  if (!fw::parse_url(kDevServerUrl)) throw std::logic_error("the development server address is malformed");
  fw::Context c;
  c.identifier = app_identifier();
  c.product_name = kProductName;
  c.version = kVersion;
  // The deep-link scheme of this identity; the development identity's is derived from the release one.
  c.deep_link_schemes = {is_dev_identifier(c.identifier) ? "nimbra-dev" : "nimbra"};
  c.plugin_config = {{"deep-link", {{"desktop", {{"schemes", c.deep_link_schemes}}}}}};
  c.csp = kReleaseCsp;
  // Only a pointer is stored, so the assets must outlive the context.
  c.assets = &assets;
  c.acl.add_grants(fw::grant_table_from(nimbra_compiled_acl()));
  return c;
}

// Job lives on this stack frame and is shared with the thread without a lock. That holds because
// the thread is joined before job is read and before the function returns.
fw::Context app_context_on_thread() {
  struct Job {
    std::optional<fw::Context> ctx;
    bool failed = false;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t t;
  int rc = pthread_create(
      &t, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        pthread_setname_np(pthread_self(), "nimbra-context");
        try {
          // An exception must not leave a thread's start function, as that would terminate the
          // process; it is turned into a flag which the joining thread reads.
          j->ctx = build_app_context(embedded_front_end());
        } catch (...) {
          j->failed = true;
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    std::abort();
  }
  pthread_join(t, nullptr);
  if (job.failed || !job.ctx) {
    std::fprintf(stderr, "nimbra: the generated application context panicked during creation\n");
    std::exit(101);
  }
  return std::move(*job.ctx);
}

}  // namespace nimbra::host
