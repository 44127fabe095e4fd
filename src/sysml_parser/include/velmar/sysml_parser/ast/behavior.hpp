#pragma once

// Behaviour: actions, control nodes, loops, assignments, successions,
// states, transitions and dependencies.
//
// Body member enumerations hold a `kind` and a `value` (see
// ast/calculations.hpp): the kind's code is fixed, several kinds may share a
// node type, and every node of another family is held through `Box`.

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
#include "velmar/sysml_parser/ast/recovered.hpp"
#include "velmar/sysml_parser/ast/relationship_body.hpp"
#include "velmar/sysml_parser/ast/states.hpp"
#include "velmar/sysml_parser/ast/usage_prefix.hpp"
#include "velmar/sysml_parser/names.hpp"

namespace velmar::sysml_parser {

// Node types of other families.
struct ImportDecl;
struct PrefixMetadataMemberDecl;
struct MetadataMemberDecl;
struct PartDefinitionDecl;
struct PartUsageDecl;
struct ReferenceUsageDecl;
struct BindingConnectorDecl;
struct FlowUsageDecl;
struct AssertConstraintDecl;
struct VariantMemberDecl;
struct ViewDefinitionDecl;
struct ViewUsageDecl;
struct RenderingDefinitionDecl;
struct RequirementDefinitionDecl;
struct AttributeUsageDecl;
struct OccurrenceUsageDecl;
struct CalcUsageDecl;
struct FeatureMemberDecl;
struct ConnectorEndDecl;
struct DefinitionBodyElement;

// Node types of this family.
struct ActionBodyElement;
struct ActionBodyElementB;
struct FirstMergeBodyElement;
struct ActionDefinitionDecl;
struct ActionUsageDecl;
struct ActionParameterDecl;
struct ControlNodeDecl;
struct LoopActionDecl;
struct ForLoopActionDecl;
struct AssignmentActionDecl;
struct TerminateActionDecl;
struct FirstSuccessionDecl;
struct TransitionDecl;
struct SuccessionTarget;
struct AcceptActionDecl;
struct IfActionDecl;
struct StateTransitionDecl;
struct StateUsageDecl;
struct DependencyDecl;

/// The first action body form: ";" or "{" members "}".
using ActionBody = DeclarationBody<ActionBodyElement>;
/// The body of action usages (the second action body form).
using ActionUsageBody = DeclarationBody<ActionBodyElementB>;
/// The body of control nodes and successions.
using FirstMergeBody = DeclarationBody<FirstMergeBodyElement>;

/// A member of an action body (first form).
struct ActionBodyElement {
  enum class Kind : std::uint8_t {
    GenericDefinitionMember = 0,
    GenericUsageMember = 1,
    PartDefinition = 2,
    ItemDefinition = 3,
    ViewDefinition = 4,
    RenderingDefinition = 5,
    ViewpointDefinition = 6,
    CaseUsage = 7,
    AnalysisCaseUsage = 8,
    VerificationCaseUsage = 9,
    UseCaseUsage = 10,
    Recovered = 11,
    Import = 12,
    Parameter = 13,
    Annotation = 14,
    HashMetadata = 15,
    Dependency = 16,
    MetadataAnnotation = 17,
    ReferenceMember = 18,
    UsageMember = 19,
    BindingConnector = 20,
    FlowUsage = 21,
    GuardedSuccession = 22,
    FirstSuccession = 23,
    MergeNode = 24,
    DecideNode = 25,
    JoinNode = 26,
    ForkNode = 27,
    Terminate = 28,
    WhileLoop = 29,
    Loop = 30,
    IfAction = 31,
    Transition = 32,
    StateUsage = 33,
    ActionUsage = 34,
    PartUsage = 35,
    ViewUsage = 36,
    ItemUsage = 37,
    AssertConstraint = 38,
    OccurrenceUsage = 39,
    Assignment = 40,
    ForLoop = 41,
    ThenSuccession = 42,
    AttributeUsage = 43,
    CalcUsage = 44,
    ActionDefinition = 45,
    TerminatedFeature = 46,
    VariantMember = 47,
    PackageMember = 48,
  };
  using Value = std::variant<Box<RecoveredMember>,                  //
                             AnnotatingMember,                      //
                             Box<Node<ExtendedDefinitionDecl>>,     //
                             Box<Node<ExtendedUsageDecl>>,          //
                             Box<Node<PartDefinitionDecl>>,         //
                             Box<Node<ItemDefinitionDecl>>,         //
                             Box<Node<ViewDefinitionDecl>>,         //
                             Box<Node<RenderingDefinitionDecl>>,    //
                             Box<Node<RequirementDefinitionDecl>>,  // viewpoint definitions
                             Box<Node<CaseUsageDecl>>,              // case, verification and use case usages
                             Box<Node<AnalysisCaseUsageDecl>>,      //
                             Box<Node<ImportDecl>>,                 //
                             Box<Node<ActionParameterDecl>>,        //
                             Box<Node<PrefixMetadataMemberDecl>>,   //
                             Box<Node<DependencyDecl>>,             //
                             Box<Node<MetadataMemberDecl>>,         //
                             Box<Node<ReferenceUsageDecl>>,         //
                             Box<Node<PerformActionDecl>>,          //
                             Box<Node<BindingConnectorDecl>>,       //
                             Box<Node<FlowUsageDecl>>,              //
                             Box<Node<TransitionDecl>>,             //
                             Box<Node<FirstSuccessionDecl>>,        //
                             Box<Node<ControlNodeDecl>>,            // merge, decide, join and fork
                             Box<Node<TerminateActionDecl>>,        //
                             Box<Node<LoopActionDecl>>,             // while and loop
                             Box<Node<IfActionDecl>>,               //
                             Box<Node<StateTransitionDecl>>,        //
                             Box<Node<StateUsageDecl>>,             //
                             Box<Node<ActionUsageDecl>>,            //
                             Box<Node<AcceptSendActionDecl>>,       // accept and send actions
                             Box<Node<PartUsageDecl>>,              //
                             Box<Node<ViewUsageDecl>>,              //
                             Box<Node<ItemUsageDecl>>,              //
                             Box<Node<AssertConstraintDecl>>,       //
                             Box<Node<OccurrenceUsageDecl>>,        //
                             Box<Node<AssignmentActionDecl>>,       //
                             Box<Node<ForLoopActionDecl>>,          //
                             Box<Node<SuccessionTarget>>,           // "then" members
                             Box<Node<AttributeUsageDecl>>,         //
                             Box<Node<CalcUsageDecl>>,              //
                             Box<Node<ActionDefinitionDecl>>,       //
                             Box<Node<FeatureMemberDecl>>,          //
                             Box<Node<VariantMemberDecl>>,
                             Box<Node<PackageBodyElement>>>;  // read by the package member grammar

