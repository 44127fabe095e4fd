#pragma once

// Requirements, use cases, views, renderings, attributes, occurrences and allocations.
//
// Members of other families are held through `Box` and only declared here;
// the family headers included at the end complete them, so that users of
// this header can copy, compare and destroy these nodes.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "velmar/sysml_parser/ast/annotations.hpp"
#include "velmar/sysml_parser/ast/body.hpp"
#include "velmar/sysml_parser/ast/box.hpp"
#include "velmar/sysml_parser/ast/clauses.hpp"
#include "velmar/sysml_parser/ast/definition_header.hpp"
#include "velmar/sysml_parser/ast/expressions.hpp"
#include "velmar/sysml_parser/ast/forward.hpp"
#include "velmar/sysml_parser/ast/import_target.hpp"
#include "velmar/sysml_parser/ast/recovered.hpp"
#include "velmar/sysml_parser/ast/usage_prefix.hpp"
#include "velmar/sysml_parser/names.hpp"

namespace velmar::sysml_parser {

struct RequirementBodyElement;
struct UseCaseBodyElement;
struct ReturnRefBodyElement;
struct ViewBodyElement;
struct ViewDefinitionBodyElement;
struct RenderingDefinitionBodyElement;
struct RenderingUsageBodyElement;
struct DefinitionBodyElement;
struct ConstraintBodyElement;
struct ActionBodyElement;
struct CaseUsageDecl;
struct ExtendedDefinitionDecl;
struct ExtendedUsageDecl;
struct PrefixMetadataMemberDecl;
struct FirstSuccessionDecl;
struct ReferenceUsageDecl;
struct AssertConstraintDecl;
struct ActionUsageDecl;
struct AnalysisCaseUsageDecl;
struct CalcUsageDecl;
struct PartUsageDecl;
struct FlowUsageDecl;
struct DependencyDecl;
struct ConstraintUsageDecl;
struct PortUsageDecl;
struct StateUsageDecl;
struct ItemUsageDecl;
struct ConnectionUsageDecl;
struct ConnectUsageDecl;
struct PerformActionUsageDecl;
using PerformActionDecl = PerformActionUsageDecl;
struct AliasMemberDecl;
using AliasDecl = AliasMemberDecl;
struct FilterMemberDecl;
struct AttributeOrRenderingUsageDecl;
struct RenderingUsageDecl;
struct ViewpointUsageDecl;
struct ImportDecl;
struct RelationshipBodyElement;
struct PartUsageBodyElement;
struct FeatureMemberDecl;
using TypedFeatureDecl = FeatureMemberDecl;

/// "requirement def" (also "viewpoint def"): the header and the body.
/// `prefix_form` is 0 (a definition).
struct RequirementDefinitionDecl {
  DefinitionHeader header;
  std::uint8_t prefix_form = 0;
  DeclarationBody<RequirementBodyElement> body;

  friend bool operator==(const RequirementDefinitionDecl&, const RequirementDefinitionDecl&);
};

/// A requirement usage: `[visibility] [abstract] [variation] requirement
/// [abstract...] [<short>] [name] [multiplicity] <specialization part>
/// [value] (body | ;) [clauses ;]`. Also the payload of objective members
/// and of "verify requirement" members. `direction` is set when the usage
/// was written after "in", "out" or "inout" in a case body.
/// `trailing_clauses` are relationship clauses written after a braced body
/// (the node spans through the ";" that ends them).
struct RequirementUsageDecl {
  std::optional<VisibilityKeyword> visibility;
  std::uint8_t prefix_form = 1;
  bool is_abstract = false;
  bool is_variation = false;
  std::optional<SpannedKeyword<FeatureDirection>> direction;
  std::optional<NameToken> short_name;
  std::optional<NameToken> name;
  std::optional<Node<MultiplicityClause>> multiplicity;  // written right after the name
  FeatureSpecializationPart specialization;
  std::optional<Node<FeatureValue>> value;
  DeclarationBody<RequirementBodyElement> body;
  std::optional<Node<FeatureRelationshipSet>> trailing_clauses;

