#pragma once

// Calculations, constraints, connection definitions, the KerML feature-level
// members (features, connectors, bindings, successions, invariants) and the
// view-related usages (rendering features, viewpoint usages, render members).
//
// Body member enumerations hold a `kind` and a `value`: the kind names the
// member as readers match on it (its code is fixed), the value holds the
// node. Several kinds may share a node type. The first two value
// alternatives are always the recovered member and the annotating member.
//
// Node types of other grammar families are held through `Box` and only
// declared here; the headers that define them are included at the end.

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "velmar/sysml_parser/ast/annotations.hpp"
#include "velmar/sysml_parser/ast/body.hpp"
#include "velmar/sysml_parser/ast/forward.hpp"
#include "velmar/sysml_parser/ast/box.hpp"
#include "velmar/sysml_parser/ast/clauses.hpp"
#include "velmar/sysml_parser/ast/declarations.hpp"
#include "velmar/sysml_parser/ast/definition_header.hpp"
#include "velmar/sysml_parser/ast/expressions.hpp"
#include "velmar/sysml_parser/ast/flow_payload.hpp"
#include "velmar/sysml_parser/ast/recovered.hpp"
#include "velmar/sysml_parser/ast/usage_prefix.hpp"
#include "velmar/sysml_parser/names.hpp"

namespace velmar::sysml_parser {

// Node types of other families.
struct PackageDecl;
struct LibraryPackageDecl;
struct ImportDecl;
struct PrefixMetadataMemberDecl;
struct ActionBodyElement;
struct ActionParameterDecl;
struct ActionDefinitionDecl;
struct ActionUsageDecl;
struct StateDefinitionDecl;
struct StateUsageDecl;
struct AssertConstraintDecl;
struct FlowUsageDecl;
struct PartUsageDecl;
struct PortDefinitionDecl;
struct PortUsageDecl;
struct ReferenceUsageDecl;
struct ConnectUsageDecl;
struct EndFeatureDecl;
struct AttributeDefinitionDecl;
struct AttributeUsageDecl;
struct OccurrenceUsageDecl;
struct RequirementConstraintDecl;
struct SuccessionUsageDecl;
struct AttributeBodyElement;
struct RequirementBodyElement;
struct RenderingUsageBodyElement;

// Node types of this family.
struct CalcBodyElement;
struct ConstraintBodyElement;
struct ConnectionDefinitionBodyElement;
struct CalcDefinitionDecl;
struct CalcUsageDecl;
struct ConstraintDefinitionDecl;
struct ConstraintUsageDecl;
struct KermlMemberDecl;
struct KermlConnectorDecl;
struct KermlBindingDecl;
struct KermlSuccessionDecl;
struct KermlInvariantDecl;
struct FeatureMemberDecl;
struct ResultParameterDecl;

/// The body of calculations and of the KerML members: ";" or "{" members "}".
using CalcBody = DeclarationBody<CalcBodyElement>;
/// The body of constraint definitions and usages.
using ConstraintBody = DeclarationBody<ConstraintBodyElement>;
/// The body of connection definitions (and of connection usages).
using ConnectionDefinitionBody = DeclarationBody<ConnectionDefinitionBodyElement>;

/// The final expression of a calc or constraint body: the body's value.
struct ResultExpressionMember {
  ExprBox expression;
  OptionalVisibility visibility;  // written before the expression

  friend bool operator==(const ResultExpressionMember&, const ResultExpressionMember&) = default;
};

/// "return" expression [";"]: the expression of the statement.
struct ReturnExpressionMember {
  ExprBox expression;

