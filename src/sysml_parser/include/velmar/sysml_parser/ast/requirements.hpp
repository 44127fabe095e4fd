#pragma once

// Requirements, use cases, views, renderings, attributes, occurrences and allocations.
//
// A declaration node type below carries only its span until its grammar
// fills it in; every body member enumeration holds the recovered member
// and the annotating member, the members its body accepts so far.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "velmar/sysml_parser/ast/annotations.hpp"
#include "velmar/sysml_parser/ast/body.hpp"
#include "velmar/sysml_parser/ast/calculations.hpp"
#include "velmar/sysml_parser/ast/forward.hpp"
#include "velmar/sysml_parser/ast/recovered.hpp"
#include "velmar/sysml_parser/ast/clauses.hpp"
#include "velmar/sysml_parser/names.hpp"
#include "velmar/sysml_parser/ast/usage_prefix.hpp"

namespace velmar::sysml_parser {

struct DefinitionBodyElement;
struct PartUsageBodyElement;
struct FeatureMemberDecl;
using TypedFeatureDecl = FeatureMemberDecl;

/// "requirement def" (also "viewpoint def").
struct RequirementDefinitionDecl {
  friend constexpr bool operator==(const RequirementDefinitionDecl&, const RequirementDefinitionDecl&) = default;
};

/// "requirement" usage.
struct RequirementUsageDecl {
  friend constexpr bool operator==(const RequirementUsageDecl&, const RequirementUsageDecl&) = default;
};

/// ["assert"] ["not"] "satisfy" member.
struct SatisfyRequirementDecl {
  friend constexpr bool operator==(const SatisfyRequirementDecl&, const SatisfyRequirementDecl&) = default;
};

/// "concern" definition or usage.
struct ConcernUsageDecl {
  friend constexpr bool operator==(const ConcernUsageDecl&, const ConcernUsageDecl&) = default;
};

/// "actor" member.
struct ActorMemberDecl {
  friend constexpr bool operator==(const ActorMemberDecl&, const ActorMemberDecl&) = default;
};

/// "include" use case member.
struct IncludeUseCaseDecl {
  friend constexpr bool operator==(const IncludeUseCaseDecl&, const IncludeUseCaseDecl&) = default;
};

/// "view def".
struct ViewDefinitionDecl {
  friend constexpr bool operator==(const ViewDefinitionDecl&, const ViewDefinitionDecl&) = default;
};

/// "view" usage.
struct ViewUsageDecl {
  friend constexpr bool operator==(const ViewUsageDecl&, const ViewUsageDecl&) = default;
};

/// "rendering def".
struct RenderingDefinitionDecl {
  friend constexpr bool operator==(const RenderingDefinitionDecl&, const RenderingDefinitionDecl&) = default;
};

/// "expose" member.
struct ExposeDecl {
  friend constexpr bool operator==(const ExposeDecl&, const ExposeDecl&) = default;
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

  friend bool operator==(const OccurrenceUsageDecl&, const OccurrenceUsageDecl&) = default;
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

  friend bool operator==(const AllocationUsageDecl&, const AllocationUsageDecl&) = default;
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

  friend bool operator==(const SuccessionUsageDecl&, const SuccessionUsageDecl&) = default;
};

/// "assume" or "require" constraint member.
struct RequirementConstraintDecl {
  friend constexpr bool operator==(const RequirementConstraintDecl&, const RequirementConstraintDecl&) = default;
};

/// "verify" requirement member.
struct VerifyRequirementDecl {
  friend constexpr bool operator==(const VerifyRequirementDecl&, const VerifyRequirementDecl&) = default;
};

/// A member of a return reference body.
struct ReturnRefBodyElement {
  std::variant<Box<RecoveredMember>, AnnotatingMember> value;

  friend bool operator==(const ReturnRefBodyElement&, const ReturnRefBodyElement&) = default;
};

/// A member of a use case body.
struct UseCaseBodyElement {
  std::variant<Box<RecoveredMember>, AnnotatingMember> value;

  friend bool operator==(const UseCaseBodyElement&, const UseCaseBodyElement&) = default;
};

/// A member of a requirement body.
struct RequirementBodyElement {
  std::variant<Box<RecoveredMember>, AnnotatingMember> value;

  friend bool operator==(const RequirementBodyElement&, const RequirementBodyElement&) = default;
};

/// A member of a view body.
struct ViewBodyElement {
  std::variant<Box<RecoveredMember>, AnnotatingMember> value;

  friend bool operator==(const ViewBodyElement&, const ViewBodyElement&) = default;
};

/// A member of a view definition body.
struct ViewDefinitionBodyElement {
  std::variant<Box<RecoveredMember>, AnnotatingMember> value;

  friend bool operator==(const ViewDefinitionBodyElement&, const ViewDefinitionBodyElement&) = default;
};

/// A member of a rendering definition body.
struct RenderingDefinitionBodyElement {
  std::variant<Box<RecoveredMember>, AnnotatingMember> value;

  friend bool operator==(const RenderingDefinitionBodyElement&, const RenderingDefinitionBodyElement&) = default;
};

/// A member of a rendering usage body.
struct RenderingUsageBodyElement {
  std::variant<Box<RecoveredMember>, AnnotatingMember> value;

  friend bool operator==(const RenderingUsageBodyElement&, const RenderingUsageBodyElement&) = default;
};

}  // namespace velmar::sysml_parser

// Attribute bodies hold members of every kind; the attribute header
// completes them.
#include "velmar/sysml_parser/ast/attributes.hpp"
