#pragma once

// What may follow an imported or exposed name: "::*", "::**", "::*::**" and
// filter conditions.

#include <cstdint>
#include <optional>

#include "velmar/sysml_parser/ast/expressions.hpp"
#include "velmar/sysml_parser/span.hpp"

namespace velmar::sysml_parser {

/// A "::*" or "::**" marker: the spans of its "::", of the marker and of both.
struct ImportMarker {
  Span separator;
  Span marker;
  Span both;

  friend constexpr bool operator==(const ImportMarker&, const ImportMarker&) = default;
};

enum class ImportForm : std::uint8_t {
  Membership,           // nothing after the name
  RecursiveMembership,  // "::**"
  Namespace,            // "::*"
  RecursiveNamespace,   // "::*::**"
};

/// What was written after the imported name.
struct ImportTargetSuffix {
  ImportForm form = ImportForm::Membership;
  std::optional<ImportMarker> marker;     // "::*" or "::**"
  std::optional<ImportMarker> recursive;  // "::**" after "::*"
  std::optional<Span> recursive_span;     // from the first "::" to the end of "**"

  friend constexpr bool operator==(const ImportTargetSuffix&, const ImportTargetSuffix&) = default;
};

/// One filter condition "[ ... ]" after an import target; the node spans
/// from its "[" to just after its "]"; `condition` is the span of the
/// condition expression.
struct FilterCondition {
  Span open;
  Span condition;
  Span close;
  ExprBox expression;

  friend bool operator==(const FilterCondition&, const FilterCondition&) = default;
};

}  // namespace velmar::sysml_parser
