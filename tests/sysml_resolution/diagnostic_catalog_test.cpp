// The diagnostic catalogue: every fixed code with its text, category,
// severity and catalogue row, the counts by severity and category, the
// shared and unique texts, and the free-text variant.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "velmar/sysml_resolution/diagnose/catalog.hpp"
#include "velmar/sysml_resolution/diagnose/diagnostic.hpp"

namespace velmar::sysml_resolution::diagnose {
namespace {

// One expected catalogue entry, kept apart from the tables under test so that each lookup is
// measured against a value it did not supply. The first test starts from the tag, makes a
// DiagnosticCode of it, and compares the other four fields with the forward lookups, the reverse
// lookup by text and the catalogue's own listing.
struct CatalogCase {
  // The number behind the DiagnosticTag enumerator. The test casts it straight to the enum, so
  // inserting or reordering enumerators shifts every later tag and shows up here as a wrong text.
  int tag;
  std::string_view text;
  // The category belongs to the code itself and is asked of the DiagnosticCode, while the severity
  // below is read from the catalogue entry; the two come through different calls.
  int category;
  std::string_view severity;
  // Zero-based position in diagnostic_catalog(). It is not the tag less one: the two run side by
  // side up to tag 43 at row 42, then tag 44 sits at row 137 and tag 52 at row 43.
  int row;
};

// Listed in tag order, without gaps from 1 to 178, while the rows cover 0 to 177 in another order.
// A new diagnostic therefore needs its entry here, the two sizes in the first test raised, and the
// totals by severity, category, hint and message in the counting test brought up to date.
constexpr CatalogCase kCatalogCases[] = {
    {1, "unsupported_package_member", 2, "warning", 0},
    {2, "unsupported_part_definition_member", 2, "warning", 1},
    {3, "unsupported_part_usage_member", 2, "warning", 2},
    {4, "unsupported_attribute_member", 2, "warning", 3},
    {5, "unsupported_requirement_definition_member", 2, "warning", 4},
    {6, "unsupported_port_definition_member", 2, "warning", 5},
    {7, "unsupported_port_usage_member", 2, "warning", 6},
    {8, "unsupported_action_definition_member", 2, "warning", 7},
    {9, "unsupported_action_usage_member", 2, "warning", 8},
    {10, "unsupported_state_definition_member", 2, "warning", 9},
    {11, "unsupported_connection_definition_member", 2, "warning", 10},
    {12, "unsupported_interface_definition_member", 2, "warning", 11},
    {13, "unsupported_view_definition_member", 2, "warning", 12},
    {14, "unsupported_constraint_definition_member", 2, "warning", 13},
    {15, "unsupported_calc_definition_member", 2, "warning", 14},
    {16, "unsupported_rendering_definition_member", 2, "warning", 15},
    {17, "unsupported_occurrence_definition_member", 2, "warning", 16},
    {18, "unsupported_analysis_case_definition_member", 2, "warning", 17},
    {19, "unsupported_case_definition_member", 2, "warning", 18},
    {20, "unsupported_verification_case_definition_member", 2, "warning", 19},
    {21, "unsupported_use_case_definition_member", 2, "warning", 20},
    {22, "unsupported_reference_usage_member", 2, "warning", 21},
    {23, "unsupported_relationship_body_member", 2, "warning", 22},
    {24, "unsupported_parser_construct", 2, "warning", 23},
    {25, "unresolved_type_reference", 3, "warning", 24},
    {26, "unresolved_specializes_reference", 3, "warning", 25},
    {27, "unresolved_import_target", 3, "warning", 26},
    {28, "unresolved_reference", 3, "warning", 27},
    {29, "unsupported_filtered_import", 2, "warning", 28},
    {30, "unsupported_reference", 2, "warning", 29},
    {31, "non_converged_resolution", 5, "warning", 30},
    {32, "ambiguous_import_target", 4, "warning", 31},
    {33, "ambiguous_reference", 4, "error", 32},
    {34, "incompatible_type_kind", 6, "warning", 33},
    {35, "incompatible_specializes_kind", 6, "warning", 34},
    {36, "incompatible_subset_redefine_kind", 6, "warning", 35},
    {37, "specialization_cycle", 6, "error", 36},
    {38, "redefinition_multiplicity_widened", 6, "error", 37},
    {39, "redefinition_type_incompatible", 6, "error", 38},
    {40, "subsetting_type_incompatible", 6, "error", 39},
    {41, "flow_payload_type_not_occurrence", 6, "error", 40},
    {42, "incomplete_connection_like_end_pair", 6, "warning", 41},
    {43, "invalid_binary_connection_like_end_count", 6, "warning", 42},
    {44, "end_feature_multiplicity_not_one", 6, "warning", 137},
    {45, "association_end_type_not_one", 6, "warning", 131},
    {46, "association_related_types_insufficient", 6, "warning", 132},
    {47, "binary_association_end_count", 6, "warning", 133},
    {48, "binding_connector_not_binary", 6, "warning", 135},
    {49, "connector_related_features_insufficient", 6, "warning", 136},
    {50, "flow_multiple_payload_features", 6, "warning", 138},
    {51, "binary_connector_end_count", 6, "warning", 134},
    {52, "end_feature_invalid_restrictions", 6, "warning", 43},
    {53, "end_feature_has_direction", 6, "warning", 139},
    {54, "metadata_body_feature_invalid", 6, "warning", 140},
    {55, "metadata_annotated_element_incompatible", 6, "warning", 141},
    {56, "port_owned_usage_composite", 6, "warning", 142},
    {57, "port_nested_usage_composite", 6, "warning", 143},
    {58, "parallel_state_substate_transition", 6, "warning", 158},
    {59, "invalid_variation_member_kind", 6, "warning", 44},
    {60, "variation_owns_feature_membership", 6, "warning", 45},
    {61, "variation_specializes_variation", 6, "warning", 46},
    {62, "variant_outside_variation", 6, "warning", 47},
    {63, "expose_invalid_owner", 6, "warning", 48},
    {64, "verification_membership_invalid_owner", 6, "warning", 49},
    {65, "requirement_constraint_invalid_owner", 6, "warning", 50},
    {66, "state_duplicate_subaction_kind", 6, "warning", 51},
    {67, "assert_target_invalid_kind", 6, "warning", 52},
    {68, "event_occurrence_reference_not_occurrence", 6, "warning", 53},
    {69, "cross_subsetting_crossing_feature_invalid", 6, "warning", 54},
    {70, "cross_subsetting_crossed_feature_invalid", 6, "warning", 55},
    {71, "cross_feature_type_mismatch", 6, "warning", 56},
    {72, "cross_feature_specialization_incompatible", 6, "warning", 57},
    {73, "transition_trigger_source_not_state", 6, "warning", 58},
    {74, "return_parameter_membership_invalid_owner", 6, "warning", 59},
    {75, "function_result_parameter_count", 6, "warning", 60},
    {76, "expression_result_parameter_count", 6, "warning", 61},
    {77, "feature_reference_referent_not_feature", 6, "warning", 62},
    {78, "invocation_argument_redefines_no_parameter", 6, "warning", 66},
    {79, "invocation_duplicate_parameter_redefinition", 6, "warning", 67},
    {80, "constructor_duplicate_feature_redefinition", 6, "warning", 68},
    {81, "trigger_when_argument_not_boolean", 6, "warning", 63},
    {82, "trigger_at_argument_not_time_instant", 6, "warning", 64},
    {83, "trigger_after_argument_not_duration", 6, "warning", 65},
    {84, "invocation_instantiated_type_not_behavior", 6, "warning", 69},
    {85, "metadata_type_not_metaclass", 6, "warning", 70},
    {86, "metadata_metaclass_abstract", 6, "warning", 71},
    {87, "redefinition_featuring_type_incompatible", 6, "error", 72},
    {88, "redefinition_end_mismatch", 6, "warning", 73},
    {89, "redefinition_direction_mismatch", 6, "warning", 74},
    {90, "subsetting_uniqueness_mismatch", 6, "warning", 75},
    {91, "subsetting_constant_mismatch", 6, "warning", 80},
    {92, "subsetting_target_not_accessible", 6, "warning", 81},
    {93, "type_relationship_operand_is_self", 6, "error", 82},
    {94, "top_level_import_not_private", 6, "warning", 83},
    {95, "feature_chaining_single_operand", 6, "warning", 84},
    {96, "feature_chaining_includes_self", 6, "warning", 85},
    {97, "feature_chaining_not_featured_within_previous", 6, "warning", 86},
    {98, "single_type_relationship_operand", 6, "error", 76},
    {99, "attribute_value_type_mismatch", 6, "error", 77},
    {100, "reference_value_type_mismatch", 6, "error", 129},
    {101, "assignment_value_incompatible", 6, "warning", 78},
    {102, "assignment_target_not_time_varying", 6, "warning", 79},
    {103, "variable_feature_owner_not_occurrence", 6, "warning", 90},
    {104, "portion_feature_is_variable", 6, "warning", 91},
    {105, "portion_owner_not_occurrence", 6, "warning", 92},
    {106, "initial_value_feature_not_variable", 6, "warning", 95},
    {107, "feature_multiple_reference_subsettings", 6, "warning", 88},
    {108, "feature_multiple_cross_subsettings", 6, "warning", 89},
    {109, "feature_value_overrides_non_default", 6, "warning", 87},
    {110, "occurrence_multiple_individual_definitions", 6, "warning", 93},
    {111, "individual_usage_without_individual_definition", 6, "warning", 94},
    {112, "unknown_unit_symbol", 6, "warning", 96},
    {113, "ambiguous_unit_symbol", 6, "warning", 97},
    {114, "incompatible_unit_dimension", 6, "warning", 98},
    {115, "incompatible_quantity_dimensions", 6, "warning", 99},
    {116, "non_boolean_expression", 6, "warning", 100},
    {117, "view_filter_non_boolean", 6, "warning", 101},
    {118, "filter_condition_not_model_level_evaluable", 6, "warning", 102},
    {119, "calculation_binding_mismatch", 6, "warning", 103},
    {120, "invalid_import_filter", 6, "warning", 104},
    {121, "duplicate_namespace_member", 6, "warning", 105},
    {122, "duplicate_root_package", 6, "warning", 106},
    {123, "connection_endpoint_not_port", 6, "warning", 107},
    {124, "port_type_mismatch", 6, "warning", 108},
    {125, "flow_direction_incompatible", 6, "warning", 109},
    {126, "connection_context_invalid", 6, "warning", 110},
    {127, "interface_end_invalid", 6, "warning", 111},
    {128, "binding_connector_incompatible", 6, "warning", 112},
    {129, "perform_target_invalid_kind", 6, "warning", 113},
    {130, "specialization_specific_conjugated", 6, "error", 114},
    {131, "exhibit_target_invalid_kind", 6, "warning", 115},
    {132, "transition_endpoint_invalid_state", 6, "warning", 116},
    {133, "transition_endpoint_invalid_context", 6, "warning", 117},
    {134, "initial_state_invalid_target", 6, "warning", 118},
    {135, "succession_endpoint_invalid", 6, "warning", 119},
    {136, "expression_multiple_result_expressions", 6, "warning", 144},
    {137, "function_multiple_result_expressions", 6, "warning", 145},
    {138, "result_expression_membership_invalid_owner", 6, "warning", 146},
    {139, "type_multiple_multiplicities", 6, "warning", 147},
    {140, "control_node_not_composite", 6, "warning", 148},
    {141, "control_node_invalid_owner", 6, "warning", 149},
    {142, "control_node_incoming_multiplicity", 6, "warning", 150},
    {143, "control_node_outgoing_multiplicity", 6, "warning", 151},
    {144, "decision_node_multiple_incoming", 6, "warning", 152},
    {145, "decision_node_outgoing_multiplicity", 6, "warning", 153},
    {146, "fork_node_multiple_incoming", 6, "warning", 154},
    {147, "join_node_multiple_outgoing", 6, "warning", 155},
    {148, "merge_node_incoming_multiplicity", 6, "warning", 156},
    {149, "merge_node_multiple_outgoing", 6, "warning", 157},
    {150, "transition_guard_non_boolean", 6, "warning", 120},
    {151, "missing_initial_state", 8, "information", 121},
    {152, "missing_final_state", 8, "information", 122},
    {153, "multiple_final_states", 6, "warning", 123},
    {154, "accept_payload_incompatible", 6, "warning", 124},
    {155, "duplicate_role_member", 6, "warning", 125},
    {156, "subject_member_not_first", 6, "warning", 126},
    {157, "satisfy_invalid_endpoint_kind", 6, "warning", 127},
    {158, "satisfy_subject_type_mismatch", 6, "error", 128},
    {159, "verified_requirement_invalid_target", 6, "warning", 130},
    {160, "use_case_include_invalid_target", 6, "warning", 159},
    {161, "viewpoint_conformance_invalid_target_kind", 6, "warning", 160},
    {162, "view_type_non_standard", 6, "warning", 162},
    {163, "view_expose_unresolved", 3, "warning", 161},
    {164, "view_rendering_invalid_target", 6, "warning", 163},
    {165, "view_rendering_invalid_owner", 6, "warning", 164},
    {166, "view_multiple_renderings", 6, "warning", 165},
    {167, "viewpoint_rep_language_unresolved", 3, "warning", 166},
    {168, "invalid_allocation_endpoints", 6, "warning", 167},
    {169, "implicit_redefinition_without_operator", 6, "error", 168},
    {170, "inherited_attribute_value_type_mismatch", 6, "error", 169},
    {171, "invalid_multiplicity", 6, "warning", 170},
    {172, "multiplicity_bound_invalid", 6, "warning", 171},
    {173, "analysis_constraint_failed", 6, "warning", 172},
    {174, "analysis_evaluation_unresolved", 3, "warning", 173},
    {175, "untyped_part_usage", 8, "information", 174},
    {176, "missing_library_context", 7, "information", 175},
    {177, "missing_library_anchor", 7, "information", 176},
    {178, "ambiguous_library_anchor", 4, "warning", 177},
};

// Walks each expected entry through both directions of lookup. Tag to text and text to tag are
// checked separately, because either table could be changed alone and the other would still look
// right by itself.
TEST(DiagnosticCatalog, EveryTagHasItsTextCategorySeverityAndRow) {
  // Pins the length of the expected table as well as that of the catalogue, so an entry dropped
  // from both at once is still noticed.
  ASSERT_EQ(std::size(kCatalogCases), 178u);
  const auto catalog = diagnostic_catalog();
  // Fatal on purpose: the loop indexes the catalogue with rows up to 177, and going on with a
  // shorter catalogue would read past its end.
  ASSERT_EQ(catalog.size(), 178u);
  for (const auto& c : kCatalogCases) {
    // Adds the code's text to any failure inside this iteration; without it a failed comparison of
    // two numbers would not tell which of the 178 entries it came from.
    SCOPED_TRACE(c.text);
    const auto tag = static_cast<DiagnosticTag>(c.tag);
    const DiagnosticCode code(tag);
    EXPECT_EQ(diagnostic_code_str(code), c.text);
    EXPECT_EQ(diagnostic_code_category(code), c.category);
    // The reverse lookup answers with an optional. Comparing it directly with the tag also covers
    // an unknown text, since an empty optional equals no value.
    EXPECT_EQ(diagnostic_tag_of(c.text), tag);
    const auto entry = find_catalog_entry(c.text);
    // Must end the test when the entry is absent, because the lines below read through the
    // optional.
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->severity, c.severity);
    // The lookup by text above would succeed wherever the entry stood. Indexing by row is what
    // fixes the listing order: for tag 78 the text invocation_argument_redefines_no_parameter has
    // to stand at index 66.
    EXPECT_EQ(catalog[static_cast<std::size_t>(c.row)].code, c.text);
    // The wording is left open here, only its presence is required; how many texts are shared and
    // a few exact ones are checked by the later tests.
    EXPECT_FALSE(entry->hint.empty());
    EXPECT_FALSE(entry->message.empty());
    // The default message is reached through the code and is separate from the entry's message;
    // the counting test finds that the two differ for most tags.
    EXPECT_FALSE(diagnostic_code_default_message(code).empty());
  }
}

// Holds both directions of the rule: the four codes named here list exactly these fixes, and a row
// outside the map lists none. Giving a fix to a further code means adding it to the map.
TEST(DiagnosticCatalog, FixesAreListedOnlyForFourCodesInOrder) {
  // The vectors are compared element by element, so the order of the fixes counts: for
  // unresolved_type_reference, add_import has to come before
  // create_definition_for_unresolved_type.
  const std::map<std::string_view, std::vector<std::string_view>> expected{
      {"unresolved_type_reference", {"add_import", "create_definition_for_unresolved_type"}},
      {"implicit_redefinition_without_operator", {"explicit_redefinition_quick_fix"}},
      {"untyped_part_usage", {"create_matching_part_def"}},
      {"missing_library_context", {"manage_custom_libraries", "show_standard_library_info"}},
  };
  // Goes over the catalogue rather than the map, which is how an unexpected fix on some other code
  // is found. That the four codes are in the catalogue at all is established by the first test.
  for (const auto& row : diagnostic_catalog()) {
    const auto it = expected.find(row.code);
    // Copied into a vector so that it can be compared with the expected list and printed by the
    // test framework when the two differ.
    const std::vector<std::string_view> fixes(row.fixes.begin(), row.fixes.end());
    if (it == expected.end()) {
      EXPECT_TRUE(fixes.empty()) << row.code;
    } else {
      EXPECT_EQ(fixes, it->second) << row.code;
    }
  }
  EXPECT_EQ(find_catalog_entry("missing_library_context")->severity, "information");
}

// Guards the totals. A changed severity or a hint reworded for one code moves a count here, even
// where no test spells out that text.
TEST(DiagnosticCatalog, CountsAndSharedTexts) {
  std::map<std::string_view, int> by_severity;
  std::map<int, int> by_category;
  std::map<std::string_view, int> hints;
  std::map<std::string_view, int> messages;
  int descriptions_differ = 0;
  // Tags start at 1, so the loop runs from 1 to 178 inclusive; the free-text test shows that 179
  // already has no text.
  for (int tag = 1; tag <= 178; ++tag) {
    const auto t = static_cast<DiagnosticTag>(tag);
    const auto entry = find_catalog_entry(diagnostic_tag_text(t));
    ASSERT_TRUE(entry.has_value());
    ++by_severity[entry->severity];
    ++by_category[diagnostic_tag_category(t)];
    ++hints[entry->hint];
    // Counts the default message of the tag, not the message of the entry; the next line compares
    // those two with each other.
    ++messages[diagnostic_tag_default_message(t)];
    if (entry->message != diagnostic_tag_default_message(t)) ++descriptions_differ;
  }
  // The three counts add up to the whole catalogue: 15 + 5 + 158 = 178. Moving one code from
  // warning to error has to change two of them.
  EXPECT_EQ(by_severity, (std::map<std::string_view, int>{{"error", 15}, {"information", 5}, {"warning", 158}}));
  // Again a full partition: 26 + 7 + 3 + 1 + 136 + 2 + 3 = 178. Comparing whole maps also rejects
  // a category outside 2 to 8, which would appear as an extra key.
  EXPECT_EQ(by_category, (std::map<int, int>{{2, 26}, {3, 7}, {4, 3}, {5, 1}, {6, 136}, {7, 2}, {8, 3}}));
  // For the other 30 tags the entry's message and the default message are the same text.
  EXPECT_EQ(descriptions_differ, 148);
  // Collects only how often the repeated hints occur, not their wording. A multiset keeps equal
  // counts apart, so two hints used three times each would show as {3, 3}.
  std::multiset<int> shared_hints;
  for (const auto& [hint, count] : hints) {
    if (count > 1) shared_hints.insert(count);
  }
  // One hint serves 3 codes and another 25. With the 150 hints used once that gives 150 + 3 + 25 =
  // 178 codes, and 152 distinct texts as the next line expects.
  EXPECT_EQ(shared_hints, (std::multiset<int>{3, 25}));
  EXPECT_EQ(hints.size(), 152u);
  // Indexing a map inserts a missing key with the value 0, so this line has to stay below the
  // check of the map's size.
  EXPECT_EQ(hints["Follow the diagnostic message; use velmar check for the exact range and related locations."], 3);
  std::multiset<int> shared_messages;
  for (const auto& [message, count] : messages) {
    if (count > 1) shared_messages.insert(count);
  }
  // A single default message is shared, by 23 tags; the remaining 155 tags each have their own.
  EXPECT_EQ(shared_messages, std::multiset<int>{23});
  EXPECT_EQ(diagnostic_tag_default_message(DiagnosticTag::UnsupportedPackageMember),
            "This member is parsed but not modelled by the semantic publication.");
}

// Pins exact wording for a few entries, reached through the enumerator names or the texts instead
// of the numbers used by the table above.
TEST(DiagnosticCatalog, TextsOfTellingRows) {
  EXPECT_EQ(diagnostic_tag_default_message(DiagnosticTag::ViewpointConformanceInvalidTargetKind),
            "A view must satisfy a viewpoint definition or usage.");
  // A retired code stays in the catalogue and can still be looked up: it keeps tag 41, row 40 and
  // severity error, and only its message and hint tell that nothing is to be done.
  const auto retired = find_catalog_entry("flow_payload_type_not_occurrence");
  ASSERT_TRUE(retired.has_value());
  EXPECT_EQ(retired->message,
            "Retired; SysML 7.16.1 allows flow payloads to carry attribute values or occurrences.");
  EXPECT_EQ(retired->hint, "No change required.");
  // Searching backwards from position 0 can match only at the very start, so the result is 0 for a
  // text with this prefix and npos for any other. The rest of each message is left unchecked.
  for (std::string_view code : {"missing_initial_state", "missing_final_state", "multiple_final_states"}) {
    EXPECT_EQ(find_catalog_entry(code)->message.rfind("Retired modeling guidance; no longer emitted.", 0), 0u)
        << code;
  }
  // The two library anchor codes fall in different categories: the ambiguous one goes with the
  // other ambiguities in 4, the missing one with missing_library_context in 7.
  EXPECT_EQ(diagnostic_tag_category(DiagnosticTag::AmbiguousLibraryAnchor), 4);
  EXPECT_EQ(diagnostic_tag_category(DiagnosticTag::MissingLibraryAnchor), 7);
}

// A code can also be made from a text and a category of the caller's choosing. Such a code answers
// the same accessors as a fixed one but has no tag and no catalogue entry.
TEST(DiagnosticCatalog, FreeTextCodesCarryTheirOwnTextAndCategory) {
  // Category 9 occurs nowhere in the table of fixed codes, so the accessor can only have it from
  // this constructor.
  const DiagnosticCode code(std::string("parse_error"), 9);
  EXPECT_TRUE(code.is_free_text());
  EXPECT_EQ(diagnostic_code_str(code), "parse_error");
  EXPECT_EQ(diagnostic_code_category(code), 9);
  EXPECT_EQ(diagnostic_code_default_message(code), "The parser reported an error here.");
  EXPECT_FALSE(find_catalog_entry("parse_error").has_value());
  // An empty text finds no entry, so the empty string that an out-of-range tag gives below cannot
  // lead to one either.
  EXPECT_FALSE(find_catalog_entry("").has_value());
  EXPECT_FALSE(diagnostic_tag_of("parse_error").has_value());
  // One past the last tag: the answer is an empty text rather than a neighbour's.
  EXPECT_EQ(diagnostic_tag_text(static_cast<DiagnosticTag>(179)), "");
  // Text and category both agree with tag 28 here, yet the codes differ, so equality also looks at
  // which of the two forms a code has. Comparing a parsed text with a fixed code needs
  // diagnostic_tag_of first.
  EXPECT_NE(DiagnosticCode(std::string("unresolved_reference"), 3), DiagnosticCode(DiagnosticTag::UnresolvedReference));
}

}  // namespace
}  // namespace velmar::sysml_resolution::diagnose
