#pragma once

// Declaration forms: extended definitions and usages, items, interface
// definitions, enumerations, cases, flow definitions and the KerML
// classifier, type, relationship, filter and binding declarations.
//
// The bodies of these declarations hold members of other families. The
// node types below need those only declared (a body is a vector of
// members, a boxed alternative a pointer), so a family header may include
// this one in turn. The family headers are included at the end, after the
// definitions, so that code using these nodes sees complete types whichever
// header it includes first. Package bodies are completed by
// `ast/packages.hpp`.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "velmar/sysml_parser/ast/action_pieces.hpp"
#include "velmar/sysml_parser/ast/annotations.hpp"
#include "velmar/sysml_parser/ast/body.hpp"
#include "velmar/sysml_parser/ast/forward.hpp"
#include "velmar/sysml_parser/ast/box.hpp"
#include "velmar/sysml_parser/ast/clauses.hpp"
#include "velmar/sysml_parser/ast/definition_header.hpp"
#include "velmar/sysml_parser/ast/expressions.hpp"
#include "velmar/sysml_parser/ast/flow_payload.hpp"
#include "velmar/sysml_parser/ast/member_prefix.hpp"
#include "velmar/sysml_parser/ast/recovered.hpp"
#include "velmar/sysml_parser/ast/relationship_body.hpp"
#include "velmar/sysml_parser/ast/usage_prefix.hpp"
#include "velmar/sysml_parser/names.hpp"

namespace velmar::sysml_parser {

struct RelationshipBodyElement;
using RelationshipBody = DeclarationBody<RelationshipBodyElement>;

struct PackageBodyElement;
struct PartUsageBodyElement;
struct AttributeBodyElement;
struct UseCaseBodyElement;
struct CalcBodyElement;
struct DefinitionBodyElement;
struct PrefixMetadataMemberDecl;
struct PortUsageDecl;
struct PartUsageDecl;
struct EndFeatureDecl;
struct ReferenceUsageDecl;
struct ConnectUsageDecl;
struct InterfaceUsageDecl;
struct AttributeDefinitionDecl;
struct AttributeUsageDecl;
struct PortDefinitionDecl;
struct FlowUsageDecl;
struct ConstraintUsageDecl;

/// A definition whose kind keyword is "#" prefix metadata:
/// `[visibility] [abstract | variation] #M... def <identification>
/// [:> targets] (definition body | ;)`.
struct ExtendedDefinitionDecl {
  std::optional<Visibility> visibility;
  Span visibility_span;  // keyword and the blanks after it; empty when absent
  bool is_usage = false;
  std::optional<AbstractOrVariation> modifier;
  Span modifier_span;  // meaningful only with a modifier
  std::vector<Node<PrefixMetadata>> prefix_metadata;  // at least one
  Identification identification;
  std::optional<Node<SpecializationList>> specializations;
  DeclarationBody<DefinitionBodyElement> body;

  friend bool operator==(const ExtendedDefinitionDecl&, const ExtendedDefinitionDecl&);
};

/// A usage whose kind keyword is "#" prefix metadata:
/// `[visibility] <prefix with #M...> <declaration> [value] (body | ;)`.
struct ExtendedUsageDecl {
  std::optional<Visibility> visibility;
  Span visibility_span;
  bool is_usage = true;
  UsagePrefix prefix;  // its metadata list is never empty
  Node<FeatureSpecialization> declaration;
  std::optional<Node<FeatureValue>> value;
  DeclarationBody<PartUsageBodyElement> body;

  friend bool operator==(const ExtendedUsageDecl&, const ExtendedUsageDecl&);
};

/// `[visibility] [abstract | variation] [individual] item def
/// <identification> [:> targets] (attribute body | ;)`.
struct ItemDefinitionDecl {
  bool is_usage = false;
  DefinitionHeader header;  // its prefix metadata list is always empty
  std::optional<AbstractOrVariation> modifier;
  DeclarationBody<AttributeBodyElement> body;