  friend bool operator==(const RequirementUsageDecl&, const RequirementUsageDecl&);
};

/// The "by" clause of a satisfy member: the keyword and the satisfying
/// element; the node spans from "by" to the end of the name.
struct SatisfyByClause {
  Span by_keyword;
  QualifiedNameRef satisfier;

  friend constexpr bool operator==(const SatisfyByClause&, const SatisfyByClause&) = default;
};

/// The declared requirement of `satisfy requirement [<short>] [name]`; the
/// node spans from "requirement" to the last part read.
struct SatisfyDeclaration {
  Span requirement_keyword;
  std::optional<NameToken> short_name;
  std::optional<NameToken> name;

  friend constexpr bool operator==(const SatisfyDeclaration&, const SatisfyDeclaration&) = default;
};

/// `[visibility] <prefix> [assert] [not] satisfy (requirement <decl> |
/// <reference>) <specialization part> [value] [by x] (body | ;)`. The
/// specialization part never holds an "intersects" clause.
struct SatisfyRequirementDecl {
  std::optional<VisibilityKeyword> visibility;
  std::uint8_t prefix_form = 1;
  UsagePrefix prefix;
  std::optional<Span> assert_keyword;
  std::optional<Span> not_keyword;
  Span satisfy_keyword;
  std::variant<Node<SatisfyDeclaration>, QualifiedNameRef> target;
  FeatureSpecializationPart specialization;
  std::optional<Node<FeatureValue>> value;
  std::optional<Node<SatisfyByClause>> by_clause;
  DeclarationBody<RequirementBodyElement> body;

  friend bool operator==(const SatisfyRequirementDecl&, const SatisfyRequirementDecl&);
};

/// "verify requirement <tail>" (then `requirement_usage` is present) or
/// "verify <reference> [:>> <redefined>] ;".
struct VerifyRequirementDecl {
  std::optional<Node<RequirementUsageDecl>> requirement_usage;
  std::optional<QualifiedNameRef> target;
  std::optional<QualifiedNameRef> redefined;
  bool declares_requirement = false;
  // The reference form's braced body ("verify targets.mass { redefines m = x; }");
  // absent when it ends with ";".
  std::optional<DeclarationBody<RequirementBodyElement>> body;

  friend bool operator==(const VerifyRequirementDecl&, const VerifyRequirementDecl&);
};

/// "concern" definition or usage: `[visibility] [abstract] [individual]
/// concern [def] <identification> <specialization part> (body | ;)`.
struct ConcernUsageDecl {
  std::optional<VisibilityKeyword> visibility;
  std::uint8_t prefix_form = 1;
  bool is_abstract = false;
  bool is_individual = false;
  bool is_definition = false;
  Identification identification;
  FeatureSpecializationPart specialization;
  DeclarationBody<RequirementBodyElement> body;

  friend bool operator==(const ConcernUsageDecl&, const ConcernUsageDecl&);
};

/// `frame [concern] <identification> <specialization part> [value] (body | ;)`.
struct FrameConcernDecl {
  bool has_concern_keyword = false;
  Identification identification;
  FeatureSpecializationPart specialization;
  std::optional<Node<FeatureValue>> value;
  DeclarationBody<RequirementBodyElement> body;

  friend bool operator==(const FrameConcernDecl&, const FrameConcernDecl&);
};

/// `subject [<short>] [name] <specialization part> [value] (body | ;)`.
struct SubjectMemberDecl {
  std::optional<NameToken> short_name;
  std::optional<NameToken> name;
  FeatureSpecializationPart specialization;
  std::optional<Node<FeatureValue>> value;
  DeclarationBody<DefinitionBodyElement> body;

  friend bool operator==(const SubjectMemberDecl&, const SubjectMemberDecl&);
};

/// "subject" ";" (the node's span only).
struct BareSubjectDecl {
  friend constexpr bool operator==(const BareSubjectDecl&, const BareSubjectDecl&) = default;
};

/// The actor member of requirement bodies: `actor [<short>] [name] : Type
/// [multiplicity] (body | ;)`.
struct ParameterMemberDecl {
  std::optional<NameToken> short_name;
  std::optional<NameToken> name;
  QualifiedNameRef type;
  std::optional<Node<MultiplicityClause>> multiplicity;
  DeclarationBody<DefinitionBodyElement> body;

