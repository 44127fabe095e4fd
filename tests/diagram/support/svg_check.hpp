#pragma once

// Runs tests/diagram/support/check_svg.py on SVG files: the XML parser,
// xmllint and rsvg-convert must accept them, and no value may hold a
// non-finite number or a dangling url(#id); with `nodes`, every node group
// must lie inside the viewBox and its header lines fit its box. Gives the script's report, empty
// when every file passes.

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace velmar::testing {

inline std::string check_svg_files(const std::vector<std::filesystem::path>& files,
                                   const std::filesystem::path& png_dir = {}, bool inside_viewbox = false,
                                   bool nodes = false) {
  // The system's tools first: a test may have pinned PATH to a folder of
  // its own, and a shim on PATH may depend on a HOME the test has moved.
  std::string command = "PATH=/usr/bin:/bin:\"$PATH\" python3 '" + (std::filesystem::path(VELMAR_SOURCE_DIR) / "tests/diagram/support/check_svg.py").string() + "'";
  if (!png_dir.empty()) command += " --png-dir '" + png_dir.string() + "'";
  if (inside_viewbox) command += " --inside-viewbox";
  if (nodes) command += " --nodes";
  for (const auto& file : files) command += " '" + file.string() + "'";
  command += " 2>&1";
  std::string report;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "could not run " + command;
  std::array<char, 4096> buffer{};
  std::size_t read = 0;
  while ((read = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) report.append(buffer.data(), read);
  const int status = ::pclose(pipe);
  if (status != 0 && report.empty()) report = "check_svg.py failed with status " + std::to_string(status);
  return report;
}

}  // namespace velmar::testing
