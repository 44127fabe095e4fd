// The passes of the implied-specialisation step: run in every iteration of
// the resolution over the outcomes of that iteration.

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <span>
#include <type_traits>
#include <utility>

#include "resolve/membership_roles.hpp"
#include "resolve/pass_support.hpp"
#include "resolve/sorted_merge.hpp"
#include "core/graph.hpp"
#include "lower/kinds.hpp"
#include "resolve/default_passes.hpp"

namespace velmar::sysml_resolution::resolve {

using lower::ElementKind;
using lower::ReferenceKind;
using pass_support::has_element;
using pass_support::in_details;
using pass_support::kind_conforms;
using pass_support::range_or_whole;
using pass_support::RangeSlots;
using pass_support::resolved_target;

void finish_relationships(std::vector<ImpliedRelationship>& list) {
  // A list is made by appending the sorted lists of several passes: it is
  // a few sorted runs, merged pairwise in passes over a second buffer
  // instead of sorting it whole. Relationships that compare equal are equal
  // in every field, so the result is the one any sort gives. A list of
  // many short runs is sorted.
  constexpr std::size_t kMergedRuns = 64;
  // Below this many rows a buffer per merge costs more than the copies it
  // saves.
  constexpr std::size_t kShortList = 4096;
  std::vector<std::size_t> bounds{0};
  for (std::size_t i = 1; i < list.size(); ++i) {
    if (list[i] < list[i - 1]) {
      if (bounds.size() >= kMergedRuns) break;
      bounds.push_back(i);
    }
  }
  bounds.push_back(list.size());
  if (bounds.size() > 2 && std::is_sorted(list.begin() + static_cast<std::ptrdiff_t>(bounds[bounds.size() - 2]),
                                          list.end()) &&
      bounds[1] >= list.size() / 2) {
    // A long first run (a list extended by a few passes): the runs after it
    // are merged among themselves first, then into it in place, so that it
    // is moved once at most and no second buffer of its size is made.
    const auto split = list.begin() + static_cast<std::ptrdiff_t>(bounds[1]);
    std::vector<ImpliedRelationship> tail(split, list.end());
    finish_relationships(tail);
    merge_into_head(list, bounds[1], tail);
  } else if (const bool sorted_tail = std::is_sorted(
                 list.begin() + static_cast<std::ptrdiff_t>(bounds[bounds.size() - 2]), list.end());
             sorted_tail && list.size() < kShortList) {
    // A short list: the runs are merged pairwise through one buffer.
    std::vector<ImpliedRelationship> merged(bounds.size() > 2 ? list.size() : 0);
    while (bounds.size() > 2) {
      std::vector<std::size_t> next{0};
      for (std::size_t r = 0; r + 1 < bounds.size(); r += 2) {
        const auto at = [&](std::size_t k) { return list.begin() + static_cast<std::ptrdiff_t>(bounds[k]); };
        const std::size_t end = r + 2 < bounds.size() ? r + 2 : r + 1;
        std::merge(at(r), at(r + 1), at(r + 1), at(end),
                   merged.begin() + static_cast<std::ptrdiff_t>(bounds[r]));
        next.push_back(bounds[end]);
      }
      list.swap(merged);
      bounds.swap(next);
    }
  } else if (sorted_tail) {
    // The two shortest runs are merged each time: the passes' lists differ
    // widely in length, and a long run is then copied about once rather
    // than once per halving of the run count.
    constexpr std::size_t kInList = SIZE_MAX;
    struct Piece {
      std::span<const ImpliedRelationship> rows;
      std::size_t buffer = kInList;
    };
    std::vector<Piece> pieces;
    for (std::size_t r = 0; r + 1 < bounds.size(); ++r) {
      pieces.push_back({std::span<const ImpliedRelationship>(list).subspan(bounds[r], bounds[r + 1] - bounds[r])});
    }
    // Moving a buffer keeps its rows where they are: the pieces' spans stay.
    std::vector<std::vector<ImpliedRelationship>> buffers;
    buffers.reserve(pieces.size());
    while (pieces.size() > 1) {
      std::size_t a = 0;
      std::size_t b = 1;
      if (pieces[b].rows.size() < pieces[a].rows.size()) std::swap(a, b);
      for (std::size_t k = 2; k < pieces.size(); ++k) {
        if (pieces[k].rows.size() < pieces[a].rows.size()) {
          b = a;
          a = k;
        } else if (pieces[k].rows.size() < pieces[b].rows.size()) {
          b = k;
        }
      }
      std::vector<ImpliedRelationship> merged(pieces[a].rows.size() + pieces[b].rows.size());
      std::merge(pieces[a].rows.begin(), pieces[a].rows.end(), pieces[b].rows.begin(), pieces[b].rows.end(),
                 merged.begin());
      for (const std::size_t k : {a, b}) {
        if (pieces[k].buffer != kInList) std::vector<ImpliedRelationship>().swap(buffers[pieces[k].buffer]);
      }
      buffers.push_back(std::move(merged));
      pieces[std::min(a, b)] = {buffers.back(), buffers.size() - 1};
      pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(std::max(a, b)));
    }
    if (!pieces.empty() && pieces.front().buffer != kInList) list.swap(buffers[pieces.front().buffer]);
  } else {
    std::sort(list.begin(), list.end());
  }
  list.erase(std::unique(list.begin(), list.end()), list.end());
  // The capacity is trimmed where much of it is spare (a list grown by
  // doubling): a copy of a long list to drop a few spare rows would hold
  // two lists at once, and a merge into the list may take them up.
  if (list.capacity() - list.size() > list.size() / 8) list.shrink_to_fit();
}

