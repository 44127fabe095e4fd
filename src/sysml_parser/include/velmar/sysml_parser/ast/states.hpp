#pragma once

// States: state definitions and usages, the members of state bodies (entry,
// do and exit subactions, transitions, "then" targets), and the accept,
// send and assignment forms that subactions and transition effects name.
//
// Member payloads of other grammar families are held through `Box` and
// only declared here; the package header, included at the end, completes
// them.

#include <cstdint>
#include <optional>
#include <variant>

#include "velmar/sysml_parser/ast/action_pieces.hpp"
#include "velmar/sysml_parser/ast/annotations.hpp"
#include "velmar/sysml_parser/ast/body.hpp"
#include "velmar/sysml_parser/ast/box.hpp"
#include "velmar/sysml_parser/ast/clauses.hpp"
#include "velmar/sysml_parser/ast/definition_header.hpp"
#include "velmar/sysml_parser/ast/expressions.hpp"
#include "velmar/sysml_parser/ast/recovered.hpp"
#include "velmar/sysml_parser/names.hpp"

namespace velmar::sysml_parser {

struct ActionBodyElement;
struct StateBodyElement;
using StateBody = DeclarationBody<StateBodyElement>;
using ActionBody = DeclarationBody<ActionBodyElement>;

enum class StateKind : std::uint8_t { Parallel = 0, Initial = 1 };

/// "parallel" or "initial" before a state body; the node spans the word.
struct StateKindKeyword {
  StateKind kind = StateKind::Parallel;

  friend constexpr bool operator==(const StateKindKeyword&, const StateKindKeyword&) = default;
};

/// `[visibility] [abstract | variation] [individual] state def
/// <identification> [:> targets] [parallel | initial] (body | ;)`.
/// `is_usage` is always false (a definition).
struct StateDefinitionDecl {
  DefinitionHeader header;
  std::optional<Node<StateKindKeyword>> state_kind;
  StateBody body;
  bool is_usage = false;

  friend bool operator==(const StateDefinitionDecl&, const StateDefinitionDecl&);
};

/// `["then"] [visibility] [direction] [derived] [abstract] [variation] [ref]
/// [individual] state [short name] [name] [clauses] [: types]
/// [multiplicity] [ordering words] [clauses] [parallel | initial] (body |
/// ;)`. Of the two clause groups the later one wins per kind (reference
/// targets of both are kept, in source order). `primary_type` is the first
/// type of `typing`. `is_usage` is always true.
struct StateUsageDecl {
  std::optional<Span> then_keyword;
  std::optional<VisibilityKeyword> visibility;
  std::optional<SpannedKeyword<FeatureDirection>> direction;
  bool is_derived = false;
  bool is_abstract = false;
  bool is_variation = false;
  bool is_ref = false;
  bool is_individual = false;
  std::optional<NameToken> short_name;
  std::optional<NameToken> name;
  std::optional<SubsettingClause> subsetting;
  std::optional<FeatureRelationship> redefinition;
  std::optional<FeatureRelationship> references;
  std::optional<FeatureRelationship> crosses;
  std::optional<FeatureRelationship> intersects;
  std::optional<Node<TypingClause>> typing;
  std::optional<QualifiedNameRef> primary_type;
  std::optional<Node<MultiplicityClause>> multiplicity;
  MultiplicityProperties multiplicity_properties;
  std::optional<Node<StateKindKeyword>> state_kind;
  StateBody body;
  bool is_usage = true;

  friend bool operator==(const StateUsageDecl&, const StateUsageDecl&);
};

/// "accept" payload [: Type] [via port] [action body]. A trigger ("accept
/// at t") or a payload declared with clauses ("accept ::> a [1]") is read
/// as an accept parameter part into `parameter` instead; `payload`,
/// `payload_type` and `via` are then empty.
struct AcceptForm {
  Span keyword;
  std::optional<AcceptParameterPart> parameter;
  ExprBox payload;
  std::optional<QualifiedNameRef> payload_type;
  std::optional<ExprBox> via;
  std::optional<ActionBody> body;

  friend bool operator==(const AcceptForm&, const AcceptForm&);
};

/// "send" payload [: Type] [via port] [to target] [action body].
struct SendForm {
  Span keyword;
  ExprBox payload;
  std::optional<QualifiedNameRef> payload_type;
  std::optional<ExprBox> via;
  std::optional<ExprBox> to;
  std::optional<ActionBody> body;

  friend bool operator==(const SendForm&, const SendForm&);
};

/// "assign" target ":=" value [action body].
struct AssignForm {
  Span keyword;
  ExprBox target;
  ExprBox value;
  std::optional<ActionBody> body;

  friend bool operator==(const AssignForm&, const AssignForm&);
};

/// The action form of a subaction or of a transition effect. No ";" is part
/// of it: the declaration that names the form reads what follows.
struct ActionFormDecl {
  std::variant<AcceptForm, SendForm, AssignForm> value;

  friend bool operator==(const ActionFormDecl&, const ActionFormDecl&);
};

/// Nothing between the subaction keyword and its body.
struct NoAction {
  friend constexpr bool operator==(const NoAction&, const NoAction&) = default;
};

/// An accept, send or assign form, with the "action" declaration written in
/// front of it when there is one.
struct PerformedForm {
  std::optional<Box<Node<ActionKeywordUsageDecl>>> action_usage;
  Box<ActionFormDecl> form;

  friend bool operator==(const PerformedForm&, const PerformedForm&);
};

/// What an entry, do or exit subaction performs: an action declared with
/// "action" or named, nothing, or an action form.
struct SubactionAction {
  std::variant<Box<PerformedActionTail>, NoAction, PerformedForm> value;

