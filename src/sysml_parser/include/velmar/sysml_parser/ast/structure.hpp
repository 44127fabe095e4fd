#pragma once

// Structure: parts, ports, references, connectors, bindings, connections,
// interfaces, flows, end features, exhibit and perform members, variants,
// allocate members, assertions and aliases, with the member enumerations of
// the part usage, part definition, port, port definition, interface usage,
// definition and perform bodies.
//
// The member enumerations share one value type (`StructureMemberValue`): a
// member holds its node behind a box (the recovered member and the
// annotating member first), and its `kind` tells what the node is where one
// node type serves several member kinds (the case definitions, the flow,
// occurrence and allocation definitions, ...).

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "velmar/sysml_parser/ast/annotations.hpp"
#include "velmar/sysml_parser/ast/behavior.hpp"
#include "velmar/sysml_parser/ast/body.hpp"
#include "velmar/sysml_parser/ast/forward.hpp"
#include "velmar/sysml_parser/ast/box.hpp"
#include "velmar/sysml_parser/ast/calculations.hpp"
#include "velmar/sysml_parser/ast/clauses.hpp"
#include "velmar/sysml_parser/ast/declarations.hpp"
#include "velmar/sysml_parser/ast/definition_header.hpp"
#include "velmar/sysml_parser/ast/expressions.hpp"
#include "velmar/sysml_parser/ast/flow_payload.hpp"
#include "velmar/sysml_parser/ast/imports.hpp"
#include "velmar/sysml_parser/ast/member_prefix.hpp"
#include "velmar/sysml_parser/ast/metadata.hpp"
#include "velmar/sysml_parser/ast/recovered.hpp"
#include "velmar/sysml_parser/ast/relationship_body.hpp"
#include "velmar/sysml_parser/ast/requirements.hpp"
#include "velmar/sysml_parser/ast/usage_prefix.hpp"
#include "velmar/sysml_parser/names.hpp"

namespace velmar::sysml_parser {

struct RelationshipBodyElement;
using RelationshipBody = DeclarationBody<RelationshipBodyElement>;

// Declared in ast/packages.hpp, which is included at the end of this header.
struct PackageDecl;
struct LibraryPackageDecl;
// Declared in ast/metadata.hpp, which may include this header before its own
// declarations.
struct MetadataDefinitionDecl;
struct MetadataMemberDecl;
struct MetadataUsageDecl;
struct RefRedefinitionMemberDecl;

struct PartUsageBodyElement;
struct PartDefinitionBodyElement;
struct PortBodyElement;
struct PortDefinitionBodyElement;
struct InterfaceUsageBodyElement;
struct DefinitionBodyElement;
struct PerformBodyElement;

/// ";" or the braced members of a part usage; also the body of reference
/// usages, connect members, bindings and allocate members (whose braced
/// members are part usage body members).
using PartUsageBody = DeclarationBody<PartUsageBodyElement>;
using RefUsageBody = PartUsageBody;
using PartDefinitionBody = DeclarationBody<PartDefinitionBodyElement>;
using PortBody = DeclarationBody<PortBodyElement>;
using PortDefinitionBody = DeclarationBody<PortDefinitionBodyElement>;
using InterfaceUsageBody = DeclarationBody<InterfaceUsageBodyElement>;
/// ";" or the braced members of a definition body (flow, occurrence and
/// allocation definitions, flow usages, ...).
using DefinitionBodyOrSemicolon = DeclarationBody<DefinitionBodyElement>;
/// ";" or "{" perform body members "}" (no per-member recovery).
using PerformActionBody = DeclarationBody<PerformBodyElement>;
using ConnectionDefinitionBody = DeclarationBody<ConnectionDefinitionBodyElement>;
using ConstraintBody = DeclarationBody<ConstraintBodyElement>;
using StateBody = DeclarationBody<StateBodyElement>;

/// `[visibility] [abstract | variation] [individual] part def
/// <identification> [:> targets] (body | ;)`. The header's metadata list
/// and ":" clause stay empty.
struct PartDefinitionDecl {
  DefinitionHeader header;
  PartDefinitionBody body;

  friend bool operator==(const PartDefinitionDecl&, const PartDefinitionDecl&);
};

/// `[visibility] [abstract | variation] port def <identification>
/// [:> targets] (body | ;)`. `member_prefix` holds the visibility (code 0:
/// a definition).
struct PortDefinitionDecl {
  MemberPrefix member_prefix;
  Span abstract_span;
  std::optional<AbstractOrVariation> abstract_or_variation;
  bool individual = false;
  std::vector<Node<PrefixMetadata>> prefix_metadata;  // "#" metadata before "port"
  Identification identification;
  std::optional<Node<SpecializationList>> specialization;
  PortDefinitionBody body;

  friend bool operator==(const PortDefinitionDecl&, const PortDefinitionDecl&);
};

/// `["then"] [visibility] prefix "part" identification specialization
/// [value] body [trailing relationship clauses ";"]`. Relationship clauses
/// written after the body are merged into `specialization` (its own targets
/// first).
struct PartUsageDecl {
  std::optional<Span> then_keyword;
  OptionalVisibility visibility;
  UsagePrefix prefix;
  Identification identification;
  FeatureSpecializationPart specialization;
  std::optional<Node<FeatureValue>> value;
  PartUsageBody body;

