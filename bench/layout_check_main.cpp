// The whole-layout check over files or the seeded sweep: one line per
// graph ("ok", "refused: <text>" or "FAIL <check>: <why>"); the exit code
// is 0 only when no line fails. VELMAR_LAYOUT_SWEEP=full widens the sweep,
// =quick narrows it to small graphs. `--write-sweep DIR` writes the sweep's
// graphs as DIR/NN.json instead of checking them, so one can be checked
// (or laid out elsewhere) on its own. VELMAR_LAYOUT_SWEEP_ONLY=TEXT checks
// only the sweep's graphs whose names hold the text. `--layout FILE`
// prints the laid-out graph as compact JSON (or the bridge's refusal), so
// two builds can be compared byte for byte.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "layout_check.hpp"

int main(int argc, char** argv) {
  using namespace velmar::lyrix::layout_check;
  bool failed = false;
  const auto report = [&](const std::string& name, const std::string& line) {
    std::cout << name << ": " << line << '\n' << std::flush;
    if (line.rfind("FAIL", 0) == 0) failed = true;
  };
  const char* sweep = std::getenv("VELMAR_LAYOUT_SWEEP");
  const std::string mode = sweep != nullptr ? sweep : "";
  if (argc == 3 && std::string(argv[1]) == "--write-sweep") {
    int index = 0;
    for (const SweepCase& row : sweep_cases(mode == "quick", mode == "full")) {
      char name[16];
      std::snprintf(name, sizeof name, "%02d.json", index++);
      const std::string path = std::string(argv[2]) + "/" + name;
      std::ofstream file(path, std::ios::binary | std::ios::trunc);
      file << velmar::common::write_json_compact(row.graph) << '\n';
      if (!file) {
        std::cerr << path << ": cannot write\n";
        return 1;
      }
      std::cout << path << ": " << row.name << '\n';
    }
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "--layout") {
    std::ifstream file(argv[2], std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    auto value = velmar::common::parse_json_value(text.str());
    if (!file || !value) {
      std::cerr << argv[2] << ": cannot read a JSON graph\n";
      return 1;
    }
    auto result = velmar::diagram_layout::layout_dlk_json_graph(*value);
    if (!result.has_value()) {
      std::cout << "refused: " << bridge_error_text(result.error()) << '\n';
      return 0;
    }
    std::cout << velmar::diagram_layout::write_compact_text(*result, velmar::common::kJsonValueDepthLimit) << '\n';
    return 0;
  }
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) {
      std::ifstream file(argv[i], std::ios::binary);
      if (!file) {
        report(argv[i], "FAIL read: cannot open the file");
        continue;
      }
      std::ostringstream text;
      text << file.rdbuf();
      auto value = velmar::common::parse_json_value(text.str());
      if (!value) {
        report(argv[i], "refused: invalid JSON: " + value.error().to_string());
        continue;
      }
      report(argv[i], check_graph(*value));
    }
    return failed ? 1 : 0;
  }
  const char* only = std::getenv("VELMAR_LAYOUT_SWEEP_ONLY");
  for (const SweepCase& row : sweep_cases(mode == "quick", mode == "full")) {
    if (only != nullptr && row.name.find(only) == std::string::npos) continue;
    // The largest graphs run once; the rest three times and on 8 threads.
    const bool large = row.graph.find("children") != nullptr && row.graph.find("children")->size() > 1000;
    report(row.name, check_case(row, large ? 1 : 3, large ? 1 : 8));
  }
  return failed ? 1 : 0;
}
