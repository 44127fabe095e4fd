#pragma once

// The rules of the declarations grammar that the package member dispatch and
// the declaration bodies call (grammar/bodies.hpp runs the member rules).
//
// A rule gives a mismatch when its construct does not start at the input
// (the caller tries its next alternative) and passes on the failures of its
// parts. None records a diagnostic; failed members are reported by the
// bodies that hold them.

#include <optional>
#include <string_view>
#include <vector>

#include "velmar/sysml_parser/ast/annotations.hpp"
#include "velmar/sysml_parser/ast/declarations.hpp"
#include "velmar/sysml_parser/ast/packages.hpp"
#include "velmar/sysml_parser/grammar/action_pieces.hpp"
#include "velmar/sysml_parser/grammar/flow_payload.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

// ---- extended declarations ----

/// `[visibility] [abstract | variation] #M... def <identification> [:>
/// targets] (definition body | ;)`. Runs under rollback.
ParseResult<Node<ExtendedDefinitionDecl>> parse_extended_definition(const ParseInput& input);
/// `[visibility] <prefix with #M...> <declaration> [value] (part usage body
/// | ;)`; a reserved word after the metadata leaves the member to its
/// keyword's rule. Runs under rollback.
ParseResult<Node<ExtendedUsageDecl>> parse_extended_usage(const ParseInput& input);
/// Whether an extended usage parses at the input; the records are always
/// restored. The answer is remembered per offset, so that a body member and
/// its recovery probing one text parse it once.
[[nodiscard]] bool probe_extended_usage(const ParseInput& input);

// ---- items and interface definitions ----

/// "item def" with an attribute body. Does not roll back by itself.
ParseResult<Node<ItemDefinitionDecl>> parse_item_definition(const ParseInput& input);
/// An item usage with an attribute body, gated by "item" after the
/// prefixes. Runs under rollback.
ParseResult<Node<ItemUsageDecl>> parse_item_usage(const ParseInput& input);
/// "interface def" with an interface definition body or ";". A ":" clause
/// of the header that names "connect" makes it a mismatch.
ParseResult<Node<InterfaceDefinitionDecl>> parse_interface_definition(const ParseInput& input);

// ---- enumerations ----

/// "enum def" with an enumeration body or ";" (no "abstract", "variation"
/// or "individual").
ParseResult<Node<EnumerationDefinitionDecl>> parse_enumeration_definition(const ParseInput& input);
/// `[visibility] [end] enum <declaration> (attribute body | ;)`.
ParseResult<Node<EnumerationUsageDecl>> parse_enumeration_usage(const ParseInput& input);

// ---- cases ----

ParseResult<Node<CaseDefinitionDecl>> parse_case_definition(const ParseInput& input);
ParseResult<Node<CaseDefinitionDecl>> parse_analysis_case_definition(const ParseInput& input);
ParseResult<Node<CaseDefinitionDecl>> parse_verification_case_definition(const ParseInput& input);
/// `[visibility] [abstract] case <tail>`; "case" needs blanks after it.
ParseResult<Node<CaseUsageDecl>> parse_case_usage(const ParseInput& input);
/// `[visibility] [abstract | variation] verification <tail>`.
ParseResult<Node<CaseUsageDecl>> parse_verification_case_usage(const ParseInput& input);
/// `[visibility] <occurrence prefix> analysis <tail>`.
ParseResult<Node<AnalysisCaseUsageDecl>> parse_analysis_case_usage(const ParseInput& input);
/// The common end of the case usages: identification, specialization part
/// and case body; the node's span runs from `input`.
ParseResult<CaseUsageDecl> parse_case_tail(const ParseInput& input, bool is_abstract, MemberPrefix member_prefix);

// ---- member adapters ----

