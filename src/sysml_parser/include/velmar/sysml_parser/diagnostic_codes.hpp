/*
 * Gives the parse diagnostics one shared vocabulary of code texts, plus an array that lists them
 * for callers that need the whole set. Each constant is a view of a string literal, so it lives
 * for the whole program and costs no allocation to pass around. ParseDiagnostic and SyntaxFinding
 * hold their code as an owned std::string, so the text is copied when a finding is built and later
 * passes compare content, not addresses. The rank that orders findings before de-duplication is
 * also taken from the code, so the choice of constant can decide which of two findings at one
 * position survives. Nothing links a constant to the array except its entry there, so a new code
 * needs both.
 */
#pragma once

// Every code of the parse diagnostics. Codes are stable texts read by the
// semantic model, reports and editor clients; never change one.

#include <array>
#include <string_view>

namespace velmar::sysml_parser::codes {

// Root loop and document-level findings.
inline constexpr std::string_view nesting_too_deep = "nesting_too_deep";
inline constexpr std::string_view expected_end_of_input = "expected_end_of_input";
// This code and the next share the "recovered_" prefix with the body recovery codes below but lack
// their "_body_element" ending. A test on the prefix alone therefore matches 30 codes, a test on
// the ending 28.
inline constexpr std::string_view recovered_root_element = "recovered_root_element";
inline constexpr std::string_view recovered_root_body = "recovered_root_body";
// A surplus "}" can be found where the root loop meets it or, from the brace counts of the whole
// text, at its last "}". With 2 "{" and 3 "}" the counts differ by one, which is enough for the
// second way.
inline constexpr std::string_view unexpected_closing_brace = "unexpected_closing_brace";
// Several findings of this kind may exist while parsing, but the brace filter keeps those at the
// largest offset: of offsets 40, 90 and 120 only 120 stays.
inline constexpr std::string_view missing_closing_brace = "missing_closing_brace";
// Marks the summary that stands in for the later findings of a cascade run. The summary is
// advisory, so strict parsing does not fail because of it; the first finding of the run is kept
// beside it.
inline constexpr std::string_view recovery_cascade_suppressed = "recovery_cascade_suppressed";

// Failed grammar rules, by failure kind.
inline constexpr std::string_view expected_keyword = "expected_keyword";
// The "expected_" prefix is not limited to this group, since expected_end_of_input has it too. A
// substring search is wider still: "expected_" also occurs inside unexpected_eof,
// unexpected_closing_brace and unexpected_keyword_in_scope.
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
// From here on codes name a concrete mistake instead of the kind of rule that failed. The
// detectors behind them look only at the text of the failed member and return no position, so the
// caller has to add offset, line and column.
inline constexpr std::string_view missing_type_reference = "missing_type_reference";
inline constexpr std::string_view invalid_typing_operator = "invalid_typing_operator";
inline constexpr std::string_view invalid_qualified_name_separator = "invalid_qualified_name_separator";
inline constexpr std::string_view missing_expression_after_operator = "missing_expression_after_operator";
inline constexpr std::string_view invalid_bracket_expression = "invalid_bracket_expression";
// This code and the next come from one detector, detect_requirement_short_name_or_missing_body, so
// a change to its conditions can move a finding from one code to the other.
inline constexpr std::string_view invalid_requirement_short_name_syntax = "invalid_requirement_short_name_syntax";
inline constexpr std::string_view missing_body_or_semicolon = "missing_body_or_semicolon";
// The body kind is part of the code, which is why the detector for bare identifiers takes the
// scope as well as the text. Another scope with its own code would need a further constant.
inline constexpr std::string_view invalid_bare_identifier_in_action_body = "invalid_bare_identifier_in_action_body";
inline constexpr std::string_view invalid_bare_identifier_in_state_body = "invalid_bare_identifier_in_state_body";
inline constexpr std::string_view unexpected_keyword_in_scope = "unexpected_keyword_in_scope";
inline constexpr std::string_view unrecognized_declaration_in_scope = "unrecognized_declaration_in_scope";
inline constexpr std::string_view bare_comma_in_feature_value = "bare_comma_in_feature_value";
inline constexpr std::string_view verify_requirement_expects_declaration = "verify_requirement_expects_declaration";
inline constexpr std::string_view end_feature_invalid_prefix = "end_feature_invalid_prefix";
// Differs from missing_body_or_semicolon, where a body would also have been accepted. Compare
// whole codes, because this one is not a substring of the other although both end in "_semicolon".
inline constexpr std::string_view missing_semicolon = "missing_semicolon";
inline constexpr std::string_view malformed_annotation_head = "malformed_annotation_head";
inline constexpr std::string_view unsupported_annotation_syntax = "unsupported_annotation_syntax";

// Post-parse checks and the reserved-name pass.
inline constexpr std::string_view redundant_semicolon_after_body = "redundant_semicolon_after_body";
inline constexpr std::string_view import_alias_clause = "import_alias_clause";
// The "missing_" prefix runs across groups (missing_closing_brace, missing_type_reference, this
// one), so it does not tell which stage made a finding.
inline constexpr std::string_view missing_import_visibility = "missing_import_visibility";
inline constexpr std::string_view result_expression_semicolon = "result_expression_semicolon";
inline constexpr std::string_view reserved_declaration_name = "reserved_declaration_name";
inline constexpr std::string_view missing_rep_language = "missing_rep_language";
inline constexpr std::string_view invalid_rep_language = "invalid_rep_language";

// Generic codes of body recovery: "recovered_" + infix + "_body_element".
inline constexpr std::string_view recovered_package_body_element = "recovered_package_body_element";
// The infix may itself contain underscores: "return_ref" gives "recovered_" + "return_ref" +
// "_body_element". Code that takes a code apart should strip the fixed prefix and ending, not
// split at underscores.
inline constexpr std::string_view recovered_relationship_body_element = "recovered_relationship_body_element";
inline constexpr std::string_view recovered_return_ref_body_element = "recovered_return_ref_body_element";
inline constexpr std::string_view recovered_use_case_body_element = "recovered_use_case_body_element";
inline constexpr std::string_view recovered_requirement_body_element = "recovered_requirement_body_element";
inline constexpr std::string_view recovered_view_body_element = "recovered_view_body_element";
inline constexpr std::string_view recovered_calc_body_element = "recovered_calc_body_element";
inline constexpr std::string_view recovered_view_def_body_element = "recovered_view_def_body_element";
inline constexpr std::string_view recovered_rendering_def_body_element = "recovered_rendering_def_body_element";
inline constexpr std::string_view recovered_constraint_body_element = "recovered_constraint_body_element";
inline constexpr std::string_view recovered_rendering_usage_body_element = "recovered_rendering_usage_body_element";
inline constexpr std::string_view recovered_state_body_element = "recovered_state_body_element";
inline constexpr std::string_view recovered_action_body_element = "recovered_action_body_element";
inline constexpr std::string_view recovered_first_merge_body_element = "recovered_first_merge_body_element";
// Infixes follow no single scheme for definitions and usages: port pairs with port_def and view
// with view_def, but part_usage pairs with part_def and there is no plain "part". Look the infix
// up here before composing a code from it.
inline constexpr std::string_view recovered_port_body_element = "recovered_port_body_element";
inline constexpr std::string_view recovered_part_def_body_element = "recovered_part_def_body_element";
inline constexpr std::string_view recovered_port_def_body_element = "recovered_port_def_body_element";
inline constexpr std::string_view recovered_metadata_body_element = "recovered_metadata_body_element";
inline constexpr std::string_view recovered_attribute_body_element = "recovered_attribute_body_element";
inline constexpr std::string_view recovered_ref_body_element = "recovered_ref_body_element";
inline constexpr std::string_view recovered_part_usage_body_element = "recovered_part_usage_body_element";
inline constexpr std::string_view recovered_definition_body_element = "recovered_definition_body_element";
inline constexpr std::string_view recovered_occurrence_def_body_element = "recovered_occurrence_def_body_element";
inline constexpr std::string_view recovered_enumeration_body_element = "recovered_enumeration_body_element";
inline constexpr std::string_view recovered_interface_def_body_element = "recovered_interface_def_body_element";
inline constexpr std::string_view recovered_connection_def_body_element = "recovered_connection_def_body_element";
inline constexpr std::string_view recovered_interface_usage_body_element = "recovered_interface_usage_body_element";
// The array below has a fixed size, the sum of the groups: 7 + 10 + 18 + 7 + 28 = 70. An entry
// added without raising the size does not compile, but a size raised without an entry compiles and
// leaves an empty view at the end.
inline constexpr std::string_view recovered_occurrence_body_element = "recovered_occurrence_body_element";

// Every code above, in the order written: what a parse can report.
inline constexpr std::array<std::string_view, 70> all = {
    nesting_too_deep,
    expected_end_of_input,
    recovered_root_element,
    recovered_root_body,
    unexpected_closing_brace,
    missing_closing_brace,
    recovery_cascade_suppressed,
    expected_keyword,
    expected_alt,
    expected_list,
    expected_terminator,
    expected_identifier,
    expected_number,
    expected_whitespace,
    unexpected_eof,
    expected_token,
    parse_error,
    invalid_identifier,
    missing_type_reference,
    invalid_typing_operator,
    invalid_qualified_name_separator,
    missing_expression_after_operator,
    invalid_bracket_expression,
    invalid_requirement_short_name_syntax,
    missing_body_or_semicolon,
    invalid_bare_identifier_in_action_body,
    invalid_bare_identifier_in_state_body,
    unexpected_keyword_in_scope,
    unrecognized_declaration_in_scope,
    bare_comma_in_feature_value,
    verify_requirement_expects_declaration,
    end_feature_invalid_prefix,
    missing_semicolon,
    malformed_annotation_head,
    unsupported_annotation_syntax,
    redundant_semicolon_after_body,
    import_alias_clause,
    missing_import_visibility,
    result_expression_semicolon,
    reserved_declaration_name,
    missing_rep_language,
    invalid_rep_language,
    recovered_package_body_element,
    recovered_relationship_body_element,
    recovered_return_ref_body_element,
    recovered_use_case_body_element,
    recovered_requirement_body_element,
    recovered_view_body_element,
    recovered_calc_body_element,
    recovered_view_def_body_element,
    recovered_rendering_def_body_element,
    recovered_constraint_body_element,
    recovered_rendering_usage_body_element,
    recovered_state_body_element,
    recovered_action_body_element,
    recovered_first_merge_body_element,
    recovered_port_body_element,
    recovered_part_def_body_element,
    recovered_port_def_body_element,
    recovered_metadata_body_element,
    recovered_attribute_body_element,
    recovered_ref_body_element,
    recovered_part_usage_body_element,
    recovered_definition_body_element,
    recovered_occurrence_def_body_element,
    recovered_enumeration_body_element,
    recovered_interface_def_body_element,
    recovered_connection_def_body_element,
    recovered_interface_usage_body_element,
    recovered_occurrence_body_element,
};

}  // namespace velmar::sysml_parser::codes
