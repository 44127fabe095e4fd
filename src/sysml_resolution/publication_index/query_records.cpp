/*
 * Turns a model's membership table into one row of flags per element, in element order. Both
 * builders run the same walk: without a library it covers the whole table, and on a library base
 * it covers only the memberships after the library's, whose rows are then appended behind the
 * library's held ones. An element that no membership names keeps its value-initialized flags.
 */
#include "publication_index/element_flags.hpp"
#include "velmar/sysml_resolution/publication_index/query_records.hpp"

#include "publication_index/publication_index.hpp"

namespace velmar::sysml_resolution::index {

namespace query_records_impl {

// The flags of the memberships from position `from` on, into `flags`,
// which holds the elements from `first` on (element e at e - first).
void flags_of_memberships(std::vector<ElementFlags>& flags, const lower::FrozenLoweredModel& model, std::size_t from,
                          std::uint32_t first) {
  const auto& t = model.tables;
  std::vector<std::uint8_t> seen(t.elements.size() - first, 0);
  for (std::size_t m = from; m < t.memberships.size(); ++m) {
    const lower::MembershipEntry& membership = t.memberships[m];
    if (membership.member >= t.elements.size()) continue;
    if (membership.member < first) throw InternalError("element flags: a workspace membership of a library element");
    // The first membership in table order wins: if positions 3 and 9 both name an element, 9
    // changes nothing.
    if (seen[membership.member - first]) continue;
    seen[membership.member - first] = 1;
    ElementFlags& f = flags[membership.member - first];
    // Codes 0 and 1 both give 0, and higher ones shift down by one, so 3 becomes 2.
    f.visibility = membership.visibility == 0 ? 0 : static_cast<std::uint8_t>(membership.visibility - 1);
    f.membership_code = membership.kind;
    f.role = membership.role;
    f.role_sub_code = membership.role == lower::membership_role::kNone ? 0 : membership.role_detail;
  }
}

}  // namespace query_records_impl

std::vector<ElementFlags> element_flags_of_memberships(const lower::FrozenLoweredModel& model) {
  std::vector<ElementFlags> flags(model.tables.elements.size());
  query_records_impl::flags_of_memberships(flags, model, 0, 0);
  return flags;
}

lower::LayeredRows<ElementFlags> element_flags_of_memberships(const lower::FrozenLoweredModel& model,
                                                              const LibraryBase& library) {
  if (!library) return lower::LayeredRows<ElementFlags>(element_flags_of_memberships(model));
  const lower::LayeredRows<ElementFlags>& held = *library.index->element_flags;
  // The second test also keeps the unsigned subtraction below from wrapping: with 100 library
  // elements and 130 in the model, `own` gets 30 rows, row 0 being element 100.
  if (held.size() != library.elements || model.tables.elements.size() < library.elements) {
    throw InternalError("element flags: a library base whose flags are not its elements'");
  }
  std::vector<ElementFlags> own(model.tables.elements.size() - library.elements);
  query_records_impl::flags_of_memberships(own, model, library.index->model.tables.memberships.size(),
                                           library.elements);
  auto flags = lower::LayeredRows<ElementFlags>::over(held);
  flags.append(std::move(own));
  return flags;
}

}  // namespace velmar::sysml_resolution::index