  friend bool operator==(const ReturnExpressionMember&, const ReturnExpressionMember&) = default;
};

/// A member of a calc body.
struct CalcBodyElement {
  enum class Kind : std::uint8_t {
    Recovered = 0,
    Annotation = 1,
    Metadata = 2,
    Package = 3,
    LibraryPackage = 4,
    ActionMember = 5,
    Relationship = 6,
    KermlFeature = 7,
    Invariant = 8,
    Connector = 9,
    Binding = 10,
    Succession = 11,
    Flow = 12,
    Import = 13,
    Alias = 14,
    Feature = 15,
    AssertConstraint = 16,
    KermlClassifier = 17,
    TypedFeature = 18,
    ResultParameter = 19,
    ResultExpression = 20,
    ReturnExpression = 21,
    CalcUsage = 22,
    CalcDefinition = 23,
    PartUsage = 24,
    ConstraintUsage = 25,
    PackageMember = 26,
  };
  using Value = std::variant<Box<RecoveredMember>,                 //
                             AnnotatingMember,                     //
                             Box<Node<PrefixMetadataMemberDecl>>,  //
                             Box<Node<PackageDecl>>,               //
                             Box<Node<LibraryPackageDecl>>,        //
                             Box<Node<ActionBodyElement>>,         //
                             Box<Node<KermlRelationshipDecl>>,     //
                             Box<Node<KermlMemberDecl>>,           //
                             Box<Node<KermlInvariantDecl>>,        //
                             Box<Node<KermlConnectorDecl>>,        //
                             Box<Node<KermlBindingDecl>>,          //
                             Box<Node<KermlSuccessionDecl>>,       //
                             Box<Node<FlowUsageDecl>>,             //
                             Box<Node<ImportDecl>>,                //
                             Box<Node<AliasDecl>>,                 //
                             Box<Node<AttributeUsageDecl>>,        //
                             Box<Node<AssertConstraintDecl>>,      //
                             Box<Node<KermlClassifierDecl>>,       //
                             Box<Node<FeatureMemberDecl>>,         //
                             Box<Node<ResultParameterDecl>>,       //
                             ResultExpressionMember,               //
                             ReturnExpressionMember,               //
                             Box<Node<CalcUsageDecl>>,             //
                             Box<Node<CalcDefinitionDecl>>,        //
                             Box<Node<PartUsageDecl>>,             //
                             Box<Node<ConstraintUsageDecl>>,
                             Box<Node<PackageBodyElement>>>;  // read by the package member grammar

  Kind kind = Kind::Recovered;
  Value value;
  /// A ";" written right after the member's closing "}" (possibly a
  /// redundant empty member, which the passes report).
  std::optional<Span> trailing_semicolon;
  /// KerML "[visibility] return <feature>": the feature is the result of
  /// its function. The visibility is kept here when the feature's own node
  /// has no room for it.
  OptionalVisibility member_visibility;
  std::optional<Span> return_keyword;

  CalcBodyElement() = default;
  CalcBodyElement(Box<RecoveredMember> recovered);  // NOLINT(google-explicit-constructor)
  CalcBodyElement(AnnotatingMember annotation);  // NOLINT(google-explicit-constructor)
  CalcBodyElement(Kind member_kind, Value member);

  friend bool operator==(const CalcBodyElement&, const CalcBodyElement&);
};

/// A member of a constraint body.
struct ConstraintBodyElement {
  enum class Kind : std::uint8_t {
    Recovered = 0,
    Annotation = 1,
    Metadata = 2,
    Alias = 3,
    Parameter = 4,
    ResultExpression = 5,
    ReturnExpression = 6,
    ConstraintUsage = 7,
    Feature = 8,
    TypedFeature = 9,
    AssumeRequire = 10,
    PartUsage = 11,
    ResultParameter = 12,
    ActionMember = 13,
    PackageMember = 14,
    RequirementMember = 15,
  };
  using Value = std::variant<Box<RecoveredMember>,                  //
                             AnnotatingMember,                      //
                             Box<Node<PrefixMetadataMemberDecl>>,   //
                             Box<Node<AliasDecl>>,                  //
                             Box<Node<ActionParameterDecl>>,        //
                             ResultExpressionMember,                //
                             ReturnExpressionMember,                //
                             Box<Node<ConstraintUsageDecl>>,        //
                             Box<Node<AttributeUsageDecl>>,         //
                             Box<Node<FeatureMemberDecl>>,          //
                             Box<Node<RequirementConstraintDecl>>,  //
                             Box<Node<PartUsageDecl>>,              //
                             Box<Node<ResultParameterDecl>>,        //
                             Box<Node<ActionBodyElement>>,
                             Box<Node<PackageBodyElement>>,       // read by the package member grammar
                             Box<Node<RequirementBodyElement>>>;  // a subject, actor, stakeholder, frame or
                                                                  // verify member of an assume or require body