  friend bool operator==(const ParameterMemberDecl&, const ParameterMemberDecl&);
};

/// A stakeholder member: the declaration form (`stakeholder [<short>]
/// [name] : Type [multiplicity] (body | ;)`) or a reference form
/// (`stakeholder [:>>] target ;`).
struct StakeholderMemberDecl {
  std::optional<QualifiedNameRef> target;
  bool is_redefinition = false;
  std::optional<NameToken> short_name;
  std::optional<NameToken> name;
  std::optional<QualifiedNameRef> type;
  std::optional<Node<MultiplicityClause>> multiplicity;
  std::optional<DeclarationBody<DefinitionBodyElement>> body;

  friend bool operator==(const StakeholderMemberDecl&, const StakeholderMemberDecl&);
};

/// `purpose <target> ;`.
struct PurposeMemberDecl {
  QualifiedNameRef target;

  friend constexpr bool operator==(const PurposeMemberDecl&, const PurposeMemberDecl&) = default;
};

enum class RequirementConstraintKind : std::uint8_t { Assume = 0, Require = 1 };

/// "assume" or "require" with a constraint: the reference form (`assume
/// C;`), the declaration form (`assume constraint c : C { ... }`, or any
/// form with "#" metadata) or the plain form (`require { ... }`).
struct RequirementConstraintDecl {
  RequirementConstraintKind kind = RequirementConstraintKind::Assume;
  std::vector<Node<PrefixMetadata>> metadata;
  bool constraint_keyword = false;
  std::optional<QualifiedNameRef> reference;
  std::optional<NameToken> name;
  std::vector<FeatureRelationshipEntry> relationships;
  std::optional<Node<FeatureValue>> value;
  DeclarationBody<ConstraintBodyElement> body;

  friend bool operator==(const RequirementConstraintDecl&, const RequirementConstraintDecl&);
};

/// The "actor" member of package bodies: `actor <identification> ;`.
struct ActorMemberDecl {
  Identification identification;

  friend constexpr bool operator==(const ActorMemberDecl&, const ActorMemberDecl&) = default;
};

/// The actor member of case bodies: `[visibility] actor [<short>] [name]
/// [redefinition] [: Type] [multiplicity] [redefinition] [value] ;`.
struct ActorUsageDecl {
  std::optional<VisibilityKeyword> visibility;
  std::optional<NameToken> short_name;
  std::optional<NameToken> name;
  std::optional<FeatureRelationship> redefines;
  std::optional<QualifiedNameRef> type;
  std::optional<Node<MultiplicityClause>> multiplicity;
  std::optional<Node<FeatureValue>> value;

  friend bool operator==(const ActorUsageDecl&, const ActorUsageDecl&) = default;
};

/// "include" use case member: the reference form (`include a.b [mult]`) or
/// the declaration form (`include use case <declaration>`), then a use case
/// body.
struct IncludeUseCaseDecl {
  std::optional<Span> use_case_keywords;
  std::optional<QualifiedNameRef> target;
  std::optional<Node<MultiplicityClause>> multiplicity;
  std::optional<Node<FeatureSpecialization>> declaration;
  DeclarationBody<UseCaseBodyElement> body;

  friend bool operator==(const IncludeUseCaseDecl&, const IncludeUseCaseDecl&);
};

/// `[visibility] objective <requirement usage tail>`; the requirement
/// node spans the whole member.
struct ObjectiveRequirementDecl {
  Node<RequirementUsageDecl> requirement;
  std::optional<VisibilityKeyword> visibility;

  friend bool operator==(const ObjectiveRequirementDecl&, const ObjectiveRequirementDecl&) = default;
};

/// `ref :>> target (use case body | ;)`.
struct RefCaseRedefinitionDecl {
  QualifiedNameRef target;
  Node<DeclarationBody<UseCaseBodyElement>> body;