  friend bool operator==(const PartUsageDecl&, const PartUsageDecl&);
};

/// `[visibility] prefix "port" (name | redefinition) [typing]
/// [multiplicity] properties relationships [value] body`. `name` and
/// `redefined` are never both set.
struct PortUsageDecl {
  OptionalVisibility visibility;
  UsagePrefix prefix;
  std::optional<NameToken> short_name;
  std::optional<NameToken> name;
  std::optional<FeatureRelationship> redefined;
  std::optional<Node<TypingClause>> typing;
  std::optional<Node<MultiplicityClause>> multiplicity;
  MultiplicityProperties multiplicity_properties;
  FeatureRelationshipSet relationships;
  std::optional<Node<FeatureValue>> value;
  PortBody body;

  friend bool operator==(const PortUsageDecl&, const PortUsageDecl&);
};

/// The usage kind keyword after "ref".
enum class ReferenceUsageKind : std::uint8_t {
  Part = 0,
  Port = 1,
  Item = 2,
  Requirement = 3,
  UseCase = 4,
  Concern = 5,
  Viewpoint = 6,
  Rendering = 7,
  View = 8,
  Action = 9,
  Case = 10,
  Verification = 11,
};

/// A reference usage: `[visibility] flags "ref" [#metadata] [kind]
/// [identification] ... body`. Repeated redefinition and subsetting clauses
/// are merged in source order; `subsetting_value` is the "=" value written
/// with a subsetting clause, `value` the separate feature value.
struct ReferenceUsageDecl {
  OptionalVisibility visibility;
  FeaturePrefixFlags prefix_flags;
  std::vector<Node<PrefixMetadata>> metadata;
  std::optional<ReferenceUsageKind> kind;
  std::optional<NameToken> short_name;
  std::optional<NameToken> name;
  std::optional<Node<MultiplicityClause>> multiplicity;
  MultiplicityProperties properties;
  std::optional<Node<TypingClause>> typing;
  std::optional<FeatureRelationship> redefinitions;
  std::optional<FeatureRelationship> subsettings;
  std::optional<ExprBox> subsetting_value;
  std::optional<Node<FeatureValue>> value;
  RefUsageBody body;
  /// A multiplicity after the name that one after the type replaced.
  std::optional<Span> ignored_multiplicity;

  friend bool operator==(const ReferenceUsageDecl&, const ReferenceUsageDecl&);
};

// ---- connector ends and connect members ----

/// How an end's own name is linked to the feature it refers to.
enum class ConnectorEndLink : std::uint8_t { ReferenceSymbol = 0, ReferencesKeyword = 1 };

/// The name an end gives itself and the "::>" or "references" after it.
struct ConnectorEndName {
  NameToken name;
  ConnectorEndLink link = ConnectorEndLink::ReferenceSymbol;
  Span link_span;

  friend constexpr bool operator==(const ConnectorEndName&, const ConnectorEndName&) = default;
};

/// `[multiplicity] [name ("::>" | "references")] reference`. The node spans
/// from its first element to the end of the reference.
struct ConnectorEnd {
  std::optional<Node<MultiplicityClause>> multiplicity;
  std::optional<ConnectorEndName> end_name;
  ExpressionNode reference;  // a name or feature chain reference

  friend bool operator==(const ConnectorEnd&, const ConnectorEnd&) = default;
};

/// The ends of a connect part: `a "to" b`, or "(" a "," b ("," c)* ")".
struct ConnectorEndList {
  Node<ConnectorEnd> first;
  Node<ConnectorEnd> second;
  std::vector<Node<ConnectorEnd>> more;
  bool parenthesised = false;

  friend bool operator==(const ConnectorEndList&, const ConnectorEndList&) = default;
};

/// `[visibility] prefix "connect" ends body`, and in member position the
/// relationships written after the body (":>" name, ":>>" name, then ";").
struct ConnectUsageDecl {
  OptionalVisibility visibility;
  UsagePrefix prefix;
  ConnectorEndList ends;
  RefUsageBody body;
  std::optional<FeatureRelationship> trailing_subsets;
  std::optional<FeatureRelationship> trailing_redefines;

  friend bool operator==(const ConnectUsageDecl&, const ConnectUsageDecl&);
};
/// The connect member of part, package and definition bodies.
using ConnectClauseDecl = ConnectUsageDecl;

/// `"binding" [declaration] "bind" [m] left "=" [m] right body`, or the
/// short form from "bind".
struct BindingConnectorDecl {
  std::optional<NameToken> short_name;
  std::optional<NameToken> name;
  std::optional<QualifiedNameRef> typing;
  std::optional<Node<MultiplicityClause>> multiplicity;
  std::optional<Node<MultiplicityClause>> left_multiplicity;
  ExpressionNode left;
  std::optional<Node<MultiplicityClause>> right_multiplicity;
  ExpressionNode right;
  PartUsageBody body;