  Kind kind = Kind::Recovered;
  Value value;
  /// A ";" written right after the member's closing "}" (possibly a
  /// redundant empty member, which the passes report).
  std::optional<Span> trailing_semicolon;

  ConstraintBodyElement() = default;
  ConstraintBodyElement(Box<RecoveredMember> recovered);  // NOLINT(google-explicit-constructor)
  ConstraintBodyElement(AnnotatingMember annotation);  // NOLINT(google-explicit-constructor)
  ConstraintBodyElement(Kind member_kind, Value member);

  friend bool operator==(const ConstraintBodyElement&, const ConstraintBodyElement&);
};

/// A member of a connection definition body.
struct ConnectionDefinitionBodyElement {
  enum class Kind : std::uint8_t {
    GenericDefinition = 0,
    GenericUsage = 1,
    End = 2,
    ReferenceUsage = 3,
    Connect = 4,
    Annotation = 5,
    HashMember = 6,
    Recovered = 7,
    AttributeDefinition = 8,
    AttributeUsage = 9,
    ItemDefinition = 10,
    ItemUsage = 11,
    PortDefinition = 12,
    PortUsage = 13,
    AssertConstraint = 14,
    OccurrenceUsage = 15,
    SuccessionFlow = 16,
    PartUsage = 17,
    Feature = 18,
    ActionDefinition = 19,
    ActionUsage = 20,
    StateDefinition = 21,
    StateUsage = 22,
    ExhibitState = 23,
    CalcDefinition = 24,
    CalcUsage = 25,
    ConstraintDefinition = 26,
    ConstraintUsage = 27,
    PerformAction = 28,
    PackageMember = 29,
  };
  using Value = std::variant<Box<RecoveredMember>,                   //
                             AnnotatingMember,                       //
                             Box<Node<ExtendedDefinitionDecl>>,      //
                             Box<Node<ExtendedUsageDecl>>,           //
                             Box<Node<EndFeatureDecl>>,              //
                             Box<Node<ReferenceUsageDecl>>,          //
                             Box<Node<ConnectUsageDecl>>,            //
                             Box<Node<PrefixMetadataMemberDecl>>,    //
                             Box<Node<AttributeDefinitionDecl>>,     //
                             Box<Node<AttributeUsageDecl>>,          //
                             Box<Node<ItemDefinitionDecl>>,          //
                             Box<Node<ItemUsageDecl>>,               //
                             Box<Node<PortDefinitionDecl>>,          //
                             Box<Node<PortUsageDecl>>,               //
                             Box<Node<AssertConstraintDecl>>,        //
                             Box<Node<OccurrenceUsageDecl>>,         //
                             Box<Node<SuccessionUsageDecl>>,         //
                             Box<Node<PartUsageDecl>>,               //
                             Box<Node<FeatureDirectionMemberDecl>>,  //
                             Box<Node<ActionDefinitionDecl>>,        //
                             Box<Node<ActionUsageDecl>>,             //
                             Box<Node<StateDefinitionDecl>>,         //
                             Box<Node<StateUsageDecl>>,              //
                             Box<Node<ExhibitStateDecl>>,            //
                             Box<Node<CalcDefinitionDecl>>,          //
                             Box<Node<CalcUsageDecl>>,               //
                             Box<Node<ConstraintDefinitionDecl>>,    //
                             Box<Node<ConstraintUsageDecl>>,         //
                             Box<Node<PerformActionDecl>>,
                             Box<Node<PackageBodyElement>>>;  // read by the package member grammar

  Kind kind = Kind::Recovered;
  Value value;

  ConnectionDefinitionBodyElement() = default;
  ConnectionDefinitionBodyElement(Box<RecoveredMember> recovered);  // NOLINT(google-explicit-constructor)
  ConnectionDefinitionBodyElement(AnnotatingMember annotation);  // NOLINT(google-explicit-constructor)
  ConnectionDefinitionBodyElement(Kind member_kind, Value member);

  friend bool operator==(const ConnectionDefinitionBodyElement&, const ConnectionDefinitionBodyElement&);
};

// ---- calculations ----

/// "calc def": the definition header and the calc body.
struct CalcDefinitionDecl {
  DefinitionHeader header;
  CalcBody body;