  friend bool operator==(const RefCaseRedefinitionDecl&, const RefCaseRedefinitionDecl&);
};

enum class ReturnParameterKind : std::uint8_t { None = 0, Attribute = 1, Part = 2 };

/// `return [attribute | part] (name | :>> feature | ) [(: | :>) Type]
/// [multiplicity] [redefinition] [value] ;`.
struct ReturnParameterDecl {
  ReturnParameterKind kind = ReturnParameterKind::None;
  std::optional<QualifiedNameRef> redefined_feature;
  std::optional<NameToken> name;
  std::optional<QualifiedNameRef> type_reference;
  bool is_subsetting = false;
  std::optional<Node<MultiplicityClause>> multiplicity;
  std::optional<FeatureRelationship> redefines;
  std::optional<Node<FeatureValue>> value;

  friend bool operator==(const ReturnParameterDecl&, const ReturnParameterDecl&) = default;
};

/// `return ref <identification> [multiplicity] (return reference body | ;)`.
struct ReturnMemberDecl {
  std::optional<NameToken> short_name;
  std::optional<NameToken> name;
  std::optional<Node<MultiplicityClause>> multiplicity;
  Node<DeclarationBody<ReturnRefBodyElement>> body;

  friend bool operator==(const ReturnMemberDecl&, const ReturnMemberDecl&);
};

/// An expression standing as a member: the result expression of a case
/// body, or the "return" expression statement of a return reference body.
struct ExpressionMemberDecl {
  ExprBox expression;
  OptionalVisibility visibility;  // written before a result expression

  friend bool operator==(const ExpressionMemberDecl&, const ExpressionMemberDecl&) = default;
};

/// "then include ..." in a case body: the include node as the include rule
/// gives it.
struct ThenIncludeDecl {
  Node<IncludeUseCaseDecl> include;

  friend bool operator==(const ThenIncludeDecl&, const ThenIncludeDecl&) = default;
};

/// "then use case <name> ..." in a case body: the use case usage, spanning
/// from "use".
struct ThenUseCaseDecl {
  Box<Node<CaseUsageDecl>> usage;

  friend bool operator==(const ThenUseCaseDecl&, const ThenUseCaseDecl&);  // ast/equality.cpp
};

/// "view def": the header and the view definition body.
struct ViewDefinitionDecl {
  DefinitionHeader header;
  DeclarationBody<ViewDefinitionBodyElement> body;

  friend bool operator==(const ViewDefinitionDecl&, const ViewDefinitionDecl&);
};

/// A view usage: `[visibility] <prefix> view [<short>] [name]
/// <specialization part> [value] (view body | ;)`. A value written after a
/// subsetting clause stays in the specialization part.
struct ViewUsageDecl {
  std::optional<VisibilityKeyword> visibility;
  UsagePrefix prefix;
  std::optional<NameToken> short_name;
  std::optional<NameToken> name;
  FeatureSpecializationPart specialization;
  std::optional<Node<FeatureValue>> value;
  DeclarationBody<ViewBodyElement> body;

  friend bool operator==(const ViewUsageDecl&, const ViewUsageDecl&);
};

/// "rendering def": the header and the rendering definition body.
struct RenderingDefinitionDecl {
  DefinitionHeader header;
  DeclarationBody<RenderingDefinitionBodyElement> body;

  friend bool operator==(const RenderingDefinitionDecl&, const RenderingDefinitionDecl&);
};

/// `expose <qualified name> [::* | ::** | ::*::** | [filter]...] (body |
/// ;)`. `target_span` runs from the name to the last character of the
/// target.
struct ExposeDecl {
  QualifiedNameRef target;
  ImportTargetSuffix suffix;
  std::vector<Node<FilterCondition>> filters;
  Span target_span;
  DeclarationBody<RelationshipBodyElement> body;

  friend bool operator==(const ExposeDecl&, const ExposeDecl&);
};

/// An occurrence usage: `["then"] [visibility] <occurrence prefix>
/// ["event"] ["occurrence"] [short name] (name | event reference)
/// [multiplicity] [clauses] [: types] [multiplicity] [ordering words]
/// [clauses] [value] (body | ;)`. Without "event" and "occurrence" the
/// prefix must carry "individual", "snapshot" or "timeslice".
/// `relationships` holds the two clause groups merged by kind (the later
/// group wins), with the "=" value of the winning subsetting clause.
struct OccurrenceUsageDecl {
  std::optional<Span> then_keyword;
  std::optional<VisibilityKeyword> visibility;
  std::uint8_t prefix_form = 1;
  UsagePrefix prefix;
  std::optional<Span> event_keyword;
  std::optional<Span> occurrence_keyword;
  std::optional<NameToken> short_name;
  std::optional<NameToken> name;
  std::optional<QualifiedNameRef> event_reference;  // "event" without "occurrence"
  std::optional<Node<MultiplicityClause>> multiplicity;
  MultiplicityProperties multiplicity_properties;
  std::optional<Node<TypingClause>> typing;
  FeatureRelationshipSet relationships;
  std::optional<Node<FeatureValue>> value;
  DeclarationBody<DefinitionBodyElement> body;

