#pragma once

// Behaviour: actions, control nodes, states, transitions, successions and dependencies.
//
// A declaration node type below carries only its span until its grammar
// fills it in; every body member enumeration holds the recovered member
// and the annotating member, the members its body accepts so far.

#include <optional>
#include <variant>
#include <vector>

#include "velmar/sysml_parser/ast/annotations.hpp"
#include "velmar/sysml_parser/ast/body.hpp"
#include "velmar/sysml_parser/ast/recovered.hpp"
#include "velmar/sysml_parser/ast/relationship_body.hpp"
#include "velmar/sysml_parser/ast/states.hpp"
#include "velmar/sysml_parser/names.hpp"

namespace velmar::sysml_parser {

/// "action def".
struct ActionDefinitionDecl {
  friend constexpr bool operator==(const ActionDefinitionDecl&, const ActionDefinitionDecl&) = default;
};

/// "action" usage, also in its accept and send forms.
struct ActionUsageDecl {
  friend constexpr bool operator==(const ActionUsageDecl&, const ActionUsageDecl&) = default;
};

/// A directed parameter member of an action body ("in", "out", "inout").
struct ActionParameterDecl {
  friend constexpr bool operator==(const ActionParameterDecl&, const ActionParameterDecl&) = default;
};

/// "first" a ["then" b] succession member.
struct FirstSuccessionDecl {
  friend constexpr bool operator==(const FirstSuccessionDecl&, const FirstSuccessionDecl&) = default;
};

/// `dependency [[short name] [name] from] clients to suppliers (body | ;)`;
/// a name is kept only when "from" follows it.
struct DependencyDecl {
  std::optional<NameToken> short_name;
  std::optional<NameToken> name;
  std::vector<QualifiedNameRef> clients;    // never empty
  std::vector<QualifiedNameRef> suppliers;  // never empty
  RelationshipBody body;

  friend bool operator==(const DependencyDecl&, const DependencyDecl&) = default;
};

/// A definition with the prefix "individual".
struct IndividualDefinitionDecl {
  friend constexpr bool operator==(const IndividualDefinitionDecl&, const IndividualDefinitionDecl&) = default;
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

}  // namespace velmar::sysml_parser