  Kind kind = Kind::Recovered;
  Value value;
  // A visibility written before an action node, succession or "first"
  // member whose own rule has no room for it.
  OptionalVisibility member_visibility;
  // "then" and the source multiplicity before a member that the "then"
  // target rule has no room for ("then [1] in accept a;", "then calc c;"):
  // the member is the target of a succession from the member before it.
  std::optional<Span> then_keyword;
  std::optional<Node<MultiplicityClause>> then_multiplicity;

  ActionBodyElement() = default;
  ActionBodyElement(Box<RecoveredMember> recovered);  // NOLINT(google-explicit-constructor)
  ActionBodyElement(AnnotatingMember annotation);  // NOLINT(google-explicit-constructor)
  ActionBodyElement(Kind member_kind, Value member);

  friend bool operator==(const ActionBodyElement&, const ActionBodyElement&);
};

/// A member of the body of an action usage: the members of an action body,
/// with the parameter kind stored after the annotation kinds.
struct ActionBodyElementB {
  enum class Kind : std::uint8_t {
    GenericDefinitionMember = 0,
    GenericUsageMember = 1,
    PartDefinition = 2,
    ItemDefinition = 3,
    ViewDefinition = 4,
    RenderingDefinition = 5,
    ViewpointDefinition = 6,
    CaseUsage = 7,
    AnalysisCaseUsage = 8,
    VerificationCaseUsage = 9,
    UseCaseUsage = 10,
    Recovered = 11,
    Import = 12,
    Annotation = 13,
    HashMetadata = 14,
    Dependency = 15,
    MetadataAnnotation = 16,
    Parameter = 17,
    ReferenceMember = 18,
    UsageMember = 19,
    BindingConnector = 20,
    FlowUsage = 21,
    GuardedSuccession = 22,
    FirstSuccession = 23,
    MergeNode = 24,
    DecideNode = 25,
    JoinNode = 26,
    ForkNode = 27,
    Terminate = 28,
    WhileLoop = 29,
    Loop = 30,
    IfAction = 31,
    Transition = 32,
    StateUsage = 33,
    ActionUsage = 34,
    PartUsage = 35,
    ViewUsage = 36,
    ItemUsage = 37,
    AssertConstraint = 38,
    OccurrenceUsage = 39,
    Assignment = 40,
    ForLoop = 41,
    ThenSuccession = 42,
    AttributeUsage = 43,
    CalcUsage = 44,
    ActionDefinition = 45,
    TerminatedFeature = 46,
    VariantMember = 47,
    PackageMember = 48,
  };
  using Value = ActionBodyElement::Value;