  friend bool operator==(const ItemDefinitionDecl&, const ItemDefinitionDecl&);
};

/// `[visibility] <prefix> item [<short>] [name] [multiplicity]
/// <specialization part> [value] (attribute body | ;)`, optionally followed
/// after a braced body by ":>>" or ":>" and one name and ";".
struct ItemUsageDecl {
  std::optional<Visibility> visibility;
  Span visibility_span;
  bool is_usage = true;
  UsagePrefix prefix;
  std::optional<NameToken> short_name;
  std::optional<NameToken> name;
  std::optional<Node<MultiplicityClause>> multiplicity;  // written right after the name
  FeatureSpecializationPart specialization;
  std::optional<Node<FeatureValue>> value;
  DeclarationBody<AttributeBodyElement> body;

  friend bool operator==(const ItemUsageDecl&, const ItemUsageDecl&);
};

/// A member of an interface definition body. The declaration alternatives
/// are boxed: the extended definition, port and part usages, end features,
/// "#" metadata members, reference usages, connects, interface usages,
/// attribute definitions and usages, item definitions and usages, port
/// definitions, flows and constraint usages.
struct InterfaceDefinitionBodyElement {
  std::variant<Box<RecoveredMember>, AnnotatingMember, Box<Node<ExtendedDefinitionDecl>>, Box<Node<PortUsageDecl>>,
               Box<Node<PartUsageDecl>>, Box<Node<EndFeatureDecl>>, Box<Node<PrefixMetadataMemberDecl>>,
               Box<Node<ReferenceUsageDecl>>, Box<Node<ConnectUsageDecl>>, Box<Node<InterfaceUsageDecl>>,
               Box<Node<AttributeDefinitionDecl>>, Box<Node<AttributeUsageDecl>>, Box<Node<ItemDefinitionDecl>>,
               Box<Node<ItemUsageDecl>>, Box<Node<PortDefinitionDecl>>, Box<Node<FlowUsageDecl>>,
               Box<Node<ConstraintUsageDecl>>,
               Box<Node<PackageBodyElement>>>  // read by the package member grammar
      value;

  friend bool operator==(const InterfaceDefinitionBodyElement&, const InterfaceDefinitionBodyElement&);
};

/// `[visibility] [abstract | variation] [individual] interface def
/// <identification> [:> targets] (interface definition body | ;)`.
struct InterfaceDefinitionDecl {
  DefinitionHeader header;
  DeclarationBody<InterfaceDefinitionBodyElement> body;

  friend bool operator==(const InterfaceDefinitionDecl&, const InterfaceDefinitionDecl&);
};

/// One value of an enumeration body: `[visibility] [#M...] [enum]
/// <identification> <specialization part> [value] (part usage body | ;)`.
/// Member kind code 4.
struct EnumeratedValueDecl {
  MemberPrefix member_prefix;
  std::vector<Node<PrefixMetadata>> prefix_metadata;
  std::optional<Span> enum_keyword_span;  // "enum" and the blanks after it
  Node<Identification> identification;
  FeatureSpecializationPart feature_specialization;
  std::optional<Node<FeatureValue>> value;
  DeclarationBody<PartUsageBodyElement> body;

  friend bool operator==(const EnumeratedValueDecl&, const EnumeratedValueDecl&);
};

/// A member of an enumeration body.
struct EnumerationBodyElement {
  std::variant<Box<RecoveredMember>, AnnotatingMember, Box<Node<EnumeratedValueDecl>>> value;

  friend bool operator==(const EnumerationBodyElement&, const EnumerationBodyElement&);
};

/// `[visibility] enum def <identification> [:> targets] (enumeration body | ;)`.
/// Member kind code 0.
struct EnumerationDefinitionDecl {
  MemberPrefix member_prefix;
  DefinitionHeader header;  // never abstract, variation or individual
  DeclarationBody<EnumerationBodyElement> body;

