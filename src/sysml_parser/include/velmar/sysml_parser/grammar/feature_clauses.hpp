#pragma once

// Typing, multiplicity and relationship clauses and the feature
// specialization part.
//
// An absent clause is a success with the input unchanged (or a recoverable
// mismatch where noted, which callers read as "absent"). The rules record no
// diagnostics, and a rule that fails leaves both record lists at their
// lengths from before.

#include <optional>
#include <string_view>
#include <vector>

#include "velmar/sysml_parser/ast/clauses.hpp"
#include "velmar/sysml_parser/names.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

// ---- typing ----

/// Whitespace, then ":" (not ":>", "::>", ":="), "typed by" or "defined by"
/// and a comma-separated list of types, each optionally preceded by "~".
/// Absent (input unchanged) when no typing operator starts here; a started
/// clause that cannot be completed is a mismatch.
ParseResult<std::optional<TypingClause>> parse_typing_clause(const ParseInput& input);
/// An optional "~" directly at the input, then a "::" qualified name.
ParseResult<ConjugatedType> parse_conjugated_type(const ParseInput& input);
/// Zero or more of: whitespace, `separator`, whitespace, conjugated type;
/// stops before the first repetition that does not match.
ParseResult<std::vector<ConjugatedType>> parse_type_reference_list(std::string_view separator,
                                                                   const ParseInput& input);

// ---- multiplicity ----

/// Whitespace, "[" bounds "]": the range form "[" lower ".." upper "]" split
/// at the first ".." outside nested brackets, or "[" bound "]". Each bound is
/// an expression that must fill its slice of the brackets. A mismatch when
/// no "[" is there, when the brackets are not closed, or when a bound is
/// empty or not an expression.
ParseResult<Node<MultiplicityClause>> parse_multiplicity(const ParseInput& input);
/// `parse_multiplicity` with a mismatch read as "no multiplicity".
ParseResult<std::optional<Node<MultiplicityClause>>> parse_optional_multiplicity(const ParseInput& input);
/// One bound from its slice (an input whose fragment is exactly the slice):
/// whitespace, an expression, whitespace, the end of the slice.
ParseResult<ExprBox> parse_multiplicity_bound(const ParseInput& slice);
/// "ordered", "nonordered", "unique", "nonunique" in any order, each slot at
/// most once (a word for a filled slot stops the loop). Never fails.
ParseResult<MultiplicityProperties> parse_multiplicity_properties(MultiplicityProperties properties,
                                                                  const ParseInput& input);
/// The properties loop on an empty record; only the rest.
[[nodiscard]] ParseInput skip_multiplicity_properties(const ParseInput& input);

// ---- relationship clauses ----

/// A qualified name ("::" or "."), then further names after ",".
ParseResult<std::vector<QualifiedNameRef>> parse_comma_separated(const ParseInput& input);
/// Zero or more of: whitespace, ",", whitespace, qualified name ("::" or "."
/// separators); stops before the first "," not followed by a name.
ParseResult<std::vector<QualifiedNameRef>> parse_separated_list_b(const ParseInput& input);
/// The same with "::" separators only.
ParseResult<std::vector<QualifiedNameRef>> parse_separated_list(const ParseInput& input);

/// ":>" | "subsets", targets, and with `allow_value` an optional "=" value.
ParseResult<SubsettingClause> parse_subsetting_clause(const ParseInput& input, bool allow_value);
/// ":>>" | "redefines", targets.
ParseResult<FeatureRelationship> parse_redefines_clause(const ParseInput& input);
/// "::>" | "references", targets.
ParseResult<FeatureRelationship> parse_reference_subsetting_clause(const ParseInput& input);
/// "=>" | "crosses", targets.
ParseResult<FeatureRelationship> parse_crosses_clause(const ParseInput& input);
/// "intersects", targets.
ParseResult<FeatureRelationship> parse_intersects_clause(const ParseInput& input);