  friend bool operator==(const BindingConnectorDecl&, const BindingConnectorDecl&);
};

/// `[visibility] prefix "connection" [identification] specialization
/// [value] ["connect" ends] body [trailing relationships ";"]`.
struct ConnectionUsageDecl {
  OptionalVisibility visibility;
  UsagePrefix prefix;
  std::optional<NameToken> short_name;
  std::optional<NameToken> name;
  FeatureSpecializationPart specialization;
  std::optional<Node<FeatureValue>> value;
  std::optional<ConnectorEndList> connect_ends;
  ConnectionDefinitionBody body;

  friend bool operator==(const ConnectionUsageDecl&, const ConnectionUsageDecl&);
};

// ---- interfaces ----

/// One end of an interface part: `[multiplicity] [name ("::>" |
/// "references")] target`.
struct InterfaceEnd {
  std::optional<Node<MultiplicityClause>> multiplicity;
  std::optional<ConnectorEndName> end_name;
  QualifiedNameRef target;

  friend bool operator==(const InterfaceEnd&, const InterfaceEnd&) = default;
};

/// An end of the parenthesised form with the "," written before it (none
/// for the first).
struct InterfaceEndItem {
  std::optional<Span> comma_span;
  Node<InterfaceEnd> end;

  friend bool operator==(const InterfaceEndItem&, const InterfaceEndItem&) = default;
};

/// `a "to" b`, or "(" ends ")" with at least two ends.
struct InterfacePart {
  struct Binary {
    Node<InterfaceEnd> first;
    Node<InterfaceEnd> second;
    Span to_span;

    friend bool operator==(const Binary&, const Binary&) = default;
  };
  struct Parenthesised {
    Span open_span;
    std::vector<InterfaceEndItem> items;
    Span close_span;

    friend bool operator==(const Parenthesised&, const Parenthesised&) = default;
  };
  std::variant<Binary, Parenthesised> form;

  friend bool operator==(const InterfacePart&, const InterfacePart&);
};

enum class InterfaceUsageForm : std::uint8_t { DeclarationOnly = 0, ConnectPart = 1, BarePart = 2 };

/// `[visibility] prefix "interface" [declaration] relationships
/// ["connect" part | part] body`. Every relationship clause read is kept in
/// `relationships`.
struct InterfaceUsageDecl {
  OptionalVisibility visibility;
  UsagePrefix prefix;
  InterfaceUsageForm form = InterfaceUsageForm::DeclarationOnly;
  std::optional<NameToken> short_name;
  std::optional<NameToken> name;
  std::optional<QualifiedNameRef> typed_by;
  std::optional<Node<MultiplicityClause>> multiplicity;
  MultiplicityProperties multiplicity_properties;
  FeatureRelationshipSet relationships;
  std::optional<Node<InterfacePart>> interface_part;
  InterfaceUsageBody body;

  friend bool operator==(const InterfaceUsageDecl&, const InterfaceUsageDecl&);
};

/// `"ref" ":>>" target "=" value body` in an interface usage body.
struct ReferenceRedefinitionDecl {
  QualifiedNameRef target;
  Span target_span;
  ExpressionNode value;
  RefUsageBody body;

  friend bool operator==(const ReferenceRedefinitionDecl&, const ReferenceRedefinitionDecl&);
};

// ---- flows ----

enum class FlowKind : std::uint8_t { Flow = 0, Message = 1, SuccessionFlow = 2 };

/// `["then"] [visibility] ["abstract"] ("flow" | "message" | "succession"
/// "flow") declaration body`. `source` and `target` are both present or both
/// absent; `specialization` is present for every declaration but the one made
/// of its ends alone.
struct FlowUsageDecl {
  std::optional<Span> then_keyword;
  OptionalVisibility visibility;
  std::optional<Span> abstract_keyword;
  FlowKind kind = FlowKind::Flow;
  std::optional<Node<FeatureSpecialization>> specialization;
  std::optional<Node<FeatureValue>> value;
  std::vector<Node<FlowPayloadClause>> payloads;
  std::optional<Node<ConnectorEndDecl>> source;
  std::optional<Node<ConnectorEndDecl>> target;
  DefinitionBodyOrSemicolon body;

  friend bool operator==(const FlowUsageDecl&, const FlowUsageDecl&) = default;
};

// ---- end features ----

enum class EndFeatureKeyword : std::uint8_t { None = 0, Ref = 1, Feature = 2 };

/// `"end" prefix [#metadata] [multiplicity] ["ref" | "feature"] [names]`
/// then ";", a references clause (with an optional subsetting clause), or
/// ":" one type and clauses. Only the last multiplicity written survives.
struct EndFeatureDecl {
  BasicUsagePrefix prefix;
  std::vector<Node<PrefixMetadata>> metadata;
  EndFeatureKeyword keyword = EndFeatureKeyword::None;
  std::optional<Span> keyword_span;
  std::optional<NameToken> short_name;
  std::optional<NameToken> name;
  std::optional<Node<MultiplicityClause>> multiplicity;
  std::optional<Node<TypingClause>> typing;
  std::optional<FeatureRelationship> redefinitions;
  std::optional<FeatureRelationship> references;
  std::optional<FeatureRelationship> crossings;
  std::optional<FeatureRelationship> subsettings;
  std::optional<Span> target_span;

