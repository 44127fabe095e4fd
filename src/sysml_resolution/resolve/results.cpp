#include "velmar/sysml_resolution/resolve/results.hpp"

#include "velmar/sysml_resolution/resolve/visible_members.hpp"

namespace velmar::sysml_resolution::resolve {

ResolutionResults unresolved_results(std::size_t references) {
  ResolutionResults results;
  results.outcomes.assign(references, ReferenceOutcome{});
  return results;
}

VisibleMemberIndex empty_visible_member_index(std::uint32_t elements) {
  VisibleMemberIndex index;
  index.slots.rows.assign(std::size_t{elements} + 1, index::RangeRow{});
  return index;
}

}  // namespace velmar::sysml_resolution::resolve
