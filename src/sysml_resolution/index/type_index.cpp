/*
 * Turns resolved references and implied relationships into the per-element tables that type
 * queries read, such as the flagged supertype closure, cycle marks, typings and end counts.
 * Relations are first collected into flat lists, then merged per element for the closure, and only
 * afterwards are the lists moved into their tables. Later stages read what earlier ones stored:
 * end counts need the closure, and end features need the direct supertypes. A failing stage ends
 * the build with its error.
 */
#include "velmar/sysml_resolution/index/type_index.hpp"

#include "velmar/sysml_resolution/resolve/typings.hpp"

#include <algorithm>
#include <limits>

#include "velmar/sysml_resolution/index/graph.hpp"
#include "velmar/sysml_resolution/index/kinds.hpp"

namespace velmar::sysml_resolution::index {
namespace {

constexpr std::uint64_t kU32Limit = std::numeric_limits<std::uint32_t>::max();

using lower::ReferenceKind;
static_assert(static_cast<int>(ReferenceKind::FeatureTyping) == 4);
static_assert(static_cast<int>(ReferenceKind::Specialization) == 7);
// build_type_index treats the kinds from Unioning to Disjoining, 15 to 18, as one unbroken range
// and subtracts the first to get the operator, so a reordered enum has to fail here at compile
// time.
static_assert(static_cast<int>(ReferenceKind::Unioning) == 15);
static_assert(static_cast<int>(ReferenceKind::Disjoining) == 18);

// The closure of the edges that carry flag bit `bit`: per element the
// sorted elements it reaches, itself included when it is on a cycle of such
// edges.
// Without such edges nothing is reached and no search runs.
struct BitClosure {
  Components components;
  ReachableSets reach;
  bool empty = true;
  [[nodiscard]] std::span<const std::uint32_t> of(std::uint32_t e) const {
    // In the empty case the components and sets were never built, so the flag must be tested
    // before either is indexed.
    return empty ? std::span<const std::uint32_t>() : reach.of_component(components.component_of[e]);
  }
};

// Each bit needs its own search, because a path counts for a bit only if all its edges carry it.
// If A subsets B and B is typed by C, then C is in A's kAny closure but not in its kSubsetting
// closure.
BitClosure closure_of_bit(std::uint32_t n, const std::vector<std::vector<TypeEdge>>& lists, std::uint8_t bit) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (std::uint32_t e = 0; e < n; ++e) {
    for (const TypeEdge& edge : lists[e]) {
      if (edge.flags & bit) edges.emplace_back(e, edge.target);
    }
  }
  BitClosure closure;
  if (edges.empty()) return closure;
  const CompressedGraph graph = compress_graph(n, edges);
  closure.components = strongly_connected_components(graph);
  closure.reach = reachable_sets(graph, closure.components);
  closure.empty = false;
  return closure;
}

}  // namespace

// Each kind that counts as an edge carries kAny, so the narrower closures are always contained in
// the kAny closure. Redefinition also counts as subsetting. Zero means the kind is no
// specialization edge at all.
std::uint8_t specialization_edge_flags(lower::ReferenceKind kind) noexcept {
  namespace f = specialization_flags;
  switch (kind) {
    case ReferenceKind::FeatureTyping:
      return f::kAny;
    case ReferenceKind::Specialization:
      return f::kAny | f::kSpecialization;
    case ReferenceKind::Subsetting:
    case ReferenceKind::ReferenceSubsetting:
    case ReferenceKind::CrossSubsetting:
      return f::kAny | f::kSubsetting;
    case ReferenceKind::Redefinition:
      return f::kAny | f::kSubsetting | f::kRedefinition;
    default:
      return 0;
  }
}

// Files one relation under each list that needs it. A feature typing lands both among the edges
// and among the typings, while featuring and chaining go only to their own lists and so never
// affect the supertype closure. Other kinds are dropped here.
void collect_specialization_edges(SpecializationLists& lists, ElementIdx source, ElementIdx target,
                                  lower::ReferenceKind kind, bool implied) {
  if (const std::uint8_t flags = specialization_edge_flags(kind); flags != 0) {
    lists.edges.push_back({source, TypeEdge{target, flags}});
    lists.pairs.emplace_back(source, target);
    lists.reverse.push_back({target, TypeEdge{source, flags}});
    if (kind == ReferenceKind::FeatureTyping) lists.typings.push_back({source, TypeEntry{target, implied}});
  } else if (kind == ReferenceKind::TypeFeaturing) {
    lists.featurings.push_back({source, TypeEntry{target, implied}});
  } else if (kind == ReferenceKind::FeatureChaining) {
    lists.chainings.push_back({source, TypeEntry{target, implied}});
  }
}