  friend bool operator==(const CalcDefinitionDecl&, const CalcDefinitionDecl&);
};

/// "calc" usage. The references of both places a references clause may
/// stand are joined into one list; a value written after a subsetting list
/// stays with the subsetting clause.
struct CalcUsageDecl {
  OptionalVisibility visibility;
  UsagePrefix prefix;
  std::optional<NameToken> short_name;
  std::optional<NameToken> name;
  std::optional<FeatureRelationship> references;
  std::optional<Node<MultiplicityClause>> multiplicity;
  std::optional<Node<TypingClause>> typing;
  MultiplicityProperties multiplicity_properties;
  std::optional<FeatureRelationship> redefinitions;
  std::optional<SubsettingClause> subsettings;
  std::optional<Node<FeatureValue>> value;
  CalcBody body;

  friend bool operator==(const CalcUsageDecl&, const CalcUsageDecl&);
};

/// The word written before the name of a result parameter.
enum class ResultParameterKind : std::uint8_t { Attribute = 0, Feature = 1, Unmarked = 2 };

/// ":" Type or ":>" Feature after the name of a result parameter.
struct ResultTypeRelation {
  enum class Relation : std::uint8_t { Typing = 0, Subsetting = 1 };
  Relation relation = Relation::Typing;
  QualifiedNameRef target;
  Span span;  // the operator through the target

  friend constexpr bool operator==(const ResultTypeRelation&, const ResultTypeRelation&) = default;
};

/// "return" [":>>"] [attribute | feature] [name] [: T | :> f] [multiplicity]
/// [redefines ...] [value] body. In the ":>>" form the redefined name is the
/// first target of `redefinitions` and there is no name.
struct ResultParameterDecl {
  OptionalVisibility visibility;  // a member prefix before "return"
  bool is_redefinition = false;
  ResultParameterKind kind = ResultParameterKind::Unmarked;
  std::optional<NameToken> short_name;
  std::optional<NameToken> name;
  std::optional<ResultTypeRelation> type_relation;
  std::optional<Node<MultiplicityClause>> multiplicity;
  MultiplicityProperties multiplicity_properties;
  std::optional<FeatureRelationship> redefinitions;
  std::optional<Node<FeatureValue>> value;
  CalcBody body;

  friend bool operator==(const ResultParameterDecl&, const ResultParameterDecl&);
};

// ---- constraints ----

/// "constraint def": the definition header and the constraint body.
struct ConstraintDefinitionDecl {
  DefinitionHeader header;
  ConstraintBody body;

  friend bool operator==(const ConstraintDefinitionDecl&, const ConstraintDefinitionDecl&);
};

/// "constraint" usage.
struct ConstraintUsageDecl {
  OptionalVisibility visibility;
  UsagePrefix prefix;
  std::optional<NameToken> short_name;
  std::optional<NameToken> name;
  FeatureSpecializationPart specialization;
  ConstraintBody body;

  friend bool operator==(const ConstraintUsageDecl&, const ConstraintUsageDecl&);
};

// ---- connection definitions ----

/// "connection def": the definition header and the connection definition body.
struct ConnectionDefinitionDecl {
  DefinitionHeader header;
  ConnectionDefinitionBody body;

  friend bool operator==(const ConnectionDefinitionDecl&, const ConnectionDefinitionDecl&);
};

// ---- KerML feature-level members ----

enum class KermlFeatureKind : std::uint8_t { Feature = 0, Step = 1, Expr = 2, Bool = 3 };
enum class KermlComposition : std::uint8_t { Composite = 0, Portion = 1 };
enum class KermlVariability : std::uint8_t { Var = 0, Const = 1 };

/// The prefix words of a KerML feature, each with its span.
struct KermlPrefixWords {
  std::optional<SpannedKeyword<FeatureDirection>> direction;
  std::optional<Span> derived;
  std::optional<Span> abstract;
  std::optional<SpannedKeyword<KermlComposition>> composition;
  std::optional<SpannedKeyword<KermlVariability>> variability;

  [[nodiscard]] bool empty() const noexcept {
    return !direction && !derived && !abstract && !composition && !variability;
  }
  friend constexpr bool operator==(const KermlPrefixWords&, const KermlPrefixWords&) = default;
};

/// The "end" prefix: the word and a "const" written before it.
struct KermlEndPrefix {
  Span end_keyword;
  std::optional<Span> const_keyword;

