// Build tool: embeds the built front end. Usage: embed_assets <folder> <output.cpp>. The compressed streams go to
// "<output.cpp>.data/", which the output includes. Each is rewritten only when its content changes, so that an
// unchanged front end rebuilds nothing.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "embed.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: embed_assets <folder> <output.cpp>\n";
    return 2;
  }
  std::string text;
  try {
    const std::filesystem::path data_folder = std::filesystem::absolute(std::string(argv[2]) + ".data");
    const auto embedding = nimbra::embed::embed_folder(argv[1]);
    nimbra::embed::write_data_files(embedding, data_folder);
    text = nimbra::embed::render_source(embedding, data_folder);
  } catch (const std::exception& e) {
    std::cerr << "embed_assets: " << e.what() << "\n";
    return 1;
  }
  std::ifstream old(argv[2], std::ios::binary);
  std::string previous((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
  if (previous != text) {
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
      std::cerr << "embed_assets: cannot write " << argv[2] << "\n";
      return 1;
    }
  }
  return 0;
}