  Kind kind = Kind::Recovered;
  Value value;
  OptionalVisibility member_visibility;  // as in `ActionBodyElement`
  std::optional<Span> then_keyword;                         // as in `ActionBodyElement`
  std::optional<Node<MultiplicityClause>> then_multiplicity;  // as in `ActionBodyElement`

  ActionBodyElementB() = default;
  ActionBodyElementB(Box<RecoveredMember> recovered);  // NOLINT(google-explicit-constructor)
  ActionBodyElementB(AnnotatingMember annotation);  // NOLINT(google-explicit-constructor)
  ActionBodyElementB(Kind member_kind, Value member);
  /// The same member, as a member of an action usage body.
  explicit ActionBodyElementB(ActionBodyElement member);

  friend bool operator==(const ActionBodyElementB&, const ActionBodyElementB&);
};

/// A member of the body of a fork, join, merge or decide node or of a
/// succession: any action body member.
struct FirstMergeBodyElement {
  enum class Kind : std::uint8_t { Action = 0, Recovered = 1 };
  using Value = std::variant<Box<RecoveredMember>, Box<Node<ActionBodyElement>>>;

  Kind kind = Kind::Recovered;
  Value value;

  FirstMergeBodyElement() = default;
  FirstMergeBodyElement(Box<RecoveredMember> recovered);  // NOLINT(google-explicit-constructor)
  FirstMergeBodyElement(Box<Node<ActionBodyElement>> action);  // NOLINT(google-explicit-constructor)

  friend bool operator==(const FirstMergeBodyElement&, const FirstMergeBodyElement&);
};

// ---- action definitions and usages ----

/// "action def": the definition header and the action body.
struct ActionDefinitionDecl {
  DefinitionHeader header;
  ActionBody body;

  friend bool operator==(const ActionDefinitionDecl&, const ActionDefinitionDecl&);
};

/// How an action usage was introduced.
enum class ActionUsageForm : std::uint8_t { Keyword = 0, Accept = 1, Send = 2 };

/// What follows "send": a payload declaration or an expression.
struct SendPayload {
  std::variant<Node<PayloadDeclaration>, ExprBox> value;