// Sets 1 for each element that some membership makes a variant. The role comes from
// effective_membership_role, which also looks at the elements, so it is not simply the stored role
// field. A member outside either table fails the whole call.
Indexed<std::vector<std::uint8_t>> mark_elements_by_relation_kind(const lower::FrozenLoweredModel& model) {
  const auto& t = model.tables;
  std::vector<std::uint8_t> marks(t.elements.size(), 0);
  for (const lower::MembershipEntry& membership : t.memberships) {
    if (membership.member >= t.elements.size() || membership.member >= t.details.size()) return StorageError::invalid();
    if (effective_membership_role(t.elements, membership) == lower::membership_role::kVariant) {
      marks[membership.member] = 1;
    }
  }
  return marks;
}

Indexed<RangeTable<EndFeatureEntry>> build_type_end_features(const lower::FrozenLoweredModel& model,
                                                             const AdjacencyLists& direct_supertypes) {
  const auto n = static_cast<std::uint32_t>(model.tables.elements.size());
  auto lists = effective_end_lists(n, model.tables.ownership_links, direct_supertypes);
  if (!lists.ok()) return lists.error();
  std::vector<RangeRecord<EndFeatureEntry>> records;
  for (std::uint32_t l = 0; l < lists.value().size(); ++l) {
    const auto& list = lists.value()[l];
    if (list.size() > kU32Limit) return StorageError::capacity();
    for (std::uint32_t i = 0; i < list.size(); ++i) {
      // The position within the list is stored in the entry itself, so the order can be read from
      // the entry once the lists are flattened.
      records.push_back({l, EndFeatureEntry{i, list[i].kind, list[i].first, list[i].second}});
    }
  }
  return build_range_table(n, std::move(records));
}

Indexed<std::vector<RangeRecord<EffectiveTyping>>> collect_effective_typings(
    const lower::FrozenLoweredModel& model, const resolve::ResolutionResults& resolution) {
  // The typing computation gets exactly one outcome per reference. With 5 references, 3 outcomes
  // are padded with two unresolved ones, and of 7 outcomes the last two are cut off.
  const std::size_t bound = std::min(model.tables.references.size(), resolution.outcomes.size());
  std::vector<resolve::ReferenceOutcome> outcomes(resolution.outcomes.begin(), resolution.outcomes.begin() + bound);
  outcomes.resize(model.tables.references.size(), resolve::ReferenceOutcome::unresolved());
  auto typings = resolve::compute_effective_typings(model.tables, outcomes, resolution.implied_relationships);
  if (!typings.ok()) return typings.error();
  const RangeTable<resolve::TypingEntry>& table = typings.value();
  std::vector<RangeRecord<EffectiveTyping>> records;
  records.reserve(table.values.size());
  for (std::uint32_t e = 0; e < table.rows.size(); ++e) {
    for (const resolve::TypingEntry& entry : table.row(e)) {
      // The declaring element is filled in only for an inherited typing; an empty value tells the
      // reader that the typing is not inherited.
      records.push_back({e, EffectiveTyping{entry.type, entry.inherited ? std::optional<std::uint32_t>(entry.declaring)
                                                                        : std::nullopt}});
    }
  }
  return records;
}

Indexed<TypeIndex> build_type_index(const lower::FrozenLoweredModel& model,
                                    const resolve::ResolutionResults& resolution) {
  // Declared in this scope so that a name index built into it stays alive until the delegated
  // build has returned.
  std::optional<resolve::QualifiedNameIndex> scratch;
  return build_type_index(model, resolution,
                          resolve::name_map_or_build(resolution.implied_anchors.names, model, scratch));
}

