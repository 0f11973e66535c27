#pragma once
// The embedded front end and the answers to its requests.
//
// The build (tools/embed-assets) compresses every file of the front end with brotli (22-bit window) into a
// constant table keyed by absolute path ("/index.html"), with its content type, and computes the script hashes
// the page policy admits: one per script asset, and per HTML asset one per inline script, each
// "'sha256-" + base64 of the SHA-256 of the plain bytes + "'".
//
// Every answer decompresses its asset anew. An HTML answer carries the content security policy: every nonce
// placeholder of the page is replaced by a fresh random number (from the system's random source), and the
// policy admits exactly those nonces, the script hashes and the page's own inline-script hashes. Other assets
// go out without a policy.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbra::fw {

// The placeholders a page writes where a per-answer nonce goes (`<style nonce="__NIMBRA_STYLE_NONCE__">`).
inline constexpr std::string_view kScriptNoncePlaceholder = "__NIMBRA_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__NIMBRA_STYLE_NONCE__";

struct Asset {
  const char* key;  // "/index.html", "/assets/index-0Lq2b3VL.js"
  const char* mime;
  const uint8_t* data;  // brotli stream
  size_t size;
};

// The inline-script hashes of one HTML asset.
struct PageHashes {
  const char* key;
  const char* const* hashes;
  size_t count;
};

class Assets {
 public:
  Assets(const Asset* table, size_t count, const char* const* script_hashes = nullptr, size_t script_hash_count = 0,
         const PageHashes* page_hashes = nullptr, size_t page_count = 0);

  const Asset* find(std::string_view key) const;
  // The asset a request path stands for: the path with one trailing "/" dropped and percent-decoded (empty:
  // "index.html"); if no asset has that key, the key + ".html", the key + "/index.html", then "/index.html", so
  // that any unknown path loads the page. Null only when even the page is missing.
  const Asset* resolve(std::string_view request_path) const;
  // The plain bytes of an asset, or nothing when its stream does not decompress.
  std::optional<std::vector<uint8_t>> read(const Asset& asset) const;

  std::vector<std::string> script_hashes() const;
  std::vector<std::string> page_hashes(std::string_view key) const;
  size_t size() const { return count_; }

 private:
  const Asset* table_;
  size_t count_;
  std::vector<size_t> by_key_;  // indexes into table_, in key order
  const char* const* script_hashes_;
  size_t script_hash_count_;
  const PageHashes* page_hashes_;
  size_t page_count_;
};

// The answer to a request of the app's own origin.
struct AssetResponse {
  bool ok = false;
  std::string error;  // when not ok: "asset not found: " + path
  std::string mime;
  std::vector<uint8_t> body;
  std::string csp;  // the Content-Security-Policy header; empty for assets other than pages
};

// Answers the request for `request_path` (as it appears in the URL, percent-encoded, without query) under
// `policy` (directives separated by "; ").
AssetResponse respond_asset(const Assets& assets, const std::string& policy, std::string_view request_path);

// The page policy: `policy` with 'self', the script nonces, `script_hashes` and `page_hashes` added to
// script-src, and 'self' and the style nonces added to style-src (each directive created when missing).
std::string page_policy(const std::string& policy, const std::vector<std::string>& script_nonces,
                        const std::vector<std::string>& style_nonces, const std::vector<std::string>& script_hashes,
                        const std::vector<std::string>& page_hashes);

// A fresh nonce: a random 64-bit number from the system's random source, in decimal.
std::string fresh_nonce();

}  // namespace nimbra::fw
