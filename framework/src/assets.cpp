/*
 * Serves files from a table of Brotli-compressed assets and builds the content security policy
 * that goes with each HTML page. respond_asset drives it: resolve turns a request path into a
 * table entry, read decompresses it, and for HTML the nonce placeholders are filled before
 * page_policy lists those same nonces. The table and the hash arrays are kept as plain pointers,
 * so they must outlive the Assets object.
 */
#include "nimbra/fw/assets.hpp"

#include <brotli/decode.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "nimbra/fw/url.hpp"

namespace nimbra::fw {

namespace {

// The last key resolve tries, so a path that matches nothing else gets this page if the table
// holds it.
constexpr std::string_view kPageKey = "/index.html";
constexpr std::string_view kSelf = "'self'";

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

// Splits the policy at semicolons and each part at spaces: the first word is the name, the rest
// are its sources. Parts without words are dropped.
std::vector<Directive> directives_of(const std::string& policy) {
  std::vector<Directive> out;
  size_t start = 0;
  // The last part ends at policy.size(), which puts start one past it and ends the loop.
  while (start <= policy.size()) {
    size_t end = policy.find(';', start);
    if (end == std::string::npos) end = policy.size();
    std::vector<std::string> words;
    size_t w = start;
    while (w < end) {
      while (w < end && policy[w] == ' ') ++w;
      size_t e = w;
      while (e < end && policy[e] != ' ') ++e;
      if (e > w) words.emplace_back(policy.substr(w, e - w));
      w = e;
    }
    if (!words.empty()) out.push_back({words[0], {words.begin() + 1, words.end()}});
    start = end + 1;
  }
  return out;
}

// Finds the directive or appends an empty one. The reference points into the vector, so a later
// call that appends can invalidate it; page_policy is done with one directive before it asks for
// the next.
Directive& directive(std::vector<Directive>& all, const std::string& name) {
  for (auto& d : all)
    if (d.name == name) return d;
  return all.emplace_back(Directive{name, {}});
}

void add_source(Directive& d, const std::string& source) {
  if (std::find(d.sources.begin(), d.sources.end(), source) == d.sources.end()) d.sources.push_back(source);
}

// Replaces every `placeholder` in `text` with its own fresh nonce; returns the nonces in order.
std::vector<std::string> fill_nonces(std::string& text, std::string_view placeholder) {
  std::vector<std::string> nonces;
  for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at)) {
    nonces.push_back(fresh_nonce());
    text.replace(at, placeholder.size(), nonces.back());
    // Steps over the nonce just written, so the search goes on in text not yet looked at.
    at += nonces.back().size();
  }
  return nonces;
}

}  // namespace

Assets::Assets(const Asset* table, size_t count, const char* const* script_hashes, size_t script_hash_count,
               const PageHashes* page_hashes, size_t page_count)
    : table_(table),
      count_(count),
      script_hashes_(script_hashes),
      script_hash_count_(script_hash_count),
      page_hashes_(page_hashes),
      page_count_(page_count) {
  // Sorts indices and leaves the table as it is. The order by bytes must agree with the comparison
  // in find, whose binary search depends on it.
  for (size_t i = 0; i < count_; ++i) by_key_.push_back(i);
  std::sort(by_key_.begin(), by_key_.end(),
            [&](size_t a, size_t b) { return std::strcmp(table_[a].key, table_[b].key) < 0; });
}

const Asset* Assets::find(std::string_view key) const {
  auto it = std::lower_bound(by_key_.begin(), by_key_.end(), key,
                             [&](size_t i, std::string_view k) { return std::string_view(table_[i].key) < k; });
  if (it == by_key_.end() || std::string_view(table_[*it].key) != key) return nullptr;
  return &table_[*it];
}

// Tries the exact key first, then looser forms. "/docs/" loses its slash and is looked up as
// "/docs", "/docs.html", "/docs/index.html" and at last "/index.html"; an empty path or "/" goes
// to "/index.html" at once.
const Asset* Assets::resolve(std::string_view request_path) const {
  std::string_view raw = request_path;
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  std::string key = percent_decode(raw);
  if (key.empty()) key = "index.html";
  if (key[0] != '/') key.insert(key.begin(), '/');
  for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string(kPageKey)})
    if (const Asset* a = find(candidate)) return a;
  return nullptr;
}