  friend constexpr bool operator==(const KermlEndPrefix&, const KermlEndPrefix&) = default;
};

/// The prefix of a KerML feature: the end form or the prefix words, then
/// the "#" metadata written before the kind keyword.
struct KermlFeaturePrefix {
  std::variant<KermlPrefixWords, KermlEndPrefix> words;
  std::vector<Node<PrefixMetadata>> metadata;

  [[nodiscard]] bool is_end() const noexcept { return std::holds_alternative<KermlEndPrefix>(words); }
  friend bool operator==(const KermlFeaturePrefix&, const KermlFeaturePrefix&);
};

/// The declaration written between "end" and the kind keyword.
struct KermlFeatureDecl {
  KermlPrefixWords words;
  std::optional<NameToken> name;
  std::optional<Node<MultiplicityClause>> multiplicity;
  MultiplicityProperties multiplicity_properties;
  std::optional<SubsettingClause> subsetting;

  friend bool operator==(const KermlFeatureDecl&, const KermlFeatureDecl&) = default;
};

/// A relationship clause of a KerML type or feature declaration, with its
/// targets in the order written.
enum class GeneralClauseKind : std::uint8_t {
  Specializes = 0,  // ":>" or "specializes" (types and classifiers)
  Conjugates = 1,   // "~" or "conjugates"
  Disjoint = 2,     // "disjoint from"
  Unions = 3,
  Intersects = 4,
  Differences = 5,
  Chains = 6,
  Inverse = 7,      // "inverse of"
  Featured = 8,     // "featured by"
};

struct GeneralClause {
  GeneralClauseKind kind = GeneralClauseKind::Specializes;
  Span span;  // from the keyword to the last target
  std::vector<QualifiedNameRef> targets;

  friend bool operator==(const GeneralClause&, const GeneralClause&) = default;
};

/// The kind keyword of a KerML type read by the general type grammar.
enum class GeneralTypeKind : std::uint8_t {
  Type = 0,
  Classifier = 1,
  Datatype = 2,
  Class = 3,
  Struct = 4,
  Assoc = 5,
  AssocStruct = 6,
  Behavior = 7,
  Function = 8,
  Predicate = 9,
  Interaction = 10,
  Metaclass = 11,
  Multiplicity = 12,
};

/// A KerML type or classifier read by the general type grammar:
/// `[visibility] ["abstract"] #metadata... kind-words ["all"]
/// identification [multiplicity] clauses body`.
struct GeneralTypeDecl {
  OptionalVisibility visibility;
  std::optional<Span> abstract_keyword;
  std::vector<Node<PrefixMetadata>> prefix_metadata;
  GeneralTypeKind kind = GeneralTypeKind::Type;
  std::vector<Span> keywords;
  std::optional<Span> all_keyword;
  Identification identification;
  std::optional<Node<MultiplicityClause>> multiplicity;
  std::vector<GeneralClause> clauses;
  DeclarationBody<CalcBodyElement> body;

  friend bool operator==(const GeneralTypeDecl&, const GeneralTypeDecl&);
};

/// The kind keyword of a KerML feature read by the general feature grammar.
enum class GeneralFeatureKind : std::uint8_t {
  None = 0,  // prefix words or "#" metadata before the declaration
  Feature = 1,
  Step = 2,
  Expr = 3,
  Bool = 4,
  Inv = 5,
  Connector = 6,
  Binding = 7,
  Succession = 8,
  Flow = 9,
  SuccessionFlow = 10,
};

/// A KerML feature read by the general feature grammar:
/// `[visibility] ["member"] prefix kind-words ["all"] declaration [value]
/// [payload] [ends] body`; the end prefix may carry a cross feature (a
/// feature of its own, without kind).
struct GeneralFeatureDecl {
  OptionalVisibility visibility;
  std::optional<Span> member_keyword;
  KermlFeaturePrefix prefix;
  std::optional<Box<Node<GeneralFeatureDecl>>> cross_feature;  // after "end"
  GeneralFeatureKind kind = GeneralFeatureKind::None;
  std::vector<Span> keywords;  // the kind words as written, "true" or "false" after "inv"
  bool negated = false;        // "inv false"
  std::optional<Span> all_keyword;
  std::optional<Node<FeatureSpecialization>> declaration;
  std::optional<ConjugationTarget> conjugation;
  std::vector<GeneralClause> clauses;
  std::optional<Node<FeatureValue>> value;
  std::optional<Node<FlowPayloadClause>> payload;
  std::vector<GeneralUsageEnd> ends;
  std::optional<Span> closing;  // ")" of a parenthesised end list
  DeclarationBody<CalcBodyElement> body;

