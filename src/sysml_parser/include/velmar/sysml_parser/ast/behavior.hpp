#pragma once

// Behaviour: actions, control nodes, states, transitions, successions and dependencies.
//
// A declaration node type below carries only its span until its grammar
// fills it in; every body member enumeration holds the recovered member
// and the annotating member, the members its body accepts so far.

#include <variant>

#include "velmar/sysml_parser/ast/annotations.hpp"
#include "velmar/sysml_parser/ast/body.hpp"
#include "velmar/sysml_parser/ast/definition_header.hpp"
#include "velmar/sysml_parser/ast/recovered.hpp"

namespace velmar::sysml_parser {

/// "action def".
struct ActionDefinitionDecl {
  friend constexpr bool operator==(const ActionDefinitionDecl&, const ActionDefinitionDecl&) = default;
};

/// "action" usage, also in its accept and send forms.
struct ActionUsageDecl {
  friend constexpr bool operator==(const ActionUsageDecl&, const ActionUsageDecl&) = default;
};

/// "state def".
struct StateDefinitionDecl {
  friend constexpr bool operator==(const StateDefinitionDecl&, const StateDefinitionDecl&) = default;
};

/// "state" usage.
struct StateUsageDecl {
  friend constexpr bool operator==(const StateUsageDecl&, const StateUsageDecl&) = default;
};

/// "first" a ["then" b] succession member.
struct FirstSuccessionDecl {
  friend constexpr bool operator==(const FirstSuccessionDecl&, const FirstSuccessionDecl&) = default;
};

/// "dependency" clients "to" suppliers.
struct DependencyDecl {
  friend constexpr bool operator==(const DependencyDecl&, const DependencyDecl&) = default;
};

struct AttributeBodyElement;

/// `[visibility] [abstract | variation] individual def <identification>
/// [:> targets] (attribute body | ;)`.
struct IndividualDefinitionDecl {
  DefinitionHeader header;
  DeclarationBody<AttributeBodyElement> body;

  friend bool operator==(const IndividualDefinitionDecl&, const IndividualDefinitionDecl&) = default;
};

/// An "in", "out" or "inout" parameter member of a body.
struct ActionParameterDecl {
  friend constexpr bool operator==(const ActionParameterDecl&, const ActionParameterDecl&) = default;
};

/// A member of an action body (first form).
struct ActionBodyElement {
  std::variant<Box<RecoveredMember>, AnnotatingMember> value;

  friend bool operator==(const ActionBodyElement&, const ActionBodyElement&) = default;
};

/// A member of the body of an action usage.
struct ActionBodyElementB {
  std::variant<Box<RecoveredMember>, AnnotatingMember> value;

  friend bool operator==(const ActionBodyElementB&, const ActionBodyElementB&) = default;
};

/// A member of the body of a fork, join, merge or decide node or of a succession.
struct FirstMergeBodyElement {
  std::variant<Box<RecoveredMember>, AnnotatingMember> value;

  friend bool operator==(const FirstMergeBodyElement&, const FirstMergeBodyElement&) = default;
};

/// A member of a state body.
struct StateBodyElement {
  std::variant<Box<RecoveredMember>, AnnotatingMember> value;

  friend bool operator==(const StateBodyElement&, const StateBodyElement&) = default;
};

}  // namespace velmar::sysml_parser
