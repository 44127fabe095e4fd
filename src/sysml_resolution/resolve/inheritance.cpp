/*
 * Wraps the shared inherited-row walk for two uses, and answers which inherited members a scope
 * loses to a redefinition under another name. Both builders fill an options struct and call
 * `inherited_member_rows`, one for its table, the other for the frontiers it leaves behind. For
 * redefinitions, `renamed_redefinitions` makes a sorted list, `assign_renamed` stores it with a
 * bitmap, and `redefined_in` and `unredefined` read both. The list must be sorted before it is
 * assigned, since the lookups search it by halves.
 */
#include "resolve/inheritance.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <span>

#include "resolve/inheritance_walk.hpp"

namespace velmar::sysml_resolution::resolve {


Indexed<InheritanceTable> build_inherited_member_table(lower::LayeredView<lower::ElementRow> elements,
                                                       const ScopeMemberTable& own_members,
                                                       const SupertypeClosure& closure,
                                                       const std::vector<std::uint8_t>* element_set) {
  InheritedRowsOptions options{elements, own_members, closure};
  options.element_set = element_set;
  return inherited_member_rows(options);
}

Indexed<std::shared_ptr<const InheritanceFrontiers>> build_inheritance_frontiers(
    lower::LayeredView<lower::ElementRow> elements, const ScopeMemberTable& own_members,
    const SupertypeClosure& closure) {
  auto frontiers = std::make_shared<InheritanceFrontiers>();
  // Every component gets its frontier when they are kept; no element's rows
  // are asked for (an empty set requests none), since only the frontiers
  // are wanted.
  const std::vector<std::uint8_t> no_rows;
  InheritedRowsOptions options{elements, own_members, closure};
  options.element_set = &no_rows;
  options.keep = frontiers.get();
  auto rows = inherited_member_rows(options);
  // The rows are dropped; the walk has written its result through `options.keep`, and only its
  // failure matters here.
  if (!rows.ok()) return rows.error();
  for (std::uint32_t c = 0; c < frontiers->components; ++c) {
    if (frontiers->frontier_of[c] == UINT32_MAX) {
      // A component no element reaches keeps an empty frontier.
      frontiers->frontier_of[c] = static_cast<std::uint32_t>(frontiers->frontiers.size());
      // The index was taken from the size before this push, so it names the run added here.
      frontiers->frontiers.push_back(FrontierRun{});
    }
  }
  return std::shared_ptr<const InheritanceFrontiers>(std::move(frontiers));
}

std::uint64_t fresh_row_origins(std::size_t count) noexcept {
  // Process-wide: rows of one origin may meet in any two builds.
  static std::atomic<std::uint64_t> next{1};
  // The counter moves past the whole block: at 5, a count of 3 returns 5, hands out 5 to 7 and
  // leaves 8. Starting at 1 keeps zero free for "unknown" in `origin_of`. Relaxed order is enough,
  // as only uniqueness counts.
  return next.fetch_add(count, std::memory_order_relaxed);
}

std::uint64_t InheritanceTable::origin_of(ElementIdx representative) const noexcept {
  const auto it = std::lower_bound(origins.begin(), origins.end(), representative,
                                   [](const RowOrigin& o, ElementIdx r) { return o.representative < r; });
  return it != origins.end() && it->representative == representative ? it->origin : 0;
}

void InheritanceTable::assign_renamed(std::vector<RenamedRedefinition> list) {
  renamed = std::move(list);
  renamed_members.clear();
  for (const RenamedRedefinition& r : renamed) {
    // Member 130 falls in word 2, bit 2, so the bitmap grows to three words.
    if (r.member / 64 >= renamed_members.size()) renamed_members.resize(r.member / 64 + 1, 0);
    renamed_members[r.member / 64] |= std::uint64_t{1} << (r.member % 64);
  }
}

bool InheritanceTable::redefined_in(std::optional<ElementIdx> scope, ElementIdx member) const noexcept {
  // The bitmap turns away members that nothing redefines before any search; a member past its end
  // has no bit.
  if (!scope || member / 64 >= renamed_members.size() || (renamed_members[member / 64] >> (member % 64) & 1) == 0) {
    return false;
  }
  // `member` is the first field compared in the list's order, so its entries form one run.
  auto it = std::lower_bound(renamed.begin(), renamed.end(), member,
                             [](const RenamedRedefinition& r, ElementIdx m) { return r.member < m; });
  for (; it != renamed.end() && it->member == member; ++it) {
    if (it->owner == *scope) return true;
    // A scope that doesn't own the feature is still affected when it inherits it: with `length1
    // :>> length` in B, a C specializing B finds `length1` among its rows and so loses `length`.
    const auto found = lookup(*scope, it->name);
    if (std::find(found.begin(), found.end(), it->feature) != found.end()) return true;
  }
  return false;
}

std::span<const ElementIdx> InheritanceTable::unredefined(std::optional<ElementIdx> scope,
                                                          std::span<const ElementIdx> members,
                                                          std::vector<ElementIdx>& kept) const {
  if (renamed.empty() || members.empty()) return members;
  std::size_t k = 0;
  while (k < members.size() && !redefined_in(scope, members[k])) ++k;
  if (k == members.size()) return members;
  // From {4, 7, 9} with 7 redefined, `kept` starts as {4} and then gains 9. Callers must read the
  // returned span, since `kept` stays untouched when nothing is left out.
  kept.assign(members.begin(), members.begin() + static_cast<std::ptrdiff_t>(k));
  for (++k; k < members.size(); ++k) {
    if (!redefined_in(scope, members[k])) kept.push_back(members[k]);
  }
  return kept;
}

std::vector<RenamedRedefinition> renamed_redefinitions(lower::LayeredView<lower::ElementRow> elements,
                                                       EffectiveNameView names,
                                                       std::span<const std::pair<ElementIdx, ElementIdx>> pairs) {
  std::vector<RenamedRedefinition> out;
  for (const auto& [feature, member] : pairs) {
    if (feature >= elements.size() || feature >= names.size() || member >= names.size()) continue;
    const auto owner = elements[feature].owner;
    // A feature without a name of its own yet goes by the name of what it
    // redefines.
    const NameId name = names[feature].name;
    // Under an equal name no entry is needed, as the rows already hide by name.
    if (!owner || feature == member || name == 0 || name == names[member].name) continue;
    out.push_back(RenamedRedefinition{member, *owner, feature, name});
  }
  // Sorting puts duplicates side by side for `unique`.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace velmar::sysml_resolution::resolve