  friend bool operator==(const EnumerationDefinitionDecl&, const EnumerationDefinitionDecl&);
};

/// `[visibility] [end] enum <identification> [multiplicity] <specialization
/// part> [value] (attribute body | ;)`. Member kind code 1.
struct EnumerationUsageDecl {
  MemberPrefix member_prefix;
  bool is_end = false;
  Identification identification;
  std::optional<Node<MultiplicityClause>> multiplicity;  // written right after the identification
  FeatureSpecializationPart feature_specialization;
  std::optional<Node<FeatureValue>> value;
  DeclarationBody<AttributeBodyElement> body;

  friend bool operator==(const EnumerationUsageDecl&, const EnumerationUsageDecl&);
};

/// "case def", "analysis def", "verification def" or "use case def" (the
/// package member kind tells them apart). Member kind code 0.
struct CaseDefinitionDecl {
  MemberPrefix member_prefix;
  DefinitionHeader header;
  DeclarationBody<UseCaseBodyElement> body;

  friend bool operator==(const CaseDefinitionDecl&, const CaseDefinitionDecl&);
};

/// "case", "verification" or "use case" usage (the package member kind
/// tells them apart): `[visibility] [abstract | variation] <keyword>
/// <identification> <specialization part> (case body | ;)`. Member kind
/// code 1. Every clause of the specialization part is kept.
struct CaseUsageDecl {
  MemberPrefix member_prefix;
  bool is_abstract = false;
  bool is_variation = false;  // verification and use case forms only
  Identification identification;
  FeatureSpecializationPart specialization;
  DeclarationBody<UseCaseBodyElement> body;

  friend bool operator==(const CaseUsageDecl&, const CaseUsageDecl&);
};

/// `[visibility] <occurrence prefix> analysis <identification>
/// <specialization part> (case body | ;)`. Member kind code 1.
struct AnalysisCaseUsageDecl {
  UsagePrefix occurrence_prefix;
  MemberPrefix member_prefix;
  Identification identification;
  FeatureSpecializationPart specialization;
  DeclarationBody<UseCaseBodyElement> body;

  friend bool operator==(const AnalysisCaseUsageDecl&, const AnalysisCaseUsageDecl&);
};

/// A definition of the shared generic form: an occurrence, allocation or
/// flow definition (the package member kind tells them apart). Member kind
/// code 0.
struct DefinitionDecl {
  MemberPrefix member_prefix;
  DefinitionHeader header;  // its prefix metadata list is always empty
  DeclarationBody<DefinitionBodyElement> body;

  friend bool operator==(const DefinitionDecl&, const DefinitionDecl&);
};

/// The classifier keywords of KerML, with their stored codes.
enum class KermlClassifierKind : std::uint8_t {
  Function = 0,
  Datatype = 1,
  Metaclass = 2,
  Struct = 3,
  Assoc = 4,
  Association = 5,
  Behavior = 6,
  Interaction = 7,
  Predicate = 8,
  Multiplicity = 9,
  Type = 10,
  Classifier = 11,
  Class = 12,
  AssocStruct = 13,  // "assoc struct"
};

enum class TypeRelationshipKind : std::uint8_t {
  Disjoining = 0,    // "disjoint from"
  Unioning = 1,      // "unions"
  Intersecting = 2,  // "intersects"
  Differencing = 3,  // "differences"
};

/// One type relationship part of a classifier; the node's span runs from
/// where the part's iteration began (blanks before the keyword included) to
/// the last target.
struct TypeRelationshipPart {
  TypeRelationshipKind kind = TypeRelationshipKind::Disjoining;
  std::vector<QualifiedNameRef> targets;  // at least one
  Span span;

