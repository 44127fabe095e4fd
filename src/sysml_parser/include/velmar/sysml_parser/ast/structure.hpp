#pragma once

// Structure: parts, ports, references, connections, interfaces, flows, exhibit and perform members, aliases and
// assertions.
//
// A declaration node type below carries only its span until its grammar
// fills it in; every body member enumeration holds the recovered member
// and the annotating member, the members its body accepts so far.

#include <variant>

#include "velmar/sysml_parser/ast/annotations.hpp"
#include "velmar/sysml_parser/ast/body.hpp"
#include "velmar/sysml_parser/ast/recovered.hpp"

namespace velmar::sysml_parser {

/// "part def" with its prefixes, identification, specializations and body.
struct PartDefinitionDecl {
  friend constexpr bool operator==(const PartDefinitionDecl&, const PartDefinitionDecl&) = default;
};

/// "part" usage.
struct PartUsageDecl {
  friend constexpr bool operator==(const PartUsageDecl&, const PartUsageDecl&) = default;
};

/// "port def".
struct PortDefinitionDecl {
  friend constexpr bool operator==(const PortDefinitionDecl&, const PortDefinitionDecl&) = default;
};

/// "port" usage.
struct PortUsageDecl {
  friend constexpr bool operator==(const PortUsageDecl&, const PortUsageDecl&) = default;
};

/// A reference usage, with or without "ref".
struct ReferenceUsageDecl {
  friend constexpr bool operator==(const ReferenceUsageDecl&, const ReferenceUsageDecl&) = default;
};

/// "connection" usage.
struct ConnectionUsageDecl {
  friend constexpr bool operator==(const ConnectionUsageDecl&, const ConnectionUsageDecl&) = default;
};

/// "interface" usage.
struct InterfaceUsageDecl {
  friend constexpr bool operator==(const InterfaceUsageDecl&, const InterfaceUsageDecl&) = default;
};

/// "connect" a "to" b.
struct ConnectUsageDecl {
  friend constexpr bool operator==(const ConnectUsageDecl&, const ConnectUsageDecl&) = default;
};

/// "perform" action usage.
struct PerformActionDecl {
  friend constexpr bool operator==(const PerformActionDecl&, const PerformActionDecl&) = default;
};

/// "exhibit" state usage.
struct ExhibitStateDecl {
  friend constexpr bool operator==(const ExhibitStateDecl&, const ExhibitStateDecl&) = default;
};

/// "alias" name "for" target.
struct AliasDecl {
  friend constexpr bool operator==(const AliasDecl&, const AliasDecl&) = default;
};

/// "assert" ["not"] constraint usage.
struct AssertConstraintDecl {
  friend constexpr bool operator==(const AssertConstraintDecl&, const AssertConstraintDecl&) = default;
};

/// "flow", "succession flow" or "message" usage.
struct FlowUsageDecl {
  friend constexpr bool operator==(const FlowUsageDecl&, const FlowUsageDecl&) = default;
};

/// An end feature member ("end" name ...).
struct EndFeatureDecl {
  friend constexpr bool operator==(const EndFeatureDecl&, const EndFeatureDecl&) = default;
};

/// "variant" member.
struct VariantMemberDecl {
  friend constexpr bool operator==(const VariantMemberDecl&, const VariantMemberDecl&) = default;
};

/// "bind" a "=" b.
struct BindingConnectorDecl {
  friend constexpr bool operator==(const BindingConnectorDecl&, const BindingConnectorDecl&) = default;
};

/// A member of a port usage body.
struct PortBodyElement {
  std::variant<Box<RecoveredMember>, AnnotatingMember> value;

  friend bool operator==(const PortBodyElement&, const PortBodyElement&) = default;
};

/// A member of a port definition body.
struct PortDefinitionBodyElement {
  std::variant<Box<RecoveredMember>, AnnotatingMember> value;

  friend bool operator==(const PortDefinitionBodyElement&, const PortDefinitionBodyElement&) = default;
};

/// A member of a part definition body.
struct PartDefinitionBodyElement {
  std::variant<Box<RecoveredMember>, AnnotatingMember> value;

  friend bool operator==(const PartDefinitionBodyElement&, const PartDefinitionBodyElement&) = default;
};

/// A member of a part usage or ref usage body.
struct PartUsageBodyElement {
  std::variant<Box<RecoveredMember>, AnnotatingMember> value;

  friend bool operator==(const PartUsageBodyElement&, const PartUsageBodyElement&) = default;
};

/// A member of a definition body or an occurrence body.
struct DefinitionBodyElement {
  std::variant<Box<RecoveredMember>, AnnotatingMember> value;

  friend bool operator==(const DefinitionBodyElement&, const DefinitionBodyElement&) = default;
};

/// A member of an interface usage body.
struct InterfaceUsageBodyElement {
  std::variant<Box<RecoveredMember>, AnnotatingMember> value;

  friend bool operator==(const InterfaceUsageBodyElement&, const InterfaceUsageBodyElement&) = default;
};

}  // namespace velmar::sysml_parser
