#pragma once

// The clauses that follow a feature's name: typing, multiplicity and its
// ordering and uniqueness words, the feature relationship clauses, the
// feature specialization part that combines them, and the feature prefix
// flags written before the name.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "velmar/sysml_parser/ast/forward.hpp"
#include "velmar/sysml_parser/ast/expressions.hpp"
#include "velmar/sysml_parser/names.hpp"
#include "velmar/sysml_parser/span.hpp"

namespace velmar::sysml_parser {

/// A keyword value together with the span of its keyword.
template <class T>
struct SpannedKeyword {
  T value{};
  Span span;

  friend constexpr bool operator==(const SpannedKeyword&, const SpannedKeyword&) = default;
};

enum class FeatureDirection : std::uint8_t { In = 0, Out = 1, InOut = 2 };
enum class AbstractOrVariation : std::uint8_t { Abstract = 0, Variation = 1 };
enum class PortionKind : std::uint8_t { Snapshot = 0, Timeslice = 1 };

/// The word that opened a typing clause.
enum class TypingOperator : std::uint8_t { Colon = 0, DefinedBy = 1, TypedBy = 2 };

/// ":" | "typed by" | "defined by", then one or more types. `conjugated` is
/// set when "~" was written before the first type (a "~" before a later type
/// is accepted and not kept). `span` runs from the input the clause parser
/// was given (whitespace before the operator included) to the last type.
struct TypingClause {
  std::vector<QualifiedNameRef> types;
  bool conjugated = false;
  TypingOperator op = TypingOperator::Colon;
  Span span;

  friend bool operator==(const TypingClause&, const TypingClause&) = default;
};

/// One type of a type list and whether "~" was written before it.
struct ConjugatedType {
  bool conjugated = false;
  QualifiedNameRef type;

  friend constexpr bool operator==(const ConjugatedType&, const ConjugatedType&) = default;
};

/// "[" [lower ".."] upper "]". `lower` is present only in the range form.
struct MultiplicityClause {
  std::optional<ExprBox> lower;
  ExprBox upper;
  Span span;

  friend bool operator==(const MultiplicityClause&, const MultiplicityClause&) = default;
};

enum class OrderingKeyword : std::uint8_t { Ordered = 0, Nonordered = 1 };
enum class UniquenessKeyword : std::uint8_t { Unique = 0, Nonunique = 1 };

/// "ordered" / "nonordered" and "unique" / "nonunique"; each slot is filled
/// at most once.
struct MultiplicityProperties {
  std::optional<SpannedKeyword<OrderingKeyword>> ordering;
  std::optional<SpannedKeyword<UniquenessKeyword>> uniqueness;

  [[nodiscard]] bool empty() const noexcept { return !ordering && !uniqueness; }
  friend constexpr bool operator==(const MultiplicityProperties&, const MultiplicityProperties&) = default;
};

/// The kinds of feature relationship, with their stored codes.
enum class FeatureRelationshipKind : std::uint8_t {
  Subsets = 0,     // ":>" | "subsets"
  References = 1,  // "::>" | "references"
  Redefines = 2,   // ":>>" | "redefines"
  Crosses = 3,     // "=>" | "crosses"
  Intersects = 4,  // "intersects"
};

/// One relationship clause, or several clauses of one kind merged: the
/// targets in source order (never empty; feature chains allowed). `span`
/// runs from the input the clause parser was given to the last target (to
/// the end of a subsetting value when one was read).
struct FeatureRelationship {
  std::vector<QualifiedNameRef> targets;
  Span span;
  bool keyword_form = false;
  FeatureRelationshipKind kind = FeatureRelationshipKind::Subsets;

  friend bool operator==(const FeatureRelationship&, const FeatureRelationship&) = default;
};

/// A subsetting clause with the value written after its targets, if any.
struct SubsettingClause {
  FeatureRelationship relationship;
  std::optional<ExprBox> value;

  friend bool operator==(const SubsettingClause&, const SubsettingClause&) = default;
};

/// The relationship clauses of one feature, merged by kind.
struct FeatureRelationshipSet {
  std::optional<FeatureRelationship> subsets;
  std::optional<FeatureRelationship> redefines;
  std::optional<FeatureRelationship> references;
  std::optional<FeatureRelationship> crosses;
  std::optional<FeatureRelationship> intersects;
  std::optional<ExprBox> subsetting_value;  // only with `subsets`
  bool any_clause = false;

  friend bool operator==(const FeatureRelationshipSet&, const FeatureRelationshipSet&) = default;
};

/// One entry of the ordered clause list: a typing clause, a subsetting
/// clause with its value, or a references, crosses or redefines clause (told
/// apart by its kind).
struct FeatureRelationshipEntry {
  std::variant<Node<TypingClause>, SubsettingClause, FeatureRelationship> value;

