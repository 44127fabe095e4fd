#pragma once

// One finding of a build as a publication keeps it: self-contained (it
// names its document by URI and refers to no table), with an editor range
// (0-based lines, UTF-16 characters), its code, severity, message and
// related locations. Parse findings and model findings share the record;
// `semantic` tells them apart.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/sysml_resolution/syntax/line_index.hpp"

namespace velmar::sysml_resolution::diagnose {

using syntax::TextRange;

/// The code of a finding. A code carries its own text and its category
/// byte (parse findings: their parser code, or "parse_error").
class DiagnosticCode {
 public:
  DiagnosticCode() = default;
  DiagnosticCode(std::string text, std::uint8_t category) : text_(std::move(text)), category_(category) {}
  [[nodiscard]] std::string_view text() const noexcept { return text_; }
  [[nodiscard]] std::uint8_t category() const noexcept { return category_; }
  friend bool operator==(const DiagnosticCode&, const DiagnosticCode&) = default;

 private:
  std::string text_;
  std::uint8_t category_ = 0;
};

/// The text clients show for a code.
[[nodiscard]] inline std::string_view diagnostic_code_str(const DiagnosticCode& code) noexcept { return code.text(); }

enum class DiagnosticSeverity : std::uint8_t { Error = 0, Warning = 1, Information = 2 };

struct RelatedLocation {
  std::string document_uri;
  TextRange range;
  std::string message;
  friend bool operator==(const RelatedLocation&, const RelatedLocation&) = default;
};

struct SemanticDiagnostic {
  std::string document_uri;
  TextRange range;
  /// The reference as its author wrote it (unresolved references only).
  std::optional<std::string> authored_target;
  std::string message;
  std::vector<RelatedLocation> related;
  DiagnosticCode code;
  /// The ordinal of the element the finding is about; 0 for none.
  std::uint32_t element = 0;
  std::uint8_t severity = 0;  ///< 0 error, 1 warning, 2 information
  bool semantic = false;      ///< true for model findings, false for parse findings
  friend bool operator==(const SemanticDiagnostic&, const SemanticDiagnostic&) = default;
};

}  // namespace velmar::sysml_resolution::diagnose