  friend bool operator==(const EndFeatureDecl&, const EndFeatureDecl&) = default;
};

// ---- exhibit and perform ----

/// "state" with the state's own names (`Declared`), or the feature chain of
/// an existing state (`Referenced`).
struct ExhibitedState {
  enum class Form : std::uint8_t { Declared = 0, Referenced = 1 };
  Form form = Form::Declared;
  std::optional<QualifiedNameRef> referenced;

  friend constexpr bool operator==(const ExhibitedState&, const ExhibitedState&) = default;
};

/// A state marker word and its span.
enum class StateKindMarker : std::uint8_t { Parallel = 0, Initial = 1 };

/// `[visibility] [direction] ["derived"] ["abstract"] ["ref"]
/// ["individual"] "exhibit" ("state" identification | chain) clauses
/// [marker] state body [":>>" name ";"]`.
struct ExhibitStateUsageDecl {
  OptionalVisibility visibility;
  std::optional<FeatureDirection> direction;
  bool is_derived = false;
  bool is_abstract = false;
  bool is_ref = false;
  bool is_individual = false;
  ExhibitedState exhibited;
  std::optional<NameToken> short_name;
  std::optional<NameToken> name;
  std::optional<Node<TypingClause>> typing;
  std::optional<Node<MultiplicityClause>> multiplicity;
  std::optional<FeatureRelationship> subsettings;
  std::optional<FeatureRelationship> redefinitions;
  std::optional<SpannedKeyword<StateKindMarker>> marker;
  StateBody body;

  friend bool operator==(const ExhibitStateUsageDecl&, const ExhibitStateUsageDecl&);
};
using ExhibitStateDecl = ExhibitStateUsageDecl;

/// The word before "perform".
enum class PerformPrefixWord : std::uint8_t { None = 0, Abstract = 1, Variation = 2 };

/// `["abstract" | "variation"] "perform" declaration body`.
struct PerformActionUsageDecl {
  PerformPrefixWord prefix_word = PerformPrefixWord::None;
  PerformedActionTail declaration;
  PerformActionBody body;

  friend bool operator==(const PerformActionUsageDecl&, const PerformActionUsageDecl&);
};
using PerformActionDecl = PerformActionUsageDecl;

enum class BindingDirection : std::uint8_t { In = 0, Out = 1 };

/// `("in" | "out") parameter "=" value ";"` in a perform body.
struct DirectedBindingDecl {
  BindingDirection direction = BindingDirection::In;
  QualifiedNameRef parameter;
  ExpressionNode value;

  friend bool operator==(const DirectedBindingDecl&, const DirectedBindingDecl&) = default;
};

/// `"allocate" source "to" target body`.
struct AllocateToDecl {
  ExpressionNode source;
  ExpressionNode target;
  RefUsageBody body;

  friend bool operator==(const AllocateToDecl&, const AllocateToDecl&);
};

// ---- assertions and aliases ----

/// `[visibility] "assert" ["not"] ("constraint" [names] | reference)
/// [":" type] constraint body`. The reference form has no names.
struct AssertConstraintDecl {
  OptionalVisibility visibility;
  bool negated = false;
  std::optional<NameToken> short_name;
  std::optional<NameToken> name;
  std::optional<QualifiedNameRef> reference;
  std::optional<QualifiedNameRef> typing;
  ConstraintBody body;

  friend bool operator==(const AssertConstraintDecl&, const AssertConstraintDecl&);
};

/// `[visibility] "alias" identification "for" target relationship-body`.
struct AliasMemberDecl {
  OptionalVisibility visibility;
  Identification identification;
  QualifiedNameRef target;
  RelationshipBody body;