  friend bool operator==(const TypeRelationshipPart&, const TypeRelationshipPart&) = default;
};

/// `[visibility] [abstract] <keyword> [all] <identification> [multiplicity]
/// [:> targets | conjugation | : target] <type relationship parts> (calc
/// body | ;)`. Member kind code 0.
struct KermlClassifierDecl {
  MemberPrefix member_prefix;
  bool is_abstract = false;
  KermlClassifierKind kind = KermlClassifierKind::Classifier;
  bool all_keyword = false;
  Identification identification;
  std::optional<Node<MultiplicityClause>> multiplicity;
  std::optional<Node<SpecializationList>> specialization;
  std::optional<ConjugationTarget> conjugation;  // only without a specialization
  std::vector<Node<TypeRelationshipPart>> type_relationships;
  DeclarationBody<CalcBodyElement> body;

  friend bool operator==(const KermlClassifierDecl&, const KermlClassifierDecl&);
};

/// The keywords of the short KerML declaration, with their stored codes.
enum class KermlTypeDeclKind : std::uint8_t {
  Behavior = 0,
  Bool = 1,
  Function = 2,
  Interaction = 3,
  Datatype = 4,
  Inv = 5,
  Invariant = 6,
  Multiplicity = 7,
  Assoc = 8,
  Association = 9,
  Metaclass = 10,
  Step = 11,
  Occurrence = 12,
  Expr = 13,
  Predicate = 14,
  Succession = 15,
  Classifier = 16,
};

/// `<keyword> [name] [multiplicity] ;`
struct KermlTypeDecl {
  KermlTypeDeclKind kind = KermlTypeDeclKind::Bool;
  std::optional<NameToken> name;
  std::optional<Node<MultiplicityClause>> multiplicity;

  friend bool operator==(const KermlTypeDecl&, const KermlTypeDecl&) = default;
};

/// The relationship keywords of KerML relationship declarations, with their
/// stored codes.
enum class KermlRelationshipKind : std::uint8_t {
  Subtype = 0,
  Subclassifier = 1,
  Typing = 2,
  Subset = 3,
  Redefinition = 4,
  Disjoint = 5,
  Inverse = 6,
  Conjugate = 7,
  Featuring = 8,
};

/// `[visibility] [prefix [identification]] <keyword> [identification
/// <keyword>] source <operator> target (relationship body | ;)`. Member
/// kind code 1.
struct KermlRelationshipDecl {
  MemberPrefix member_prefix;
  std::optional<Span> prefix_keyword_span;  // "specialization", "conjugation", ...
  std::optional<Identification> identification;
  KermlRelationshipKind kind = KermlRelationshipKind::Subtype;
  QualifiedNameRef source;
  QualifiedNameRef target;
  RelationshipBody body;

  friend bool operator==(const KermlRelationshipDecl&, const KermlRelationshipDecl&);
};

/// `[visibility] filter <condition> ;`
struct FilterMemberDecl {
  ExprBox condition;
  std::optional<Visibility> visibility;

  friend bool operator==(const FilterMemberDecl&, const FilterMemberDecl&) = default;
};

/// `binding [all] [<short>] [name] [multiplicity] [of | bind] a = b (ref
/// usage body | ;)` at package level.
struct PackageBindingDecl {
  bool all_keyword = false;
  std::optional<NameToken> short_name;
  std::optional<NameToken> name;
  std::optional<Node<MultiplicityClause>> multiplicity;
  bool of_keyword = false;
  bool bind_keyword = false;
  QualifiedNameRef first_end;
  QualifiedNameRef second_end;
  DeclarationBody<PartUsageBodyElement> body;

  friend bool operator==(const PackageBindingDecl&, const PackageBindingDecl&);
};

}  // namespace velmar::sysml_parser

// The member types of the bodies above (see the note at the top).
#include "velmar/sysml_parser/ast/calculations.hpp"  // IWYU pragma: export
#include "velmar/sysml_parser/ast/metadata.hpp"      // IWYU pragma: export
#include "velmar/sysml_parser/ast/requirements.hpp"  // IWYU pragma: export
#include "velmar/sysml_parser/ast/structure.hpp"     // IWYU pragma: export
