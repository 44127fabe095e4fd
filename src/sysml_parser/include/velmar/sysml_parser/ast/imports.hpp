#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "velmar/sysml_parser/ast/forward.hpp"
#include "velmar/sysml_parser/ast/expressions.hpp"
#include "velmar/sysml_parser/ast/import_target.hpp"
#include "velmar/sysml_parser/ast/body.hpp"
#include "velmar/sysml_parser/names.hpp"
#include "velmar/sysml_parser/span.hpp"

namespace velmar::sysml_parser {

struct RelationshipBodyElement;

/// The visibility written before "import", or the mark that it is missing
/// (then `span` is the span of the keyword "import").
struct ImportVisibility {
  std::optional<Visibility> visibility;
  Span span;

  [[nodiscard]] bool missing() const noexcept { return !visibility.has_value(); }
  friend constexpr bool operator==(const ImportVisibility&, const ImportVisibility&) = default;
};

/// `[visibility] import [all] <qualified name> [suffix] [filters] <body>`.
struct ImportDecl {
  ImportVisibility visibility;
  Span import_keyword;
  std::optional<Span> all;
  RecordNumber target = 0;  // index of the QualifiedNameRecord
  ImportTargetSuffix suffix;
  std::vector<Node<FilterCondition>> filters;
  Span target_span;
  DeclarationBody<RelationshipBodyElement> body;

  friend bool operator==(const ImportDecl&, const ImportDecl&);
};

}  // namespace velmar::sysml_parser

// Completes the body members.
#include "velmar/sysml_parser/ast/relationship_body.hpp"
