// Build tool: embeds the built front end. Usage: embed_assets <folder> <output.cpp>. The output is rewritten only
// when its content changes, so that an unchanged front end rebuilds nothing.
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
    text = nimbra::embed::render_source(nimbra::embed::embed_folder(argv[1]));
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
