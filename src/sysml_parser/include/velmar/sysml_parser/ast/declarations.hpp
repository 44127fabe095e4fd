#pragma once

// Declaration forms: extended definitions and usages, items, interface definitions, enumerations, cases, flow
// definitions and the KerML classifier, type, relationship, filter and binding declarations.
//
// A declaration node type below carries only its span until its grammar
// fills it in; every body member enumeration holds the recovered member
// and the annotating member, the members its body accepts so far.

#include <variant>

#include "velmar/sysml_parser/ast/annotations.hpp"
#include "velmar/sysml_parser/ast/body.hpp"
#include "velmar/sysml_parser/ast/clauses.hpp"
#include "velmar/sysml_parser/ast/recovered.hpp"

namespace velmar::sysml_parser {

/// A definition whose kind keyword is "#" prefix metadata: "#Safety def Mount { ... }".
struct ExtendedDefinitionDecl {
  friend constexpr bool operator==(const ExtendedDefinitionDecl&, const ExtendedDefinitionDecl&) = default;
};

/// A usage whose kind keyword is "#" prefix metadata: "#Safety mount : Mount;".
struct ExtendedUsageDecl {
  friend constexpr bool operator==(const ExtendedUsageDecl&, const ExtendedUsageDecl&) = default;
};

/// "item def".
struct ItemDefinitionDecl {
  friend constexpr bool operator==(const ItemDefinitionDecl&, const ItemDefinitionDecl&) = default;
};

/// "item" usage.
struct ItemUsageDecl {
  friend constexpr bool operator==(const ItemUsageDecl&, const ItemUsageDecl&) = default;
};

/// "interface def".
struct InterfaceDefinitionDecl {
  friend constexpr bool operator==(const InterfaceDefinitionDecl&, const InterfaceDefinitionDecl&) = default;
};

/// "enum def".
struct EnumerationDefinitionDecl {
  friend constexpr bool operator==(const EnumerationDefinitionDecl&, const EnumerationDefinitionDecl&) = default;
};

/// "enum" usage.
struct EnumerationUsageDecl {
  friend constexpr bool operator==(const EnumerationUsageDecl&, const EnumerationUsageDecl&) = default;
};

/// "case def", "analysis case def", "verification case def" or "use case def".
struct CaseDefinitionDecl {
  friend constexpr bool operator==(const CaseDefinitionDecl&, const CaseDefinitionDecl&) = default;
};

/// "case", "verification case" or "use case" usage.
struct CaseUsageDecl {
  friend constexpr bool operator==(const CaseUsageDecl&, const CaseUsageDecl&) = default;
};

/// "analysis case" usage.
struct AnalysisCaseUsageDecl {
  friend constexpr bool operator==(const AnalysisCaseUsageDecl&, const AnalysisCaseUsageDecl&) = default;
};

/// An occurrence, allocation or flow definition.
struct DefinitionDecl {
  friend constexpr bool operator==(const DefinitionDecl&, const DefinitionDecl&) = default;
};

/// A KerML classifier ("classifier", "class", "struct", "datatype", ...).
struct KermlClassifierDecl {
  friend constexpr bool operator==(const KermlClassifierDecl&, const KermlClassifierDecl&) = default;
};

/// A KerML "type" declaration.
struct KermlTypeDecl {
  friend constexpr bool operator==(const KermlTypeDecl&, const KermlTypeDecl&) = default;
};

/// A KerML relationship declaration ("specialization", "subclassifier", ...).
struct KermlRelationshipDecl {
  friend constexpr bool operator==(const KermlRelationshipDecl&, const KermlRelationshipDecl&) = default;
};

/// "filter" condition member.
struct FilterMemberDecl {
  friend constexpr bool operator==(const FilterMemberDecl&, const FilterMemberDecl&) = default;
};

/// "binding" declaration at package level.
struct PackageBindingDecl {
  friend constexpr bool operator==(const PackageBindingDecl&, const PackageBindingDecl&) = default;
};

/// What a declared succession writes between "succession" and its source
/// end: an optional name, a multiplicity and relationship clauses, "first".
struct SuccessionHead {
  std::optional<NameToken> name;
  MultiplicityAndRelationships relationships;
  Span first_span;

  friend bool operator==(const SuccessionHead&, const SuccessionHead&) = default;
};

/// A member of an enumeration body.
struct EnumerationBodyElement {
  std::variant<Box<RecoveredMember>, AnnotatingMember> value;

  friend bool operator==(const EnumerationBodyElement&, const EnumerationBodyElement&) = default;
};

/// A member of an interface definition body.
struct InterfaceDefinitionBodyElement {
  std::variant<Box<RecoveredMember>, AnnotatingMember> value;

  friend bool operator==(const InterfaceDefinitionBodyElement&, const InterfaceDefinitionBodyElement&) = default;
};

}  // namespace velmar::sysml_parser