std::vector<std::uint8_t> constructor_expression_marks(const lower::FrozenLoweredModel& model) {
  return constructor_expression_marks(model, whole_model_range(model.tables));
}

std::vector<std::uint8_t> constructor_expression_marks(const lower::FrozenLoweredModel& model, const PassRange& range) {
  const auto& t = model.tables;
  const std::uint32_t first = range.elements.begin;
  std::vector<std::uint8_t> invoked(range.elements.size(), 0);
  for (std::uint32_t k = range.invocations.begin; k < range.invocations.end; ++k) {
    const ElementIdx x = t.invocations[k].expression;
    if (range.elements.holds(x)) invoked[x - first] = 1;
  }
  std::vector<std::uint8_t> marks(range.elements.size(), 0);
  for (std::uint32_t k = range.body_expressions.begin; k < range.body_expressions.end; ++k) {
    const ElementIdx x = t.body_expressions[k].expression;
    if (range.elements.holds(x) && invoked[x - first] != 0) marks[x - first] = 1;
  }
  return marks;
}

Indexed<std::vector<ImpliedRelationship>> imply_enumeration_literal_typings(const lower::FrozenLoweredModel& model,
                                                                            const PassRange* scope) {
  const auto& elements = model.tables.elements;
  if (elements.size() > UINT32_MAX) return StorageError::capacity();
  const PassRange range = range_or_whole(model.tables, scope);
  std::vector<ImpliedRelationship> out;
  for (ElementIdx e = range.elements.begin; e < range.elements.end; ++e) {
    if (elements[e].kind != ElementKind::EnumLiteral || !elements[e].owner) continue;
    const ElementIdx owner = *elements[e].owner;
    if (owner >= elements.size()) return StorageError::invalid();
    if (elements[owner].kind == ElementKind::EnumDef) out.push_back({ReferenceKind::FeatureTyping, e, owner});
  }
  finish_relationships(out);
  return out;
}

// ---------------------------------------------------------------------------
// Featuring

namespace {

// The elements of the range that hold a `typeFeaturing` reference.
RangeSlots<std::uint8_t> explicitly_featured(const lower::LoweredTables& t, const PassRange& range) {
  RangeSlots<std::uint8_t> marks(range.elements, 0);
  for (std::uint32_t r = range.references.begin; r < range.references.end; ++r) {
    const lower::ReferenceRow& row = t.references[r];
    if (row.kind == ReferenceKind::TypeFeaturing && marks.holds(row.element)) marks.at(row.element) = 1;
  }
  return marks;
}

// Per feature of the range its featuring types: the resolved explicit ones,
// then those of the owner featuring list. One sorted array of pairs instead
// of a tree of per-feature vectors: the passes that read it only look
// features up, and the pairs of a feature keep the order they were found in.
class FeaturingTypes {
 public:
  FeaturingTypes(const lower::LoweredTables& t, std::span<const ReferenceOutcome> outcomes,
                 std::span<const ImpliedRelationship> featuring, const PassRange& range) {
    const auto by_feature = [](const auto& a, const auto& b) { return a.first < b.first; };
    const std::size_t rows = std::min<std::size_t>(range.references.end, outcomes.size());
    std::vector<std::pair<ElementIdx, ElementIdx>> stated;
    for (std::size_t i = range.references.begin; i < rows; ++i) {
      if (t.references[i].kind != ReferenceKind::TypeFeaturing) continue;
      if (const auto target = resolved_target(outcomes, i)) stated.emplace_back(t.references[i].element, *target);
    }
    const bool listed_in_order = std::is_sorted(featuring.begin(), featuring.end(),
                                                [](const ImpliedRelationship& a, const ImpliedRelationship& b) {
                                                  return a.source < b.source;
                                                });
    if (!listed_in_order) {
      pairs_ = std::move(stated);
      pairs_.reserve(pairs_.size() + featuring.size());
      for (const ImpliedRelationship& pair : featuring) pairs_.emplace_back(pair.source, pair.target);
      std::stable_sort(pairs_.begin(), pairs_.end(), by_feature);
      return;
    }
    // The owner featuring list comes sorted by feature (a pass's sorted
    // list): only the few stated pairs are sorted, and merged before the
    // listed ones of the same feature, as a stable sort of both would put
    // them.
    std::stable_sort(stated.begin(), stated.end(), by_feature);
    pairs_.reserve(stated.size() + featuring.size());
    auto listed = featuring.begin();
    for (const auto& pair : stated) {
      for (; listed != featuring.end() && listed->source < pair.first; ++listed) {
        pairs_.emplace_back(listed->source, listed->target);
      }
      pairs_.push_back(pair);
    }
    for (; listed != featuring.end(); ++listed) pairs_.emplace_back(listed->source, listed->target);
#ifndef NDEBUG
    // In builds with checks, the merge is what the stable sort of both gives.
    std::vector<std::pair<ElementIdx, ElementIdx>> sorted = std::move(stated);
    for (const ImpliedRelationship& pair : featuring) sorted.emplace_back(pair.source, pair.target);
    std::stable_sort(sorted.begin(), sorted.end(), by_feature);
    if (sorted != pairs_) throw index::InternalError("featuring types: the merged pairs differ from the sorted ones");
#endif
  }

  /// The featuring types of `feature`, in the order they were found.
  template <class Visit>
  void for_each(ElementIdx feature, Visit visit) const {
    auto at = std::lower_bound(pairs_.begin(), pairs_.end(), feature,
                               [](const std::pair<ElementIdx, ElementIdx>& p, ElementIdx v) { return p.first < v; });
    for (; at != pairs_.end() && at->first == feature; ++at) visit(at->second);
  }

