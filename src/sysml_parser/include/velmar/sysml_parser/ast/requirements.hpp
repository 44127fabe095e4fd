#pragma once

// Requirements, use cases, views, renderings, attributes, occurrences and allocations.
//
// A declaration node type below carries only its span until its grammar
// fills it in; every body member enumeration holds the recovered member
// and the annotating member, the members its body accepts so far.

#include <variant>

#include "velmar/sysml_parser/ast/annotations.hpp"
#include "velmar/sysml_parser/ast/body.hpp"
#include "velmar/sysml_parser/ast/forward.hpp"
#include "velmar/sysml_parser/ast/recovered.hpp"

namespace velmar::sysml_parser {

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

/// "attribute def".
struct AttributeDefinitionDecl {
  friend constexpr bool operator==(const AttributeDefinitionDecl&, const AttributeDefinitionDecl&) = default;
};

/// "attribute" usage.
struct AttributeUsageDecl {
  friend constexpr bool operator==(const AttributeUsageDecl&, const AttributeUsageDecl&) = default;
};

/// "occurrence" or "event occurrence" usage.
struct OccurrenceUsageDecl {
  friend constexpr bool operator==(const OccurrenceUsageDecl&, const OccurrenceUsageDecl&) = default;
};

/// "allocation" usage or "allocate" member.
struct AllocationUsageDecl {
  friend constexpr bool operator==(const AllocationUsageDecl&, const AllocationUsageDecl&) = default;
};

/// A directed feature member ("in", "out", "inout").
struct FeatureDirectionMemberDecl {
  friend constexpr bool operator==(const FeatureDirectionMemberDecl&, const FeatureDirectionMemberDecl&) = default;
};

/// "succession" usage member, or the short form from "first".
struct SuccessionUsageDecl {
  friend constexpr bool operator==(const SuccessionUsageDecl&, const SuccessionUsageDecl&) = default;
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

/// A member of an attribute body or of the second metadata body.
struct AttributeBodyElement {
  std::variant<Box<RecoveredMember>, AnnotatingMember> value;

  friend bool operator==(const AttributeBodyElement&, const AttributeBodyElement&) = default;
};

}  // namespace velmar::sysml_parser
