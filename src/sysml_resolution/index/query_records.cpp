/*
 * Derives one flag record per element from the membership table; the first membership naming an
 * element decides, and elements without one keep the default record.
 */
#include "velmar/sysml_resolution/index/query_records.hpp"

namespace velmar::sysml_resolution::index {

std::vector<ElementFlags> element_flags_of_memberships(const lower::FrozenLoweredModel& model) {
  const auto& t = model.tables;
  std::vector<ElementFlags> flags(t.elements.size());
  std::vector<std::uint8_t> seen(t.elements.size(), 0);
  for (const lower::MembershipEntry& membership : t.memberships) {
    if (membership.member >= flags.size() || seen[membership.member]) continue;
    seen[membership.member] = 1;
    ElementFlags& f = flags[membership.member];
    // Codes shift down by one without wrapping below zero: 0 and 1 both give 0, 2 gives 1.
    f.visibility = membership.visibility == 0 ? 0 : static_cast<std::uint8_t>(membership.visibility - 1);
    f.membership_code = membership.kind;
    f.role = membership.role;
    f.role_sub_code = membership.role == lower::membership_role::kNone ? 0 : membership.role_detail;
  }
  return flags;
}

}  // namespace velmar::sysml_resolution::index
