#pragma once

#include <cstdint>
#include <optional>

#include "velmar/sysml_parser/ast/forward.hpp"
#include "velmar/sysml_parser/names.hpp"
#include "velmar/sysml_parser/span.hpp"

namespace velmar::sysml_parser {

/// The record at the front of most declaration nodes. `visibility_span` is
/// the visibility keyword (an empty span at the declaration's start when no
/// visibility is written).
struct MemberPrefix {
  Span visibility_span;
  std::uint8_t member_kind_code = 0;
  std::optional<Visibility> visibility;

  friend constexpr bool operator==(const MemberPrefix&, const MemberPrefix&) = default;
};

}  // namespace velmar::sysml_parser
