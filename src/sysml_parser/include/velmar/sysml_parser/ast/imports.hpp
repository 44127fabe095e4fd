#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "velmar/sysml_parser/ast/forward.hpp"
#include "velmar/sysml_parser/ast/expressions.hpp"
#include "velmar/sysml_parser/ast/relationship_body.hpp"
#include "velmar/sysml_parser/names.hpp"
#include "velmar/sysml_parser/span.hpp"

namespace velmar::sysml_parser {

/// The visibility written before "import", or the mark that it is missing
/// (then `span` is the span of the keyword "import").
struct ImportVisibility {
  std::optional<Visibility> visibility;
  Span span;

  [[nodiscard]] bool missing() const noexcept { return !visibility.has_value(); }
  friend constexpr bool operator==(const ImportVisibility&, const ImportVisibility&) = default;
};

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

/// `[visibility] import [all] <qualified name> [suffix] [filters] <body>`.
struct ImportDecl {
  ImportVisibility visibility;
  Span import_keyword;
  std::optional<Span> all;
  std::uint32_t target = 0;  // index of the QualifiedNameRecord
  ImportTargetSuffix suffix;
  std::vector<Node<FilterCondition>> filters;
  Span target_span;
  RelationshipBody body;

  friend bool operator==(const ImportDecl&, const ImportDecl&) = default;
};

}  // namespace velmar::sysml_parser