  friend bool operator==(const GeneralFeatureDecl&, const GeneralFeatureDecl&);
};

/// A KerML feature relationship clause after the relationship part: "chains",
/// "inverse of", "featured by", "unions", "intersects", "differences",
/// "disjoint from".
struct FeatureRelationshipClause {
  enum class Kind : std::uint8_t { Chaining = 0, Inverting = 1, Featuring = 2, TypeList = 3 };
  enum class TypeListKind : std::uint8_t { Disjoining = 0, Unioning = 1, Intersecting = 2, Differencing = 3 };
  Kind kind = Kind::Chaining;
  TypeListKind list_kind = TypeListKind::Disjoining;  // TypeList only
  std::vector<QualifiedNameRef> names;                // one for Chaining and Inverting
  Span span;

  friend bool operator==(const FeatureRelationshipClause&, const FeatureRelationshipClause&) = default;
};

/// A KerML "feature", "step", "expr" or "bool" member (or a member with only
/// prefix words before its name). A redefinition list written in place of
/// the name is the first entry of `relationships`.
struct KermlMemberDecl {
  OptionalVisibility visibility;
  std::optional<Span> member_keyword;
  KermlFeaturePrefix prefix;
  std::optional<Box<Node<KermlFeatureDecl>>> end_declaration;
  std::optional<SpannedKeyword<KermlFeatureKind>> kind;
  std::optional<Span> all_keyword;
  std::optional<NameToken> short_name;
  std::optional<NameToken> name;
  std::optional<Node<MultiplicityClause>> multiplicity;
  MultiplicityProperties multiplicity_properties;
  std::vector<FeatureRelationshipEntry> relationships;
  std::optional<ConjugationTarget> conjugation;
  std::vector<FeatureRelationshipClause> kerml_relationships;
  std::optional<Node<FeatureValue>> value;
  CalcBody body;

  friend bool operator==(const KermlMemberDecl&, const KermlMemberDecl&);
};

using TypedFeatureDecl = FeatureMemberDecl;

/// [visibility] ["member"] prefix "connector" ["all"] ((a "to" b) | [name]
/// clauses [value] ["from" a "to" b | "(" a "," b ("," c)* ")"]) body.
struct KermlConnectorDecl {
  OptionalVisibility visibility;
  std::optional<Span> member_keyword;
  KermlFeaturePrefix prefix;
  std::optional<Span> all_keyword;
  std::optional<NameToken> name;
  MultiplicityAndRelationships relationships;
  std::vector<FeatureRelationshipClause> kerml_relationships;
  std::optional<Node<FeatureValue>> value;
  std::optional<ConnectorEnds> ends;
  CalcBody body;

  friend bool operator==(const KermlConnectorDecl&, const KermlConnectorDecl&);
};

/// ["of"] a "=" b.
struct BindingEndsDecl {
  std::optional<Span> of_span;
  Node<ConnectorEndDecl> first;
  Span equals_span;
  Node<ConnectorEndDecl> second;

  friend bool operator==(const BindingEndsDecl&, const BindingEndsDecl&) = default;
};

/// The declared name of a binding with its multiplicity, typing and
/// relationship clauses.
struct BindingDeclaration {
  NameToken name;
  MultiplicityAndRelationships relationships;

  friend bool operator==(const BindingDeclaration&, const BindingDeclaration&) = default;
};

/// [visibility] ["member"] prefix "binding" ["all" | name clauses] [ends]
/// body.
struct KermlBindingDecl {
  OptionalVisibility visibility;
  std::optional<Span> member_keyword;
  KermlFeaturePrefix prefix;
  std::optional<Span> all_keyword;
  std::optional<BindingDeclaration> declaration;
  std::optional<Node<BindingEndsDecl>> ends;
  CalcBody body;

  friend bool operator==(const KermlBindingDecl&, const KermlBindingDecl&);
};

/// What stands between "succession" and "first".
struct KermlSuccessionDeclaration {
  std::optional<NameToken> name;
  MultiplicityAndRelationships relationships;
  Span first_span;

