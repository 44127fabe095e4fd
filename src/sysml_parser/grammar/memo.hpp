#pragma once

#include "velmar/sysml_parser/combinators.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

/// Runs `Rule` under rollback.
template <auto Rule>
auto rolled_back(const ParseInput& start) {
  return attempt_with_rollback(Rule, start);
}

/// Runs `Rule` under rollback and remembers a failure at this offset, for
/// the rules that ordered choices can try twice at one offset (the member
/// dispatch, the package body's fallback and the root element). Without it
/// a member that fails would be parsed again at every nesting level above
/// it. One memo entry per rule, shared by every caller.
template <auto Rule>
auto memoized(const ParseInput& start) {
  static const char tag = 0;
  return memoize_failure(&tag, Rule, start);
}

}  // namespace velmar::sysml_parser