/// `parse_case_usage`, `parse_verification_case_usage` and `parse_flow_usage`
/// under the names the dispatchers use.
ParseResult<Node<CaseUsageDecl>> case_usage_as_member(const ParseInput& input);
ParseResult<Node<CaseUsageDecl>> verification_case_usage_as_member(const ParseInput& input);
ParseResult<Node<FlowUsageDecl>> flow_usage_as_member(const ParseInput& input);
/// When the word after the prefixes is "analysis", the analysis case usage
/// under rollback; otherwise a mismatch at the input. (The "exhibit" and
/// "connection" adapters are in `grammar/structure.hpp`.)
ParseResult<Node<AnalysisCaseUsageDecl>> try_analysis_case_usage(const ParseInput& input);
ParseResult<Node<AnalysisCaseUsageDecl>> try_analysis_case_usage_member(const ParseInput& input);
/// A metadata usage after the word "metadata", else an annotating member.
ParseResult<AnnotatingMember> parse_metadata_or_annotating_member(const ParseInput& input);
/// `parse_metadata_or_annotating_member` as a body step.
ParseResult<AnnotatingMember> metadata_or_annotating_member_step(const ParseInput& input);
/// "flow def" with a definition body or ";".
ParseResult<Node<DefinitionDecl>> parse_flow_definition(const ParseInput& input);

// ---- KerML classifiers, types and relationships ----

/// When a classifier keyword follows the optional visibility and
/// "abstract", the classifier declaration under rollback from the input;
/// otherwise a mismatch at the input.
ParseResult<Node<KermlClassifierDecl>> parse_kerml_classifier(const ParseInput& input);
/// The classifier declaration itself (callers run it under rollback).
ParseResult<Node<KermlClassifierDecl>> parse_kerml_classifier_declaration(const ParseInput& input);
/// Zero or more "disjoint from", "unions", "intersects" and "differences"
/// parts.
ParseResult<std::vector<Node<TypeRelationshipPart>>> parse_type_relationship_parts(const ParseInput& input);
/// Whether "abstract" and then a classifier keyword follow the optional
/// visibility. Consumes nothing.
[[nodiscard]] bool match_kerml_classifier_keyword(const ParseInput& input) noexcept;
/// `<keyword> [name] [multiplicity] ;` for the seventeen short-form keywords.
ParseResult<Node<KermlTypeDecl>> parse_kerml_type_declaration(const ParseInput& input);
/// When a relationship word (or a prefix word) follows the optional
/// visibility, the relationship declaration under rollback from the input;
/// otherwise a mismatch at the input.
ParseResult<Node<KermlRelationshipDecl>> try_kerml_relationship(const ParseInput& input);
/// The relationship declaration itself (callers run it under rollback).
ParseResult<Node<KermlRelationshipDecl>> parse_kerml_relationship(const ParseInput& input);
/// Whether one of the nine relationship keywords comes next (after blanks
/// and notes). Consumes nothing.
[[nodiscard]] bool starts_with_relationship_keyword(const ParseInput& input) noexcept;
/// "~" or "conjugates" and a "::" qualified name; absent (input unchanged)
/// when neither operator is there.
ParseResult<std::optional<ConjugationTarget>> parse_conjugation_target(const ParseInput& input);

// ---- filters and package bindings ----

/// `[visibility] filter <condition> ;`
ParseResult<Node<FilterMemberDecl>> parse_filter_member(const ParseInput& input);
/// `binding [all] [<short>] [name] [multiplicity] [of | bind] a = b (body |
/// ;)`; callers run it under rollback.
ParseResult<Node<PackageBindingDecl>> parse_package_binding_declaration(const ParseInput& input);

// ---- member rules of bodies ----

/// An annotating member, else an enumerated value.
ParseResult<Node<EnumerationBodyElement>> parse_enumeration_body_element(const ParseInput& input);
/// One member of an interface definition body. An extended usage is a
/// mismatch here (the body's recovery reports it).
ParseResult<Node<InterfaceDefinitionBodyElement>> parse_interface_definition_body_element(const ParseInput& input);

}  // namespace velmar::sysml_parser