  friend bool operator==(const FeatureRelationshipEntry&, const FeatureRelationshipEntry&);
};

/// One multiplicity, its properties and relationship clauses in source
/// order: the declaration part that KerML features, connectors, successions
/// and invariants share.
struct MultiplicityAndRelationships {
  std::optional<Node<MultiplicityClause>> multiplicity;
  MultiplicityProperties properties;
  std::vector<FeatureRelationshipEntry> relationships;

  [[nodiscard]] bool empty() const noexcept { return !multiplicity && properties.empty() && relationships.empty(); }
  friend bool operator==(const MultiplicityAndRelationships&, const MultiplicityAndRelationships&) = default;
};

/// Typing, multiplicity, properties and relationship clauses of a feature,
/// read in any of the accepted orders.
struct FeatureSpecializationPart {
  std::optional<Node<TypingClause>> typing;
  std::optional<Node<MultiplicityClause>> multiplicity;
  MultiplicityProperties properties;
  std::optional<FeatureRelationship> subsets;
  std::optional<FeatureRelationship> redefines;
  std::optional<FeatureRelationship> references;
  std::optional<FeatureRelationship> crosses;
  std::optional<FeatureRelationship> intersects;
  std::optional<ExprBox> subsetting_value;  // only with `subsets`
  bool any_clause = false;

  friend bool operator==(const FeatureSpecializationPart&, const FeatureSpecializationPart&) = default;
};

/// An identification with the specialization part after it. The node's span
/// runs from the caller's start to the end of the part;
/// `identification_span` from the same start to where the part begins.
struct FeatureSpecialization {
  Identification identification;
  Span identification_span;
  std::optional<Node<TypingClause>> typing;
  std::optional<Node<MultiplicityClause>> multiplicity;
  MultiplicityProperties properties;
  std::optional<SubsettingClause> subsets;
  std::optional<FeatureRelationship> redefines;
  std::optional<FeatureRelationship> references;
  std::optional<FeatureRelationship> crosses;
  std::optional<FeatureRelationship> intersects;

  friend bool operator==(const FeatureSpecialization&, const FeatureSpecialization&) = default;
};

/// A multiplicity, its properties and the relationship clauses around it,
/// the clauses in source order (a KerML declaration's clauses).
struct FeatureMultiplicityAndRelationships {
  std::optional<Node<MultiplicityClause>> multiplicity;
  MultiplicityProperties properties;
  std::vector<FeatureRelationshipEntry> clauses;

  [[nodiscard]] bool empty() const noexcept { return !multiplicity && properties.empty() && clauses.empty(); }
  friend bool operator==(const FeatureMultiplicityAndRelationships&,
                         const FeatureMultiplicityAndRelationships&) = default;
};

/// Direction, "derived", "abstract" or "variation", "constant" before a
/// feature's name.
struct FeaturePrefixFlags {
  std::optional<FeatureDirection> direction;
  bool derived = false;
  std::optional<AbstractOrVariation> abstract_or_variation;
  bool constant = false;

  friend constexpr bool operator==(const FeaturePrefixFlags&, const FeaturePrefixFlags&) = default;
};

enum class ConjugationForm : std::uint8_t { Keyword = 0, Tilde = 1 };

/// One end of a connector, binding, succession, transition target, flow or
/// allocation: [multiplicity] name [("references" | "::>") referenced].
/// With a references clause, `name` names the end and `referenced` is the
/// feature it refers to.
struct ConnectorEndDecl {
  std::optional<Node<MultiplicityClause>> multiplicity;
  QualifiedNameRef name;
  std::optional<QualifiedNameRef> referenced;

  [[nodiscard]] bool has_references() const noexcept { return referenced.has_value(); }
  friend bool operator==(const ConnectorEndDecl&, const ConnectorEndDecl&) = default;
};

/// The ends of a connector: `source "to" target`, or "(" source ","
/// target ("," more)* ")" for a connector of more than two ends.
struct ConnectorEnds {
  Node<ConnectorEndDecl> source;
  Node<ConnectorEndDecl> target;
  std::vector<Node<ConnectorEndDecl>> more;
  bool parenthesised = false;

  friend bool operator==(const ConnectorEnds&, const ConnectorEnds&) = default;
};

/// "~" or "conjugates" and a qualified name; `span` runs from the operator
/// to the end of the name.
struct ConjugationTarget {
  QualifiedNameRef target;
  Span span;
  ConjugationForm form = ConjugationForm::Tilde;

  friend constexpr bool operator==(const ConjugationTarget&, const ConjugationTarget&) = default;
};

}  // namespace velmar::sysml_parser
