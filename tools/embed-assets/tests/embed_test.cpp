// The embedding build step: keys, content types, 22-bit brotli streams that read back, and script hashes that
// follow every change of a script.
#include "embed.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>

#include "nimbra/fw/assets.hpp"

namespace nimbra::embed {
namespace {

namespace fs = std::filesystem;

// Scratch directory for one test. The constructor creates it and the destructor deletes it with
// everything below it, so data files that a test writes under root() vanish too.
class Folder {
 public:
  Folder() {
    // mkdtemp overwrites the six X characters in place, so it needs a mutable string, and root_ is
    // taken only after the call has filled in the real name.
    std::string tmpl = (fs::temp_directory_path() / "nimbra-embed-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
  }
  ~Folder() {
    // The error_code overload reports a failed removal without throwing, as an exception leaving a
    // destructor would end the test program.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  void write(const std::string& relative, const std::string& bytes) const {
    // An ofstream creates no directories, so the parents come first; for a name without a folder
    // this is the existing root, which is no error.
    fs::create_directories((root_ / relative).parent_path());
    // The temporary stream closes at the end of the statement, so the bytes can be read back by
    // the next call. Writing the same name again replaces the old contents.
    std::ofstream(root_ / relative, std::ios::binary) << bytes;
  }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

const std::string kPrepaint = "document.documentElement.lang='ar'";

// A page with one inline script, the given text, and one script with a src attribute, so exactly
// one hash is expected for it.
std::string page(const std::string& prepaint) {
  return "<!doctype html><html><head><script>" + prepaint +
         "</script><style nonce=\"__NIMBRA_STYLE_NONCE__\">b{}</style>"
         "<script type=\"module\" crossorigin src=\"./assets/index-a1.js\"></script></head><body></body></html>";
}

TEST(Embed, InlineScriptsAreTheElementsWithoutASource) {
  EXPECT_EQ(inline_scripts(page(kPrepaint)), (std::vector<std::string>{kPrepaint}));
  // In turn: tag names match in any case and a space may precede the closing ">"; a quoted ">"
  // does not end the tag, nor does "src" inside a value count as an attribute; <scripts> is
  // another element; a line break may separate the name from src; whitespace alone is still
  // content.
  EXPECT_EQ(inline_scripts("<SCRIPT defer>a</SCRIPT ><script data-x='src=1 >'>b</script><scripts>c</scripts>"
                           "<script\nsrc=x.js></script><script>\n</script>"),
            (std::vector<std::string>{"a", "b", "\n"}));
  EXPECT_EQ(inline_scripts("<script>never closed"), std::vector<std::string>{});
  // The digest of the empty text, as a policy source.
  EXPECT_EQ(csp_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

TEST(Embed, ContentTypesComeFromTheExtensionElseFromTheBytes) {
  struct Case {
    const char* file;
    // A std::string with an explicit length, because a zero byte inside the sample would cut a
    // plain C string short. The zero in the woff2 sample changes nothing, since a known extension
    // decides before the bytes are looked at.
    std::string bytes;
    const char* mime;
  } cases[] = {
      {"index.html", "<p>", "text/html; charset=utf-8"},
      {"a/app-x.js", "1", "text/javascript; charset=utf-8"},
      {"a/style.CSS", "b{}", "text/css; charset=utf-8"},
      {"a/font.woff2", std::string("wOF2\0", 5), "font/woff2"},
      {"a/icon.svg", "<svg/>", "image/svg+xml"},
      {"k.json", "{}", "application/json"},
      {"LICENSE", "plain words, نص", "text/plain; charset=utf-8"},
      {"blob", std::string("\x89PNG\0", 5), "application/octet-stream"},
      {"latin1", "caf\xe9", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type(c.file, c.bytes), c.mime) << c.file;
}

TEST(Embed, FilesReadBackFromTheirStreamsUnderAbsoluteKeysWithTheirHashes) {
  Folder dist;
  dist.write("index.html", page(kPrepaint));
  dist.write("assets/index-a1.js", "console.log('main')");
  dist.write("assets/vendor-b2.js", "export const v = 1");
  dist.write("assets/index-c3.css", "body{margin:0}");
  std::string big(300000, 'x');
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  dist.write("assets/font-d4.woff2", big);
  Embedding e = embed_folder(dist.root());

  std::vector<std::string> keys;
  for (const auto& f : e.files) keys.push_back(f.key);
  // Sorted by key, not in the order written above.
  EXPECT_EQ(keys, (std::vector<std::string>{"/assets/font-d4.woff2", "/assets/index-a1.js", "/assets/index-c3.css",
                                            "/assets/vendor-b2.js", "/index.html"}));
  EXPECT_EQ(e.script_hashes, (std::vector<std::string>{csp_hash("console.log('main')"), csp_hash("export const v = 1")}));
  ASSERT_EQ(e.pages.size(), 1u);
  EXPECT_EQ(e.pages[0].first, "/index.html");
  EXPECT_EQ(e.pages[0].second, (std::vector<std::string>{csp_hash(kPrepaint)}));

  std::vector<fw::Asset> table;
  for (const auto& f : e.files) {
    // These pointers lead into e, which stays alive and unmodified for the rest of the test.
    table.push_back({f.key.c_str(), f.mime.c_str(), f.compressed.data(), f.compressed.size()});
    // The stream header names its window: WBITS 22 is the bit 1 followed by 5 (22 - 17) in three bits.
    ASSERT_FALSE(f.compressed.empty());
    // Bits are read from the lowest up: 1 + (5 << 1) = 11 = 0x0B. The mask drops the upper four
    // bits, which are not part of the window field.
    EXPECT_EQ(f.compressed[0] & 0x0F, 0x0B) << f.key;
  }
  fw::Assets assets(table.data(), table.size());
  auto font = assets.read(*assets.find("/assets/font-d4.woff2"));
  ASSERT_TRUE(font);
  EXPECT_EQ(std::string(font->begin(), font->end()), big);
}

TEST(Embed, OneChangedCharacterOfThePrepaintScriptChangesThePageHashAndTheSource) {
  Folder dist;
  dist.write("index.html", page(kPrepaint));
  // Rendering only formats the data file paths into the text, so the data folder need not exist
  // here.
  std::string before = render_source(embed_folder(dist.root()), dist.root() / "data");
  std::string changed = kPrepaint;
  changed.back() = 'n';  // lang='an'
  dist.write("index.html", page(changed));
  Embedding after = embed_folder(dist.root());
  EXPECT_EQ(after.pages.at(0).second, (std::vector<std::string>{csp_hash(changed)}));
  EXPECT_NE(csp_hash(changed), csp_hash(kPrepaint));
  std::string source = render_source(after, dist.root() / "data");
  EXPECT_NE(source, before);
  EXPECT_NE(source.find(csp_hash(changed)), std::string::npos);
  EXPECT_EQ(source.find(csp_hash(kPrepaint)), std::string::npos);
}

// The source includes each stream from its data file through the assembler: every ".incbin" names the data file
// of its stream, and that file holds exactly the stream's bytes, also after a stream changed.
TEST(Embed, EachStreamIsIncludedFromADataFileHoldingExactlyItsBytes) {
  Folder dist;
  dist.write("index.html", page(kPrepaint));
  dist.write("assets/index-a1.js", "console.log('main')");
  // The space and quotes in the name exercise the escaping. The folder lies below the root, so the
  // second embed_folder also picks up a0.br and a1.br, and index.html moves from index 1 to 3.
  const fs::path data = dist.root() / "build \"data\"";
  auto check = [&](const Embedding& e) {
    write_data_files(e, data);
    const std::string source = render_source(e, data);
    for (size_t i = 0; i < e.files.size(); ++i) {
      std::ifstream in(data_file(data, i), std::ios::binary);
      std::string held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(held, std::string(e.files[i].compressed.begin(), e.files[i].compressed.end())) << e.files[i].key;
      // The path as the assembler reads it, quotes escaped, inside the C++ string of the asm statement.
      std::string quoted = data_file(data, i).string();
      std::string escaped;
      // A quote in the path is escaped twice: \" for the assembler, then \\\" inside the C++
      // literal. The quotes around the path are escaped only once.
      for (char c : quoted) escaped += c == '"' ? std::string("\\\\\\\"") : std::string(1, c);
      EXPECT_NE(source.find(".incbin \\\"" + escaped + "\\\""), std::string::npos) << source;
    }
  };
  check(embed_folder(dist.root()));
  dist.write("assets/index-a1.js", "console.log('changed')");
  check(embed_folder(dist.root()));
}

}  // namespace
}  // namespace nimbra::embed