  friend bool operator==(const SendPayload&, const SendPayload&);
};

/// One node for every action usage: "action" usages with their accept and
/// send clauses, and the keyword-less accept and send actions. A usage
/// followed directly by "}" or by another member has no body.
struct ActionUsageDecl {
  OptionalVisibility visibility;
  std::optional<SpannedKeyword<AbstractOrVariation>> abstract_or_variation;
  std::optional<Span> ref_keyword;
  std::optional<Span> individual_keyword;
  ActionUsageForm usage_form = ActionUsageForm::Keyword;
  std::optional<NameToken> short_name;
  std::optional<NameToken> name;
  FeatureRelationshipSet relationships;
  std::optional<Node<TypingClause>> typing;
  std::optional<Span> typing_span;
  std::optional<Node<MultiplicityClause>> multiplicity;
  MultiplicityProperties multiplicity_properties;
  std::optional<Node<FeatureValue>> value;
  std::optional<Span> accept_keyword;
  std::optional<Node<AcceptParameterPart>> accept;
  std::optional<Span> send_keyword;
  std::optional<SendPayload> send_payload;
  std::optional<ExprBox> send_via;
  std::optional<ExprBox> send_to;
  std::optional<ActionUsageBody> body;

  [[nodiscard]] bool is_abstract() const noexcept {
    return abstract_or_variation && abstract_or_variation->value == AbstractOrVariation::Abstract;
  }
  [[nodiscard]] bool is_variation() const noexcept {
    return abstract_or_variation && abstract_or_variation->value == AbstractOrVariation::Variation;
  }
  friend bool operator==(const ActionUsageDecl&, const ActionUsageDecl&);
};

/// An "in", "out" or "inout" parameter of an action, calculation or
/// constraint: the declaration form (with ";" or an action body) or the
/// redefinition form (":>>" targets, then ";", no body).
struct ActionParameterDecl {
  OptionalVisibility visibility;
  SpannedKeyword<FeatureDirection> direction;
  std::optional<Span> attribute_keyword;
  std::optional<Span> action_keyword;
  std::optional<Span> ref_keyword;
  std::optional<Span> var_keyword;
  std::optional<NameToken> short_name;
  std::optional<NameToken> name;
  std::optional<Node<MultiplicityClause>> multiplicity;
  MultiplicityProperties multiplicity_properties;
  std::optional<FeatureRelationship> subsets;
  std::optional<Node<QualifiedNameRef>> type;
  std::optional<FeatureRelationship> redefines;
  std::optional<Node<FeatureValue>> value;
  std::optional<ActionBody> body;
  std::optional<Span> semicolon;  // the redefinition form's ";"

  [[nodiscard]] bool is_ref() const noexcept { return ref_keyword.has_value(); }
  [[nodiscard]] bool is_var() const noexcept { return var_keyword.has_value(); }
  friend bool operator==(const ActionParameterDecl&, const ActionParameterDecl&);
};

// ---- action headers and loop bodies ----

/// Occurrence prefix words and an optional "action" header.
struct PrefixedActionHeader {
  UsagePrefix prefix;
  std::optional<Node<ActionKeywordUsageDecl>> header;

  friend bool operator==(const PrefixedActionHeader&, const PrefixedActionHeader&) = default;
};

// ---- control nodes, loops, assignment and terminate ----

/// A fork, join, merge or decide node; the member kind tells which.
struct ControlNodeDecl {
  ControlNodePrefix prefix;
  Span keyword;
  std::optional<ExprBox> name;  // a name or feature-chain reference
  // Any other declaration ("decide <d>;", "merge m : M;").
  std::optional<Node<FeatureSpecialization>> declaration;
  FirstMergeBody body;

  friend bool operator==(const ControlNodeDecl&, const ControlNodeDecl&);
};

/// "for" variable "in" sequence loop-body.
struct ForLoopActionDecl {
  PrefixedActionHeader header;
  Span for_keyword;
  Node<FeatureSpecialization> variable;  // the variable's identification and clauses
  Span in_span;
  ExprBox sequence;
  ActionLoopBody body;