 private:
  std::vector<std::pair<ElementIdx, ElementIdx>> pairs_;
};

Indexed<std::vector<ImpliedRelationship>> multiplicity_featuring_over(const lower::LoweredTables& t,
                                                                      const FeaturingTypes& types,
                                                                      const RangeSlots<std::uint8_t>& explicit_marks,
                                                                      const PassRange& range) {
  if (t.elements.size() > UINT32_MAX) return StorageError::capacity();
  const auto expression = pass_support::MetaclassCodes::get().expression;
  std::vector<ImpliedRelationship> out;
  for (ElementIdx e = range.elements.begin; e < range.elements.end; ++e) {
    if (explicit_marks.at(e) != 0) continue;
    const lower::ElementRow& row = t.elements[e];
    std::optional<ElementIdx> multiplicity;
    if (row.kind == ElementKind::KermlMultiplicity || row.kind == ElementKind::KermlMultiplicityRange) {
      multiplicity = e;
    } else if (row.owner && has_element(t, *row.owner) &&
               t.elements[*row.owner].kind == ElementKind::KermlMultiplicityRange && kind_conforms(row.kind, expression)) {
      // (The owner is tested first: few elements are owned by a range.)
      multiplicity = *row.owner;
    }
    if (!multiplicity) continue;
    const auto& feature = t.elements[*multiplicity].owner;
    if (!feature || !has_element(t, *feature) || !lower::is_feature_kind(t.elements[*feature].kind)) continue;
    types.for_each(*feature, [&](ElementIdx type) { out.push_back({ReferenceKind::TypeFeaturing, e, type}); });
  }
  finish_relationships(out);
  return out;
}

std::vector<ImpliedRelationship> result_expression_featuring_over(const lower::LoweredTables& t,
                                                                  const FeaturingTypes& types,
                                                                  const RangeSlots<std::uint8_t>& explicit_marks,
                                                                  const PassRange& range) {
  std::vector<ImpliedRelationship> out;
  for (std::uint32_t k = range.memberships.begin; k < range.memberships.end; ++k) {
    const lower::MembershipEntry& entry = t.memberships[k];
    if (entry.role != lower::membership_role::kResultExpression || !has_element(t, entry.member)) continue;
    const ElementIdx b = entry.member;
    const auto& a = t.elements[b].owner;
    if (!a || explicit_marks.at(b) != 0) continue;
    types.for_each(*a, [&](ElementIdx type) { out.push_back({ReferenceKind::TypeFeaturing, b, type}); });
  }
  finish_relationships(out);
  return out;
}

}  // namespace

Indexed<std::vector<ImpliedRelationship>> imply_owner_type_featuring(const lower::FrozenLoweredModel& model,
                                                                     const PassRange* scope) {
  const auto& t = model.tables;
  const PassRange range = range_or_whole(t, scope);
  const RangeSlots<std::uint8_t> explicit_marks = explicitly_featured(t, range);
  std::vector<ImpliedRelationship> out;
  for (std::uint32_t k = range.memberships.begin; k < range.memberships.end; ++k) {
    const lower::MembershipEntry& entry = t.memberships[k];
    if (entry.kind != lower::membership_kind::kFeature) continue;
    const ElementIdx m = entry.member;
    if (!has_element(t, m)) return StorageError::invalid();
    if (explicit_marks.at(m) != 0) continue;
    const auto& owner = t.elements[m].owner;
    if (!owner) continue;
    if (!has_element(t, *owner)) return StorageError::invalid();
    if (pass_support::is_namespace_like(t.elements[*owner].kind)) continue;
    out.push_back({ReferenceKind::TypeFeaturing, m, *owner});
  }
  finish_relationships(out);
  return out;
}

Indexed<InheritedFeaturing> imply_inherited_featuring(const lower::FrozenLoweredModel& model,
                                                      std::span<const ReferenceOutcome> outcomes,
                                                      std::span<const ImpliedRelationship> owner_featuring,
                                                      const PassRange* scope) {
  const auto& t = model.tables;
  if (t.elements.size() > UINT32_MAX) return StorageError::capacity();
  const PassRange range = range_or_whole(t, scope);
  const FeaturingTypes types(t, outcomes, owner_featuring, range);
  const RangeSlots<std::uint8_t> explicit_marks = explicitly_featured(t, range);
  InheritedFeaturing out;
  out.result_expressions = result_expression_featuring_over(t, types, explicit_marks, range);
  auto multiplicities = multiplicity_featuring_over(t, types, explicit_marks, range);
  if (!multiplicities.ok()) return multiplicities.error();
  out.multiplicities = std::move(multiplicities).value();
  return out;
}

Indexed<std::vector<ImpliedRelationship>> imply_value_reference_subsetting(const lower::FrozenLoweredModel& model,
                                                                           const PassRange* scope) {
  const auto& t = model.tables;
  const PassRange range = range_or_whole(t, scope);
  RangeSlots<std::uint8_t> marked(range.elements, 0);
  for (std::uint32_t r = range.references.begin; r < range.references.end; ++r) {
    const lower::ReferenceRow& row = t.references[r];
    if (row.kind != ReferenceKind::FeatureTyping && row.kind != ReferenceKind::Specialization &&
        row.kind != ReferenceKind::Subsetting && row.kind != ReferenceKind::Redefinition) {
      continue;
    }
    if (!has_element(t, row.element)) return StorageError::invalid();
    marked.at(row.element) = 1;
  }
  std::vector<ImpliedRelationship> out;
  for (std::uint32_t k = range.feature_values.begin; k < range.feature_values.end; ++k) {
    const lower::FeatureValueRow& value = t.feature_values[k];
    if (!in_details(t, value.feature) || !has_element(t, value.feature)) return StorageError::invalid();
    if (value.is_default || value.is_initial) continue;
    if (t.details[value.feature].direction != lower::feature_direction::kNone) continue;
    if (marked.at(value.feature) != 0 || value.result == value.feature) continue;
    out.push_back({ReferenceKind::Subsetting, value.feature, value.result});
  }
  finish_relationships(out);
  return out;
}

