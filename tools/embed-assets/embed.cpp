#include "embed.hpp"

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

#include "cpp_literal.hpp"
#include "nimbra/fw/utf8.hpp"

namespace nimbra::embed {

namespace fs = std::filesystem;

using nimbra::tools::cpp_literal;

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool starts_with_ci(std::string_view text, size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
  return true;
}

size_t find_ci(std::string_view text, std::string_view word, size_t from) {
  for (size_t i = from; i + word.size() <= text.size(); ++i)
    if (starts_with_ci(text, i, word)) return i;
  return std::string_view::npos;
}

// Whether the attribute text of a start tag (between the name and ">") names `attribute`.
bool has_attribute(std::string_view attributes, std::string_view attribute) {
  size_t i = 0;
  while (i < attributes.size()) {
    while (i < attributes.size() && (std::isspace(static_cast<unsigned char>(attributes[i])) || attributes[i] == '/'))
      ++i;
    size_t name_start = i;
    while (i < attributes.size() && !std::isspace(static_cast<unsigned char>(attributes[i])) && attributes[i] != '=' &&
           attributes[i] != '/')
      ++i;
    std::string name = lower(std::string(attributes.substr(name_start, i - name_start)));
    if (!name.empty() && name == attribute) return true;
    while (i < attributes.size() && std::isspace(static_cast<unsigned char>(attributes[i]))) ++i;
    if (i < attributes.size() && attributes[i] == '=') {
      ++i;
      while (i < attributes.size() && std::isspace(static_cast<unsigned char>(attributes[i]))) ++i;
      if (i < attributes.size() && (attributes[i] == '"' || attributes[i] == '\'')) {
        char quote = attributes[i++];
        while (i < attributes.size() && attributes[i] != quote) ++i;
        ++i;
      } else {
        while (i < attributes.size() && !std::isspace(static_cast<unsigned char>(attributes[i]))) ++i;
      }
    } else if (i == name_start) {
      ++i;
    }
  }
  return false;
}

// The end of a start tag that begins at `at` (the index after its ">"), quotes respected.
size_t tag_end(std::string_view html, size_t at) {
  char quote = 0;
  for (size_t i = at; i < html.size(); ++i) {
    if (quote) {
      if (html[i] == quote) quote = 0;
    } else if (html[i] == '"' || html[i] == '\'') {
      quote = html[i];
    } else if (html[i] == '>') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

int brotli_mode(const std::string& mime) {
  if (mime.rfind("font/", 0) == 0) return BROTLI_MODE_FONT;
  if (mime.rfind("text/", 0) == 0 || mime.find("json") != std::string::npos || mime.find("svg") != std::string::npos)
    return BROTLI_MODE_TEXT;
  return BROTLI_MODE_GENERIC;
}

std::vector<uint8_t> compress(std::string_view plain, const std::string& mime) {
  size_t size = BrotliEncoderMaxCompressedSize(plain.size());
  if (size == 0) size = plain.size() + 1024;
  std::vector<uint8_t> out(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, kWindowBits, static_cast<BrotliEncoderMode>(brotli_mode(mime)),
                             plain.size(), reinterpret_cast<const uint8_t*>(plain.data()), &size, out.data()))
    throw std::runtime_error("brotli refused the file");
  out.resize(size);
  return out;
}


}  // namespace

std::string csp_hash(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char b64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(n)) + "'";
}

std::vector<std::string> inline_scripts(std::string_view html) {
  std::vector<std::string> out;
  size_t at = 0;
  while ((at = find_ci(html, "<script", at)) != std::string_view::npos) {
    size_t name_end = at + 7;
    if (name_end < html.size() && !std::isspace(static_cast<unsigned char>(html[name_end])) && html[name_end] != '>' &&
        html[name_end] != '/') {
      at = name_end;
      continue;
    }
    size_t content = tag_end(html, name_end);
    if (content == std::string_view::npos) break;
    size_t close = find_ci(html, "</script", content);
    if (close == std::string_view::npos) break;
    if (!has_attribute(html.substr(name_end, content - 1 - name_end), "src"))
      out.emplace_back(html.substr(content, close - content));
    at = close + 8;
  }
  return out;
}

std::string content_type(const fs::path& file, std::string_view bytes) {
  static const std::map<std::string, std::string> by_extension = {
      {".html", "text/html; charset=utf-8"},        {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},    {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},          {".json", "application/json"},
      {".map", "application/json"},                 {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},                    {".png", "image/png"},
      {".jpg", "image/jpeg"},                       {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},                        {".webp", "image/webp"},
      {".avif", "image/avif"},                      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},                     {".woff", "font/woff"},
      {".ttf", "font/ttf"},                         {".otf", "font/otf"},
      {".wasm", "application/wasm"},                {".txt", "text/plain; charset=utf-8"},
      {".csv", "text/csv; charset=utf-8"},          {".xml", "application/xml"},
  };
  auto it = by_extension.find(lower(file.extension().string()));
  if (it != by_extension.end()) return it->second;
  bool text = bytes.find('\0') == std::string_view::npos && fw::is_valid_utf8(bytes);
  return text ? "text/plain; charset=utf-8" : "application/octet-stream";
}

