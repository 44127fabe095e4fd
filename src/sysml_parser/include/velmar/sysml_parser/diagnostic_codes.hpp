#pragma once

// Every code of the parse diagnostics. Codes are stable texts read by the
// semantic model, reports and editor clients; never change one.

#include <string_view>

namespace velmar::sysml_parser::codes {

// Root loop and document-level findings.
inline constexpr std::string_view nesting_too_deep = "nesting_too_deep";
inline constexpr std::string_view expected_end_of_input = "expected_end_of_input";
inline constexpr std::string_view recovered_root_element = "recovered_root_element";
inline constexpr std::string_view recovered_root_body = "recovered_root_body";
inline constexpr std::string_view unexpected_closing_brace = "unexpected_closing_brace";
inline constexpr std::string_view missing_closing_brace = "missing_closing_brace";
inline constexpr std::string_view recovery_cascade_suppressed = "recovery_cascade_suppressed";

// Failed grammar rules, by failure kind.
inline constexpr std::string_view expected_keyword = "expected_keyword";
inline constexpr std::string_view expected_alt = "expected_alt";
inline constexpr std::string_view expected_list = "expected_list";
inline constexpr std::string_view expected_terminator = "expected_terminator";
inline constexpr std::string_view expected_identifier = "expected_identifier";
inline constexpr std::string_view expected_number = "expected_number";
inline constexpr std::string_view expected_whitespace = "expected_whitespace";
inline constexpr std::string_view unexpected_eof = "unexpected_eof";
inline constexpr std::string_view expected_token = "expected_token";
inline constexpr std::string_view parse_error = "parse_error";

// Construct-specific detectors and member-failure diagnosis.
inline constexpr std::string_view invalid_identifier = "invalid_identifier";
inline constexpr std::string_view missing_type_reference = "missing_type_reference";
inline constexpr std::string_view invalid_typing_operator = "invalid_typing_operator";
inline constexpr std::string_view invalid_qualified_name_separator = "invalid_qualified_name_separator";
inline constexpr std::string_view missing_expression_after_operator = "missing_expression_after_operator";
inline constexpr std::string_view invalid_bracket_expression = "invalid_bracket_expression";
inline constexpr std::string_view invalid_requirement_short_name_syntax = "invalid_requirement_short_name_syntax";
inline constexpr std::string_view missing_body_or_semicolon = "missing_body_or_semicolon";
inline constexpr std::string_view invalid_bare_identifier_in_action_body = "invalid_bare_identifier_in_action_body";
inline constexpr std::string_view invalid_bare_identifier_in_state_body = "invalid_bare_identifier_in_state_body";
inline constexpr std::string_view unexpected_keyword_in_scope = "unexpected_keyword_in_scope";
inline constexpr std::string_view unrecognized_declaration_in_scope = "unrecognized_declaration_in_scope";
inline constexpr std::string_view bare_comma_in_feature_value = "bare_comma_in_feature_value";
inline constexpr std::string_view verify_requirement_expects_declaration = "verify_requirement_expects_declaration";
inline constexpr std::string_view end_feature_invalid_prefix = "end_feature_invalid_prefix";
inline constexpr std::string_view missing_semicolon = "missing_semicolon";
inline constexpr std::string_view malformed_annotation_head = "malformed_annotation_head";
inline constexpr std::string_view unsupported_annotation_syntax = "unsupported_annotation_syntax";

// Post-parse checks and the reserved-name pass.
inline constexpr std::string_view redundant_semicolon_after_body = "redundant_semicolon_after_body";
inline constexpr std::string_view import_alias_clause = "import_alias_clause";
inline constexpr std::string_view missing_import_visibility = "missing_import_visibility";
inline constexpr std::string_view result_expression_semicolon = "result_expression_semicolon";
inline constexpr std::string_view reserved_declaration_name = "reserved_declaration_name";
inline constexpr std::string_view missing_rep_language = "missing_rep_language";
inline constexpr std::string_view invalid_rep_language = "invalid_rep_language";

// Generic codes of body recovery: "recovered_" + infix + "_body_element".
inline constexpr std::string_view recovered_package_body_element = "recovered_package_body_element";
inline constexpr std::string_view recovered_relationship_body_element = "recovered_relationship_body_element";

}  // namespace velmar::sysml_parser::codes
