#pragma once

// Calculations, constraints, connection definitions and the KerML feature-level members.
//
// A declaration node type below carries only its span until its grammar
// fills it in; every body member enumeration holds the recovered member
// and the annotating member, the members its body accepts so far.

#include <variant>

#include "velmar/sysml_parser/ast/annotations.hpp"
#include "velmar/sysml_parser/ast/body.hpp"
#include "velmar/sysml_parser/ast/recovered.hpp"

namespace velmar::sysml_parser {

/// "calc def".
struct CalcDefinitionDecl {
  friend constexpr bool operator==(const CalcDefinitionDecl&, const CalcDefinitionDecl&) = default;
};

/// "calc" usage.
struct CalcUsageDecl {
  friend constexpr bool operator==(const CalcUsageDecl&, const CalcUsageDecl&) = default;
};

/// "constraint def".
struct ConstraintDefinitionDecl {
  friend constexpr bool operator==(const ConstraintDefinitionDecl&, const ConstraintDefinitionDecl&) = default;
};

/// "constraint" usage.
struct ConstraintUsageDecl {
  friend constexpr bool operator==(const ConstraintUsageDecl&, const ConstraintUsageDecl&) = default;
};

/// "connection def".
struct ConnectionDefinitionDecl {
  friend constexpr bool operator==(const ConnectionDefinitionDecl&, const ConnectionDefinitionDecl&) = default;
};

/// A KerML feature, step, expr or bool declaration.
struct KermlMemberDecl {
  friend constexpr bool operator==(const KermlMemberDecl&, const KermlMemberDecl&) = default;
};

/// A KerML connector member.
struct KermlConnectorDecl {
  friend constexpr bool operator==(const KermlConnectorDecl&, const KermlConnectorDecl&) = default;
};

/// A KerML succession.
struct KermlSuccessionDecl {
  friend constexpr bool operator==(const KermlSuccessionDecl&, const KermlSuccessionDecl&) = default;
};

/// A KerML invariant.
struct KermlInvariantDecl {
  friend constexpr bool operator==(const KermlInvariantDecl&, const KermlInvariantDecl&) = default;
};

/// "viewpoint" usage.
struct ViewpointUsageDecl {
  friend constexpr bool operator==(const ViewpointUsageDecl&, const ViewpointUsageDecl&) = default;
};

/// The usage declaration of rendering members.
struct AttributeOrRenderingUsageDecl {
  friend constexpr bool operator==(const AttributeOrRenderingUsageDecl&,
                                   const AttributeOrRenderingUsageDecl&) = default;
};

/// The "render" member.
struct RenderingUsageDecl {
  friend constexpr bool operator==(const RenderingUsageDecl&, const RenderingUsageDecl&) = default;
};

/// One end of a connector, binding, succession or flow: `[multiplicity]
/// name [("references" | "::>") name]`.
struct ConnectorEndDecl {
  friend constexpr bool operator==(const ConnectorEndDecl&, const ConnectorEndDecl&) = default;
};

/// A member of a calc body.
struct CalcBodyElement {
  std::variant<Box<RecoveredMember>, AnnotatingMember> value;

  friend bool operator==(const CalcBodyElement&, const CalcBodyElement&) = default;
};

/// A member of a constraint body.
struct ConstraintBodyElement {
  std::variant<Box<RecoveredMember>, AnnotatingMember> value;

  friend bool operator==(const ConstraintBodyElement&, const ConstraintBodyElement&) = default;
};

/// A member of a connection definition body.
struct ConnectionDefinitionBodyElement {
  std::variant<Box<RecoveredMember>, AnnotatingMember> value;

  friend bool operator==(const ConnectionDefinitionBodyElement&, const ConnectionDefinitionBodyElement&) = default;
};

}  // namespace velmar::sysml_parser
