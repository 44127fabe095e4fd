#include "resolve/implied.hpp"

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
  // The bound aliases, ascending, each with its last binding's target: a
  // slot per bound alias, found by search. (A window from the lowest to
  // the highest bound alias spans nearly every element of a workspace on
  // the library, whose aliases lie at both ends.)
  std::vector<std::pair<ElementIdx, ElementIdx>> last(bindings.size());
  for (std::size_t k = 0; k < bindings.size(); ++k) last[k] = {bindings[k].first, static_cast<ElementIdx>(k)};
  // (Rows of aliases come in element order as a rule: sorted already.)
  if (!std::is_sorted(last.begin(), last.end())) std::sort(last.begin(), last.end());
  std::vector<ElementIdx> bound;
  std::vector<ElementIdx> target;
  bound.reserve(last.size());
  target.reserve(last.size());
  for (std::size_t k = 0; k < last.size(); ++k) {
    // (Sorted by alias, then by row order: the last of a run is the last
    // binding.)
    if (k + 1 < last.size() && last[k + 1].first == last[k].first) continue;
    bound.push_back(last[k].first);
    target.push_back(bindings[last[k].second].second);
  }
  const auto slot_of = [&](ElementIdx e) -> std::size_t {
    const auto at = std::lower_bound(bound.begin(), bound.end(), e);
    return at != bound.end() && *at == e ? static_cast<std::size_t>(at - bound.begin()) : bound.size();
  };
  // 0 undecided, 1 on the walk in hand, 2 the chain ends, 3 it never ends.
  // (Only elements with a target are walked onto: the bound aliases.)
  std::vector<std::uint8_t> state(bound.size(), 0);
  std::vector<std::size_t> path;
  for (std::size_t first = 0; first < bound.size(); ++first) {
    if (state[first] != 0) continue;
    path.clear();
    std::size_t at = first;
    std::uint8_t decided = 2;
    while (true) {
      if (at == bound.size()) break;
      std::uint8_t& seen = state[at];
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
      at = target[at] < n ? slot_of(target[at]) : bound.size();
    }
    for (const std::size_t p : path) {
      state[p] = decided;
      if (decided == 3) members.push_back(bound[p]);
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

Indexed<ByNameModel> by_name_model(const lower::LoweredTables& tables, const LaterReferences* later) {
  const auto& elements = tables.elements;
  const auto& references = tables.references;
  const std::size_t n = elements.size();
  // Over a frozen library only the later references are read (what the
  // library's specializations imply is the library's): the membership of
  // an element comes from the run's records.
  const std::size_t first_reference = later != nullptr ? later->first_reference : 0;
  if (first_reference > references.size()) return StorageError::invalid();
  if (references.size() > UINT32_MAX) return StorageError::capacity();
  ByNameModel model;
  std::vector<std::uint8_t> role;
  if (later == nullptr) {
    model.feature_member.assign(n, 0);
    role.assign(n, lower::membership_role::kNone);
    for (const lower::MembershipEntry& record : tables.memberships) {
      if (record.member >= n) continue;
      model.feature_member[record.member] = record.kind == lower::membership_kind::kFeature ? 1 : 0;
      role[record.member] = record.role;
    }
  } else if (later->membership.size() != n) {
    return StorageError::invalid();
  }
  // Over a frozen library the run's membership records tell the feature
  // members as they are read (an element without a record counts as
  // owned, never as a feature): no mark per element of the library and
  // the layer is made for the few specializations the later rows hold.
  const auto role_of = [&](ElementIdx e) { return later != nullptr ? later->membership[e].role : role[e]; };
  // The per-element marks are written for the elements of the rows read
  // alone: over the later references they span those rows' elements, not
  // the library's before them. An element outside the span has no mark.
  model.low = 0;
  model.high = static_cast<ElementIdx>(n);
  if (first_reference != 0) {
    model.low = static_cast<ElementIdx>(n);
    model.high = 0;
    for (std::size_t r = first_reference; r < references.size(); ++r) {
      const ElementIdx e = references[r].element;
      if (e >= n) continue;
      model.low = std::min(model.low, e);
      model.high = std::max(model.high, e + 1);
    }
    if (model.high < model.low) model.high = model.low;
  }
  const ElementIdx low = model.low;
  model.redefining.assign(model.high - low, 0);
  model.performer_rows.assign(model.high - low, ByNameModel::kNoRow);
  // The specializations and the marks, found on one walk over the
  // references: the walk reads every row, and the rows are large.
  for (std::size_t r = first_reference; r < references.size(); ++r) {
    const lower::ReferenceRow& row = references[r];
    if (row.kind == ReferenceKind::Specialization) {
      model.specializations.push_back(static_cast<std::uint32_t>(r));
      model.specifics.push_back(row.element);
    } else if (row.kind == ReferenceKind::ReferenceSubsetting || row.kind == ReferenceKind::Subsetting ||
               row.kind == ReferenceKind::VerifyRequirementTarget) {
      if (row.element >= n) return StorageError::invalid();
      std::uint32_t& performer = model.performer_rows[row.element - low];
      if (performer != ByNameModel::kNoRow ||
          !lower::names_by_reference(row.kind, elements[row.element].kind, role_of(row.element))) {
        continue;
      }
      performer = static_cast<std::uint32_t>(r);
      model.performers.emplace_back(static_cast<std::uint32_t>(r), row.element);
    } else if (row.kind == ReferenceKind::Redefinition && row.element < n) {
      model.redefining[row.element - low] = 1;
    }
  }
  return model;
}

namespace {

// Whether the model's performer rows all have outcomes: a row without one
// fails the computation, as it fails a walk over every row.
bool performers_have_outcomes(const ByNameModel& model, std::span<const ReferenceOutcome> outcomes) {
  return model.performers.empty() || model.performers.back().first < outcomes.size();
}

}  // namespace

void ByNameRedefinitions::walk(const ByNameModel& model, std::size_t i, std::span<const ReferenceOutcome> outcomes,
                               const ScopeMemberTable& own_members, EffectiveNameView effective,
                               lower::LayeredView<MembershipInfo> membership) {
  constexpr ElementIdx kNone = UINT32_MAX;
  std::vector<ImpliedRelationship>& implied = implied_[i];
  implied.clear();
  const std::uint32_t r = model.specializations[i];
  if (r >= outcomes.size() || !outcomes[r].is_resolved()) return;
  const ElementIdx specific = model.specifics[i];
  const ElementIdx general = outcomes[r].target;
  const auto feature_member = [&](ElementIdx e) { return model.is_feature_member(e, membership); };
  const auto marked = [&](ElementIdx e) { return e >= model.low && e < model.high; };
  for (const ScopeEntry entry : own_members.entries(specific)) {
    for (const ElementIdx f : entry.members) {
      if (!feature_member(f) || (marked(f) && model.redefining[f - model.low] != 0)) continue;
      const auto theirs = own_members.lookup(general, entry.name);
      ElementIdx redefined = kNone;
      bool several = false;
      for (const ElementIdx g : theirs) {
        if (!feature_member(g)) continue;
        if (redefined == kNone) redefined = g;
        else several = true;
      }
      if (redefined == kNone || several) continue;
      if (f < effective.size() && effective[f].origin == NameOrigin::Performed && marked(f)) {
        const std::uint32_t performer = model.performer_rows[f - model.low];
        if (performer != ByNameModel::kNoRow) {
          performers_.emplace_back(f, static_cast<std::uint32_t>(i));
          const ReferenceOutcome& outcome = outcomes[performer];
          if (outcome.is_resolved() && outcome.target == redefined) continue;
        }
      }
      implied.push_back(ImpliedRelationship{ReferenceKind::Redefinition, f, redefined});
    }
  }
}

void ByNameRedefinitions::gather() {
  triples_.clear();
  for (const std::vector<ImpliedRelationship>& implied : implied_) triples_.insert(triples_.end(), implied.begin(), implied.end());
  std::sort(triples_.begin(), triples_.end());
  triples_.erase(std::unique(triples_.begin(), triples_.end()), triples_.end());
}

std::optional<StorageError> ByNameRedefinitions::compute(const ByNameModel& model,
                                                         std::span<const ReferenceOutcome> outcomes,
                                                         const ScopeMemberTable& own_members,
                                                         EffectiveNameView effective,
                                                         lower::LayeredView<MembershipInfo> membership) {
  computed_ = false;
  implied_.clear();
  performers_.clear();
  triples_.clear();
  if (!performers_have_outcomes(model, outcomes)) return StorageError::invalid();
  implied_.resize(model.specializations.size());
  if (!own_members.empty()) {
    for (std::size_t i = 0; i < model.specializations.size(); ++i) {
      walk(model, i, outcomes, own_members, effective, membership);
    }
  }
  std::sort(performers_.begin(), performers_.end());
  gather();
  computed_ = true;
  return std::nullopt;
}

std::optional<StorageError> ByNameRedefinitions::update(const ByNameModel& model,
                                                        std::span<const ReferenceOutcome> outcomes,
                                                        const ScopeMemberTable& own_members,
                                                        EffectiveNameView effective,
                                                        std::span<const std::uint32_t> changed,
                                                        lower::LayeredView<MembershipInfo> membership) {
  if (!computed_ || implied_.size() != model.specializations.size()) {
    return compute(model, outcomes, own_members, effective, membership);
  }
  if (!performers_have_outcomes(model, outcomes)) return StorageError::invalid();
  // The specializations to walk again: those whose rows changed and those
  // whose features' performed targets did.
  std::vector<std::uint32_t> again;
  for (const std::uint32_t p : changed) {
    const auto specialization = std::lower_bound(model.specializations.begin(), model.specializations.end(), p);
    if (specialization != model.specializations.end() && *specialization == p) {
      again.push_back(static_cast<std::uint32_t>(specialization - model.specializations.begin()));
      continue;
    }
    const auto performer = std::lower_bound(model.performers.begin(), model.performers.end(),
                                            std::pair<std::uint32_t, ElementIdx>(p, 0));
    if (performer == model.performers.end() || performer->first != p) continue;
    const ElementIdx f = performer->second;
    for (auto it = std::lower_bound(performers_.begin(), performers_.end(), std::pair<ElementIdx, std::uint32_t>(f, 0));
         it != performers_.end() && it->first == f; ++it) {
      again.push_back(it->second);
    }
  }
  if (again.empty()) return std::nullopt;
  std::sort(again.begin(), again.end());
  again.erase(std::unique(again.begin(), again.end()), again.end());
  std::erase_if(performers_, [&](const std::pair<ElementIdx, std::uint32_t>& entry) {
    return std::binary_search(again.begin(), again.end(), entry.second);
  });
  if (!own_members.empty()) {
    for (const std::uint32_t i : again) walk(model, i, outcomes, own_members, effective, membership);
  }
  std::sort(performers_.begin(), performers_.end());
  gather();
  return std::nullopt;
}

void ByNameRedefinitions::check_against(std::span<const ImpliedRelationship> whole) const {
  if (!std::equal(triples_.begin(), triples_.end(), whole.begin(), whole.end())) {
    throw index::InternalError("the updated redefinitions by name differ from a computation over every specialization");
  }
}

Indexed<std::vector<ImpliedRelationship>> implied_redefinitions_by_name(const lower::LoweredTables& tables,
                                                                        std::span<const ReferenceOutcome> outcomes,
                                                                        const ScopeMemberTable& own_members,
                                                                        EffectiveNameView effective,
                                                                        const LaterReferences* later) {
  auto model = by_name_model(tables, later);
  if (!model.ok()) return model.error();
  ByNameRedefinitions by_name;
  if (auto error = by_name.compute(model.value(), outcomes, own_members, effective,
                                   later != nullptr ? later->membership : lower::LayeredView<MembershipInfo>{})) {
    return *error;
  }
  return by_name.triples();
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
  // Room for every remaining row at once; the rows are read in place.
  std::size_t most = 0;
  for (std::size_t l = list_; l < 3; ++l) most += lists_[l].size();
  std::vector<ImpliedRelationship> triples;
  triples.reserve(most - std::min(most, at_));
  const std::size_t count = std::min<std::size_t>(references_.size(), outcomes_.size());
  for (; list_ < 3; ++list_, at_ = 0) {
    const std::span<const std::uint32_t> list = lists_[list_];
    for (; at_ < list.size(); ++at_) {
      const std::uint32_t r = list[at_];
      if (r >= count || !outcomes_[r].is_resolved()) continue;
      triples.push_back(ImpliedRelationship{references_[r].kind, references_[r].element, outcomes_[r].target});
    }
  }
  return triples;
}

}  // namespace velmar::sysml_resolution::resolve