  friend bool operator==(const AliasMemberDecl&, const AliasMemberDecl&);
};
using AliasDecl = AliasMemberDecl;

// ---- variants ----

struct VariantMemberDecl;
// Node types of other families that structure bodies hold; their headers
// may be included after this one.
struct ActionBodyElementB;
struct ActionDefinitionDecl;
struct ActionParameterDecl;
struct ActionUsageDecl;
struct AllocateToDecl;
struct AllocationUsageDecl;
struct AnalysisCaseUsageDecl;
struct AttributeDefinitionDecl;
struct AttributeOrRenderingUsageDecl;
struct AttributeUsageDecl;
struct CalcDefinitionDecl;
struct CalcUsageDecl;
struct CaseDefinitionDecl;
struct CaseUsageDecl;
struct ConcernUsageDecl;
struct ConnectionDefinitionDecl;
struct ConstraintDefinitionDecl;
struct ConstraintUsageDecl;
struct DefinitionDecl;
struct DependencyDecl;
struct DirectedBindingDecl;
struct EnumerationDefinitionDecl;
struct EnumerationUsageDecl;
struct ExtendedDefinitionDecl;
struct ExtendedUsageDecl;
struct FirstSuccessionDecl;
struct ImportDecl;
struct IncludeUseCaseDecl;
struct IndividualDefinitionDecl;
struct InterfaceDefinitionDecl;
struct ItemDefinitionDecl;
struct ItemUsageDecl;
struct KermlClassifierDecl;
struct MetadataDefinitionDecl;
struct MetadataMemberDecl;
struct OccurrenceUsageDecl;
struct PrefixMetadataMemberDecl;
struct ReferenceRedefinitionDecl;
struct RenderingDefinitionDecl;
struct RenderingUsageDecl;
struct RequirementConstraintDecl;
struct RequirementDefinitionDecl;
struct RequirementUsageDecl;
struct SatisfyRequirementDecl;
struct StateDefinitionDecl;
struct StateUsageDecl;
struct SuccessionUsageDecl;
struct VerifyRequirementDecl;
struct ViewDefinitionDecl;
struct ViewUsageDecl;
struct ViewpointUsageDecl;
struct FeatureMemberDecl;
using FeatureDirectionMemberDecl = FeatureMemberDecl;

/// The node of one member of a structure body: the recovered member, the
/// annotating member, then every node type those bodies hold.
using StructureMemberValue = std::variant<Box<RecoveredMember>,                      //
                                          AnnotatingMember,                          //
                                          Box<Node<ExtendedDefinitionDecl>>,         //
                                          Box<Node<ExtendedUsageDecl>>,              //
                                          Box<Node<EndFeatureDecl>>,                 //
                                          Box<Node<ActionParameterDecl>>,            //
                                          Box<Node<AttributeUsageDecl>>,             //
                                          Box<Node<FeatureDirectionMemberDecl>>,     //
                                          Box<Node<EnumerationUsageDecl>>,           //
                                          Box<Node<PartUsageDecl>>,                  //
                                          Box<Node<OccurrenceUsageDecl>>,            //
                                          Box<Node<PortUsageDecl>>,                  //
                                          Box<Node<BindingConnectorDecl>>,           //
                                          Box<Node<ReferenceUsageDecl>>,             //
                                          Box<Node<InterfaceUsageDecl>>,             //
                                          Box<Node<ConnectUsageDecl>>,               //
                                          Box<Node<FlowUsageDecl>>,                  //
                                          Box<Node<PerformActionUsageDecl>>,         //
                                          Box<Node<SuccessionUsageDecl>>,            //
                                          Box<Node<AllocateToDecl>>,                 //
                                          Box<Node<SatisfyRequirementDecl>>,         //
                                          Box<Node<StateUsageDecl>>,                 //
                                          Box<Node<ActionUsageDecl>>,                //
                                          Box<Node<PrefixMetadataMemberDecl>>,       //
                                          Box<Node<VariantMemberDecl>>,              //
                                          Box<Node<StateDefinitionDecl>>,            //
                                          Box<Node<MetadataDefinitionDecl>>,         //
                                          Box<Node<DefinitionDecl>>,                 //
                                          Box<Node<RequirementDefinitionDecl>>,      //
                                          Box<Node<PortDefinitionDecl>>,             //
                                          Box<Node<CalcDefinitionDecl>>,             //
                                          Box<Node<ConnectionDefinitionDecl>>,       //
                                          Box<Node<EnumerationDefinitionDecl>>,      //
                                          Box<Node<ConnectionUsageDecl>>,            //
                                          Box<Node<AssertConstraintDecl>>,           //
                                          Box<Node<ConstraintDefinitionDecl>>,       //
                                          Box<Node<ConstraintUsageDecl>>,            //
                                          Box<Node<CalcUsageDecl>>,                  //
                                          Box<Node<ImportDecl>>,                     //
                                          Box<Node<RequirementUsageDecl>>,           //
                                          Box<Node<ItemDefinitionDecl>>,             //
                                          Box<Node<ItemUsageDecl>>,                  //
                                          Box<Node<MetadataMemberDecl>>,             //
                                          Box<Node<CaseDefinitionDecl>>,             //
                                          Box<Node<AnalysisCaseUsageDecl>>,          //
                                          Box<Node<AliasMemberDecl>>,                //
                                          Box<Node<IncludeUseCaseDecl>>,             //
                                          Box<Node<CaseUsageDecl>>,                  //
                                          Box<Node<ConcernUsageDecl>>,               //
                                          Box<Node<ViewDefinitionDecl>>,             //
                                          Box<Node<ViewUsageDecl>>,                  //
                                          Box<Node<ViewpointUsageDecl>>,             //
                                          Box<Node<RenderingDefinitionDecl>>,        //
                                          Box<Node<AttributeOrRenderingUsageDecl>>,  //
                                          Box<Node<RenderingUsageDecl>>,             //
                                          Box<Node<KermlClassifierDecl>>,            //
                                          Box<Node<ExhibitStateUsageDecl>>,          //
                                          Box<Node<PackageDecl>>,                    //
                                          Box<Node<LibraryPackageDecl>>,             //
                                          Box<Node<DependencyDecl>>,                 //
                                          Box<Node<AttributeDefinitionDecl>>,        //
                                          Box<Node<PartDefinitionDecl>>,             //
                                          Box<Node<InterfaceDefinitionDecl>>,        //
                                          Box<Node<ActionDefinitionDecl>>,           //
                                          Box<Node<AllocationUsageDecl>>,            //
                                          Box<Node<FirstSuccessionDecl>>,            //
                                          Box<Node<IndividualDefinitionDecl>>,       //
                                          Box<Node<RequirementConstraintDecl>>,      //
                                          Box<Node<VerifyRequirementDecl>>,          //
                                          Box<Node<ReferenceRedefinitionDecl>>,      //
                                          Box<Node<DirectedBindingDecl>>,            //
                                          Box<Node<ActionBodyElementB>>,             //
                                          Box<Node<PackageBodyElement>>>;            // read by the package member grammar

/// The usage kinds a variant member admits.
enum class VariantUsageKind : std::uint8_t {
  Case = 0,
  AnalysisCase = 1,
  VerificationCase = 2,
  UseCase = 3,
  State = 4,
  Calc = 5,
  Constraint = 6,
  Part = 7,
  Attribute = 8,
  Item = 9,
  Port = 10,
  Action = 11,
  PerformAction = 12,
  Requirement = 13,
  Other = 14,  // any other usage, read by the package member grammar
};

/// A usage of an admitted kind after "variant": its kind and node.
struct VariantUsage {
  VariantUsageKind kind = VariantUsageKind::Part;
  StructureMemberValue node;

