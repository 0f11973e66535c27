#pragma once
// The build step that embeds the front end: every file of the built front end, compressed with brotli (22-bit
// window), keyed by its absolute path, with its content type and the script hashes the page policy admits.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace nimbra::embed {

// The window of every stored stream: 2^22 bytes (4 MiB).
inline constexpr int kWindowBits = 22;

struct EmbeddedFile {
  std::string key;   // "/index.html"
  std::string mime;  // "text/html; charset=utf-8"
  std::vector<uint8_t> compressed;
  size_t plain_size = 0;
};

struct Embedding {
  std::vector<EmbeddedFile> files;                                      // in key order
  std::vector<std::string> script_hashes;                               // one per ".js" file, in key order
  std::vector<std::pair<std::string, std::vector<std::string>>> pages;  // HTML key -> its inline-script hashes
};

// "'sha256-" + base64 of the SHA-256 of `bytes` + "'": a source of a content security policy.
std::string csp_hash(std::string_view bytes);
// The contents of every inline script element of an HTML text (no "src" attribute), exactly as written.
std::vector<std::string> inline_scripts(std::string_view html);
// The content type: from the extension, else from the bytes (UTF-8 text or not).
std::string content_type(const std::filesystem::path& file, std::string_view bytes);

// Reads and compresses every regular file below `root`. Throws std::runtime_error naming what failed.
Embedding embed_folder(const std::filesystem::path& root);
// Where the compressed stream of the file at `index` is kept for the build: "<data_folder>/a<index>.br".
std::filesystem::path data_file(const std::filesystem::path& data_folder, size_t index);
// Writes every stream to its data file (a file whose bytes are already those is left alone).
void write_data_files(const Embedding& e, const std::filesystem::path& data_folder);
// The C++ source that defines `nimbra_embedded_assets()`; the assembler includes each stream from its data file
// (".incbin"), so that no compiler parses the bytes.
std::string render_source(const Embedding& e, const std::filesystem::path& data_folder);

}  // namespace nimbra::embed