// ---------------------------------------------------------------------------
// Ports and transitions

Indexed<std::vector<ImpliedRelationship>> imply_port_conjugations(const lower::FrozenLoweredModel& model,
                                                                  const PassRange* scope) {
  const auto& elements = model.tables.elements;
  if (elements.size() > UINT32_MAX) return StorageError::capacity();
  const PassRange range = range_or_whole(model.tables, scope);
  std::vector<ImpliedRelationship> out;
  for (ElementIdx c = range.elements.begin; c < range.elements.end; ++c) {
    if (elements[c].kind != ElementKind::ConjugatedPortDef) continue;
    if (!elements[c].owner || *elements[c].owner >= elements.size()) return StorageError::invalid();
    out.push_back({ReferenceKind::Conjugation, c, *elements[c].owner});
  }
  finish_relationships(out);
  return out;
}

namespace {

// Per transition of the range its effect action: the first action it owns
// that is not its trigger.
RangeSlots<std::optional<ElementIdx>> transition_effects(const lower::LoweredTables& t, const PassRange& range) {
  RangeSlots<std::optional<ElementIdx>> effects(range.elements, std::nullopt);
  const auto action = pass_support::MetaclassCodes::get().action_usage;
  for (ElementIdx e = range.elements.begin; e < range.elements.end; ++e) {
    const auto& owner = t.elements[e].owner;
    if (!owner || *owner >= t.elements.size() || t.elements[*owner].kind != ElementKind::Transition) continue;
    auto& effect = effects.at(*owner);
    if (effect || !kind_conforms(t.elements[e].kind, action)) continue;
    if (in_details(t, e) && t.details[e].rare().transition_trigger != 0) continue;
    effect = e;
  }
  return effects;
}

}  // namespace

Indexed<std::vector<ImpliedRelationship>> imply_transition_structure(const lower::FrozenLoweredModel& model,
                                                                     const PassRange* scope) {
  const auto& t = model.tables;
  if (t.details.size() > UINT32_MAX) return StorageError::capacity();
  const PassRange range = range_or_whole(t, scope);
  std::vector<ImpliedRelationship> out;
  for (ElementIdx i = range.elements.begin; i < range.elements.end && i < t.details.size(); ++i) {
    const lower::ElementDetail& detail = t.details[i];
    if (const auto& source = detail.rare().default_source) {
      out.push_back({ReferenceKind::TransitionSource, i, *source});
    }
    if (detail.rare().transition_succession != 0 && t.elements[i].owner && in_details(t, *t.elements[i].owner)) {
      if (const auto& source = t.details[*t.elements[i].owner].rare().default_source) {
        out.push_back({ReferenceKind::Succession, i, *source});
      }
    }
  }
  const auto effects = transition_effects(t, range);
  for (ElementIdx o = range.elements.begin; o < range.elements.end; ++o) {
    if (const auto& effect = effects.at(o)) out.push_back({ReferenceKind::TransitionEffect, o, *effect});
  }
  finish_relationships(out);
  return out;
}

// ---------------------------------------------------------------------------
// Role redefinitions