  friend bool operator==(const VariantUsage&, const VariantUsage&);
};

/// The feature chain of an existing feature after "variant", the
/// specialization clauses written after it and a part usage body.
struct VariantReference {
  QualifiedNameRef name;
  FeatureSpecializationPart specialization;
  PartUsageBody body;

  friend bool operator==(const VariantReference&, const VariantReference&);
};

/// `[visibility] "variant"` then one usage of an admitted kind, or the
/// feature chain of an existing feature with a part usage body.
struct VariantMemberDecl {
  using Usage = VariantUsage;
  using Reference = VariantReference;
  OptionalVisibility visibility;
  std::variant<Usage, Reference> member;

  friend bool operator==(const VariantMemberDecl&, const VariantMemberDecl&);
};

// ---- member enumerations ----

/// A member of a part usage body or of a ref usage body. The kinds after
/// `KermlClassifier` are the members a definition body admits besides.
struct PartUsageBodyElement {
  enum class Kind : std::uint8_t {
    GenericDefinition,
    FailedMember,
    EndFeature,
    Parameter,
    Annotation,
    AttributeUsage,
    FeatureMember,
    EnumerationUsage,
    PartUsage,
    OccurrenceUsage,
    PortUsage,
    BindingConnector,
    ReferenceUsage,
    InterfaceUsage,
    Connect,
    FlowUsage,
    PerformAction,
    SuccessionUsage,
    AllocateMember,
    SatisfyRequirement,
    StateUsage,
    ActionUsage,
    HashMember,
    GenericUsage,
    Variant,
    StateDefinition,
    MetadataDefinition,
    FlowDefinition,
    RequirementDefinition,
    OccurrenceDefinition,
    PortDefinition,
    CalcDefinition,
    ConnectionDefinition,
    EnumerationDefinition,
    ConnectionUsage,
    AssertConstraint,
    ConstraintDefinition,
    ConstraintUsage,
    CalcUsage,
    Import,
    RequirementUsage,
    ItemDefinition,
    ItemUsage,
    MetadataAnnotation,
    AnalysisCaseDefinition,
    AnalysisCaseUsage,
    Alias,
    IncludeUseCase,
    UseCaseUsage,
    VerificationCaseUsage,
    CaseUsage,
    ConcernUsage,
    ViewDefinition,
    ViewUsage,
    ViewpointDefinition,
    ViewpointUsage,
    RenderingDefinition,
    RenderingUsage,
    KermlClassifier,
    ExhibitState,
    Package,
    LibraryPackage,
    Dependency,
    AttributeDefinition,
    PartDefinition,
    InterfaceDefinition,
    ActionDefinition,
    AllocationDefinition,
    AllocationUsage,
    CaseDefinition,
    UseCaseDefinition,
    VerificationCaseDefinition,
    FirstSuccession,
    IndividualDefinition,
    PackageMember,
  };
  Kind kind = Kind::FailedMember;
  StructureMemberValue value;

  PartUsageBodyElement() = default;
  PartUsageBodyElement(Box<RecoveredMember> recovered);  // NOLINT(google-explicit-constructor)
  PartUsageBodyElement(Kind member_kind, StructureMemberValue member);

  friend bool operator==(const PartUsageBodyElement&, const PartUsageBodyElement&);
};

/// A member of a part definition body. `EndFeature` and `SuccessionUsage`
/// are members a usage body admits besides.
struct PartDefinitionBodyElement {
  enum class Kind : std::uint8_t {
    GenericDefinition,
    GenericUsage,
    FailedMember,
    Annotation,
    Package,
    LibraryPackage,
    HashMember,
    Dependency,
    AttributeDefinition,
    AttributeUsage,
    FeatureMember,
    RequirementUsage,
    ItemDefinition,
    ItemUsage,
    ReferenceUsage,
    PortUsage,
    PartUsage,
    PartDefinition,
    OccurrenceUsage,
    InterfaceDefinition,
    InterfaceUsage,
    Connect,
    FlowUsage,
    ConnectionUsage,
    PerformAction,
    AllocateMember,
    ExhibitState,
    CalcUsage,
    ConstraintDefinition,
    ConstraintUsage,
    AssumeRequireConstraint,
    Import,
    ActionUsage,
    ActionDefinition,
    StateUsage,
    EnumerationUsage,
    AssertConstraint,
    SatisfyRequirement,
    Variant,
    StateDefinition,
    MetadataDefinition,
    MetadataAnnotation,
    FlowDefinition,
    RequirementDefinition,
    OccurrenceDefinition,
    ConnectionDefinition,
    PortDefinition,
    CalcDefinition,
    EnumerationDefinition,
    AllocationDefinition,
    AllocationUsage,
    ViewDefinition,
    ViewUsage,
    ViewpointDefinition,
    ViewpointUsage,
    RenderingDefinition,
    RenderingUsage,
    RenderMember,
    VerifyRequirement,
    KermlClassifier,
    CaseDefinition,
    CaseUsage,
    ConcernUsage,
    UseCaseDefinition,
    UseCaseUsage,
    AnalysisCaseDefinition,
    AnalysisCaseUsage,
    VerificationCaseDefinition,
    VerificationCaseUsage,
    FirstSuccession,
    BindingConnector,
    Alias,
    EndFeature,
    SuccessionUsage,
    PackageMember,
  };
  Kind kind = Kind::FailedMember;
  StructureMemberValue value;