  friend bool operator==(const ForLoopActionDecl&, const ForLoopActionDecl&);
};

/// ["then"] [prefix] ["action" ...] "assign" target ":=" value (";" |
/// body). With a body, `semicolon` is empty at the end of the body.
struct AssignmentActionDecl {
  std::optional<Span> then_keyword;
  PrefixedActionHeader header;
  Span assign_keyword;
  ExprBox target;
  ExprBox value;
  Span semicolon;
  std::optional<ActionBody> body;

  [[nodiscard]] bool after_then() const noexcept { return then_keyword.has_value(); }
  friend bool operator==(const AssignmentActionDecl&, const AssignmentActionDecl&);
};

/// ["then"] [prefix] ["action" ...] "terminate" [target] ";".
struct TerminateActionDecl {
  std::optional<Span> then_keyword;
  PrefixedActionHeader header;
  Span terminate_keyword;
  std::optional<ExprBox> target;
  Span semicolon;                   // empty with a braced body
  std::optional<ActionBody> body;   // a braced body in place of ";"

  [[nodiscard]] bool after_then() const noexcept { return then_keyword.has_value(); }
  friend bool operator==(const TerminateActionDecl&, const TerminateActionDecl&) = default;
};

// ---- successions ----

/// What stands between "succession" and "first".
struct SuccessionDeclaration {
  Span keyword;
  std::optional<NameToken> short_name;
  std::optional<NameToken> name;
  std::optional<Node<QualifiedNameRef>> typing;
  std::optional<Node<MultiplicityClause>> multiplicity;

  friend bool operator==(const SuccessionDeclaration&, const SuccessionDeclaration&) = default;
};

/// ["succession" declaration] "first" [m] source ["then" [m] target] body.
struct FirstSuccessionDecl {
  std::optional<SuccessionDeclaration> declaration;
  Span first_keyword;
  std::optional<Node<MultiplicityClause>> source_multiplicity;
  ExprBox source;
  std::optional<Span> then_keyword;
  std::optional<Node<MultiplicityClause>> target_multiplicity;
  std::optional<ExprBox> target;
  FirstMergeBody body;
  // A visibility written before the member in a body whose members have no
  // visibility of their own.
  OptionalVisibility visibility;

  friend bool operator==(const FirstSuccessionDecl&, const FirstSuccessionDecl&);
};
using SuccessionDecl = FirstSuccessionDecl;

/// What stands between "succession" and "first" in a guarded succession.
struct TransitionDeclaration {
  Span keyword;
  Node<FeatureSpecialization> specialization;  // with the identification

  friend bool operator==(const TransitionDeclaration&, const TransitionDeclaration&) = default;
};

/// A succession with a guard: ["succession" declaration] "first" source
/// "if" guard "then" target body.
struct TransitionDecl {
  std::optional<TransitionDeclaration> declaration;
  Span first_keyword;
  Node<QualifiedNameRef> source;
  Span if_span;
  ExprBox guard;
  Span then_span;
  Box<Node<ConnectorEndDecl>> target;
  DeclarationBody<DefinitionBodyElement> body;

  friend bool operator==(const TransitionDecl&, const TransitionDecl&);
};

/// "accept" and its payload clause, then ";" (the accept target of a "then"
/// member).
struct AcceptActionDecl {
  Span accept_keyword;
  Node<AcceptParameterPart> payload;
  Span semicolon;

  friend bool operator==(const AcceptActionDecl&, const AcceptActionDecl&) = default;
};

/// An existing step named after "then", with its ";".
struct ReferenceTarget {
  ExprBox name;  // the target: a qualified name or a feature chain
  Span semicolon;  // empty when a body follows
  std::optional<Node<MultiplicityClause>> multiplicity;  // "then [m] target": of the target end
  std::optional<NameToken> end_name;  // "then n references target": the end's own name
  std::optional<DeclarationBody<DefinitionBodyElement>> body;  // "then target { ... }"