Indexed<std::vector<RolePlayer>> collect_role_players(const lower::FrozenLoweredModel& model,
                                                     const PassRange* scope) {
  const auto& t = model.tables;
  if (t.elements.size() > UINT32_MAX) return StorageError::capacity();
  const PassRange range = range_or_whole(t, scope);
  // Membership class per element: its stored role, else its kind's.
  RangeSlots<std::pair<std::uint8_t, std::uint8_t>> classes(range.elements, {255, 0});
  for (std::uint32_t k = range.memberships.begin; k < range.memberships.end; ++k) {
    const lower::MembershipEntry& entry = t.memberships[k];
    if (!has_element(t, entry.member)) return StorageError::invalid();
    if (entry.role != lower::membership_role::kNone) {
      classes.at(entry.member) = {entry.role, entry.role_detail};
    } else {
      const bool trigger = in_details(t, entry.member) && t.details[entry.member].rare().transition_trigger != 0;
      classes.at(entry.member) = index::default_membership_role(t.elements[entry.member].kind, trigger);
    }
  }
  const auto feature = pass_support::MetaclassCodes::get().feature;
  std::vector<RolePlayer> out;
  for (ElementIdx i = range.elements.begin; i < range.elements.end; ++i) {
    const lower::ElementRow& row = t.elements[i];
    if (row.kind == ElementKind::ForLoopVariable) {
      if (row.owner && has_element(t, *row.owner) && t.elements[*row.owner].kind == ElementKind::ForLoop) {
        out.push_back({i, 0});
      }
      continue;
    }
    const auto [role, sub] = classes.at(i);
    if (role == lower::membership_role::kStateSubaction && sub <= 2) {
      out.push_back({i, static_cast<std::uint8_t>(2 + sub)});
      continue;
    }
    if (role == lower::membership_role::kViewRendering) {
      out.push_back({i, 9});
      continue;
    }
    if (row.kind != ElementKind::KermlFeature || !row.owner || !has_element(t, *row.owner)) continue;
    const ElementIdx end = *row.owner;
    if (t.elements[end].kind != ElementKind::FlowEnd || !in_details(t, end)) continue;
    const auto& flow = t.elements[end].owner;
    if (!flow || !has_element(t, *flow) || !kind_conforms(t.elements[*flow].kind, feature)) continue;
    const auto& position = t.details[end].rare().end_ordinal;
    if (position && *position <= 1) out.push_back({i, static_cast<std::uint8_t>(7 + *position)});
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

Indexed<std::vector<ImpliedRelationship>> derive_role_redefinitions(const lower::FrozenLoweredModel& model,
                                                                    std::span<const ReferenceOutcome> outcomes,
                                                                    const AnchorsByCode& roles,
                                                                    const PassRange* scope,
                                                                    const std::vector<RolePlayer>* given) {
  const PassRange range = range_or_whole(model.tables, scope);
  Indexed<std::vector<RolePlayer>> collected = std::vector<RolePlayer>();
  if (given == nullptr) collected = collect_role_players(model, &range);
  if (!collected.ok()) return collected.error();
  const std::vector<RolePlayer>& players = given != nullptr ? *given : collected.value();
  std::vector<ImpliedRelationship> out;
  if (players.empty()) return out;
  const auto& refs = model.tables.references;
  // The stated redefinitions are read at the players alone (ascending by
  // element): only theirs are kept.
  const auto is_player = [&](ElementIdx e) {
    return std::binary_search(players.begin(), players.end(), e,
                              [](const auto& a, const auto& b) {
                                if constexpr (std::is_same_v<std::decay_t<decltype(a)>, RolePlayer>) {
                                  return a.element < b;
                                } else {
                                  return a < b.element;
                                }
                              });
  };
  std::vector<std::pair<ElementIdx, ElementIdx>> stated;
  for (std::size_t i = range.references.begin; i < range.references.end; ++i) {
    if (refs[i].kind != ReferenceKind::Redefinition || !is_player(refs[i].element)) continue;
    if (const auto target = resolved_target(outcomes, i)) stated.emplace_back(refs[i].element, *target);
  }
  std::sort(stated.begin(), stated.end());
  for (const RolePlayer& player : players) {
    const auto it = roles.find(player.role);
    if (it == roles.end()) continue;
    const auto feature = it->second.unique();
    if (!feature || *feature == player.element ||
        std::binary_search(stated.begin(), stated.end(), std::pair{player.element, *feature})) {
      continue;
    }
    out.push_back({ReferenceKind::Redefinition, player.element, *feature});
  }
  finish_relationships(out);
  return out;
}

// ---------------------------------------------------------------------------
// Role specialisations

namespace {

// 0 composite, 1 referential, 2 undecided (definitions, types, elements
// that no body owns as a feature).
std::uint8_t usage_reference_class_of(const lower::LoweredTables& t, const RangeSlots<std::uint8_t>& owned_feature,
                                      ElementIdx e) {
  if (!has_element(t, e) || !lower::is_feature_kind(t.elements[e].kind)) return 2;
  if (!in_details(t, e) || owned_feature.at(e) == 0) return 2;
  const lower::ElementDetail& d = t.details[e];
  if (d.is_reference) return 1;
  if (d.is_composite) return 0;
  // A directed feature (a parameter) is referential, and so is a KerML
  // feature not declared composite.
  if (d.direction != lower::feature_direction::kNone) return 1;
  const ElementKind kind = t.elements[e].kind;
  if (kind >= ElementKind::KermlFeature && kind <= ElementKind::KermlExpression) return 1;
  switch (kind) {
    case ElementKind::Attribute:
    case ElementKind::Enum:
    case ElementKind::Port:
    case ElementKind::Ref:
    case ElementKind::Parameter:
    case ElementKind::Subject:
      return 1;
    default:
      return 0;
  }
}

std::vector<std::uint8_t> reachable_marks(std::uint32_t n, ElementIdx start, const index::CompressedGraph& adjacency) {
  std::vector<std::uint8_t> visited(n, 0);
  std::vector<ElementIdx> stack{start};
  while (!stack.empty()) {
    const ElementIdx x = stack.back();
    stack.pop_back();
    if (x >= n || visited[x] != 0) continue;
    visited[x] = 1;
    if (x >= adjacency.node_count()) continue;
    for (const ElementIdx y : adjacency.successors(x)) stack.push_back(y);
  }
  return visited;
}

using pass_support::membership_role_is;

using pass_support::KindBits;

// Sorts each run of rows of one source among themselves: a pass that walks
// its elements in order, giving each a few rows of one kind, then leaves a
// sorted list rather than many short runs (which would be sorted whole).
void sort_rows_of_each_source(std::vector<ImpliedRelationship>& rows) {
  for (std::size_t start = 0; start < rows.size();) {
    std::size_t end = start + 1;
    while (end < rows.size() && rows[end].source == rows[start].source) ++end;
    if (end - start > 1) index::sort_short_row(rows.data() + start, rows.data() + end);
    start = end;
  }
}

bool specializing_role_kind(ReferenceKind kind) noexcept {
  return kind == ReferenceKind::FeatureTyping || kind == ReferenceKind::Specialization ||
         kind == ReferenceKind::Subsetting || kind == ReferenceKind::Redefinition ||
         kind == ReferenceKind::ReferenceSubsetting || kind == ReferenceKind::CrossSubsetting;
}

}  // namespace

Indexed<std::vector<SpecializationRole>> assign_specialization_roles(const lower::FrozenLoweredModel& model,
                                                                     std::span<const ReferenceOutcome> outcomes,
                                                                     const PassRange* scope) {
  const auto& t = model.tables;
  const std::size_t n = t.elements.size();
  if (n > UINT32_MAX) return StorageError::capacity();
  const PassRange range = range_or_whole(t, scope);
  // The metaclasses the roles test kinds against, one bit each per kind.
  enum : std::size_t {
    kFeature, kClass, kStructure, kOccurrenceUsage, kStateUsage, kStateDefinition, kTransitionUsage,
    kActionDefinition, kActionUsage
  };
  static const KindBits<9> kinds = [] {
    const auto& mc = pass_support::MetaclassCodes::get();
    return KindBits<9>({mc.feature, mc.klass, mc.structure, mc.occurrence_usage, mc.state_usage, mc.state_definition,
                        mc.transition_usage, mc.action_definition, mc.action_usage});
  }();
  const auto conforms = [&](ElementKind kind, std::size_t m) { return kinds.conforms(kind, m); };
  RangeSlots<std::uint8_t> state_action(range.elements, 0);
  RangeSlots<std::uint8_t> owned_feature(range.elements, 0);
  for (std::uint32_t k = range.memberships.begin; k < range.memberships.end; ++k) {
    const lower::MembershipEntry& entry = t.memberships[k];
    if (!has_element(t, entry.member)) return StorageError::invalid();
    if (membership_role_is<lower::membership_role::kStateSubaction>(t.elements, entry)) {
      state_action.at(entry.member) = 1;
    }
    if (entry.kind == lower::membership_kind::kFeature) owned_feature.at(entry.member) = 1;
  }
  // Transition sources: known only when exactly one is stated and resolved.
  enum : std::uint8_t { kNone = 0, kKnown = 1, kConflict = 2 };
  RangeSlots<std::pair<std::uint8_t, ElementIdx>> source(range.elements, {kNone, 0});
  for (ElementIdx u = range.elements.begin; u < range.elements.end && u < t.details.size(); ++u) {
    if (t.details[u].rare().default_source) source.at(u) = {kKnown, *t.details[u].rare().default_source};
  }
  // The resolved typings of each element in one array, as (start, end)
  // into it: counted first, then filled in reference order (one allocation
  // instead of one per typed element).
  RangeSlots<std::pair<std::uint32_t, std::uint32_t>> typing_rows(range.elements, {0, 0});
  RangeSlots<std::uint8_t> unresolved_typing(range.elements, 0);
  for (std::size_t k = range.references.begin; k < range.references.end; ++k) {
    const lower::ReferenceRow& row = t.references[k];
    if (row.kind != ReferenceKind::TransitionSource && row.kind != ReferenceKind::FeatureTyping) continue;
    if (!has_element(t, row.element)) return StorageError::invalid();
    const auto target = resolved_target(outcomes, k);
    if (row.kind == ReferenceKind::TransitionSource) {
      auto& entry = source.at(row.element);
      entry = entry.first != kNone || !target ? std::pair{kConflict, ElementIdx{0}} : std::pair{kKnown, *target};
    } else if (target) {
      ++typing_rows.at(row.element).second;
    } else {
      unresolved_typing.at(row.element) = 1;
    }
  }
  std::vector<ElementIdx> typing_targets(place_counted_rows(typing_rows));
  for (std::size_t k = range.references.begin; k < range.references.end; ++k) {
    if (t.references[k].kind != ReferenceKind::FeatureTyping) continue;
    if (const auto target = resolved_target(outcomes, k)) {
      typing_targets[typing_rows.at(t.references[k].element).second++] = *target;
    }
  }
  const auto any_type_conforms = [&](ElementIdx e, std::size_t m) {
    const auto& typed = typing_rows.at(e);
    const std::span<const ElementIdx> types =
        std::span<const ElementIdx>(typing_targets).subspan(typed.first, typed.second - typed.first);
    return std::any_of(types.begin(), types.end(),
                       [&](ElementIdx type) { return has_element(t, type) && conforms(t.elements[type].kind, m); });
  };
  const auto owner_conforms = [&](ElementIdx o, std::size_t m) {
    const ElementKind kind = t.elements[o].kind;
    return conforms(kind, m) || (conforms(kind, kFeature) && any_type_conforms(o, m));
  };
  std::vector<SpecializationRole> out;
  for (ElementIdx e = range.elements.begin; e < range.elements.end; ++e) {
    const ElementKind kind = t.elements[e].kind;
    const auto& owner = t.elements[e].owner;
    if (conforms(kind, kFeature) && owned_feature.at(e) != 0 && in_details(t, e) && owner &&
        has_element(t, *owner) && !pass_support::is_namespace_like(t.elements[*owner].kind)) {
      const ElementIdx o = *owner;
      const lower::ElementDetail& d = t.details[e];
      const bool composite = usage_reference_class_of(t, owned_feature, e) == 0;
      const bool portion = d.is_portion || d.portion_kind != 2;
      const bool owner_unresolved = conforms(t.elements[o].kind, kFeature) && unresolved_typing.at(o) != 0;
      if ((composite || portion) && unresolved_typing.at(e) == 0 && !owner_unresolved) {
        const bool cls = any_type_conforms(e, kClass);
        if (!composite) {
          if (portion && cls && owner_conforms(o, kClass)) out.push_back({e, 5});
        } else if (any_type_conforms(e, kStructure) && owner_conforms(o, kStructure)) {
          out.push_back({e, 6});
          if (portion && cls && owner_conforms(o, kClass)) out.push_back({e, 5});
        } else {
          if (cls && owner_conforms(o, kClass)) out.push_back({e, 4});
          if (cls && portion && owner_conforms(o, kClass)) out.push_back({e, 5});
          if (conforms(kind, kOccurrenceUsage) &&
              (owner_conforms(o, kClass) || conforms(t.elements[o].kind, kOccurrenceUsage))) {
            out.push_back({e, 7});
          }
        }
      }
    }
    const bool state = conforms(kind, kStateUsage);
    const bool transition = !state && conforms(kind, kTransitionUsage);
    if ((!state && !transition) || !owner || usage_reference_class_of(t, owned_feature, e) != 0) continue;
    if (!has_element(t, *owner)) continue;
    const ElementKind owner_kind = t.elements[*owner].kind;
    const bool state_like = conforms(owner_kind, kStateDefinition) || conforms(owner_kind, kStateUsage);
    const bool action_like =
        conforms(owner_kind, kActionDefinition) || conforms(owner_kind, kActionUsage);
    if (state && state_like && state_action.at(e) == 0) {
      if (!in_details(t, *owner)) return StorageError::invalid();
      // Only a parallel owner makes its states substates.
      out.push_back({e, static_cast<std::uint8_t>(t.details[*owner].is_parallel ? 1 : 0)});
    } else if (transition && (state_like || action_like) && source.at(e).first == kKnown) {
      const ElementIdx s = source.at(e).second;
      const bool from_state = has_element(t, s) && conforms(t.elements[s].kind, kStateUsage);
      if (from_state && state_like) out.push_back({e, 2});
      if (!from_state && action_like) out.push_back({e, 3});
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

Indexed<std::vector<ImpliedRelationship>> imply_role_specializations(
    const lower::FrozenLoweredModel& model, std::span<const ReferenceOutcome> outcomes,
    std::span<const ImpliedRelationship> implied, const AnchorsByCode& role_anchors,
    const PassOptions<LibraryRoleReach>& options, const std::vector<SpecializationRole>* given) {
  const PassRange* scope = options.range;
  const LibraryRoleReach* library = options.library;
  LibraryRoleReach* capture = options.capture;
  const auto& t = model.tables;
  const auto n = static_cast<std::uint32_t>(t.elements.size());
  const PassRange range = range_or_whole(t, scope);
  if (range.after_library() && library == nullptr) {
    throw index::InternalError("imply_role_specializations: a pass over the workspace needs the library's reach");
  }
  Indexed<std::vector<SpecializationRole>> assigned = std::vector<SpecializationRole>();
  if (given == nullptr) assigned = assign_specialization_roles(model, outcomes, &range);
  if (!assigned.ok()) return assigned.error();
  const std::vector<SpecializationRole>& roles = given != nullptr ? *given : assigned.value();
  std::vector<ImpliedRelationship> out;
  if (roles.empty() && capture == nullptr) return out;
  // The edges of the range's elements: their specialising references and
  // the implied relationships they are the sources of. Past the library an
  // edge that leaves the range ends at a library element, whose way to an
  // anchor the library's reach tells.
  const ElementIdx first = range.elements.begin;
  const auto in_range = [&](ElementIdx e) { return e >= first && e < range.elements.end; };
  // Each edge, in the order of the references then of `implied`; false at
  // the first edge with an end past the model.
  const auto for_each_edge = [&](auto&& visit) -> bool {
    for (std::size_t k = range.references.begin; k < range.references.end; ++k) {
      if (!specializing_role_kind(t.references[k].kind)) continue;
      const auto target = resolved_target(outcomes, k);
      if (!target) continue;
      const ElementIdx s = t.references[k].element;
      if (s >= n || *target >= n) return false;
      visit(s, *target);
    }
    for (const ImpliedRelationship& r : implied) {
      if (!specializing_role_kind(r.kind)) continue;
      if (r.source >= n || r.target >= n) return false;
      visit(r.source, r.target);
    }
    return true;
  };
  // The graph's edges from source to target, and the reverse ones where
  // what reaches an anchor is asked of every element (a capture) or of the
  // range past the library.
  index::CompressedGraph graph;
  index::CompressedGraph reverse;
  // Past the library the edges between the range's elements, as
  // (target - first, source), and those that leave it.
  std::vector<std::pair<ElementIdx, ElementIdx>> into_library;  // (element of the range, library element)
  if (!range.after_library()) {
    // Over the whole model the rows are counted, then filled in edge order
    // (each node's successors in the order its edges come, as the graph of
    // the edges' list has them), without a list of the edges between.
    graph.offsets.assign(std::size_t{n} + 1, 0);
    if (capture != nullptr) reverse.offsets.assign(std::size_t{n} + 1, 0);
    std::size_t count = 0;
    if (!for_each_edge([&](ElementIdx s, ElementIdx target) {
          ++graph.offsets[s + 1];
          if (capture != nullptr) ++reverse.offsets[target + 1];
          ++count;
        })) {
      return StorageError::invalid();
    }
    const auto place = [&](index::CompressedGraph& g) {
      for (std::uint32_t v = 0; v < n; ++v) g.offsets[v + 1] += g.offsets[v];
      g.targets.resize(count);
    };
    place(graph);
    if (capture != nullptr) place(reverse);
    // `next` holds where each row's next successor goes.
    std::vector<std::uint32_t> next(graph.offsets.begin(), graph.offsets.end() - 1);
    std::vector<std::uint32_t> next_back;
    if (capture != nullptr) next_back.assign(reverse.offsets.begin(), reverse.offsets.end() - 1);
    for_each_edge([&](ElementIdx s, ElementIdx target) {
      graph.targets[next[s]++] = target;
      if (capture != nullptr) reverse.targets[next_back[target]++] = s;
    });
  } else {
    std::vector<std::pair<ElementIdx, ElementIdx>> edges;
    if (!for_each_edge([&](ElementIdx s, ElementIdx target) {
          if (!in_range(s)) return;
          if (in_range(target)) {
            edges.emplace_back(target - first, s);
          } else {
            into_library.emplace_back(s, target);
          }
        })) {
      return StorageError::invalid();
    }
    reverse = index::compress_graph(static_cast<std::uint32_t>(range.elements.size()), edges);
  }
  const auto anchor_of = [&](std::uint8_t role) -> std::optional<ElementIdx> {
    const auto it = role_anchors.find(role);
    if (it == role_anchors.end()) return std::nullopt;
    const auto anchor = it->second.unique();
    if (!anchor || *anchor >= n) return std::nullopt;
    return anchor;
  };
  // After the library: an element of the range reaches an anchor through
  // its own edges, or through a library element that reaches it. No
  // library element has an edge into the range, so the anchor (a library
  // element) reaches none of the range's elements. Marks of the range's
  // elements (`e - first`).
  const auto reach_past_library = [&](ElementIdx anchor) {
    if (in_range(anchor)) {
      throw index::InternalError("imply_role_specializations: a role anchor lies outside the library");
    }
    const auto marks = library->reaching.find(anchor);
    if (marks == library->reaching.end()) {
      throw index::InternalError("imply_role_specializations: the library's reach misses a role anchor");
    }
    std::vector<std::uint8_t> reaching(range.elements.size(), 0);
    std::vector<ElementIdx> stack;
    for (const auto& [s, g] : into_library) {
      if (g < marks->second.size() && marks->second[g] != 0) stack.push_back(s);
    }
    while (!stack.empty()) {
      const ElementIdx x = stack.back();
      stack.pop_back();
      if (reaching[x - first] != 0) continue;
      reaching[x - first] = 1;
      for (const ElementIdx y : reverse.successors(x - first)) stack.push_back(y);
    }
    return reaching;
  };
  if (capture != nullptr) {
    // What the elements of the range reach, per anchor, for the passes over
    // the parts of the model that follow it: past the library, the
    // library's marks followed by the range's.
    capture->reaching.clear();
    for (const auto& [code, lookup] : role_anchors) {
      const auto anchor = anchor_of(code);
      if (!anchor || capture->reaching.contains(*anchor)) continue;
      std::vector<std::uint8_t> marks;
      if (range.after_library()) {
        const std::vector<std::uint8_t> later = reach_past_library(*anchor);
        marks = library->reaching.at(*anchor);
        marks.resize(first, 0);
        marks.insert(marks.end(), later.begin(), later.end());
      } else {
        marks = reachable_marks(n, *anchor, reverse);
      }
      marks.resize(range.elements.end);
      capture->reaching.emplace(*anchor, std::move(marks));
    }
  }
  if (!range.after_library()) {
    // A role is implied where its element neither reaches its anchor nor is
    // reached from it. The anchor's own supertypes are few; so are those of
    // each role's element, while the elements below an anchor may be most
    // of the model: each element walks up to its anchor (with a capture,
    // the marks of what reaches each anchor are there already).
    std::vector<std::uint32_t> seen(capture != nullptr ? 0 : n, 0);
    std::uint32_t walk = 0;
    std::vector<ElementIdx> stack;
    const auto reaches = [&](ElementIdx from, ElementIdx anchor) {
      if (capture != nullptr) {
        const std::vector<std::uint8_t>& marks = capture->reaching.at(anchor);
        return from < marks.size() && marks[from] != 0;
      }
      ++walk;
      stack.assign(1, from);
      while (!stack.empty()) {
        const ElementIdx x = stack.back();
        stack.pop_back();
        if (x == anchor) return true;
        if (x >= n || seen[x] == walk) continue;
        seen[x] = walk;
        if (x >= graph.node_count()) continue;
        for (const ElementIdx y : graph.successors(x)) stack.push_back(y);
      }
      return false;
    };
    std::map<ElementIdx, std::vector<std::uint8_t>> above;
    for (const SpecializationRole& role : roles) {
      const auto anchor = anchor_of(role.role);
      if (!anchor) continue;
      auto cached = above.find(*anchor);
      if (cached == above.end()) cached = above.emplace(*anchor, reachable_marks(n, *anchor, graph)).first;
      if (cached->second[role.element] == 0 && !reaches(role.element, *anchor)) {
        out.push_back({ReferenceKind::Subsetting, role.element, *anchor});
      }
    }
    sort_rows_of_each_source(out);
    finish_relationships(out);
    return out;
  }
  // After the library, what each anchor's role elements reach.
  std::map<ElementIdx, std::vector<std::uint8_t>> reach;
  for (const SpecializationRole& role : roles) {
    const auto anchor = anchor_of(role.role);
    if (!anchor) continue;
    auto cached = reach.find(*anchor);
    if (cached == reach.end()) cached = reach.emplace(*anchor, reach_past_library(*anchor)).first;
    if (cached->second[role.element - first] == 0) out.push_back({ReferenceKind::Subsetting, role.element, *anchor});
  }
  sort_rows_of_each_source(out);
  finish_relationships(out);
  return out;
}

}  // namespace velmar::sysml_resolution::resolve
