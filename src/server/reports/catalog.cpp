// The diagnostic catalogue as the reports read it.

#include <vector>

#include "velmar/server/check_report.hpp"
#include "velmar/sysml_query/diagnostics.hpp"

namespace velmar::server {

std::span<const CatalogRuleText> report_diagnostic_catalog() {
  // Built once, on the first call; later calls copy nothing. The returned span points into this
  // static vector, so callers may keep it until static objects are destroyed.
  static const std::vector<CatalogRuleText> rules = [] {
    std::vector<CatalogRuleText> out;
    for (const auto& entry : sysml_resolution::diagnose::diagnostic_catalog()) {
      out.push_back({entry.code, entry.severity, entry.message, entry.hint, entry.fixes});
    }
    return out;
  }();
  return rules;
}

}  // namespace velmar::server
