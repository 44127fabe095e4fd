#pragma once

// The helpers every construct lowering shares: interning optional names,
// recording the references of typing and relation clauses, lowering an
// expression into an expression element with its result feature (one level
// of operands), and recording references whose target is a name or a
// feature chain. All work on one document of one model, on the thread that
// lowers it; the first failure ends a helper and rows already appended stay.
//
// Expression codes are the parser's `ExpressionKind` numbers. Special forms:
// 5 a name; 6 and 20 the two feature-chain forms; 7, 15 and 21 forms with a
// first operand followed by operands (15 a name, 7 an argument list, 21 a
// `->` call); 11 an invocation, whose callee the invocation lowering takes
// up again; 19 an instantiation, lowered as a body form.

#include <cstdint>
#include <optional>
#include <span>

#include "velmar/sysml_parser/ast/clauses.hpp"
#include "velmar/sysml_parser/ast/expressions.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "lower/model.hpp"

namespace velmar::sysml_resolution::lower {

/// The text of a span (single quotes removed, escapes resolved) interned;
/// absent for no span or an empty text.
Lowered<NameValue> intern_span_name(LoweredModel& model, DocumentIdx document, const std::optional<Span>& span);
/// The identifier's text interned; synthetic without reading text for a
/// token the parser made up; absent for no token or an empty text.
Lowered<NameValue> intern_optional_name(LoweredModel& model, DocumentIdx document,
                                        const std::optional<sysml_parser::NameToken>& token, bool synthetic = false);

/// The one name of a qualified-name record of one segment (`x`, not `a::x`
/// nor `a.x`); none otherwise.
std::optional<sysml_parser::NameToken> single_segment_name(const LoweredModel& model, DocumentIdx document,
                                                           std::uint32_t qualified_reference);

/// A comment, documentation or textual representation element with its
/// non-feature membership (the short name goes to the detail).
Lowered<ElementIdx> create_textual_annotation_element(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                                      ElementKind kind,
                                                      const std::optional<sysml_parser::NameToken>& name,
                                                      const std::optional<sysml_parser::NameToken>& short_name,
                                                      const Span& span);

/// `create_expression_element` with role 14 and the node's kind, then its
/// structure. Gives the expression element.
Lowered<ElementIdx> lower_expression(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                     const sysml_parser::ExpressionNode& node);
/// An expression element (no name) with its membership (a non-feature
/// member without a role; with a role, a feature member through the pending
/// override) and its `kerml-feature` result feature (direction out).
Lowered<ExpressionElements> create_expression_element(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                                      ElementKind kind, std::uint8_t role, const Span& span);
/// `create_expression_element` with the node's kind and span, then
/// `lower_expression_structure`.
Lowered<ExpressionElements> lower_expression_element(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                                     const sysml_parser::ExpressionNode& node, std::uint8_t role);
/// The side-table records and first-level operand elements of a node.
Status lower_expression_structure(LoweredModel& model, DocumentIdx document, ElementIdx expression, ElementIdx result,
                                  const sysml_parser::ExpressionNode& node);
/// The element of a literal, null or metadata-access node under an owner:
/// the owner itself or one of its operands when written at exactly this
/// span, else a new element. None for other nodes.
Lowered<std::optional<ElementIdx>> literal_expression_element(LoweredModel& model, DocumentIdx document,
                                                              ElementIdx owner,
                                                              const sysml_parser::ExpressionNode& node);
/// A metadata access of a name: its element and a `metadataAccessTarget`
/// reference. Gives whether it applied.
Lowered<bool> lower_metadata_access_expression(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                               const sysml_parser::ExpressionNode& node);

/// One reference per type of a typing clause: `featureTyping`, or
/// `specialization` when `specialization` is set. Clause bytes: the
/// conjugation flag and the typing operator.
Status record_typing_clause(LoweredModel& model, DocumentIdx document, ElementIdx element,
                            const sysml_parser::TypingClause& clause, std::uint8_t caller0, std::uint8_t caller1,
                            bool specialization = false);
/// One reference per target, of the clause's kind (subsetting,
/// referenceSubsetting, redefinition, crossSubsetting, intersects); the
/// second clause byte is the keyword-form flag.
Status record_relation_clause(LoweredModel& model, DocumentIdx document, ElementIdx element,
                              const sysml_parser::FeatureRelationship& clause);
/// The typing clause, then the relation clauses in their fixed order
/// (subsets, references, redefines, crosses, intersects).
Status record_specialization_part(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                  const sysml_parser::FeatureSpecializationPart& part, std::uint8_t caller0,
                                  std::uint8_t caller1);
Status record_specialization_part(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                  const sysml_parser::FeatureSpecialization& part, std::uint8_t caller0,
                                  std::uint8_t caller1);
Status record_meta_cast_target(LoweredModel& model, DocumentIdx document, ElementIdx element,
                               std::uint32_t qualified_reference);
Status record_expression_operand(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                 std::uint32_t qualified_reference, std::uint8_t operand_kind);
/// One reference of the given kind and caller bytes from `element` to the
/// qualified reference, at the span the parsed source gives it.
Lowered<ReferenceIdx> record_qualified_reference(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                                 std::uint32_t qualified_reference, ReferenceKind kind,
                                                 CallerBytes caller = kDefaultCallerBytes);
/// The same with the two clause bytes of a typing or specialization clause.
Lowered<ReferenceIdx> record_qualified_reference(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                                 std::uint32_t qualified_reference, ReferenceKind kind,
                                                 std::array<std::uint8_t, 2> clause_bytes, CallerBytes caller);
/// One reference of the given kind from `element` to the single name
/// `token`, at the token's span: a name the grammar reads as a reference
/// where the parse keeps it as a declared name (`frame c;`). The row names
/// no parser record (`kNoParserRecord`).
Lowered<ReferenceIdx> record_name_token_reference(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                                  const sysml_parser::NameToken& token, ReferenceKind kind);
/// One reference whose path joins the segments of every listed qualified
/// reference (the chain), recorded under the last one.
Lowered<ReferenceIdx> record_reference_chain(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                             ReferenceKind kind, std::span<const std::uint32_t> qualified_references,
                                             const Span& span);
/// Records the target of a name or chain expression as one chained
/// reference with its steps (an operand base, type checks of casts). None
/// when the node is not a chain.
Lowered<std::optional<ReferenceIdx>> lower_reference_expression(LoweredModel& model, DocumentIdx document,
                                                                ElementIdx element, ReferenceKind kind,
                                                                const sysml_parser::ExpressionNode& node);

/// Lowers an expression that stands as the base of a chain (or, within it,
/// as an operand) under its expression element: the retained expression,
/// then the operand elements and references of a target with arguments or
/// a `->` call, or the references of any other form.
Status lower_operand_expression(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                const sysml_parser::ExpressionNode& node);

/// Takes out the wrapped operand recorded for (owner, span), if any.
[[nodiscard]] std::optional<WrappedOperand> take_wrapped_operand(LoweredModel& model, ElementIdx owner,
                                                                 const Span& span);

}  // namespace velmar::sysml_resolution::lower
