#pragma once

// Pieces of the action grammar that the action, state and calc bodies
// share: accept and send members with their parameter parts, the "action"
// keyword usage, loop actions with their declaration head and until
// clause, declared accept, send and assign actions, the performed action
// of "perform" and state subactions, and the head of a declared succession.
//
// Bodies of action members are declared only (see `ast/declarations.hpp`).

#include <cstdint>
#include <optional>
#include <variant>

#include "velmar/sysml_parser/ast/body.hpp"
#include "velmar/sysml_parser/ast/forward.hpp"
#include "velmar/sysml_parser/ast/box.hpp"
#include "velmar/sysml_parser/ast/clauses.hpp"
#include "velmar/sysml_parser/ast/expressions.hpp"
#include "velmar/sysml_parser/ast/usage_prefix.hpp"
#include "velmar/sysml_parser/ast/spanned_name.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/names.hpp"

namespace velmar::sysml_parser {

struct ActionBodyElement;

/// The trigger keywords of accept actions, with their stored codes.
enum class TriggerKind : std::uint8_t { At = 0, When = 1, After = 2 };

/// What follows "accept":
/// - `Trigger`: "at", "when" or "after" and an expression;
/// - `NamedTrigger`: a name, then a trigger;
/// - `DeclaredPayload`: a name, ":" and a type, optionally "via" a port;
/// - `PayloadExpression`: an expression, optionally "via" a port (a type
///   written after it is read and not kept).
/// A payload declared with more than a name and one type ("accept ::> a",
/// "accept x : T [1]", "accept [*] T", "accept p :> q at t") keeps its
/// identification, multiplicity and relationship clauses in `declaration`
/// (`name` is then empty): a `DeclaredPayload` (with the bare type after a
/// multiplicity in `type`, and an optional `value`), or a `Trigger` when a
/// trigger follows the declaration.
struct AcceptParameterPart {
  enum class Form : std::uint8_t { Trigger, NamedTrigger, DeclaredPayload, PayloadExpression };
  Form form = Form::PayloadExpression;
  std::optional<NameToken> name;         // NamedTrigger, DeclaredPayload
  std::optional<Node<FeatureSpecialization>> declaration;  // DeclaredPayload, Trigger
  std::optional<TriggerKind> trigger;    // Trigger, NamedTrigger
  ExprBox expression;                    // all but DeclaredPayload
  std::optional<SpannedQualifiedName> type;  // DeclaredPayload
  std::optional<Node<FeatureValue>> value;   // DeclaredPayload with a declaration
  std::optional<ExprBox> via;            // every form

  friend bool operator==(const AcceptParameterPart&, const AcceptParameterPart&) = default;
};

/// `name : Type` as the payload of a send or accept action.
struct PayloadDeclaration {
  NameToken name;
  SpannedQualifiedName type;

  friend constexpr bool operator==(const PayloadDeclaration&, const PayloadDeclaration&) = default;
};

/// "action" and the declaration after it; no declaration when a stop word
/// follows "action". The node spans from "action" to the end of the
/// declaration (or of the blanks after "action").
struct ActionKeywordUsageDecl {
  Span keyword;
  std::optional<Node<FeatureSpecialization>> declaration;  // identification and clauses

  friend bool operator==(const ActionKeywordUsageDecl&, const ActionKeywordUsageDecl&) = default;
};

/// The occurrence prefix written before a loop, accept or send action and
/// the optional "action" declaration after it. A send action may instead
/// be declared without "action" ("x : T send ...", "ordered send ...",
/// "= v send ..."): its identification and clauses, when any is written,
/// are in `declaration` and its value in `value`.
struct ActionDeclarationHead {
  UsagePrefix prefix;
  std::optional<Node<ActionKeywordUsageDecl>> action;
  std::optional<Node<FeatureSpecialization>> declaration;
  std::optional<Node<FeatureValue>> value;

  friend bool operator==(const ActionDeclarationHead&, const ActionDeclarationHead&) = default;
};

/// An accept or send member of an action body:
/// `accept <parameter part> (body | ;)` or `send [payload] [via x] [to y]
/// (body | ;)`. The node spans from the member's start (blanks before it
/// included when the caller passed them) to the end of the body.
struct AcceptSendActionDecl {
  enum class Form : std::uint8_t { Accept, Send };
  Form form = Form::Accept;
  ActionDeclarationHead head;  // "in", "individual" ... and "action n" before the keyword
  Span keyword;
  std::optional<AcceptParameterPart> accept;                          // Accept
  std::optional<std::variant<PayloadDeclaration, ExprBox>> payload;  // Send
  std::optional<ExprBox> via;                                         // Send
  std::optional<ExprBox> to;                                          // Send
  DeclarationBody<ActionBodyElement> body;

  friend bool operator==(const AcceptSendActionDecl&, const AcceptSendActionDecl&);
};

/// "until" condition ";" after a loop body.
struct UntilClause {
  Span until_span;
  ExprBox condition;

  friend bool operator==(const UntilClause&, const UntilClause&) = default;
};

/// `[head] while <condition> <action body> [until]` or `[head] loop <action
/// body> [until]`.
/// The body of a loop: an optional "action" header, then braces.
struct ActionLoopBody {
  std::optional<Node<ActionKeywordUsageDecl>> header;
  DeclarationBody<ActionBodyElement> body;

  friend bool operator==(const ActionLoopBody&, const ActionLoopBody&);
};

struct LoopActionDecl {
  enum class Form : std::uint8_t { While, Loop };
  ActionDeclarationHead head;
  Form form = Form::Loop;
  std::optional<ExprBox> condition;  // While only
  ActionLoopBody body;
  std::optional<UntilClause> until;

  friend bool operator==(const LoopActionDecl&, const LoopActionDecl&);
};

/// `assign <target> := <value> (body | ;)`.
struct AssignActionDecl {
  Span keyword;
  ExprBox target;
  ExprBox value;
  DeclarationBody<ActionBodyElement> body;

  friend bool operator==(const AssignActionDecl&, const AssignActionDecl&);
};

/// The action after the declaration of a declared action.
struct AcceptSendAssignAction {
  std::variant<Node<AcceptSendActionDecl>, Node<AssignActionDecl>> value;

  friend bool operator==(const AcceptSendAssignAction&, const AcceptSendAssignAction&);
};

/// `action <declaration> (accept ... | send ... | assign ...)`, as written
/// after "entry", "do" and "exit".
struct DeclaredActionDecl {
  Box<Node<ActionKeywordUsageDecl>> declaration;
  Box<AcceptSendAssignAction> action;

  friend bool operator==(const DeclaredActionDecl&, const DeclaredActionDecl&);
};

/// What "perform" (or a state subaction keyword) names: an action declared
/// in place with "action", or a reference to an existing action.
struct PerformedActionTail {
  enum class Form : std::uint8_t { Declaration, Reference };
  Form form = Form::Reference;
  QualifiedNameRef reference;  // Reference form only
  /// Declaration form: the identification and clauses, spanning from after
  /// "action"; Reference form: the clauses only, spanning from after the name.
  Box<Node<FeatureSpecialization>> specialization;
  std::optional<Node<FeatureValue>> value;

  friend bool operator==(const PerformedActionTail&, const PerformedActionTail&);
};

/// A declared succession up to "first": its name, clauses and the keyword.
struct SuccessionHead {
  std::optional<NameToken> name;
  FeatureMultiplicityAndRelationships relationships;
  Span first_span;  // "first" alone

  friend bool operator==(const SuccessionHead&, const SuccessionHead&) = default;
};

}  // namespace velmar::sysml_parser