  friend bool operator==(const KermlSuccessionDeclaration&, const KermlSuccessionDeclaration&) = default;
};

/// [visibility] ["member"] prefix "succession" ["all"] [declaration
/// "first"] [a "then" b] body. The ends are absent only when the body
/// follows the keyword or the declaration directly.
struct KermlSuccessionDecl {
  OptionalVisibility visibility;
  std::optional<Span> member_keyword;
  KermlFeaturePrefix prefix;
  std::optional<Span> all_keyword;
  std::optional<KermlSuccessionDeclaration> declaration;
  std::optional<Node<ConnectorEndDecl>> source;
  std::optional<Node<ConnectorEndDecl>> target;
  CalcBody body;

  friend bool operator==(const KermlSuccessionDecl&, const KermlSuccessionDecl&);
};

/// "inv" ["true" | "false" | "not"] [name] clauses [value] body.
struct KermlInvariantDecl {
  enum class Polarity : std::uint8_t { Unmarked = 0, True = 1, Negated = 2 };
  OptionalVisibility visibility;
  Polarity polarity = Polarity::Unmarked;
  std::optional<Span> polarity_keyword;
  std::optional<NameToken> name;
  MultiplicityAndRelationships relationships;
  std::optional<Node<FeatureValue>> value;
  CalcBody body;

  [[nodiscard]] bool is_true() const noexcept { return polarity == Polarity::True; }
  [[nodiscard]] bool is_negated() const noexcept { return polarity == Polarity::Negated; }
  friend bool operator==(const KermlInvariantDecl&, const KermlInvariantDecl&);
};

// ---- view-related usages ----

/// "rendering" written as a full feature declaration. Every type of the
/// typing clause is kept.
struct AttributeOrRenderingUsageDecl {
  OptionalVisibility visibility;
  std::optional<Span> abstract_keyword;
  std::optional<NameToken> short_name;
  std::optional<NameToken> name;
  std::optional<FeatureRelationship> redefinitions;
  std::optional<FeatureRelationship> references;
  std::optional<Node<MultiplicityClause>> multiplicity;
  std::optional<Node<TypingClause>> typing;
  MultiplicityProperties multiplicity_properties;
  std::optional<SubsettingClause> subsettings;
  std::optional<Node<FeatureValue>> feature_value;
  DeclarationBody<RenderingUsageBodyElement> body;

  friend bool operator==(const AttributeOrRenderingUsageDecl&, const AttributeOrRenderingUsageDecl&);
};
using RenderingFeatureDecl = AttributeOrRenderingUsageDecl;

/// ["abstract"] "viewpoint" usage with a requirement body.
struct ViewpointUsageDecl {
  OptionalVisibility visibility;
  std::optional<Span> abstract_keyword;
  Node<FeatureSpecialization> specialization;  // with the identification
  DeclarationBody<RequirementBodyElement> body;

  friend bool operator==(const ViewpointUsageDecl&, const ViewpointUsageDecl&);
};

/// "render" member: "render rendering name ..." (Declared) or "render
/// Some::rendering ..." (Referenced).
struct RenderingUsageDecl {
  struct Declared {
    Span rendering_keyword;
    NameToken name;
    friend constexpr bool operator==(const Declared&, const Declared&) = default;
  };
  struct Referenced {
    QualifiedNameRef name;
    Span span;
    friend constexpr bool operator==(const Referenced&, const Referenced&) = default;
  };
  OptionalVisibility visibility;
  Span render_keyword;
  std::variant<Declared, Referenced> target;
  Node<FeatureSpecialization> specialization;
  DeclarationBody<RenderingUsageBodyElement> body;

  friend bool operator==(const RenderingUsageDecl&, const RenderingUsageDecl&);
};

}  // namespace velmar::sysml_parser

// The definitions of the node types declared above.
#include "velmar/sysml_parser/ast/behavior.hpp"
#include "velmar/sysml_parser/ast/imports.hpp"
#include "velmar/sysml_parser/ast/metadata.hpp"
#include "velmar/sysml_parser/ast/packages.hpp"
#include "velmar/sysml_parser/ast/requirements.hpp"
#include "velmar/sysml_parser/ast/structure.hpp"
