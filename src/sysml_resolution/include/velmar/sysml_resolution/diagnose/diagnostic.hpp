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

#include "velmar/sysml_resolution/diagnose/catalog.hpp"
#include "velmar/sysml_resolution/syntax/line_index.hpp"

namespace velmar::sysml_resolution::diagnose {

using syntax::TextRange;

/// The code of a finding: one of the fixed tags 1 to 178, or the free-text
/// variant (tag 0) that carries its own code text and category byte (parse
/// findings: their parser code, or "parse_error").
class DiagnosticCode {
 public:
  DiagnosticCode() = default;
  DiagnosticCode(DiagnosticTag tag) noexcept : tag_(tag), category_(diagnostic_tag_category(tag)) {}  // NOLINT
  /// The free-text variant.
  DiagnosticCode(std::string text, std::uint8_t category) : text_(std::move(text)), category_(category) {}
  [[nodiscard]] DiagnosticTag tag() const noexcept { return tag_; }
  [[nodiscard]] bool is_free_text() const noexcept { return tag_ == DiagnosticTag::FreeText; }
  /// The code text: the fixed code's, or the free text.
  [[nodiscard]] std::string_view text() const noexcept {
    return is_free_text() ? std::string_view(text_) : diagnostic_tag_text(tag_);
  }
  [[nodiscard]] std::uint8_t category() const noexcept { return category_; }
  friend bool operator==(const DiagnosticCode&, const DiagnosticCode&) = default;

 private:
  DiagnosticTag tag_ = DiagnosticTag::FreeText;
  std::string text_;
  std::uint8_t category_ = 0;
};

/// The text clients show for a code.
[[nodiscard]] inline std::string_view diagnostic_code_str(const DiagnosticCode& code) noexcept { return code.text(); }
/// The category byte of a code.
[[nodiscard]] inline std::uint8_t diagnostic_code_category(const DiagnosticCode& code) noexcept {
  return code.category();
}
/// The default message of a code's tag ("The parser reported an error
/// here." for the free-text variant).
[[nodiscard]] inline std::string_view diagnostic_code_default_message(const DiagnosticCode& code) noexcept {
  return diagnostic_tag_default_message(code.tag());
}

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
