#pragma once

// Attributes and feature members: attribute definitions and usages, the
// keyword-less typed feature member, and the members of attribute bodies.
//
// Member payloads of other grammar families are held through `Box` and
// only declared here, so that this header does not depend on theirs.

#include <cstdint>
#include <optional>
#include <variant>

#include "velmar/sysml_parser/ast/annotations.hpp"
#include "velmar/sysml_parser/ast/body.hpp"
#include "velmar/sysml_parser/ast/box.hpp"
#include "velmar/sysml_parser/ast/clauses.hpp"
#include "velmar/sysml_parser/ast/expressions.hpp"
#include "velmar/sysml_parser/ast/recovered.hpp"
#include "velmar/sysml_parser/ast/usage_prefix.hpp"
#include "velmar/sysml_parser/names.hpp"

namespace velmar::sysml_parser {

struct AttributeBodyElement;
using AttributeBody = DeclarationBody<AttributeBodyElement>;

/// An optional multiplicity with the ordering and uniqueness words read
/// around it. The empty part is what callers start from.
struct MultiplicityPart {
  std::optional<Node<MultiplicityClause>> multiplicity;
  MultiplicityProperties properties;

  [[nodiscard]] bool empty() const noexcept { return !multiplicity && properties.empty(); }
  friend bool operator==(const MultiplicityPart&, const MultiplicityPart&) = default;
};

/// `[visibility] [abstract | variation] attribute def <identification>
/// [: types | :> targets] [multiplicity] [value] (body | ;)`.
/// `specialization` is the typing clause, or, without one, the targets of
/// the first subsetting clause (then `specialization_from_subsetting` is
/// set and the clause's "=" value, if any, is the value).
struct AttributeDefinitionDecl {
  std::optional<VisibilityKeyword> visibility;
  std::optional<SpannedKeyword<AbstractOrVariation>> definition_prefix;
  Identification identification;
  std::optional<Node<TypingClause>> specialization;
  bool specialization_from_subsetting = false;
  MultiplicityPart multiplicity;
  std::optional<Node<FeatureValue>> value;
  AttributeBody body;
  /// The clauses read and not kept (a subsetting after a typing, the other
  /// relationship lists, the clause group after the value): from the first
  /// to the end of the last.
  std::optional<Span> ignored_clause;

  friend bool operator==(const AttributeDefinitionDecl&, const AttributeDefinitionDecl&);
};

/// What stands in the name position of an attribute usage.
enum class DeclaredFeatureFormKind : std::uint8_t { None = 0, Name = 1, Redefines = 2, Subsets = 3, References = 4 };

/// The name, or the target list of a relationship written in its place.
struct DeclaredFeatureForm {
  DeclaredFeatureFormKind kind = DeclaredFeatureFormKind::None;
  std::optional<NameToken> name;                // Name
  std::optional<FeatureRelationship> targets;  // Redefines, Subsets, References

  friend bool operator==(const DeclaredFeatureForm&, const DeclaredFeatureForm&) = default;
};

/// `[visibility] [end | prefix flags [ref]] attribute [short name]
/// (name | :>> a | :> a | ::> a) [multiplicity] [: types] [clauses]
/// [value] [clauses] (body | ;)`; also the node of the keyword-less
/// feature member (`parse_feature_member`). `relationships` holds the
/// clause groups merged by kind (without a subsetting value).
struct AttributeUsageDecl {
  std::optional<VisibilityKeyword> visibility;
  bool is_end = false;
  FeaturePrefixFlags prefix;
  bool is_ref = false;
  std::optional<NameToken> short_name;
  DeclaredFeatureForm declared_form;
  MultiplicityPart multiplicity;
  std::optional<Node<TypingClause>> typing;
  FeatureRelationshipSet relationships;
  std::optional<Node<FeatureValue>> value;
  AttributeBody body;

  friend bool operator==(const AttributeUsageDecl&, const AttributeUsageDecl&);
};

/// A feature member written without a kind keyword: `[visibility] [prefix]
/// <identification> <specialization part> [value] (body | ;)`. A lone ";"
/// is one with every part absent. The calc grammar's typed feature is the
/// same node.
struct FeatureMemberDecl {
  OptionalVisibility visibility;
  BasicUsagePrefix prefix;
  Identification identification;
  FeatureSpecializationPart specialization;
  std::optional<Node<FeatureValue>> value;
  AttributeBody body;

  friend bool operator==(const FeatureMemberDecl&, const FeatureMemberDecl&);
};
using TypedFeatureDecl = FeatureMemberDecl;

struct ExtendedDefinitionDecl;
struct ExtendedUsageDecl;
struct OccurrenceUsageDecl;
struct ConnectUsageDecl;
struct PrefixMetadataMemberDecl;
struct AssertConstraintDecl;
struct ReferenceUsageDecl;
struct PartUsageDecl;
struct ItemUsageDecl;
struct KermlMemberDecl;
struct KermlInvariantDecl;
struct KermlConnectorDecl;
struct KermlClassifierDecl;
struct BindingConnectorDecl;
struct ConnectionUsageDecl;
struct CalcDefinitionDecl;
struct CalcUsageDecl;
struct ConstraintUsageDecl;
struct VariantMemberDecl;
struct SuccessionUsageDecl;

/// A member of an attribute body or of the second metadata body.
struct AttributeBodyElement {
  std::variant<Box<RecoveredMember>,                 // a member that failed to parse
               AnnotatingMember,                     // comment, doc, rep, "@" or "metadata" usage
               Box<Node<TypedFeatureDecl>>,          //
               Box<Node<ExtendedDefinitionDecl>>,    // generic definition member
               Box<Node<ExtendedUsageDecl>>,         // generic usage member
               Box<Node<AttributeDefinitionDecl>>,   //
               Box<Node<AttributeUsageDecl>>,        // also a "value" feature member
               Box<Node<OccurrenceUsageDecl>>,       //
               Box<Node<ConnectUsageDecl>>,          //
               Box<Node<PrefixMetadataMemberDecl>>,  // "#" member
               Box<Node<AssertConstraintDecl>>,      //
               Box<Node<ReferenceUsageDecl>>,        //
               Box<Node<PartUsageDecl>>,             //
               Box<Node<ItemUsageDecl>>,             //
               Box<Node<KermlMemberDecl>>,           // KerML feature, step or expression
               Box<Node<KermlInvariantDecl>>,        //
               Box<Node<KermlConnectorDecl>>,        // KerML featuring or chaining
               Box<Node<KermlClassifierDecl>>,       //
               Box<Node<BindingConnectorDecl>>,      //
               Box<Node<ConnectionUsageDecl>>,       //
               Box<Node<CalcDefinitionDecl>>,        //
               Box<Node<CalcUsageDecl>>,             //
               Box<Node<ConstraintUsageDecl>>,       //
               Box<Node<VariantMemberDecl>>,         //
               Box<Node<SuccessionUsageDecl>>,  // "succession" usage
               Box<Node<PackageBodyElement>>>  // read by the package member grammar
      value;

  friend bool operator==(const AttributeBodyElement&, const AttributeBodyElement&);
};

}  // namespace velmar::sysml_parser

// The member payloads above are declared only; the package header includes
// every node family, so that a user of this header can copy, compare and
// destroy attribute bodies.
#include "velmar/sysml_parser/ast/packages.hpp"