  friend bool operator==(const ReferenceTarget&, const ReferenceTarget&);
};

/// What a "then" member or an "else" branch names as the next step.
struct SuccessionTarget {
  enum class Kind : std::uint8_t {
    ActionUsage = 0,
    PerformAction = 1,
    Merge = 2,
    Fork = 3,
    Decide = 4,
    Join = 5,
    Accept = 6,
    Send = 7,
    If = 8,
    WhileLoop = 9,
    Loop = 10,
    ForLoop = 11,
    Reference = 12,
  };
  using Value = std::variant<Box<Node<ActionUsageDecl>>,    // action usages
                             Box<Node<AcceptSendActionDecl>>,  // send actions
                             Box<Node<PerformActionDecl>>,  //
                             Box<Node<ControlNodeDecl>>,    // merge, fork, decide and join
                             Box<Node<AcceptActionDecl>>,   //
                             Box<Node<IfActionDecl>>,       //
                             Box<Node<LoopActionDecl>>,     // while and loop
                             Box<Node<ForLoopActionDecl>>,  //
                             ReferenceTarget>;

  Kind kind = Kind::Reference;
  std::optional<Span> then_keyword;  // of a "then" member
  std::optional<Node<MultiplicityClause>> source_multiplicity;  // "[m] then": of the succession's source
  std::optional<Span> else_keyword;  // of an "else" member (the default target after a guarded one)
  Value value;

  friend bool operator==(const SuccessionTarget&, const SuccessionTarget&);
};

// ---- node types of the state grammar ----

/// The then or else part of an if action: a braced action body, or one
/// succession target ("then" target, or a bare target after "else").
struct ActionClausePart {
  std::variant<ActionBody, Box<Node<SuccessionTarget>>> form;
  std::optional<Node<ActionKeywordUsageDecl>> action;  // "action [declaration]" before a braced body

  friend bool operator==(const ActionClausePart&, const ActionClausePart&);
};

/// One "else if" link of an if action's chain.
struct ElseIfBranch {
  Span else_keyword;
  PrefixedActionHeader header;  // "individual" ... and "action n" between "else" and "if"
  Span if_keyword;
  ExprBox condition;
  ActionClausePart then_part;

  friend bool operator==(const ElseIfBranch&, const ElseIfBranch&) = default;
};

/// `if condition then-part (else if condition then-part)* [else else-part]`.
/// The "else if" links are kept in one flat list, so a long chain never
/// deepens the tree (or any recursion over it).
struct IfActionDecl {
  PrefixedActionHeader header;  // "in", "individual" ... and "action n" before "if"
  Span if_keyword;
  ExprBox condition;
  ActionClausePart then_part;
  std::vector<ElseIfBranch> else_ifs;
  std::optional<Span> else_keyword;
  std::optional<ActionClausePart> else_part;

  friend bool operator==(const IfActionDecl&, const IfActionDecl&) = default;
};

/// `dependency [[short name] [name] from] clients to suppliers (body | ;)`;
/// a name is kept only when "from" follows it.
struct DependencyDecl {
  OptionalVisibility visibility;
  std::optional<NameToken> short_name;
  std::optional<NameToken> name;
  std::vector<QualifiedNameRef> clients;    // never empty
  std::vector<QualifiedNameRef> suppliers;  // never empty
  RelationshipBody body;
  std::vector<Node<PrefixMetadata>> prefix_metadata;  // "#" metadata before "dependency"

  friend bool operator==(const DependencyDecl&, const DependencyDecl&);
};

/// `[visibility] [abstract | variation] individual def <identification>
/// [:> targets] (attribute body | ;)`.
struct IndividualDefinitionDecl {
  DefinitionHeader header;
  DeclarationBody<AttributeBodyElement> body;

  friend bool operator==(const IndividualDefinitionDecl&, const IndividualDefinitionDecl&);
};

}  // namespace velmar::sysml_parser

// The definitions of the node types declared above.
#include "velmar/sysml_parser/ast/calculations.hpp"
#include "velmar/sysml_parser/ast/imports.hpp"
#include "velmar/sysml_parser/ast/metadata.hpp"
#include "velmar/sysml_parser/ast/requirements.hpp"
#include "velmar/sysml_parser/ast/structure.hpp"