Indexed<TypeIndex> build_type_index(const lower::FrozenLoweredModel& model,
                                    const resolve::ResolutionResults& resolution,
                                    const resolve::QualifiedNameIndex& anchors) {
  const auto& t = model.tables;
  // Element numbers and counts must fit 32 bits. References may number one more, since only their
  // positions, starting at 0, are stored.
  if (t.elements.size() > kU32Limit || t.references.size() > kU32Limit + 1) return StorageError::capacity();
  const auto n = static_cast<std::uint32_t>(t.elements.size());
  TypeIndex index;

  // 1. Relations: every resolved reference, then every implied relation.
  SpecializationLists lists;
  std::vector<RangeRecord<TypeOperand>> operands;
  // References beyond the last outcome contribute nothing, as if they were unresolved.
  const std::size_t bound = std::min(t.references.size(), resolution.outcomes.size());
  for (std::size_t p = 0; p < bound; ++p) {
    const resolve::ReferenceOutcome& binding = resolution.outcomes[p];
    if (!binding.is_resolved()) continue;
    const lower::ReferenceRow& reference = t.references[p];
    if (reference.element >= n || binding.target >= n) return StorageError::invalid();
    collect_specialization_edges(lists, reference.element, binding.target, reference.kind, false);
    const auto kind = static_cast<std::uint8_t>(reference.kind);
    if (kind >= static_cast<std::uint8_t>(ReferenceKind::Unioning) &&
        kind <= static_cast<std::uint8_t>(ReferenceKind::Disjoining)) {
      const auto op = static_cast<TypeOperator>(kind - static_cast<std::uint8_t>(ReferenceKind::Unioning));
      // The reference position is kept with the operand. Unioning (15) gives operator 0 and
      // Disjoining (18) gives 3. Implied relations, handled below, never produce operands.
      operands.push_back({reference.element, TypeOperand{static_cast<std::uint32_t>(p), op, binding.target}});
    }
  }
  for (const resolve::ImpliedRelationship& relation : resolution.implied_relationships) {
    if (relation.source >= n || relation.target >= n) return StorageError::invalid();
    collect_specialization_edges(lists, relation.source, relation.target, relation.kind, true);
  }

  // 2. Per element its direct edges, one per target with the flags of all.
  std::vector<std::vector<TypeEdge>> direct(n);
  // The edges are copied, not moved, because stage 7 still turns the unmerged list into a table of
  // its own.
  for (const auto& [source, edge] : lists.edges) direct[source].push_back(edge);
  for (auto& list : direct) {
    // The merge compares only neighbours, so it depends on the sort placing edges with the same
    // target side by side.
    std::sort(list.begin(), list.end());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (kept > 0 && list[kept - 1].target == list[i].target) {
        // If an element is both typed by and redefines the same target, one edge remains, carrying
        // kAny, kSubsetting and kRedefinition.
        list[kept - 1].flags |= list[i].flags;
      } else {
        list[kept++] = list[i];
      }
    }
    list.resize(kept);
  }

  // 3-6. The closure, bit by bit, merged into (supertype, flags) rows.
  const BitClosure any = closure_of_bit(n, direct, specialization_flags::kAny);
  const std::uint8_t narrower[] = {specialization_flags::kSpecialization, specialization_flags::kSubsetting,
                                    specialization_flags::kRedefinition};
  std::vector<BitClosure> bits;
  for (const std::uint8_t bit : narrower) bits.push_back(closure_of_bit(n, direct, bit));
  // Looked up ahead of the other anchors because the closed-cycle pass below needs it.
  index.anything = anchors.find(model, kAnythingAnchor).unique();
  index.on_cycle.assign(n, 0);
  index.closed_cycle.assign(n, 0);
  index.supertype_closure.rows.resize(n);
  std::uint64_t closure_count = 0;
  // The total still counts an element's own entry when it is on a cycle. Those entries are dropped
  // later, so this is an upper bound, and checking it here keeps the 32-bit row offsets from
  // overflowing.
  for (std::uint32_t e = 0; e < n; ++e) closure_count += any.of(e).size();
  if (closure_count > kU32Limit) return StorageError::capacity();
  index.supertype_closure.values.reserve(closure_count);
  for (std::uint32_t e = 0; e < n; ++e) {
    index.supertype_closure.rows[e].start = static_cast<std::uint32_t>(index.supertype_closure.values.size());
    std::span<const std::uint32_t> narrow[3];
    // One cursor per narrower closure, moving only forward, which works because all the spans are
    // sorted. With kAny reaching 3, 5, 9 and kSubsetting reaching 5, the cursor waits at 3,
    // matches at 5 and has run out by 9.
    std::size_t at[3] = {0, 0, 0};
    for (int b = 0; b < 3; ++b) narrow[b] = bits[b].of(e);
    for (const std::uint32_t u : any.of(e)) {
      std::uint8_t flags = specialization_flags::kAny;
      for (int b = 0; b < 3; ++b) {
        while (at[b] < narrow[b].size() && narrow[b][at[b]] < u) ++at[b];
        if (at[b] < narrow[b].size() && narrow[b][at[b]] == u) flags |= narrower[b];
      }
      // An element reaches itself only through a cycle, so that entry becomes a mark and is left
      // out of the row; no element is listed as its own supertype.
      if (u == e) {
        index.on_cycle[e] = 1;
      } else {
        index.supertype_closure.values.push_back(TypeEdge{u, flags});
      }
    }
    index.supertype_closure.rows[e].end = static_cast<std::uint32_t>(index.supertype_closure.values.size());
  }
  // A closed cycle: a cyclic component that no edge leaves and that does
  // not hold `anything`.
  for (std::uint32_t c = 0; !any.empty && c < any.components.count(); ++c) {
    if (!any.components.cyclic[c]) continue;
    const auto members = any.components.members_of(c);
    bool closed = true;
    // If A and B specialize each other and nothing else, their cycle is closed. One further edge
    // from B to C opens it for both, since the verdict holds for the whole component.
    for (const std::uint32_t m : members) {
      if (index.anything && *index.anything == m) closed = false;
      for (const TypeEdge& edge : direct[m]) {
        if (any.components.component_of[edge.target] != c) closed = false;
      }
    }
    if (!closed) continue;
    for (const std::uint32_t m : members) index.closed_cycle[m] = 1;
  }

  // 7-8. Typings, featuring, chaining, direct edges, direct supertypes and
  // their reverse.
  auto typings = build_range_table(n, std::move(lists.typings));
  if (!typings.ok()) return typings.error();
  index.typings = std::move(typings).value();
  auto featurings = build_range_table(n, std::move(lists.featurings));
  if (!featurings.ok()) return featurings.error();
  auto chainings = build_range_table(n, std::move(lists.chainings));
  if (!chainings.ok()) return chainings.error();
  auto edges = build_range_table(n, std::move(lists.edges));
  if (!edges.ok()) return edges.error();
  index.direct_supertype_edges = std::move(edges).value();
  auto supertypes = build_adjacency_lists(n, std::move(lists.pairs));
  if (!supertypes.ok()) return supertypes.error();
  index.direct_supertypes = std::move(supertypes).value();
  for (auto& list : index.direct_supertypes) list.shrink_to_fit();
  auto subtypes = build_range_table(n, std::move(lists.reverse));
  if (!subtypes.ok()) return subtypes.error();
  index.subtype_edges = std::move(subtypes).value();

  // 9. Effective typings.
  auto effective = collect_effective_typings(model, resolution);
  if (!effective.ok()) return effective.error();
  auto effective_table = build_range_table(n, std::move(effective).value());
  if (!effective_table.ok()) return effective_table.error();
  index.effective_typings = std::move(effective_table).value();

  // 10. Type operands.
  auto operand_table = build_range_table(n, std::move(operands));
  if (!operand_table.ok()) return operand_table.error();
  index.type_operands = std::move(operand_table).value();

  // 11. End counts: owned ends per owner, then the largest over the closure.
  index.owned_end_counts.assign(n, 0);
  for (std::uint32_t e = 0; e < n && e < t.details.size(); ++e) {
    const auto owner = t.elements[e].owner;
    // Ends without an owner are skipped, since there is no row to count them in.
    if (!t.details[e].is_end || !owner) continue;
    if (*owner >= n) return StorageError::invalid();
    if (index.owned_end_counts[*owner] == kU32Limit) return StorageError::capacity();
    ++index.owned_end_counts[*owner];
  }
  // The result is a maximum, not a sum: an element that owns 1 end and has supertypes owning 2 and
  // 3 gets 3. The owned counts stay separate so that raised values do not feed into other
  // elements.
  index.end_counts = index.owned_end_counts;
  for (std::uint32_t e = 0; e < n; ++e) {
    for (const TypeEdge& entry : index.supertype_closure.row(e)) {
      if (entry.target < n) index.end_counts[e] = std::max(index.end_counts[e], index.owned_end_counts[entry.target]);
    }
  }

  // 12. Featuring types: an element's own featuring types and those of
  // every element its chaining reaches.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> chain_edges;
  for (std::uint32_t f = 0; f < n; ++f) {
    for (const TypeEntry& target : chainings.value().row(f)) {
      if (target.type >= n) return StorageError::invalid();
      chain_edges.emplace_back(f, target.type);
    }
  }
  // Without chaining an element has only its own featuring types, so the table is handed over as
  // it is.
  if (chain_edges.empty()) {
    index.featuring_types = std::move(featurings).value();
  } else {
    const CompressedGraph graph = compress_graph(n, chain_edges);
    const Components components = strongly_connected_components(graph);
    // Elements that chain to each other in a cycle share one set. If f chains to g and g is
    // featured by T, then f gets T as well.
    std::vector<std::vector<TypeEntry>> sets(components.count());
    std::vector<std::uint32_t> seen(components.count(), std::numeric_limits<std::uint32_t>::max());
    // A component copies the sets of its successors, which must already be complete. The loop
    // therefore depends on components being numbered after the ones they reach.
    for (std::uint32_t c = 0; c < components.count(); ++c) {
      std::vector<TypeEntry>& set = sets[c];
      for (const std::uint32_t m : components.members_of(c)) {
        const auto own = featurings.value().row(m);
        set.insert(set.end(), own.begin(), own.end());
        for (const std::uint32_t w : graph.successors(m)) {
          const std::uint32_t d = components.component_of[w];
          // Edges inside the component add nothing, and seen holds the last component that copied
          // set d, so several edges to the same successor copy it once. The initial value is no
          // component number.
          if (d == c || seen[d] == c) continue;
          seen[d] = c;
          set.insert(set.end(), sets[d].begin(), sets[d].end());
        }
      }
      // The same featuring type can arrive along several chains, so duplicates are removed before
      // other components copy this set.
      std::sort(set.begin(), set.end());
      set.erase(std::unique(set.begin(), set.end()), set.end());
    }
    std::vector<RangeRecord<TypeEntry>> records;
    for (std::uint32_t e = 0; e < n; ++e) {
      for (const TypeEntry& entry : sets[components.component_of[e]]) records.push_back({e, entry});
    }
    auto featuring_types = build_range_table(n, std::move(records));
    if (!featuring_types.ok()) return featuring_types.error();
    index.featuring_types = std::move(featuring_types).value();
  }

  // 13. Variable feature members.
  index.var_feature_members.assign(n, 0);
  for (const lower::MembershipEntry& membership : t.memberships) {
    // A member counts only through a feature membership; is_variable on an element held by other
    // kinds of membership leaves its mark at 0.
    if (membership.kind != lower::membership_kind::kFeature) continue;
    if (membership.member >= t.details.size() || membership.member >= n) return StorageError::invalid();
    if (t.details[membership.member].is_variable) index.var_feature_members[membership.member] = 1;
  }

  // 14. Variant members.
  auto variants = mark_elements_by_relation_kind(model);
  if (!variants.ok()) return variants.error();
  index.variant_members = std::move(variants).value();

  // 15. End features.
  auto ends = build_type_end_features(model, index.direct_supertypes);
  if (!ends.ok()) return ends.error();
  index.end_features = std::move(ends).value();

  // 16. The anchors.
  index.binary_link = anchors.find(model, kBinaryLinkAnchor);
  index.occurrence = anchors.find(model, kOccurrenceAnchor);
  index.self_link = anchors.find(model, kSelfLinkAnchor);
  index.happens_link = anchors.find(model, kHappensLinkAnchor);
  index.action = anchors.find(model, kActionAnchor);
  return index;
}

}  // namespace velmar::sysml_resolution::index