  PartDefinitionBodyElement() = default;
  PartDefinitionBodyElement(Box<RecoveredMember> recovered);  // NOLINT(google-explicit-constructor)
  PartDefinitionBodyElement(Kind member_kind, StructureMemberValue member);

  friend bool operator==(const PartDefinitionBodyElement&, const PartDefinitionBodyElement&);
};

/// A member of a port usage body.
struct PortBodyElement {
  enum class Kind : std::uint8_t {
    GenericDefinition,
    GenericUsage,
    FailedMember,
    Parameter,
    PortUsage,
    OccurrenceUsage,
    Annotation,
    AttributeUsage,
    ItemUsage,
    ReferenceUsage,
    Variant,
    PartUsage,
    PackageMember,
  };
  Kind kind = Kind::FailedMember;
  StructureMemberValue value;

  PortBodyElement() = default;
  PortBodyElement(Box<RecoveredMember> recovered);  // NOLINT(google-explicit-constructor)
  PortBodyElement(Kind member_kind, StructureMemberValue member);

  friend bool operator==(const PortBodyElement&, const PortBodyElement&);
};

/// A member of a port definition body.
struct PortDefinitionBodyElement {
  enum class Kind : std::uint8_t {
    GenericDefinition,
    GenericUsage,
    Parameter,
    Annotation,
    FailedMember,
    AttributeDeclaration,
    AttributeUsage,
    ItemDefinition,
    ItemUsage,
    EnumerationUsage,
    PortUsage,
    PrefixMetadataMember,
    Alias,
    ReferenceUsage,
    Variant,
    PartUsage,
    PackageMember,
  };
  Kind kind = Kind::FailedMember;
  StructureMemberValue value;

  PortDefinitionBodyElement() = default;
  PortDefinitionBodyElement(Box<RecoveredMember> recovered);  // NOLINT(google-explicit-constructor)
  PortDefinitionBodyElement(Kind member_kind, StructureMemberValue member);

  friend bool operator==(const PortDefinitionBodyElement&, const PortDefinitionBodyElement&);
};

/// A member of an interface usage body.
struct InterfaceUsageBodyElement {
  enum class Kind : std::uint8_t {
    GenericDefinition,
    FailedMember,
    ReferenceRedefinition,
    Annotation,
    EndFeature,
    PortUsage,
    PartUsage,
    FlowUsage,
    PerformAction,
    InterfaceUsage,
    AttributeUsage,
    SuccessionUsage,
    PackageMember,
  };
  Kind kind = Kind::FailedMember;
  StructureMemberValue value;

  InterfaceUsageBodyElement() = default;
  InterfaceUsageBodyElement(Box<RecoveredMember> recovered);  // NOLINT(google-explicit-constructor)
  InterfaceUsageBodyElement(Kind member_kind, StructureMemberValue member);

  friend bool operator==(const InterfaceUsageBodyElement&, const InterfaceUsageBodyElement&);
};

/// A member of a definition body or an occurrence body.
struct DefinitionBodyElement {
  enum class Kind : std::uint8_t {
    GenericDefinition,
    GenericUsage,
    FailedMember,
    Annotation,
    HashMember,
    AssertConstraint,
    FlowUsage,
    BindingConnector,
    AttributeUsage,
    PartUsage,
    ItemUsage,
    OccurrenceUsage,
    SuccessionUsage,
    SatisfyRequirement,
    AllocateMember,
    EndFeature,
    ExhibitState,
    ReferenceUsage,
    ConnectionUsage,
    ActionUsage,
    FeatureMember,
    PortUsage,
    PackageMember,
  };
  Kind kind = Kind::FailedMember;
  StructureMemberValue value;

  DefinitionBodyElement() = default;
  DefinitionBodyElement(Box<RecoveredMember> recovered);  // NOLINT(google-explicit-constructor)
  DefinitionBodyElement(Kind member_kind, StructureMemberValue member);

  friend bool operator==(const DefinitionBodyElement&, const DefinitionBodyElement&);
};

/// A member of a perform action body.
struct PerformBodyElement {
  enum class Kind : std::uint8_t {
    Annotation,
    DirectedBinding,
    Variant,
    ActionMember,
    PartUsage,
    ItemUsage,
    AttributeUsage,
    PackageMember,
  };
  Kind kind = Kind::Annotation;
  StructureMemberValue value;