// Decompresses in pieces of 64 KiB, so the full size need not be known beforehand. Data that is
// corrupt or ends too soon leaves the loop with a result other than success and gives nullopt, not
// a partial body.
std::optional<std::vector<uint8_t>> Assets::read(const Asset& asset) const {
  std::vector<uint8_t> out;
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  size_t avail_in = asset.size;
  const uint8_t* next_in = asset.data;
  uint8_t buf[65536];
  BrotliDecoderResult r;
  do {
    size_t avail_out = sizeof buf;
    uint8_t* next_out = buf;
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // The decoder moves next_out forward, so only the bytes written in this round are taken.
    out.insert(out.end(), buf, next_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(st);
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

std::vector<std::string> Assets::script_hashes() const {
  return std::vector<std::string>(script_hashes_, script_hashes_ + script_hash_count_);
}

// A page without an entry gets an empty list, which adds nothing to its policy.
std::vector<std::string> Assets::page_hashes(std::string_view key) const {
  for (size_t i = 0; i < page_count_; ++i)
    if (key == page_hashes_[i].key)
      return std::vector<std::string>(page_hashes_[i].hashes, page_hashes_[i].hashes + page_hashes_[i].count);
  return {};
}

// Returns 64 random bits as a decimal number.
std::string fresh_nonce() {
  uint64_t n = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&n);
  size_t got = 0;
  while (got < sizeof n) {
    ssize_t r = ::getrandom(bytes + got, sizeof n - got, 0);
    // A signal may interrupt the call before it delivers bytes; it is then repeated, and a short
    // read is topped up by the next round.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) throw std::runtime_error(std::string("the system's random source failed: ") + std::strerror(errno));
    got += static_cast<size_t>(r);
  }
  return std::to_string(n);
}

// Keeps the policy's own directives and sources and adds to them. With "default-src 'self'", one
// script nonce 7 and no hashes, the result is "default-src 'self'; script-src 'self' 'nonce-7';
// style-src 'self'".
std::string page_policy(const std::string& policy, const std::vector<std::string>& script_nonces,
                        const std::vector<std::string>& style_nonces, const std::vector<std::string>& script_hashes,
                        const std::vector<std::string>& page_hashes) {
  std::vector<Directive> all = directives_of(policy);
  Directive& script = directive(all, "script-src");
  add_source(script, std::string(kSelf));
  for (const auto& n : script_nonces) add_source(script, "'nonce-" + n + "'");
  // Hashes go in as given, so they must already have the quoted form a policy needs.
  for (const auto& h : script_hashes) add_source(script, h);
  for (const auto& h : page_hashes) add_source(script, h);
  Directive& style = directive(all, "style-src");
  add_source(style, std::string(kSelf));
  for (const auto& n : style_nonces) add_source(style, "'nonce-" + n + "'");
  std::string out;
  for (const auto& d : all) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) out += " " + s;
  }
  return out;
}

AssetResponse respond_asset(const Assets& assets, const std::string& policy, std::string_view request_path) {
  AssetResponse r;
  const Asset* asset = assets.resolve(request_path);
  auto body = asset ? assets.read(*asset) : std::nullopt;
  if (!body) {
    r.error = "asset not found: " + std::string(request_path);
    return r;
  }
  r.mime = asset->mime;
  // A prefix test, so a type with a charset after it counts as HTML too. Other types leave here
  // unchanged and without a policy.
  if (r.mime.rfind("text/html", 0) != 0) {
    r.ok = true;
    r.body = std::move(*body);
    return r;
  }
  try {
    std::string page(body->begin(), body->end());
    auto script_nonces = fill_nonces(page, kScriptNoncePlaceholder);
    auto style_nonces = fill_nonces(page, kStyleNoncePlaceholder);
    // Looks up the hashes by the key of the asset found, not by the request path, so a page
    // reached through a fallback still gets its own.
    r.csp = page_policy(policy, script_nonces, style_nonces, assets.script_hashes(), assets.page_hashes(asset->key));
    r.body.assign(page.begin(), page.end());
    r.ok = true;
  } catch (const std::exception& e) {
    // Never a page without fresh nonces: the load fails instead.
    r.error = e.what();
  }
  return r;
}

}  // namespace nimbra::fw
