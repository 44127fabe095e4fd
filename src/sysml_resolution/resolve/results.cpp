#include "velmar/sysml_resolution/resolve/results.hpp"

#include <algorithm>

#include "velmar/sysml_resolution/resolve/visible_members.hpp"

namespace velmar::sysml_resolution::resolve {

ResolutionResults unresolved_results(std::size_t references) {
  ResolutionResults results;
  results.outcomes.assign(references, ReferenceOutcome{});
  return results;
}

void normalize_implied_relationships(std::vector<ImpliedRelationship>& list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

std::vector<ImpliedRelationship> merge_implied_relationships(std::vector<ImpliedRelationship> current,
                                                            std::vector<ImpliedRelationship> additions) {
  current.insert(current.end(), additions.begin(), additions.end());
  normalize_implied_relationships(current);
  current.shrink_to_fit();
  return current;
}

bool reference_outcomes_equal(std::span<const ReferenceOutcome> a, std::span<const ReferenceOutcome> b) noexcept {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

VisibleMemberIndex empty_visible_member_index(std::uint32_t elements) {
  VisibleMemberIndex index;
  index.slots.rows.assign(std::size_t{elements} + 1, index::RangeRow{});
  return index;
}

}  // namespace velmar::sysml_resolution::resolve