  friend bool operator==(const OccurrenceUsageDecl&, const OccurrenceUsageDecl&);
};

/// A directed feature member ("in", "out", "inout") at package level: the
/// keyword-less typed feature member.
using FeatureDirectionMemberDecl = TypedFeatureDecl;

/// An allocation usage `[visibility] ["abstract"] "allocation"
/// <identification> <specialization part> ["allocate" (end "to" end | "("
/// end ("," end)* ")")] (body | ;)`, or an allocate member `[visibility]
/// "allocate" end "to" end (body | ;)` (no names, no clauses). `ends` holds
/// the parenthesised form; `source_end` and `target_end` the "to" form.
struct AllocationUsageDecl {
  OptionalVisibility visibility;
  std::uint8_t prefix_form = 1;
  std::optional<Span> abstract_keyword;
  std::optional<NameToken> short_name;
  std::optional<NameToken> name;
  FeatureSpecializationPart specialization;
  std::vector<Node<ConnectorEndDecl>> ends;
  std::optional<Node<ConnectorEndDecl>> source_end;
  std::optional<Node<ConnectorEndDecl>> target_end;
  DeclarationBody<DefinitionBodyElement> body;

  friend bool operator==(const AllocationUsageDecl&, const AllocationUsageDecl&);
};

/// A succession usage: `[visibility] "succession" [short name] [name] [:
/// Type] [multiplicity] ["first"] [multiplicity] source "then"
/// [multiplicity] target (body | ;)`, or the short form `"first" source
/// "then" target (body | ;)`. The ends are qualified names ("." allowed).
struct SuccessionUsageDecl {
  std::optional<VisibilityKeyword> visibility;
  std::uint8_t prefix_form = 1;
  std::optional<Span> succession_keyword;
  std::optional<NameToken> short_name;
  std::optional<NameToken> name;
  std::optional<QualifiedNameRef> typing;
  std::optional<Node<MultiplicityClause>> multiplicity;
  std::optional<Node<MultiplicityClause>> source_multiplicity;
  Node<QualifiedNameRef> source_end;
  std::optional<Node<MultiplicityClause>> target_multiplicity;
  Node<QualifiedNameRef> target_end;
  DeclarationBody<PartUsageBodyElement> body;

  friend bool operator==(const SuccessionUsageDecl&, const SuccessionUsageDecl&);
};

/// A member of a return reference body.
struct ReturnRefBodyElement {
  std::variant<Box<RecoveredMember>,             //
               AnnotatingMember,                 //
               Box<Node<ExtendedDefinitionDecl>>,  // generic definition member
               Box<Node<ExtendedUsageDecl>>,       // generic usage member
               Node<ExpressionMemberDecl>,  // "return" expression ";"
               Box<Node<PackageBodyElement>>>  // read by the package member grammar
      value;

