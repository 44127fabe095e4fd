/*
 * Turns generator query codes into typed answers: a raw code is mapped to an operation, and the
 * query functions read the shared context by const reference and return plain value records. Two
 * kinds of failure stay apart. A query that cannot be answered travels as the error of
 * `QueryResult`, while a reference that is ambiguous, unresolved or unsupported is an ordinary
 * variant alternative inside a successful record. Field order and alternative order are both part
 * of what generators see, so the static assertions among the types pin some positions at build
 * time.
 */
#pragma once

// The sixteen operations of the generator `query` import and their
// records. Records keep their fields in transfer order; a variant's
// alternative position is the number generators receive. Every list is
// collected whole, sorted where its operation says so, and refused with
// `ResultLimit` when it holds more items than the context's limit; handles
// issued on the way stay registered.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velmar/generator_api/context.hpp"
#include "velmar/sysml_query/model_queries.hpp"

namespace velmar::generator_api {

/// The operation codes of the `query` import.
enum class GeneratorQueryOperation : std::uint32_t {
  // The numbers are written out because they are the codes themselves, so a new operation takes
  // the next free number wherever it belongs by topic; renumbering would make existing generators
  // reach a different operation.
  ModelInfo = 0,
  RootElements = 1,
  ElementsByMetaclass = 2,
  ChildElements = 3,
  ElementInspection = 4,
  DirectTyping = 5,
  ElementRelationships = 6,
  EffectiveFeatures = 7,
  RequirementTyping = 8,
  SatisfyRelationships = 9,
  RequirementVerifications = 10,
  DiagramViewCatalog = 11,
  DiagramView = 12,
  DerivationRelationships = 13,
  ElementExpression = 14,
  ElementConnectors = 15,
};
// Must stay one above the last code: `ElementConnectors` is 15, which gives 16. Raise it together
// with the enum.
inline constexpr std::uint32_t kGeneratorQueryOperationCount = 16;
/// The operation of a code; none above 15 (the caller's text is
/// "unknown Velmar query operation N", `UnknownGuestValue`).
[[nodiscard]] std::optional<GeneratorQueryOperation> generator_query_operation(std::uint32_t code) noexcept;

struct GeneratorModelInfo {
  std::string model_digest;
  std::string velmar_version;
  std::string generator_api_version;  ///< always "0.5.0"
  friend bool operator==(const GeneratorModelInfo&, const GeneratorModelInfo&) = default;
};

// Bounds are held as text, so a bound such as "*" needs no sentinel number, and an absent bound
// stays distinct from an empty one.
struct GeneratorMultiplicity {
  std::optional<std::string> lower;
  std::optional<std::string> upper;
  bool ordered = false;
  std::optional<bool> unique;
  bool reserved_flag = false;
  friend bool operator==(const GeneratorMultiplicity&, const GeneratorMultiplicity&) = default;
};

struct GeneratorElementDetail {
  GeneratorElement element;
  std::optional<GeneratorElement> owner;
  std::optional<std::string> name;
  std::optional<std::string> reserved_text;
  std::string document_uri;
  SourceRange range;
  bool is_definition = false;
  std::optional<std::string> documentation;
  std::optional<std::string> short_name;
  std::optional<std::string> direction;
  bool is_derived = false;
  bool is_constant = false;
  bool is_abstract = false;
  bool is_variation = false;
  bool is_individual = false;
  bool reserved_flag = false;
  // Three states here and in the other optional flags: absent, false and true. Testing the
  // optional itself only asks whether a value is present, so a held `false` would pass such a
  // test; read the contained value.
  std::optional<bool> is_composite;
  std::optional<bool> is_reference;
  bool is_end = false;
  std::optional<bool> is_ordered;
  std::optional<bool> is_unique;
  std::optional<GeneratorMultiplicity> multiplicity;
  std::optional<std::string> value;
  friend bool operator==(const GeneratorElementDetail&, const GeneratorElementDetail&) = default;
};

/// A reference's written text, kept apart by the alternative it stands in.
struct UnresolvedText {
  std::optional<std::string> text;
  friend bool operator==(const UnresolvedText&, const UnresolvedText&) = default;
};
// Holds the same data as `UnresolvedText` but must remain a separate type: `std::get` and
// `std::holds_alternative` by type do not compile when a variant lists one type twice.
struct UnsupportedText {
  std::optional<std::string> text;
  friend bool operator==(const UnsupportedText&, const UnsupportedText&) = default;
};
/// 0 Resolved, 1 Ambiguous (candidates sorted), 2 Unresolved, 3 Unsupported.
using GeneratorRelationshipTarget =
    std::variant<GeneratorElement, std::vector<GeneratorElement>, UnresolvedText, UnsupportedText>;

// Set `target` on every path that builds a record. A default-constructed variant holds its first
// alternative, so a forgotten assignment would read as Resolved.
struct GeneratorRelationship {
  RelationshipKind kind;
  GeneratorElement source;
  GeneratorRelationshipTarget target;
  std::uint8_t provenance = 0;
  // Absent means there is no range, which differs from a present range of four zeros.
  std::optional<SourceRange> range;
  friend bool operator==(const GeneratorRelationship&, const GeneratorRelationship&) = default;
};
/// By kind name, then range (none first), then target.
[[nodiscard]] int compare_relationships(const GeneratorRelationship& a, const GeneratorRelationship& b);

struct NoData {
  friend bool operator==(const NoData&, const NoData&) = default;
};
// Carries the outcome alone, without text. Its number depends on the variant around it: 2 in
// `GeneratorEndReference` but 3 in `GeneratorEndTarget`, so an index must not be copied from one
// to the other.
struct UnresolvedEnd {
  friend bool operator==(const UnresolvedEnd&, const UnresolvedEnd&) = default;
};
struct UnsupportedEnd {
  friend bool operator==(const UnsupportedEnd&, const UnsupportedEnd&) = default;
};
/// 0 Resolved, 1 Ambiguous, 2 Unresolved, 3 Unsupported.
using GeneratorEndReference = std::variant<GeneratorElement, std::vector<GeneratorElement>, UnresolvedEnd, UnsupportedEnd>;

// Each step has its own outcome, so a chain of three steps can hold two resolved elements and one
// unresolved step without the whole chain being lost.
struct GeneratorEndChain {
  std::vector<GeneratorEndReference> steps;
  std::string text;
  friend bool operator==(const GeneratorEndChain&, const GeneratorEndChain&) = default;
};
/// 0 Reference, 1 Chain, 2 Other.
using GeneratorConnectorEndTarget = std::variant<GeneratorEndReference, GeneratorEndChain, NoData>;

// The target is a variant within a variant and takes two numbers to read: a plain reference that
// is ambiguous is 0 (Reference), then 1 (Ambiguous).
struct GeneratorConnectorEnd {
  std::uint32_t index = 0;
  std::optional<GeneratorElement> feature;
  GeneratorConnectorEndTarget target;
  friend bool operator==(const GeneratorConnectorEnd&, const GeneratorConnectorEnd&) = default;
};

/// 0 Boolean, 1 Integer, 2 Real, 3 String.
using GeneratorLiteralValue = std::variant<bool, std::int64_t, double, std::string>;

// Variant equality compares the alternative before the value, so integer 2 (alternative 1) and
// real 2.0 (alternative 2) are unequal nodes.
struct GeneratorLiteralNode {
  GeneratorLiteralValue value;
  std::vector<std::string> units;
  friend bool operator==(const GeneratorLiteralNode&, const GeneratorLiteralNode&) = default;
};
struct GeneratorReferenceNode {
  std::optional<GeneratorElement> element;
  std::string text;
  friend bool operator==(const GeneratorReferenceNode&, const GeneratorReferenceNode&) = default;
};
// Operands are positions in the `nodes` list of the enclosing `GeneratorExpression`, because a
// node cannot contain itself by value. For example, `a + 2` can be held as node 0 for `a`, node 1
// for `2` and node 2 for "+" with operands {0, 1}, the root being 2.
struct GeneratorOperatorNode {
  std::string op;
  std::vector<std::uint32_t> operands;
  friend bool operator==(const GeneratorOperatorNode&, const GeneratorOperatorNode&) = default;
};
struct GeneratorGroupNode {
  std::vector<std::uint32_t> children;
  friend bool operator==(const GeneratorGroupNode&, const GeneratorGroupNode&) = default;
};
struct GeneratorExpressionNode {
  std::variant<GeneratorLiteralNode, GeneratorReferenceNode, GeneratorOperatorNode, GeneratorGroupNode> kind;
  SourceRange range;
  friend bool operator==(const GeneratorExpressionNode&, const GeneratorExpressionNode&) = default;
};
struct GeneratorExpression {
  std::uint8_t expression_state = 0;
  // Check presence, not truth of the number: 0 is a valid position, and only an absent root means
  // there is no starting node.
  std::optional<std::uint32_t> root;
  std::vector<GeneratorExpressionNode> nodes;
  friend bool operator==(const GeneratorExpression&, const GeneratorExpression&) = default;
};
// The variant numbers generators receive.
static_assert(std::variant_size_v<GeneratorRelationshipTarget> == 4);
// The size check alone would miss a swap: exchanging `UnresolvedText` and `UnsupportedText` keeps
// four alternatives yet changes the numbers sent.
static_assert(std::is_same_v<std::variant_alternative_t<2, GeneratorRelationshipTarget>, UnresolvedText>);
static_assert(std::is_same_v<std::variant_alternative_t<3, GeneratorEndReference>, UnsupportedEnd>);
static_assert(std::is_same_v<std::variant_alternative_t<2, GeneratorConnectorEndTarget>, NoData>);
static_assert(std::is_same_v<std::variant_alternative_t<2, GeneratorLiteralValue>, double>);
static_assert(std::variant_size_v<decltype(GeneratorExpressionNode::kind)> == 4);
static_assert(static_cast<std::uint32_t>(GeneratorQueryOperation::ElementConnectors) == 15);

/// The symbols of the twenty operator codes ("==" to "not").
[[nodiscard]] std::string_view generator_operator_symbol(std::uint8_t code);

// Steps are plain elements, unlike those of `GeneratorEndChain`, so this type has no room for a
// step that did not resolve.
struct GeneratorChainTarget {
  std::vector<GeneratorElement> elements;
  std::string text;
  friend bool operator==(const GeneratorChainTarget&, const GeneratorChainTarget&) = default;
};
// Wraps the list so that several candidates for one end cannot be mistaken for the several steps
// of one chain.
struct AmbiguousTargets {
  std::vector<GeneratorElement> candidates;
  friend bool operator==(const AmbiguousTargets&, const AmbiguousTargets&) = default;
};
/// 0 Resolved, 1 Chain, 2 Ambiguous, 3 Unresolved, 4 Unsupported.
using GeneratorEndTarget =
    std::variant<GeneratorElement, GeneratorChainTarget, AmbiguousTargets, UnresolvedEnd, UnsupportedEnd>;

// The two ends are independent: one may be Resolved (0) while the other is Unresolved (3).
struct GeneratorSatisfyRelationship {
  std::string identity;
  GeneratorEndTarget satisfied;
  GeneratorEndTarget satisfier;
  std::uint8_t satisfy_flag = 0;
  std::uint8_t reserved_flag = 0;
  std::uint8_t publication_flagged = 0;
  friend bool operator==(const GeneratorSatisfyRelationship&, const GeneratorSatisfyRelationship&) = default;
};

struct GeneratorDerivationRelationship {
  std::string identity;
  std::vector<GeneratorEndTarget> original_requirements;
  std::vector<GeneratorEndTarget> derived_requirements;
  std::vector<GeneratorEndTarget> other_ends;
  std::uint8_t reserved_flag = 0;
  std::uint8_t publication_flagged = 0;
  friend bool operator==(const GeneratorDerivationRelationship&, const GeneratorDerivationRelationship&) = default;
};

// The verification is a plain element, so it has to be known before a record can be built; only
// the requirement may be unresolved. Ambiguous is 1 here, against 2 in the ends of a satisfy
// relationship.
struct GeneratorRequirementVerification {
  std::string identity;
  GeneratorElement verification;
  GeneratorEndReference requirement;
  std::uint8_t reserved_flag = 0;
  std::uint8_t reserved_kind = 0;
  std::uint8_t publication_flagged = 0;
  friend bool operator==(const GeneratorRequirementVerification&, const GeneratorRequirementVerification&) = default;
};

/// The answer of operation 8; `variant` is the number generators receive
/// (0 Typed ... 11 Incomplete), `definition` and `provenance` set for 0
/// and 1, `types` for 4 and 8.
struct GeneratorRequirementTyping {
  // Partial and full forms are not a fixed distance apart: `UntypedPartial` 2 to `Untyped` 6 is
  // four, as for the three after it, but `TypedPartial` 1 pairs with `Typed` 0. Map them by name,
  // not by arithmetic.
  enum class Variant : std::uint8_t {
    Typed = 0,
    TypedPartial = 1,
    UntypedPartial = 2,
    UnresolvedPartial = 3,
    MultiplePartial = 4,
    UnsupportedPartial = 5,
    Untyped = 6,
    Unresolved = 7,
    Multiple = 8,
    Unsupported = 9,
    InParserRecovery = 10,
    Incomplete = 11,
  };
  // Starts at `Untyped` (6) rather than 0, so a fresh record does not claim a definition it lacks.
  Variant variant = Variant::Untyped;
  std::optional<GeneratorElement> definition;
  // Look at `variant` first: the default 0 looks the same as a provenance of 0 that was set.
  std::uint8_t provenance = 0;
  std::vector<GeneratorElement> types;
  friend bool operator==(const GeneratorRequirementTyping&, const GeneratorRequirementTyping&) = default;
};

static_assert(std::is_same_v<std::variant_alternative_t<2, GeneratorEndTarget>, AmbiguousTargets>);
static_assert(static_cast<std::uint8_t>(GeneratorRequirementTyping::Variant::Incomplete) == 11);

/// How a publication query answered, for `lift_publication_result`.
enum class PublicationOutcome : std::uint8_t { Value, NotFound, Ambiguous, Unsupported, InParserRecovery, Incomplete };
/// The error of an outcome other than `Value`, naming the operation:
/// Unresolved "op", Ambiguous "op returned N candidates", Unsupported
/// "op", Unresolved "op is in parser recovery", Incomplete.
[[nodiscard]] GeneratorQueryError lift_publication_outcome(PublicationOutcome outcome, std::string_view operation,
                                                           std::size_t candidates = 0);

/// "true"/"false", integers in full, reals in their shortest round-trip
/// digits without exponent ("NaN", "inf", "-inf"), texts as they are,
/// quantities as "value [unit]".
using EvaluatedValue = sysml_resolution::evaluate::EvaluatedValue;
[[nodiscard]] std::string evaluated_value_text(const EvaluatedValue& value);
[[nodiscard]] std::string integer_text(std::int64_t value);
[[nodiscard]] std::string real_text(double value);

/// The result limit: the list, or `ResultLimit` when it holds more items
/// than the context allows.
template <typename T>
[[nodiscard]] QueryResult<std::vector<T>> within_limit(const GeneratorQueryContext& context, std::vector<T> list) {
  // The limit is inclusive and nothing is truncated: with a limit of 100, a list of 100 passes and
  // one of 101 becomes an error reporting both numbers. A limit of 0 admits only an empty list.
  if (list.size() > context.result_limit()) {
    return common::failure(GeneratorQueryError::result_limit(list.size(), context.result_limit()));
  }
  // The list is a by-value parameter, so it is moved into the result; callers avoid a copy by
  // passing it with `std::move`.
  return list;
}

// Returns the record directly, so unlike the other queries it has no error for a caller to handle.
[[nodiscard]] GeneratorModelInfo query_model_info(const GeneratorQueryContext& context);
[[nodiscard]] QueryResult<std::vector<GeneratorElement>> query_root_elements(const GeneratorQueryContext& context);
// The optional keeps "no metaclass given" apart from an empty name. The view is borrowed, so its
// text must outlive the call.
[[nodiscard]] QueryResult<std::vector<GeneratorElement>> query_elements_by_metaclass(
    const GeneratorQueryContext& context, std::optional<std::string_view> metaclass);
[[nodiscard]] QueryResult<std::vector<GeneratorElement>> query_child_elements(const GeneratorQueryContext& context,
                                                                             std::string_view handle);
[[nodiscard]] QueryResult<GeneratorElementDetail> query_element_inspection(const GeneratorQueryContext& context,
                                                                           std::string_view handle);
// Three results are possible: an error, success without an element, and success with one. Check
// the outer result before the optional.
[[nodiscard]] QueryResult<std::optional<GeneratorElement>> query_direct_typing(const GeneratorQueryContext& context,
                                                                              std::string_view handle);
[[nodiscard]] QueryResult<std::vector<GeneratorRelationship>> query_element_relationships(
    const GeneratorQueryContext& context, std::string_view handle);
[[nodiscard]] QueryResult<std::vector<GeneratorElement>> query_effective_features(
    const GeneratorQueryContext& context, std::string_view handle);
// Untyped, unresolved and multiple typings come back as successful answers told apart by
// `variant`, so a result without an error does not imply a definition.
[[nodiscard]] QueryResult<GeneratorRequirementTyping> query_requirement_typing(const GeneratorQueryContext& context,
                                                                              std::string_view handle);
[[nodiscard]] QueryResult<std::vector<GeneratorSatisfyRelationship>> query_satisfy_relationships(
    const GeneratorQueryContext& context);
[[nodiscard]] QueryResult<std::vector<GeneratorRequirementVerification>> query_requirement_verifications(
    const GeneratorQueryContext& context);
[[nodiscard]] QueryResult<std::vector<GeneratorDerivationRelationship>> query_derivation_relationships(
    const GeneratorQueryContext& context);
[[nodiscard]] QueryResult<GeneratorExpression> query_element_expression(const GeneratorQueryContext& context,
                                                                        std::string_view handle);
// The records hold an end index but no connector identity, so `index` alone must not be used as a
// key across the whole list.
[[nodiscard]] QueryResult<std::vector<GeneratorConnectorEnd>> query_element_connectors(
    const GeneratorQueryContext& context, std::string_view handle);

}  // namespace velmar::generator_api
