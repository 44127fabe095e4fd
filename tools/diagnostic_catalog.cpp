// Prints every row of the diagnostic catalogue, in its stored order, as one
// JSON array on standard output: code, severity, category, the message a
// finding carries by default, the rule's description, the hint and the
// editor's quick fixes.

#include <cstdio>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "velmar/sysml_resolution/diagnose/catalog.hpp"

namespace {

namespace diagnose = velmar::sysml_resolution::diagnose;

std::string_view category_name(std::uint8_t category) {
  namespace c = diagnose::diagnostic_category;
  switch (category) {
    case c::kUnsupported: return "unsupported";
    case c::kUnresolved: return "unresolved";
    case c::kAmbiguity: return "ambiguity";
    case c::kNonConvergence: return "non_convergence";
    case c::kModelRule: return "model_rule";
    case c::kLibraryContext: return "library_context";
    case c::kGuidance: return "guidance";
    default: return "parse";
  }
}

}  // namespace

int main() {
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const diagnose::DiagnosticCatalogEntry& entry : diagnose::diagnostic_catalog()) {
    const auto tag = diagnose::diagnostic_tag_of(entry.code);
    if (!tag) {
      std::fprintf(stderr, "diagnostic_catalog: the row %.*s names no code\n", static_cast<int>(entry.code.size()),
                   entry.code.data());
      return 1;
    }
    nlohmann::ordered_json row;
    row["code"] = entry.code;
    row["severity"] = entry.severity;
    row["category"] = category_name(diagnose::diagnostic_tag_category(*tag));
    row["message"] = diagnose::diagnostic_tag_default_message(*tag);
    row["description"] = entry.message;
    row["hint"] = entry.hint;
    nlohmann::ordered_json fixes = nlohmann::ordered_json::array();
    for (const std::string_view fix : entry.fixes) fixes.push_back(fix);
    row["fixes"] = std::move(fixes);
    rows.push_back(std::move(row));
  }
  const std::string text = rows.dump(2) + "\n";
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