/// Relationship clauses in any order, repeated kinds merged. Never a
/// mismatch: no clause is an empty set at the unchanged input.
ParseResult<FeatureRelationshipSet> parse_feature_relationship_clauses(const ParseInput& input, bool allow_value);
/// Typing, subsetting, references, crosses and redefines clauses kept in
/// source order, unmerged.
ParseResult<std::vector<FeatureRelationshipEntry>> parse_feature_relationships_b(const ParseInput& input,
                                                                                bool allow_value);
/// A redefinition clause when ":>>" or the word "redefines" follows.
ParseResult<std::optional<FeatureRelationship>> parse_redefinition_clause(const ParseInput& input);
/// ":>>" or ":>" (symbols only) and one "::" qualified name.
ParseResult<std::optional<FeatureRelationship>> parse_symbolic_specialization(const ParseInput& input);

/// The span from the earlier start to the end of the span that starts later.
[[nodiscard]] Span join_spans(const Span& a, const Span& b) noexcept;
/// Appends `added`'s targets to `slot` (or fills it) and joins the spans.
void append_feature_relationship(std::optional<FeatureRelationship>& slot, FeatureRelationship added);
[[nodiscard]] std::optional<FeatureRelationship> merge_feature_relationships(std::optional<FeatureRelationship> a,
                                                                             std::optional<FeatureRelationship> b);
[[nodiscard]] FeatureRelationshipSet merge_feature_relationship_sets(FeatureRelationshipSet a,
                                                                     FeatureRelationshipSet b);
[[nodiscard]] FeatureRelationship single_target_subsetting(const Span& span, QualifiedNameRef target);
[[nodiscard]] FeatureRelationship single_target_relationship(const Span& span, FeatureRelationshipKind kind,
                                                             QualifiedNameRef target);
[[nodiscard]] std::optional<SubsettingClause> first_present_subsetting(std::optional<SubsettingClause> a,
                                                                       std::optional<SubsettingClause> b);

// ---- feature specialization part ----

/// Typing, multiplicity, properties and relationship clauses in the accepted
/// orders (see the implementation). An empty part is a success with the
/// input unchanged.
ParseResult<FeatureSpecializationPart> parse_feature_specialization_part(const ParseInput& input);
/// A part made of two relationship sets (the first's targets first) and a
/// typing clause; no multiplicity, empty properties.
[[nodiscard]] FeatureSpecializationPart build_feature_specialization_part(FeatureRelationshipSet first,
                                                                          FeatureRelationshipSet second,
                                                                          std::optional<Node<TypingClause>> typing);
[[nodiscard]] std::optional<Node<TypingClause>> first_present_typing(std::optional<Node<TypingClause>> a,
                                                                     std::optional<Node<TypingClause>> b);
/// The part read from `part_start`, with the caller's identification, as a
/// node spanning from `start`.
ParseResult<Node<FeatureSpecialization>> parse_feature_specialization_node(const ParseInput& start,
                                                                           const ParseInput& part_start,
                                                                           Identification identification);
/// An identification, then the specialization part.
ParseResult<Node<FeatureSpecialization>> parse_named_feature_specialization(const ParseInput& input);

/// An optional multiplicity, relationship clauses, the multiplicity (when
/// none came first), its properties and more clauses, then (when neither a
/// multiplicity nor properties were read) a multiplicity and properties:
/// at most one multiplicity, the clauses in source order. Never a mismatch
/// when nothing is written.
ParseResult<FeatureMultiplicityAndRelationships> parse_feature_multiplicity_and_relationships(const ParseInput& input);

// ---- feature prefix flags ----

/// "in", "out" or "inout" followed by blanks (consumed).
ParseResult<FeatureDirection> parse_direction(const ParseInput& input);
/// Direction, "derived", "abstract" or "variation", "constant", in this
/// order, each taken only when blanks follow it. Never fails.
ParseResult<FeaturePrefixFlags> parse_feature_prefix_flags(const ParseInput& input);

}  // namespace velmar::sysml_parser
