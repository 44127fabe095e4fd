#pragma once

// Validation of SARIF logs against the SARIF 2.1.0 schema (kept outside the
// checkout by scripts/setup), with python3's jsonschema run by absolute
// path: the test program's PATH is pinned.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace velmar::testing {

inline constexpr const char* kPython3 = "/usr/bin/python3";

// Why SARIF logs cannot be validated here, or none when they can.
inline std::optional<std::string> sarif_validation_unavailable() {
  if (!std::filesystem::exists(VELMAR_SARIF_SCHEMA)) {
    return std::string("no SARIF schema at ") + VELMAR_SARIF_SCHEMA + " (scripts/setup fetches it)";
  }
  if (!std::filesystem::exists(kPython3)) return std::string("no python3");
  if (std::system((std::string(kPython3) + " -c 'import jsonschema' >/dev/null 2>&1").c_str()) != 0) {
    return std::string("no python3 jsonschema");
  }
  return std::nullopt;
}

// Whether the log in `report` (a file) validates; the script goes beside it.
inline bool sarif_log_validates(const std::filesystem::path& report) {
  const std::filesystem::path script = report.parent_path() / "validate_sarif.py";
  std::ofstream(script) << "import json, sys, jsonschema\n"
                           "schema = json.load(open(sys.argv[1]))\n"
                           "validator = jsonschema.Draft202012Validator(schema, "
                           "format_checker=jsonschema.Draft202012Validator.FORMAT_CHECKER)\n"
                           "errors = list(validator.iter_errors(json.load(open(sys.argv[2]))))\n"
                           "for e in errors: print(e.message, file=sys.stderr)\n"
                           "sys.exit(1 if errors else 0)\n";
  const std::string command = std::string(kPython3) + " '" + script.string() + "' '" + VELMAR_SARIF_SCHEMA + "' '" +
                              report.string() + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

}  // namespace velmar::testing