  friend bool operator==(const ReturnRefBodyElement&, const ReturnRefBodyElement&);  // ast/equality.cpp
};

/// A member of a use case body (the body of every case declaration). Use
/// case, case and verification case usages share `CaseUsageDecl`;
/// `case_kind` tells them apart.
struct UseCaseBodyElement {
  enum class CaseKind : std::uint8_t { None = 0, UseCase = 1, Case = 2, Verification = 3 };
  std::variant<Box<RecoveredMember>,                    //
               AnnotatingMember,                        //
               Box<Node<ExtendedDefinitionDecl>>,       // generic definition member
               Box<Node<ExtendedUsageDecl>>,            // generic usage member
               Box<Node<PrefixMetadataMemberDecl>>,     // "#" member
               Box<Node<AttributeDefinitionDecl>>,      //
               Box<Node<SubjectMemberDecl>>,            //
               Node<BareSubjectDecl>,                   //
               Box<Node<ActorUsageDecl>>,               //
               Box<Node<ObjectiveRequirementDecl>>,     //
               Box<Node<FirstSuccessionDecl>>,          //
               Box<Node<ThenIncludeDecl>>,              //
               Box<Node<ThenUseCaseDecl>>,              //
               Box<Node<IncludeUseCaseDecl>>,           //
               Box<Node<RefCaseRedefinitionDecl>>,      //
               Box<Node<ReferenceUsageDecl>>,           //
               Box<Node<AssertConstraintDecl>>,         //
               Box<Node<ReturnMemberDecl>>,             //
               Box<Node<ReturnParameterDecl>>,          //
               Box<Node<ActionBodyElement>>,            // an action body member
               Box<Node<ActionUsageDecl>>,              //
               Box<Node<AnalysisCaseUsageDecl>>,        //
               Box<Node<CalcUsageDecl>>,                //
               Box<Node<CaseUsageDecl>>,                // use case, case or verification usage
               Box<Node<AttributeUsageDecl>>,           //
               Box<Node<RequirementUsageDecl>>,         //
               Box<Node<PartUsageDecl>>,                //
               Node<ExpressionMemberDecl>,              // the result expression
               Box<Node<FlowUsageDecl>>,                //
               Box<Node<FeatureDirectionMemberDecl>>,   // keyword-less typed feature
               Box<Node<ImportDecl>>,                   //
               Box<Node<VariantMemberDecl>>,  //
               Box<Node<PackageBodyElement>>>  // read by the package member grammar
      value;
  CaseKind case_kind = CaseKind::None;

  friend bool operator==(const UseCaseBodyElement&, const UseCaseBodyElement&);  // ast/equality.cpp
};

/// A member of a requirement body.
struct RequirementBodyElement {
  std::variant<Box<RecoveredMember>,                   //
               AnnotatingMember,                       //
               Box<Node<ExtendedDefinitionDecl>>,      // generic definition member
               Box<Node<ExtendedUsageDecl>>,           // generic usage member
               Box<Node<DependencyDecl>>,              //
               Box<Node<PrefixMetadataMemberDecl>>,    // "#" member
               Box<Node<ImportDecl>>,                  //
               Box<Node<SubjectMemberDecl>>,           //
               Node<BareSubjectDecl>,                  //
               Box<Node<ParameterMemberDecl>>,         // actor
               Box<Node<RequirementUsageDecl>>,        //
               Box<Node<RequirementDefinitionDecl>>,   //
               Box<Node<StakeholderMemberDecl>>,       //
               Box<Node<PurposeMemberDecl>>,           //
               Box<Node<AttributeDefinitionDecl>>,     //
               Box<Node<AttributeUsageDecl>>,          // also a feature member
               Box<Node<VerifyRequirementDecl>>,       //
               Box<Node<RequirementConstraintDecl>>,   // assume or require
               Box<Node<ConstraintUsageDecl>>,         //
               Box<Node<FrameConcernDecl>>,            //
               Box<Node<ReferenceUsageDecl>>,          //
               Box<Node<ConcernUsageDecl>>,            //
               Box<Node<CalcUsageDecl>>,               //
               Box<Node<PortUsageDecl>>,               //
               Box<Node<AllocationUsageDecl>>,         //
               Box<Node<SatisfyRequirementDecl>>,      //
               Box<Node<ActionUsageDecl>>,             //
               Box<Node<PerformActionDecl>>,           //
               Box<Node<StateUsageDecl>>,              //
               Box<Node<ItemUsageDecl>>,               //
               Box<Node<PartUsageDecl>>,               //
               Box<Node<ConnectionUsageDecl>>,         //
               Box<Node<ConnectUsageDecl>>,            //
               Box<Node<FeatureDirectionMemberDecl>>,  // keyword-less typed feature
               Box<Node<VariantMemberDecl>>,           //
               Box<Node<SuccessionUsageDecl>>,  //
               Box<Node<PackageBodyElement>>,   // read by the package member grammar
               Box<Node<CalcBodyElement>>>      // a calculation member of a framed concern's body
      value;