Embedding embed_folder(const fs::path& root) {
  if (!fs::is_directory(root)) throw std::runtime_error(root.string() + " is not a folder");
  std::vector<std::pair<std::string, fs::path>> found;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) found.emplace_back("/" + fs::relative(e.path(), root).generic_string(), e.path());
  std::sort(found.begin(), found.end());
  Embedding out;
  for (const auto& [key, path] : found) {
    std::ifstream in(path, std::ios::binary);
    std::string plain((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) throw std::runtime_error("cannot read " + path.string());
    EmbeddedFile f;
    f.key = key;
    f.mime = content_type(path, plain);
    f.plain_size = plain.size();
    try {
      f.compressed = compress(plain, f.mime);
    } catch (const std::exception& e) {
      throw std::runtime_error("cannot compress " + path.string() + ": " + e.what());
    }
    if (path.extension() == ".js") out.script_hashes.push_back(csp_hash(plain));
    if (f.mime.rfind("text/html", 0) == 0) {
      std::vector<std::string> hashes;
      for (const auto& script : inline_scripts(plain)) hashes.push_back(csp_hash(script));
      out.pages.emplace_back(key, std::move(hashes));
    }
    out.files.push_back(std::move(f));
  }
  return out;
}

fs::path data_file(const fs::path& data_folder, size_t index) {
  return data_folder / ("a" + std::to_string(index) + ".br");
}

void write_data_files(const Embedding& e, const fs::path& data_folder) {
  fs::create_directories(data_folder);
  for (size_t i = 0; i < e.files.size(); ++i) {
    const fs::path path = data_file(data_folder, i);
    const auto& bytes = e.files[i].compressed;
    // Rewritten only when its bytes change, so that an unchanged front end rebuilds nothing.
    std::ifstream old(path, std::ios::binary);
    std::string previous((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
    if (previous.size() == bytes.size() && std::equal(bytes.begin(), bytes.end(), previous.begin())) continue;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
}

namespace {

// A string as the assembler reads it between double quotes.
std::string assembler_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string render_source(const Embedding& e, const fs::path& data_folder) {
  std::ostringstream out;
  out << "// Generated by embed_assets from the built front end; do not edit.\n"
      << "#include \"nimbra/fw/assets.hpp\"\n\n";
  // Each stream is pulled in by the assembler from its data file; the source names each stream's hash, so that
  // it changes (and is compiled again) whenever a stream does. A zero byte ends every stream, as an empty one
  // still needs an address.
  for (size_t i = 0; i < e.files.size(); ++i) {
    const auto& f = e.files[i];
    const std::string symbol = "nimbra_embedded_asset_" + std::to_string(i);
    std::string_view bytes(reinterpret_cast<const char*>(f.compressed.data()), f.compressed.size());
    out << "// " << f.key << ": " << f.plain_size << " bytes, " << f.compressed.size() << " stored, "
        << csp_hash(bytes) << "\n";
    const std::string assembly = ".pushsection .rodata.nimbra_assets,\"a\",@progbits\n.balign 16\n.globl " + symbol +
                                 "\n.hidden " + symbol + "\n.type " + symbol + ", @object\n" + symbol + ":\n.incbin " +
                                 assembler_string(data_file(data_folder, i).string()) + "\n.byte 0\n.size " + symbol +
                                 ", . - " + symbol + "\n.popsection\n";
    out << "asm(" << cpp_literal(assembly) << ");\n"
        << "extern \"C\" const unsigned char " << symbol << "[];\n";
  }
  out << "\nnamespace {\n\nconst nimbra::fw::Asset table[] = {\n";
  for (size_t i = 0; i < e.files.size(); ++i)
    out << "    {" << cpp_literal(e.files[i].key) << ", " << cpp_literal(e.files[i].mime)
        << ", nimbra_embedded_asset_" << i << ", " << e.files[i].compressed.size() << "},\n";
  if (e.files.empty()) out << "    {\"\", \"\", nullptr, 0},\n";
  out << "};\n\nconst char* const script_hashes[] = {\n";
  for (const auto& h : e.script_hashes) out << "    " << cpp_literal(h) << ",\n";
  out << "    nullptr};\n\n";
  for (size_t i = 0; i < e.pages.size(); ++i) {
    out << "const char* const page" << i << "[] = {";
    for (const auto& h : e.pages[i].second) out << cpp_literal(h) << ", ";
    out << "nullptr};\n";
  }
  out << "\nconst nimbra::fw::PageHashes pages[] = {\n";
  for (size_t i = 0; i < e.pages.size(); ++i)
    out << "    {" << cpp_literal(e.pages[i].first) << ", page" << i << ", " << e.pages[i].second.size() << "},\n";
  if (e.pages.empty()) out << "    {\"\", nullptr, 0},\n";
  out << "};\n\n}  // namespace\n\nconst nimbra::fw::Assets& nimbra_embedded_assets() {\n"
      << "  static const nimbra::fw::Assets assets(table, " << e.files.size() << ", script_hashes, "
      << e.script_hashes.size() << ", pages, " << e.pages.size() << ");\n  return assets;\n}\n";
  return out.str();
}

}  // namespace nimbra::embed