  PerformBodyElement() = default;
  PerformBodyElement(Kind member_kind, StructureMemberValue member);

  friend bool operator==(const PerformBodyElement&, const PerformBodyElement&);
};

/// The kind keyword of a usage read by the general usage grammar.
enum class GeneralUsageKind : std::uint8_t {
  None = 0,  // a reference usage, or with "individual", a portion word or "#" metadata before the declaration
  Attribute = 1,
  Enumeration = 2,
  Occurrence = 3,
  Event = 4,
  Item = 5,
  Part = 6,
  Port = 7,
  Connection = 8,
  Interface = 9,
  Allocation = 10,
  Flow = 11,
  SuccessionFlow = 12,
  Message = 13,
  Action = 14,
  State = 15,
  Calculation = 16,
  Constraint = 17,
  Requirement = 18,
  Concern = 19,
  Case = 20,
  Analysis = 21,
  Verification = 22,
  UseCase = 23,
  View = 24,
  Viewpoint = 25,
  Rendering = 26,
  Binding = 27,
  Succession = 28,
  Exhibit = 29,
  Perform = 30,
  Include = 31,
  Assert = 32,
  Satisfy = 33,
  Metadata = 34,  // definitions only
};

/// The membership a body member declares with a keyword before its usage
/// ("subject x : T;", "frame concern c;", "return r : R;").
enum class GeneralMembership : std::uint8_t {
  None = 0,
  Subject = 1,
  Actor = 2,
  Stakeholder = 3,
  Objective = 4,
  Frame = 5,
  Assume = 6,
  Require = 7,
  Verify = 8,
  Render = 9,
  Return = 10,
};

/// A keyword between the ends of a usage ("connect", "allocate", "bind",
/// "=", "first", "then", "from", "to", "by", "(", ",") and the end after it.
struct GeneralUsageEnd {
  Span keyword;
  Node<ConnectorEnd> end;

  friend bool operator==(const GeneralUsageEnd&, const GeneralUsageEnd&);
};

/// A usage read by the general usage grammar of the notation: the forms of
/// usages that the rules of their kinds do not read (an anonymous usage, a
/// value or prefix that kind's rule does not take, ...).
/// `["then" [multiplicity]] [visibility] prefix kind-words [reference]
/// [declaration] [value] ["of" payload] [ends] ["parallel"] body`.
struct GeneralUsageDecl {
  std::optional<Span> then_keyword;  // "then" before an occurrence usage: the succession from the previous member
  std::optional<Node<MultiplicityClause>> source_multiplicity;  // the multiplicity of that succession's source
  OptionalVisibility visibility;
  GeneralMembership membership = GeneralMembership::None;
  std::optional<Span> membership_keyword;
  UsagePrefix prefix;
  GeneralUsageKind kind = GeneralUsageKind::None;
  std::vector<Span> keywords;  // the kind words as written ("use" "case", "assert" "not" "satisfy", ...)
  bool negated = false;        // "assert not"
  std::optional<QualifiedNameRef> referenced;  // the usage's reference written in place of a declaration
  std::optional<Node<FeatureSpecialization>> declaration;
  std::optional<Node<FeatureValue>> value;
  std::optional<Node<FlowPayloadClause>> payload;
  std::vector<GeneralUsageEnd> ends;
  std::optional<Span> closing;   // ")" of a parenthesised end list
  std::optional<Span> parallel;  // "parallel" before a state body
  std::variant<DeclarationBody<DefinitionBodyElement>, DeclarationBody<InterfaceUsageBodyElement>,
               DeclarationBody<ActionBodyElementB>, DeclarationBody<StateBodyElement>,
               DeclarationBody<CalcBodyElement>, DeclarationBody<RequirementBodyElement>,
               DeclarationBody<UseCaseBodyElement>, DeclarationBody<ViewBodyElement>>
      body;

  friend bool operator==(const GeneralUsageDecl&, const GeneralUsageDecl&);
};

/// A definition read by the general definition grammar of the notation (the
/// forms the rules of the definition kinds do not read):
/// `header ["parallel"] body` with the body of its kind.
struct GeneralDefinitionDecl {
  DefinitionHeader header;
  GeneralUsageKind kind = GeneralUsageKind::None;  // None: an individual or extended definition
  std::optional<Span> parallel;                    // "parallel" before a state definition body
  std::variant<DeclarationBody<DefinitionBodyElement>, DeclarationBody<InterfaceDefinitionBodyElement>,
               DeclarationBody<ActionBodyElement>, DeclarationBody<StateBodyElement>,
               DeclarationBody<CalcBodyElement>, DeclarationBody<RequirementBodyElement>,
               DeclarationBody<UseCaseBodyElement>, DeclarationBody<ViewDefinitionBodyElement>,
               DeclarationBody<EnumerationBodyElement>>
      body;

  friend bool operator==(const GeneralDefinitionDecl&, const GeneralDefinitionDecl&);
};


}  // namespace velmar::sysml_parser

// Completes PackageDecl and LibraryPackageDecl for the members above
// (ast/packages.hpp includes this header first).
#include "velmar/sysml_parser/ast/packages.hpp"
