#pragma once

// A qualified name together with the extent it was read from.

#include "velmar/sysml_parser/names.hpp"
#include "velmar/sysml_parser/span.hpp"

namespace velmar::sysml_parser {

struct SpannedQualifiedName {
  QualifiedNameRef name;
  Span span;

  friend constexpr bool operator==(const SpannedQualifiedName&, const SpannedQualifiedName&) = default;
};

}  // namespace velmar::sysml_parser