  friend bool operator==(const RequirementBodyElement&, const RequirementBodyElement&);  // ast/equality.cpp
};

/// A member of a view body.
struct ViewBodyElement {
  std::variant<Box<RecoveredMember>,                      //
               AnnotatingMember,                          //
               Box<Node<ViewUsageDecl>>,                  //
               Box<Node<AttributeUsageDecl>>,             //
               Box<Node<ExtendedDefinitionDecl>>,         // generic definition member
               Box<Node<ExtendedUsageDecl>>,              // generic usage member
               Box<Node<AliasDecl>>,                      //
               Box<Node<FilterMemberDecl>>,               //
               Box<Node<AttributeOrRenderingUsageDecl>>,  // "rendering" usage
               Box<Node<RenderingUsageDecl>>,             // "render" member
               Box<Node<ExposeDecl>>,                     //
               Box<Node<SatisfyRequirementDecl>>,         //
               Box<Node<ReferenceUsageDecl>>,  //
               Box<Node<PackageBodyElement>>>  // read by the package member grammar
      value;

  friend bool operator==(const ViewBodyElement&, const ViewBodyElement&);  // ast/equality.cpp
};

/// A member of a view definition body.
struct ViewDefinitionBodyElement {
  std::variant<Box<RecoveredMember>,                      //
               AnnotatingMember,                          //
               Box<Node<ViewUsageDecl>>,                  //
               Box<Node<AttributeUsageDecl>>,             //
               Box<Node<ExtendedDefinitionDecl>>,         // generic definition member
               Box<Node<ExtendedUsageDecl>>,              // generic usage member
               Box<Node<PrefixMetadataMemberDecl>>,       // "#" member
               Box<Node<AliasDecl>>,                      //
               Box<Node<FilterMemberDecl>>,               //
               Box<Node<AttributeOrRenderingUsageDecl>>,  // "rendering" usage
               Box<Node<RenderingUsageDecl>>,             // "render" member
               Box<Node<ReferenceUsageDecl>>,             //
               Box<Node<ViewpointUsageDecl>>,             //
               Box<Node<SatisfyRequirementDecl>>,  //
               Box<Node<PackageBodyElement>>>  // read by the package member grammar
      value;

  friend bool operator==(const ViewDefinitionBodyElement&, const ViewDefinitionBodyElement&);  // ast/equality.cpp
};

/// A member of a rendering definition body.
struct RenderingDefinitionBodyElement {
  std::variant<Box<RecoveredMember>,               //
               AnnotatingMember,                   //
               Box<Node<ReferenceUsageDecl>>,      //
               Box<Node<ExtendedDefinitionDecl>>,  // generic definition member
               Box<Node<ExtendedUsageDecl>>,       // generic usage member
               Box<Node<FilterMemberDecl>>,  //
               Box<Node<PackageBodyElement>>>  // read by the package member grammar
      value;

  friend bool operator==(const RenderingDefinitionBodyElement&, const RenderingDefinitionBodyElement&);  // ast/equality.cpp
};

/// A member of a rendering usage body.
struct RenderingUsageBodyElement {
  std::variant<Box<RecoveredMember>,                        //
               AnnotatingMember,                            //
               Box<Node<ExtendedDefinitionDecl>>,           // generic definition member
               Box<Node<ExtendedUsageDecl>>,                // generic usage member
               Box<Node<ViewUsageDecl>>,                    //
               Box<Node<AttributeOrRenderingUsageDecl>>,  // nested "rendering" usage
               Box<Node<PackageBodyElement>>>  // read by the package member grammar
      value;

  friend bool operator==(const RenderingUsageBodyElement&, const RenderingUsageBodyElement&);  // ast/equality.cpp
};

}  // namespace velmar::sysml_parser

// The member payloads above are declared only; these complete them.
#include "velmar/sysml_parser/ast/attributes.hpp"
#include "velmar/sysml_parser/ast/behavior.hpp"
#include "velmar/sysml_parser/ast/calculations.hpp"
#include "velmar/sysml_parser/ast/declarations.hpp"
#include "velmar/sysml_parser/ast/imports.hpp"
#include "velmar/sysml_parser/ast/metadata.hpp"
#include "velmar/sysml_parser/ast/structure.hpp"
