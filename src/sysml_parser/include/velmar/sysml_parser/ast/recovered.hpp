#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "velmar/sysml_parser/ast/forward.hpp"
#include "velmar/sysml_parser/span.hpp"

namespace velmar::sysml_parser {

/// What is kept of a member or root element that failed to parse: the
/// finding that explains it. `span` is present only when the finding points
/// at a token of its own (the import findings); otherwise the finding is
/// reported at the recovered node's span. `category`: 0 ordinary, 1 legal
/// metadata syntax not supported; absent means derived from the code.
struct RecoveryRecord {
  std::optional<Span> span;
  std::string message;
  std::string code;
  std::optional<std::string> expected;
  std::optional<std::string> found;
  std::optional<std::string> hint;
  std::optional<std::uint8_t> category;

  friend bool operator==(const RecoveryRecord&, const RecoveryRecord&) = default;
};

/// A recovered member: spans from where the failed member began to where
/// parsing resumed. Every body's member enumeration has an alternative that
/// holds one (boxed, so that the enumerations stay small).
using RecoveredMember = Node<RecoveryRecord>;

}  // namespace velmar::sysml_parser