  friend bool operator==(const SubactionAction&, const SubactionAction&);
};

/// `(entry | do | exit) <action> (action body | ;)`; the state body element
/// kind tells the three keywords apart.
struct StateSubactionDecl {
  SubactionAction action;
  ActionBody body;
  OptionalVisibility visibility;  // written before the keyword

  friend bool operator==(const StateSubactionDecl&, const StateSubactionDecl&);
};

/// "action" [name] [: Type] [action body] as a transition effect.
struct PerformedActionEffect {
  std::optional<NameToken> name;
  std::optional<QualifiedNameRef> action_type;
  std::optional<ActionBody> body;

  friend bool operator==(const PerformedActionEffect&, const PerformedActionEffect&);
};

/// A "do" effect written as a subaction is ("do a = 1", "do action ordered",
/// "do action e assign x := 1", "do a { }") where the other effect forms
/// do not read it: the action and its optional body.
struct SubactionEffect {
  SubactionAction action;
  std::optional<ActionBody> body;

  friend bool operator==(const SubactionEffect&, const SubactionEffect&);
};

/// The "do" part of a transition.
struct TransitionEffect {
  std::variant<PerformedActionEffect, Box<ActionFormDecl>, ExprBox, SubactionEffect> value;

  friend bool operator==(const TransitionEffect&, const TransitionEffect&);
};

/// `["transition" [short name] [name]] ["first" source] ["accept" trigger]
/// ["if" guard] ["do" effect] "then" [m] [end "references"] target (action
/// body | ;)`. `is_bare_first` is set for a "first" source written without
/// a name. A "do" followed directly by "then" is an effect of an empty
/// action (a `PerformedActionEffect` without name, type or body).
struct StateTransitionDecl {
  OptionalVisibility visibility;  // written before "transition" or the first clause
  std::optional<NameToken> short_name;
  std::optional<NameToken> name;
  FeatureSpecializationPart specialization;  // the declaration's clauses before "first"
  std::optional<ExprBox> source;
  std::optional<Box<AcceptParameterPart>> trigger;
  std::optional<ExprBox> guard;
  std::optional<TransitionEffect> effect;
  std::optional<Node<MultiplicityClause>> target_multiplicity;  // "then [m] target"
  std::optional<NameToken> target_end_name;  // "then end references target": the end's own name
  ExprBox target;
  ActionBody body;
  bool is_bare_first = false;

  friend bool operator==(const StateTransitionDecl&, const StateTransitionDecl&);
};

struct ExtendedDefinitionDecl;
struct ExtendedUsageDecl;
struct VariantMemberDecl;
struct PrefixMetadataMemberDecl;
struct ActionParameterDecl;
struct ReferenceUsageDecl;
struct RequirementUsageDecl;
struct AttributeUsageDecl;
struct ActionUsageDecl;
struct SuccessionUsageDecl;
struct AssertConstraintDecl;
struct PartUsageDecl;
struct PortUsageDecl;
struct ConstraintUsageDecl;

/// A member of a state body. Kinds that share a node type (the three
/// subactions) are told apart by `kind`.
struct StateBodyElement {
  enum class Kind : std::uint8_t {
    DefinitionMember = 0,
    UsageMember = 1,
    VariantMember = 2,
    Recovered = 3,
    Annotation = 4,
    HashMetadata = 5,
    Parameter = 6,
    EntryAction = 7,
    DoAction = 8,
    ExitAction = 9,
    ThenTarget = 10,
    ReferenceUsage = 11,
    RequirementUsage = 12,
    StateUsage = 13,
    Transition = 14,
    AttributeUsage = 15,
    ActionUsage = 16,
    Succession = 17,
    AssertConstraint = 18,
    PartUsage = 19,
    PortUsage = 20,
    ConstraintUsage = 21,
    PackageMember = 22,
  };
  using Value = std::variant<Box<RecoveredMember>,                    //
                             AnnotatingMember,                        //
                             Box<Node<ExtendedDefinitionDecl>>,       //
                             Box<Node<ExtendedUsageDecl>>,            //
                             Box<Node<VariantMemberDecl>>,            //
                             Box<Node<PrefixMetadataMemberDecl>>,     //
                             Box<Node<ActionParameterDecl>>,          //
                             Node<StateSubactionDecl>,                //
                             Node<QualifiedNameRef>,                  // "then" target
                             Box<Node<ReferenceUsageDecl>>,           //
                             Box<Node<RequirementUsageDecl>>,         //
                             Node<StateUsageDecl>,                    //
                             Box<Node<StateTransitionDecl>>,          //
                             Box<Node<AttributeUsageDecl>>,           //
                             Box<Node<ActionUsageDecl>>,              //
                             Box<Node<SuccessionUsageDecl>>,          //
                             Box<Node<AssertConstraintDecl>>,         //
                             Box<Node<PartUsageDecl>>,                //
                             Box<Node<PortUsageDecl>>,                //
                             Box<Node<ConstraintUsageDecl>>,
                             Box<Node<PackageBodyElement>>>;  // read by the package member grammar

  Kind kind = Kind::Recovered;
  Value value;

  StateBodyElement() = default;
  StateBodyElement(Box<RecoveredMember> recovered);  // NOLINT(google-explicit-constructor)
  StateBodyElement(AnnotatingMember annotation);  // NOLINT(google-explicit-constructor)
  StateBodyElement(Kind member_kind, Value member);

  friend bool operator==(const StateBodyElement&, const StateBodyElement&);
};

}  // namespace velmar::sysml_parser

#include "velmar/sysml_parser/ast/packages.hpp"
