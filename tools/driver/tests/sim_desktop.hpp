#pragma once
// The simulated desktop's folder inside a test's home (NIMBRA_SHELL_SIM): its script "desktop.json", its registry
// "registry.json" and the records of what the program asked of it, "records.jsonl".
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver_process.hpp"

namespace nimbra::testing {

class SimDesktop {
 public:
  explicit SimDesktop(const TempHome& home) : folder(home.root / "shell-sim") {
    std::filesystem::create_directories(folder);
  }
  std::vector<std::string> env() const { return {"NIMBRA_SHELL_SIM=" + folder.string()}; }
  // Written beside and moved over, as a settings writer would.
  void write(const std::string& name, const ojson& value) const {
    const std::filesystem::path tmp = folder / (name + ".new");
    std::ofstream(tmp) << value.dump();
    std::filesystem::rename(tmp, folder / name);
  }
  std::vector<ojson> records(const std::string& op) const {
    std::vector<ojson> out;
    std::ifstream in(folder / "records.jsonl");
    for (std::string line; std::getline(in, line);) {
      auto j = ojson::parse(line);
      if (j["op"] == op) out.push_back(j);
    }
    return out;
  }
  std::filesystem::path folder;
};

}  // namespace nimbra::testing
