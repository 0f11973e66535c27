#pragma once
// The embedded front end: brotli-compressed files with an index, generated at build time.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nimbra::fw {

struct Asset {
  const char* path;  // "index.html", "assets/app.js"
  const char* mime;
  const uint8_t* data;  // brotli-compressed
  size_t size;
};

class Assets {
 public:
  Assets(const Asset* table, size_t count) : table_(table), count_(count) {}
  const Asset* find(const std::string& path) const;
  // The decompressed bytes of `path`, or nothing when the path is unknown or does not decompress.
  std::optional<std::vector<uint8_t>> read(const std::string& path, std::string* mime = nullptr) const;
  size_t size() const { return count_; }

 private:
  const Asset* table_;
  size_t count_;
};

}  // namespace nimbra::fw
