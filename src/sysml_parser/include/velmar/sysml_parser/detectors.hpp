#pragma once

// Construct-specific detectors: each recognises one common error pattern in
// the text of a failed member (no grammar rule runs) and gives the specific
// code, message, expected text and hint, without position.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "velmar/sysml_parser/dialect.hpp"

namespace velmar::sysml_parser {

struct SyntaxFinding {
  std::string message;
  std::string expected;
  std::string code;
  std::string hint;

  friend bool operator==(const SyntaxFinding&, const SyntaxFinding&) = default;
};

/// A digit-leading name (such as "2ndStage") in the head of a statement: its
/// offset relative to the text passed in and its text.
struct DigitLeadingName {
  std::size_t offset = 0;
  std::string_view text;
};

/// The first statement of the text: at most 400 bytes, ended before a
/// comment, before an unmatched closing bracket, or after ";" at depth 0.
[[nodiscard]] std::string_view statement_prefix(std::string_view text) noexcept;
[[nodiscard]] std::optional<DigitLeadingName> find_digit_leading_name(std::string_view text) noexcept;
[[nodiscard]] SyntaxFinding invalid_identifier_texts(std::string_view name);
[[nodiscard]] bool is_calculation_family_scope(std::string_view scope) noexcept;

[[nodiscard]] std::optional<SyntaxFinding> detect_missing_type_reference(std::string_view text);
[[nodiscard]] std::optional<SyntaxFinding> detect_bare_comma_in_feature_value(std::string_view text);
[[nodiscard]] std::optional<SyntaxFinding> detect_invalid_typing_operator(std::string_view text);
[[nodiscard]] std::optional<SyntaxFinding> detect_invalid_qualified_name_separator(std::string_view text);
[[nodiscard]] std::optional<SyntaxFinding> detect_requirement_short_name_or_missing_body(std::string_view text);
[[nodiscard]] std::optional<SyntaxFinding> detect_invalid_bracket_expression(std::string_view text);
[[nodiscard]] std::optional<SyntaxFinding> detect_end_feature_invalid_prefix(Dialect dialect, std::string_view text);
[[nodiscard]] std::optional<SyntaxFinding> detect_unexpected_keyword_in_scope(Dialect dialect, std::string_view text,
                                                                              std::span<const std::string_view> exempt,
                                                                              std::string_view scope);
[[nodiscard]] std::optional<SyntaxFinding> detect_invalid_bare_identifier(std::string_view text,
                                                                          std::string_view scope);
[[nodiscard]] std::optional<SyntaxFinding> detect_invalid_identifier(std::string_view text);
[[nodiscard]] std::optional<SyntaxFinding> detect_missing_expression_after_operator(std::string_view text);
[[nodiscard]] std::optional<SyntaxFinding> detect_verify_requirement_expects_declaration(std::string_view text);

}  // namespace velmar::sysml_parser
