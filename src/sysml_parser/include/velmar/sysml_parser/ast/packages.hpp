/*
 * Gives a package body its tree form: packages, library packages and namespaces each own a
 * PackageBody, whose members are PackageBodyElement records. An element pairs a kind code with a
 * variant that holds the member's node, and that node may itself be another package, so bodies
 * nest to any depth. Readers switch on the kind first and then take the matching alternative out
 * of the value, because several kinds share one node type. The types refer to each other in a
 * circle, which works only because the element is declared first, defined last, and reaches its
 * nodes through boxes.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

#include "velmar/sysml_parser/ast/annotations.hpp"
#include "velmar/sysml_parser/ast/behavior.hpp"
#include "velmar/sysml_parser/ast/body.hpp"
#include "velmar/sysml_parser/ast/forward.hpp"
#include "velmar/sysml_parser/ast/box.hpp"
#include "velmar/sysml_parser/ast/calculations.hpp"
#include "velmar/sysml_parser/ast/declarations.hpp"
#include "velmar/sysml_parser/ast/imports.hpp"
#include "velmar/sysml_parser/ast/member_prefix.hpp"
#include "velmar/sysml_parser/ast/metadata.hpp"
#include "velmar/sysml_parser/ast/recovered.hpp"
#include "velmar/sysml_parser/ast/requirements.hpp"
#include "velmar/sysml_parser/ast/structure.hpp"
#include "velmar/sysml_parser/names.hpp"

namespace velmar::sysml_parser {

// Declared this early because PackageBody names it as a template argument, while its own
// definition must wait until the package types below exist. Until then it is incomplete, so
// nothing between here and that definition may need its size or its members.
struct PackageBodyElement;
// Every node type a package member may hold; this header is included at the
// end of others and so cannot rely on their definitions being complete.
struct ActionDefinitionDecl;
struct ActionUsageDecl;
struct ActorMemberDecl;
// The variant below spells this type by its alias. An alias makes no new type, so std::get works
// with either name, and listing both names as alternatives would make access by type ill-formed.
struct AliasMemberDecl;
using AliasDecl = AliasMemberDecl;
struct AllocationUsageDecl;
struct AnalysisCaseUsageDecl;
struct AssertConstraintDecl;
struct AttributeDefinitionDecl;
struct AttributeOrRenderingUsageDecl;
struct AttributeUsageDecl;
struct CalcDefinitionDecl;
struct CalcUsageDecl;
struct CaseDefinitionDecl;
struct CaseUsageDecl;
struct ConcernUsageDecl;
struct ConnectUsageDecl;
struct ConnectionDefinitionDecl;
struct ConnectionUsageDecl;
struct ConstraintDefinitionDecl;
struct ConstraintUsageDecl;
struct DefinitionDecl;
struct DependencyDecl;
struct EnumerationDefinitionDecl;
struct EnumerationUsageDecl;
struct ExhibitStateUsageDecl;
using ExhibitStateDecl = ExhibitStateUsageDecl;
struct ExposeDecl;
struct ExtendedDefinitionDecl;
struct ExtendedUsageDecl;
// Three names stand for this one type. The variant uses FeatureDirectionMemberDecl, so a member of
// kind FeatureDirectionMember (70) is taken out as a node of FeatureMemberDecl.
struct FeatureMemberDecl;
using TypedFeatureDecl = FeatureMemberDecl;
using FeatureDirectionMemberDecl = TypedFeatureDecl;
struct FilterMemberDecl;
struct FirstSuccessionDecl;
struct FlowUsageDecl;
struct ImportDecl;
struct IncludeUseCaseDecl;
struct IndividualDefinitionDecl;
struct InterfaceDefinitionDecl;
struct InterfaceUsageDecl;
struct ItemDefinitionDecl;
struct ItemUsageDecl;
struct KermlClassifierDecl;
struct KermlConnectorDecl;
struct KermlInvariantDecl;
struct KermlMemberDecl;
struct KermlRelationshipDecl;
struct KermlSuccessionDecl;
struct KermlTypeDecl;
struct MetadataDefinitionDecl;
struct MetadataMemberDecl;
struct OccurrenceUsageDecl;
struct PackageBindingDecl;
struct PartDefinitionDecl;
struct PartUsageDecl;
struct PerformActionUsageDecl;
using PerformActionDecl = PerformActionUsageDecl;
struct PortDefinitionDecl;
struct PortUsageDecl;
struct PrefixMetadataMemberDecl;
struct ReferenceUsageDecl;
struct RenderingDefinitionDecl;
struct RequirementDefinitionDecl;
struct RequirementUsageDecl;
struct SatisfyRequirementDecl;
struct StateDefinitionDecl;
struct StateUsageDecl;
struct ViewDefinitionDecl;
struct ViewUsageDecl;
struct ViewpointUsageDecl;
using PackageBody = DeclarationBody<PackageBodyElement>;

/// `[visibility] #metadata... package <identification> (body | ;)`
struct PackageDecl {
  // Test its optional visibility to learn whether a visibility was written. The span alone does
  // not say so plainly, since it is then an empty span at the start of the declaration.
  MemberPrefix member_prefix;
  Identification identification;
  // Holds both written forms, the braced body and the bare ";". The element type is still
  // incomplete here, so DeclarationBody has to accept an incomplete argument when it is used as a
  // member.
  PackageBody body;
  // Empty when no "#" prefix is written. The fields do not follow the written order, in which
  // these prefixes come before the keyword, and positional initializers depend on the order of the
  // fields.
  std::vector<Node<PrefixMetadata>> prefix_metadata;

  // Not defaulted here, unlike the comparison of DefinitionHeader, because comparing bodies needs
  // the complete PackageBodyElement. Its definition belongs where that type is complete.
  friend bool operator==(const PackageDecl&, const PackageDecl&);
};

/// `[visibility] [standard] library #metadata... package <identification>
/// (body | ;)`
struct LibraryPackageDecl {
  MemberPrefix member_prefix;
  // True only for "standard library package"; a plain "library package" leaves it false. This flag
  // is the one field that PackageDecl does not have.
  bool is_standard = false;
  Identification identification;
  PackageBody body;
  // The prefixes written between "library" and "package", after the visibility and "standard".
  std::vector<Node<PrefixMetadata>> prefix_metadata;

  friend bool operator==(const LibraryPackageDecl&, const LibraryPackageDecl&);
};

/// KerML `namespace <identification> (body | ;)`
struct NamespaceDecl {
  // No MemberPrefix or metadata list stands beside it, so a namespace node has no place for a
  // visibility or "#" prefixes.
  Identification identification;
  // The same body type as a package's, so code that walks package members also works on a
  // namespace without change.
  PackageBody body;

  friend bool operator==(const NamespaceDecl&, const NamespaceDecl&);
};

/// A member of a package body: what it is (`kind`) and its node (`value`).
/// Several kinds share a node type (the four case definitions, the
/// occurrence, allocation and flow definitions, ...); the kind tells them
/// apart. A member that failed to parse is `Recovered`.
struct PackageBodyElement {
  // The codes are written out, so adding a kind at the end leaves the others as they are. A code
  // is not the index in Value, unlike ExpressionKind: Package is 4 but its node is alternative 3,
  // and GeneralFeature is 84 but its node is alternative 75. Never cast value.index() to a Kind.
  enum class Kind : std::uint8_t {
    Recovered = 0,
    Diagnostic = 1,
    Annotation = 2,
    Filter = 3,
    Package = 4,
    LibraryPackage = 5,
    Import = 6,
    PartDefinition = 7,
    PartUsage = 8,
    PortDefinition = 9,
    InterfaceDefinition = 10,
    Alias = 11,
    AttributeDefinition = 12,
    ActionDefinition = 13,
    ActionUsage = 14,
    RequirementDefinition = 15,
    RequirementUsage = 16,
    SatisfyRequirement = 17,
    // Codes 18, 47, 49 and 51 all hold a CaseDefinitionDecl, so finding that alternative in the
    // value does not yet say which case definition was written.
    UseCaseDefinition = 18,
    Actor = 19,
    StateDefinition = 20,
    StateUsage = 21,
    ItemDefinition = 22,
    IndividualDefinition = 23,
    ConstraintDefinition = 24,
    ConstraintUsage = 25,
    CalcDefinition = 26,
    CalcUsage = 27,
    ViewDefinition = 28,
    ViewpointDefinition = 29,
    RenderingDefinition = 30,
    ViewUsage = 31,
    ViewpointUsage = 32,
    RenderingUsage = 33,
    Expose = 34,
    ConnectionDefinition = 35,
    MetadataDefinition = 36,
    MetadataAnnotation = 37,
    EnumerationDefinition = 38,
    // Codes 39, 42 and 44 share DefinitionDecl in the same way.
    OccurrenceDefinition = 39,
    OccurrenceUsage = 40,
    Dependency = 41,
    AllocationDefinition = 42,
    AllocationUsage = 43,
    FlowDefinition = 44,
    FlowUsage = 45,
    Concern = 46,
    CaseDefinition = 47,
    CaseUsage = 48,
    AnalysisCaseDefinition = 49,
    AnalysisCaseUsage = 50,
    VerificationCaseDefinition = 51,
    VerificationCaseUsage = 52,
    UseCaseUsage = 53,
    KermlClassifier = 54,
    KermlInvariant = 55,
    KermlSuccession = 56,
    KermlConnector = 57,
    KermlRelationship = 58,
    KermlMember = 59,
    KermlTypeDeclaration = 60,
    AttributeUsage = 61,
    ItemUsage = 62,
    PortUsage = 63,
    ConnectionUsage = 64,
    InterfaceUsage = 65,
    ReferenceUsage = 66,
    EnumerationUsage = 67,
    // A "#" Name in front of a declaration is a member of its own without a body, and the
    // declaration follows as the next member. Such text therefore gives two elements, and code
    // that moves or removes one must mind the other.
    HashMetadataMember = 68,
    Connect = 69,
    FeatureDirectionMember = 70,
    AssertConstraint = 71,
    PerformAction = 72,
    PackageBinding = 73,
    FirstSuccession = 74,
    ExhibitState = 75,
    IncludeUseCase = 76,
    // Held as ExtendedDefinitionDecl, and GenericUsage as ExtendedUsageDecl. GeneralDefinition
    // (81) and GeneralUsage (80) are different kinds with node types of their own.
    GenericDefinition = 77,
    GenericUsage = 78,
    Namespace = 79,
    GeneralUsage = 80,
    GeneralDefinition = 81,
    Variant = 82,  // a variant member of a body, read by the package member grammar's caller
    GeneralType = 83,
    GeneralFeature = 84,
  };
  using Value = std::variant<Box<RecoveredMember>,                      //
                             AnnotatingMember,                          //
                             Box<Node<FilterMemberDecl>>,               //
                             Box<Node<PackageDecl>>,                    //
                             Box<Node<LibraryPackageDecl>>,             //
                             Box<Node<ImportDecl>>,                     //
                             Box<Node<PartDefinitionDecl>>,             //
                             Box<Node<PartUsageDecl>>,                  //
                             Box<Node<PortDefinitionDecl>>,             //
                             Box<Node<InterfaceDefinitionDecl>>,        //
                             Box<Node<AliasDecl>>,                      //
                             Box<Node<AttributeDefinitionDecl>>,        //
                             Box<Node<ActionDefinitionDecl>>,           //
                             Box<Node<ActionUsageDecl>>,                //
                             Box<Node<RequirementDefinitionDecl>>,      //
                             Box<Node<RequirementUsageDecl>>,           //
                             Box<Node<SatisfyRequirementDecl>>,         //
                             Box<Node<CaseDefinitionDecl>>,             //
                             Box<Node<ActorMemberDecl>>,                //
                             Box<Node<StateDefinitionDecl>>,            //
                             Box<Node<StateUsageDecl>>,                 //
                             Box<Node<ItemDefinitionDecl>>,             //
                             Box<Node<IndividualDefinitionDecl>>,       //
                             Box<Node<ConstraintDefinitionDecl>>,       //
                             Box<Node<ConstraintUsageDecl>>,            //
                             Box<Node<CalcDefinitionDecl>>,             //
                             Box<Node<CalcUsageDecl>>,                  //
                             Box<Node<ViewDefinitionDecl>>,             //
                             Box<Node<RenderingDefinitionDecl>>,        //
                             Box<Node<ViewUsageDecl>>,                  //
                             Box<Node<ViewpointUsageDecl>>,             //
                             Box<Node<AttributeOrRenderingUsageDecl>>,  //
                             Box<Node<ExposeDecl>>,                     //
                             Box<Node<ConnectionDefinitionDecl>>,       //
                             Box<Node<MetadataDefinitionDecl>>,         //
                             Box<Node<MetadataMemberDecl>>,             //
                             Box<Node<EnumerationDefinitionDecl>>,      //
                             Box<Node<DefinitionDecl>>,                 //
                             Box<Node<OccurrenceUsageDecl>>,            //
                             Box<Node<DependencyDecl>>,                 //
                             Box<Node<AllocationUsageDecl>>,            //
                             Box<Node<FlowUsageDecl>>,                  //
                             Box<Node<ConcernUsageDecl>>,               //
                             Box<Node<CaseUsageDecl>>,                  //
                             Box<Node<AnalysisCaseUsageDecl>>,          //
                             Box<Node<KermlClassifierDecl>>,            //
                             Box<Node<KermlInvariantDecl>>,             //
                             Box<Node<KermlSuccessionDecl>>,            //
                             Box<Node<KermlConnectorDecl>>,             //
                             Box<Node<KermlRelationshipDecl>>,          //
                             Box<Node<KermlMemberDecl>>,                //
                             Box<Node<KermlTypeDecl>>,                  //
                             Box<Node<AttributeUsageDecl>>,             //
                             Box<Node<ItemUsageDecl>>,                  //
                             Box<Node<PortUsageDecl>>,                  //
                             Box<Node<ConnectionUsageDecl>>,            //
                             Box<Node<InterfaceUsageDecl>>,             //
                             Box<Node<ReferenceUsageDecl>>,             //
                             Box<Node<EnumerationUsageDecl>>,           //
                             Box<Node<PrefixMetadataMemberDecl>>,       //
                             Box<Node<ConnectUsageDecl>>,               //
                             Box<Node<FeatureDirectionMemberDecl>>,     //
                             Box<Node<AssertConstraintDecl>>,           //
                             Box<Node<PerformActionDecl>>,              //
                             Box<Node<PackageBindingDecl>>,             //
                             Box<Node<FirstSuccessionDecl>>,            //
                             Box<Node<ExhibitStateDecl>>,               //
                             Box<Node<IncludeUseCaseDecl>>,             //
                             Box<Node<ExtendedDefinitionDecl>>,         //
                             Box<Node<ExtendedUsageDecl>>,              //
                             Box<Node<NamespaceDecl>>,                  //
                             Box<Node<GeneralUsageDecl>>,               //
                             Box<Node<GeneralDefinitionDecl>>,          //
                             Box<Node<VariantMemberDecl>>,              //
                             Box<Node<GeneralTypeDecl>>,                //
                             Box<Node<GeneralFeatureDecl>>>;

  // Must agree with the alternative in value; the two are set separately, so code that replaces
  // one has to update the other.
  Kind kind = Kind::Recovered;
  // Boxes keep an element small and let most node types stay incomplete here. AnnotatingMember is
  // held directly, so it must be complete wherever the variant is instantiated.
  Value value;

  // Gives kind Recovered and, by the rule for variants, the first alternative,
  // Box<RecoveredMember>, so the two agree. Putting another alternative first would break that
  // match.
  PackageBodyElement() = default;
  // Implicit, so a function that returns an element can return a recovered member directly when
  // parsing fails.
  PackageBodyElement(Box<RecoveredMember> recovered);  // NOLINT(google-explicit-constructor)
  PackageBodyElement(RecoveredMember recovered);  // NOLINT(google-explicit-constructor)
  // The caller picks the kind, since the node type may not determine it: a
  // Box<Node<DefinitionDecl>> can go with OccurrenceDefinition, AllocationDefinition or
  // FlowDefinition. A matching box converts to Value by itself.
  PackageBodyElement(Kind member_kind, Value member);

  // The values alone cannot decide equality: a use case definition and a verification case
  // definition may hold equal nodes and differ only in kind.
  friend bool operator==(const PackageBodyElement&, const PackageBodyElement&);
};

}  // namespace velmar::sysml_parser
