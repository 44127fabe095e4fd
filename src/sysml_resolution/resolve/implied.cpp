#include "velmar/sysml_resolution/resolve/implied.hpp"

#include <algorithm>
#include <tuple>
#include <unordered_map>

namespace velmar::sysml_resolution::resolve {

using lower::ElementKind;
using lower::ReferenceKind;

Indexed<std::vector<ElementIdx>> find_alias_cycle_members(std::uint64_t element_count,
                                                          lower::LayeredView<lower::ReferenceRow> references,
                                                          std::span<const ReferenceOutcome> outcomes,
                                                          const std::vector<std::uint32_t>* alias_rows) {
  if (element_count > UINT32_MAX) return StorageError::capacity();
  const auto n = static_cast<std::uint32_t>(element_count);
  constexpr ElementIdx kNone = UINT32_MAX;
  // The bindings in row order (a later binding of an alias overrides an
  // earlier one). Only bound aliases get a target or a state: the tables
  // span the bound elements alone, not every element of the model.
  std::vector<std::pair<ElementIdx, ElementIdx>> bindings;
  const auto bind = [&](std::size_t r) {
    const lower::ReferenceRow& row = references[r];
    if (row.kind != ReferenceKind::AliasBinding || !outcomes[r].is_resolved() || row.element >= n) return;
    bindings.emplace_back(row.element, outcomes[r].target);
  };
  if (alias_rows != nullptr) {
    for (const std::uint32_t r : *alias_rows) {
      if (r < references.size() && r < outcomes.size()) bind(r);
    }
  } else {
    for (std::size_t r = 0; r < references.size() && r < outcomes.size(); ++r) bind(r);
  }
  std::vector<ElementIdx> members;
  if (bindings.empty()) return members;
  ElementIdx low = n;
  ElementIdx high = 0;
  for (const auto& [alias, to] : bindings) {
    low = std::min(low, alias);
    high = std::max(high, alias + 1);
  }
  std::vector<ElementIdx> target(high - low, kNone);
  // The bound aliases, ascending.
  std::vector<ElementIdx> bound;
  for (const auto& [alias, to] : bindings) {
    if (target[alias - low] == kNone) bound.push_back(alias);
    target[alias - low] = to;
  }
  const auto target_of = [&](ElementIdx e) { return e >= low && e < high ? target[e - low] : kNone; };
  std::sort(bound.begin(), bound.end());
  // 0 undecided, 1 on the walk in hand, 2 the chain ends, 3 it never ends.
  // (Only elements with a target are walked onto: they lie in the window.)
  std::vector<std::uint8_t> state(high - low, 0);
  std::vector<ElementIdx> path;
  for (const ElementIdx e : bound) {
    if (state[e - low] != 0) continue;
    path.clear();
    ElementIdx at = e;
    std::uint8_t decided = 2;
    while (true) {
      if (at >= n || target_of(at) == kNone) break;
      std::uint8_t& seen = state[at - low];
      if (seen == 1) {
        decided = 3;
        break;
      }
      if (seen != 0) {
        decided = seen;
        break;
      }
      seen = 1;
      path.push_back(at);
      at = target[at - low];
    }
    for (const ElementIdx p : path) {
      state[p - low] = decided;
      if (decided == 3) members.push_back(p);
    }
  }
  std::sort(members.begin(), members.end());
  return members;
}

std::vector<ImpliedRelationship> imply_alias_target_relationships(lower::LayeredView<lower::ElementRow> elements,
                                                                  lower::LayeredView<lower::ReferenceRow> references,
                                                                  std::span<const ReferenceOutcome> outcomes,
                                                                  std::span<const ElementIdx> alias_cycle,
                                                                  const std::vector<std::uint32_t>* alias_rows,
                                                                  std::uint32_t first_reference) {
  const std::size_t n = elements.size();
  const std::size_t rows = std::min(references.size(), outcomes.size());
  constexpr ElementIdx kNone = UINT32_MAX;
  // The target each bound alias names (the last binding of an alias wins).
  // Aliases are few: the maps hold them alone, not a slot per element.
  std::unordered_map<ElementIdx, ElementIdx> bound;
  const auto bind = [&](std::size_t r) {
    const lower::ReferenceRow& row = references[r];
    if (row.kind != ReferenceKind::AliasBinding || !outcomes[r].is_resolved() || row.element >= n) return;
    if (std::binary_search(alias_cycle.begin(), alias_cycle.end(), row.element)) return;
    bound[row.element] = outcomes[r].target;
  };
  if (alias_rows != nullptr) {
    for (const std::uint32_t r : *alias_rows) {
      if (r < rows) bind(r);
    }
  } else {
    for (std::size_t r = 0; r < rows; ++r) bind(r);
  }
  const auto is_alias = [&](ElementIdx e) { return e < n && elements[e].kind == ElementKind::Alias; };
  // The end of each alias's chain, decided once: the first bound element
  // that is no alias, or none.
  std::unordered_map<ElementIdx, ElementIdx> end;
  std::vector<ElementIdx> path;
  const auto end_of = [&](ElementIdx start) {
    path.clear();
    ElementIdx at = start;
    ElementIdx answer = kNone;
    while (true) {
      const auto [slot, fresh] = end.try_emplace(at, kNone);
      if (!fresh) {
        answer = slot->second;  // decided, or on this walk: then it ends without a target
        break;
      }
      path.push_back(at);
      const auto next = bound.find(at);
      if (next == bound.end()) break;
      if (!is_alias(next->second)) {
        answer = next->second;
        break;
      }
      at = next->second;
    }
    for (const ElementIdx p : path) end[p] = answer;
    return answer;
  };
  std::vector<ImpliedRelationship> triples;
  for (std::size_t r = first_reference; r < rows; ++r) {
    const lower::ReferenceRow& row = references[r];
    if (row.kind == ReferenceKind::AliasBinding || !outcomes[r].is_resolved()) continue;
    if (!is_alias(outcomes[r].target)) continue;
    const ElementIdx u = end_of(outcomes[r].target);
    if (u != kNone) triples.push_back(ImpliedRelationship{row.kind, row.element, u});
  }
  std::stable_sort(triples.begin(), triples.end(), [](const ImpliedRelationship& a, const ImpliedRelationship& b) {
    return std::tie(a.source, a.target) < std::tie(b.source, b.target);
  });
  triples.erase(std::unique(triples.begin(), triples.end()), triples.end());
  return triples;
}

Indexed<std::vector<ImpliedRelationship>> implied_redefinitions_by_name(const lower::LoweredTables& tables,
                                                                        std::span<const ReferenceOutcome> outcomes,
                                                                        const ScopeMemberTable& own_members,
                                                                        std::span<const EffectiveName> effective,
                                                                        const LaterReferences* later) {
  const auto& elements = tables.elements;
  const auto& references = tables.references;
  const std::size_t n = elements.size();
  constexpr ElementIdx kNone = UINT32_MAX;
  // Over a frozen library only the later references are read (what the
  // library's specializations imply is the library's): the membership of
  // an element comes from the run's records.
  const std::size_t first_reference = later != nullptr ? later->first_reference : 0;
  if (first_reference > references.size()) return StorageError::invalid();
  if (references.size() > UINT32_MAX) return StorageError::capacity();
  std::vector<std::uint8_t> membership_kind;
  std::vector<std::uint8_t> role;
  if (later == nullptr) {
    membership_kind.assign(n, 255);
    role.assign(n, lower::membership_role::kNone);
    for (const lower::MembershipEntry& record : tables.memberships) {
      if (record.member < n) membership_kind[record.member] = record.kind;
      if (record.member < n) role[record.member] = record.role;
    }
  } else if (later->membership.size() != n) {
    return StorageError::invalid();
  }
  const auto role_of = [&](ElementIdx e) { return later != nullptr ? later->membership[e].role : role[e]; };
  // The per-element marks are written for the elements of the rows read
  // alone: over the later references they span those rows' elements, not
  // the library's before them. An element outside the span has no mark.
  ElementIdx low = 0;
  ElementIdx high = static_cast<ElementIdx>(n);
  if (first_reference != 0) {
    low = static_cast<ElementIdx>(n);
    high = 0;
    for (std::size_t r = first_reference; r < references.size(); ++r) {
      const ElementIdx e = references[r].element;
      if (e >= n) continue;
      low = std::min(low, e);
      high = std::max(high, e + 1);
    }
    if (high < low) high = low;
  }
  std::vector<std::uint8_t> redefining(high - low, 0);
  std::vector<ElementIdx> performed(high - low, kNone);
  std::vector<std::uint8_t> perform_seen(high - low, 0);
  const auto marked = [&](ElementIdx e) { return e >= low && e < high; };
  // The resolved specializations, found on the same walk over the
  // references: the walk reads every row, and the rows are large.
  std::vector<std::uint32_t> specializations;
  for (std::size_t r = first_reference; r < references.size(); ++r) {
    const lower::ReferenceRow& row = references[r];
    if (row.kind == ReferenceKind::Specialization) {
      if (r < outcomes.size() && outcomes[r].is_resolved()) specializations.push_back(static_cast<std::uint32_t>(r));
    } else if (row.kind == ReferenceKind::ReferenceSubsetting || row.kind == ReferenceKind::Subsetting ||
        row.kind == ReferenceKind::VerifyRequirementTarget) {
      if (row.element >= n) return StorageError::invalid();
      if (!lower::names_by_reference(row.kind, elements[row.element].kind, role_of(row.element)) ||
          perform_seen[row.element - low] != 0) {
        continue;
      }
      perform_seen[row.element - low] = 1;
      if (r >= outcomes.size()) return StorageError::invalid();
      if (outcomes[r].is_resolved()) performed[row.element - low] = outcomes[r].target;
    } else if (row.kind == ReferenceKind::Redefinition && row.element < n) {
      redefining[row.element - low] = 1;
    }
  }
  const auto feature_member = [&](ElementIdx e) {
    if (e >= n) return false;
    // An element without a record counts as owned, never as a feature.
    if (later != nullptr) return later->membership[e].kind == lower::membership_kind::kFeature;
    return membership_kind[e] == lower::membership_kind::kFeature;
  };
  std::vector<ImpliedRelationship> triples;
  if (own_members.empty()) return triples;
  for (const std::uint32_t r : specializations) {
    const lower::ReferenceRow& row = references[r];
    const ElementIdx specific = row.element;
    const ElementIdx general = outcomes[r].target;
    for (const ScopeEntry entry : own_members.entries(specific)) {
      for (const ElementIdx f : entry.members) {
        if (!feature_member(f) || (marked(f) && redefining[f - low] != 0)) continue;
        const auto theirs = own_members.lookup(general, entry.name);
        ElementIdx redefined = kNone;
        bool several = false;
        for (const ElementIdx g : theirs) {
          if (!feature_member(g)) continue;
          if (redefined == kNone) redefined = g;
          else several = true;
        }
        if (redefined == kNone || several) continue;
        if (f < effective.size() && effective[f].origin == NameOrigin::Performed && marked(f) &&
            performed[f - low] == redefined) {
          continue;
        }
        triples.push_back(ImpliedRelationship{ReferenceKind::Redefinition, f, redefined});
      }
    }
  }
  std::sort(triples.begin(), triples.end());
  triples.erase(std::unique(triples.begin(), triples.end()), triples.end());
  return triples;
}

ImpliedRelationship ResolvedTriples::next() noexcept {
  while (list_ < 3) {
    const std::span<const std::uint32_t> list = lists_[list_];
    if (at_ >= list.size()) {
      ++list_;
      at_ = 0;
      continue;
    }
    const std::uint32_t r = list[at_++];
    if (r >= references_.size() || r >= outcomes_.size() || !outcomes_[r].is_resolved()) continue;
    return ImpliedRelationship{references_[r].kind, references_[r].element, outcomes_[r].target};
  }
  return ImpliedRelationship{kEnd, 0, 0};
}

std::vector<ImpliedRelationship> ResolvedTriples::collect() {
  std::vector<ImpliedRelationship> triples;
  for (ImpliedRelationship t = next(); t.kind != kEnd; t = next()) triples.push_back(t);
  return triples;
}

}  // namespace velmar::sysml_resolution::resolve
