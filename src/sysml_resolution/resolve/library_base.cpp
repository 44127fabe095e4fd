#include "resolve/library_base.hpp"

#include <algorithm>
#include <vector>

#include "resolve/imports.hpp"
#include "resolve/inheritance_walk.hpp"


namespace velmar::sysml_resolution::resolve {

namespace {

// The frozen slots of the memo: closures by kind, inherited members by the
// closure they follow.
constexpr std::uint8_t frozen_slot_of(FrozenClosure kind) noexcept { return static_cast<std::uint8_t>(kind); }
// The slots of the closures made from the record where the last run kept
// its own (conjugation and type closures), and of their frontiers.
constexpr std::uint8_t record_slot_of(FrozenClosure kind) noexcept { return 4 + static_cast<std::uint8_t>(kind); }

#ifndef NDEBUG
// Throws unless `frontiers` holds, per component of `closure`, the
// declared names and frontier a walk of every component gives.
void check_same_frontiers(const InheritanceFrontiers& frontiers, lower::LayeredView<lower::ElementRow> elements,
                          const ScopeMemberTable& own_members, const SupertypeClosure& closure) {
  auto whole = build_inheritance_frontiers(elements, own_members, closure);
  if (!whole.ok()) throw index::InternalError("LibraryBase: the walk of every component failed");
  const InheritanceFrontiers& w = *whole.value();
  const auto declared = [](const InheritanceFrontiers& f, std::uint32_t c) {
    const InheritanceRun run = f.declared_runs[c];
    return std::span<const NamedIndex>(f.declared.data() + run.start, run.end - run.start);
  };
  const auto frontier = [](const InheritanceFrontiers& f, std::uint32_t c) {
    const FrontierRun run = f.frontiers[f.frontier_of[c]];
    std::vector<NamedIndex> entries(f.frontier_values.begin() + run.head_start,
                                    f.frontier_values.begin() + run.head_end);
    entries.insert(entries.end(), f.frontier_values.begin() + run.mid_start, f.frontier_values.begin() + run.mid_end);
    entries.insert(entries.end(), f.frontier_values.begin() + run.start, f.frontier_values.begin() + run.end);
    std::sort(entries.begin(), entries.end(),
              [](const NamedIndex& x, const NamedIndex& y) { return x.key() < y.key(); });
    return entries;
  };
  bool same = frontiers.components == w.components && frontiers.declared_runs.size() == w.components &&
              frontiers.frontier_of.size() == w.components;
  for (std::uint32_t c = 0; same && c < w.components; ++c) {
    const auto a = declared(frontiers, c);
    const auto b = declared(w, c);
    same = std::equal(a.begin(), a.end(), b.begin(), b.end()) && frontier(frontiers, c) == frontier(w, c);
  }
  if (!same) throw index::InternalError("LibraryBase: the extended frontiers differ from a walk of every component");
}
#endif

// Shares `part` of the library publication for as long as the table lives.
std::shared_ptr<const ScopeMemberTable> shared_part(const std::shared_ptr<const void>& owner,
                                                    const ScopeMemberTable& part) {
  return std::shared_ptr<const ScopeMemberTable>(owner, &part);
}

}  // namespace

Indexed<std::shared_ptr<const SupertypeClosure>> LibraryBase::closure(FrozenClosure kind) const {
  if (memo == nullptr || results == nullptr || model == nullptr) return StorageError::invalid();
  // The closures the library's own last run followed, when it kept them.
  if (const auto& kept = results->closures) {
    if (kind == FrozenClosure::Conjugation) return std::shared_ptr<const SupertypeClosure>(kept, &kept->conjugation);
    if (kind == FrozenClosure::TypeRelationship) {
      return std::shared_ptr<const SupertypeClosure>(kept, &kept->type_relationship);
    }
  }
  return memo->frozen_closure(frozen_slot_of(kind), [&] { return made_closure(kind); });
}

std::optional<LibraryBase> LibraryBase::extended_base() const {
  if (made_on == nullptr || made_on->library == nullptr || results == nullptr || model == nullptr) {
    return std::nullopt;
  }
  std::optional<LibraryBase> under = library_base_of_matching(made_on.get(), made_on->library->model);
  if (!under || under->elements > elements || under->references > references ||
      under->references > results->outcomes.size() || under->model->tables.elements.size() != under->elements) {
    return std::nullopt;
  }
  // The relationships the record implies for the leading elements are the
  // leading record's, in the same order: a closure that extends the
  // leading one reads only the later elements' (the shares of a build
  // on the library may imply some for library elements beyond its list).
  // Found once per stratum: each of its tables asks.
  const auto& leading = under->results->implied_relationships;
  const auto& all = results->implied_relationships;
  if (!(memo != nullptr ? memo->frozen_extends(leading, all, under->elements)
                        : leads_relationships(leading, all, under->elements))) {
    return std::nullopt;
  }
#ifndef NDEBUG
  // In builds with checks, the leading references keep the leading
  // record's outcomes.
  if (!reference_outcomes_equal(std::span(results->outcomes).first(under->references), under->results->outcomes)) {
    throw index::InternalError("LibraryBase: a layer's record changed an outcome of the stratum it was made on");
  }
#endif
  return under;
}

Indexed<SupertypeClosure> LibraryBase::made_closure(FrozenClosure kind) const {
  const lower::LoweredTables& t = model->tables;
  ClosureInputs inputs{lower::LayeredView<lower::ElementRow>(t.elements).first(elements),
                       lower::LayeredView<lower::ReferenceRow>(t.references).first(references),
                       results->outcomes,
                       results->implied_relationships,
                       kind == FrozenClosure::TypeRelationship ? &library_pairs : nullptr,
                       nullptr,
                       0};
  // A layer made on the library stratum extends the stratum's closure
  // with the edges of its own rows.
  if (const std::optional<LibraryBase> under = extended_base()) {
    auto leading = under->record_closure(kind);
    if (!leading.ok()) return leading.error();
    inputs.base = std::move(leading).value();
    inputs.first_reference = under->references;
  }
  const auto made = [&]() -> Indexed<SupertypeClosure> {
    switch (kind) {
      case FrozenClosure::Conjugation:
        return conjugation_closure(inputs);
      case FrozenClosure::TypeRelationship:
        return type_relationship_closure(inputs);
      case FrozenClosure::Specialization:
        inputs.derived = {};
        return specialization_closure(inputs, false);
    }
    return StorageError::invalid();
  };
  auto closure = made();
#ifndef NDEBUG
  // In builds with checks, an extended closure gives every element the
  // direct supertypes the closure of every row gives it.
  if (inputs.base != nullptr && closure.ok()) {
    inputs.base = nullptr;
    inputs.first_reference = 0;
    inputs.derived = results->implied_relationships;
    auto whole = made();
    if (!whole.ok() || !(whole.value() == closure.value())) {
      throw index::InternalError("LibraryBase: the extended closure differs from the closure of every row");
    }
  }
#endif
  return closure;
}

Indexed<std::shared_ptr<const SupertypeClosure>> LibraryBase::record_closure(FrozenClosure kind) const {
  if (memo == nullptr || results == nullptr || model == nullptr) return StorageError::invalid();
  // The closures the last run kept followed the relationships it started
  // from, which may differ from the record's for a few elements.
  if (!results->closures || kind == FrozenClosure::Specialization) return closure(kind);
  return memo->frozen_closure(record_slot_of(kind), [&] { return made_closure(kind); });
}

Indexed<std::shared_ptr<const InheritanceFrontiers>> LibraryBase::record_frontiers(FrozenClosure kind) const {
  if (memo == nullptr || results == nullptr || model == nullptr) return StorageError::invalid();
  if (!results->closures || kind == FrozenClosure::Specialization) return frontiers(kind);
  auto closed = record_closure(kind);
  if (!closed.ok()) return closed.error();
  const std::shared_ptr<const SupertypeClosure> over = std::move(closed).value();
  return memo->frozen_frontiers(record_slot_of(kind), [&] {
    return build_inheritance_frontiers(lower::LayeredView<lower::ElementRow>(model->tables.elements).first(elements),
                                       results->own_members, *over);
  });
}

void LibraryBase::offer_closure(FrozenClosure kind, std::shared_ptr<const SupertypeClosure> made) const {
  if (memo == nullptr || results == nullptr || model == nullptr || !made) return;
#ifndef NDEBUG
  auto fresh = made_closure(kind);
  if (!fresh.ok() || !(fresh.value() == *made)) {
    throw index::InternalError("LibraryBase::offer_closure: the closure offered is not the record's");
  }
#endif
  (void)memo->adopt_frozen_closure(frozen_slot_of(kind), std::move(made));
}

Indexed<std::shared_ptr<const InheritanceTable>> LibraryBase::inheritance(FrozenClosure kind) const {
  if (memo == nullptr || results == nullptr || model == nullptr) return StorageError::invalid();
  if (const auto& kept = results->closures) {
    if (kind == FrozenClosure::Conjugation) {
      return std::shared_ptr<const InheritanceTable>(kept, &kept->conjugation_inheritance);
    }
    // What the library's elements inherit is its record's own table.
    if (kind == FrozenClosure::TypeRelationship) return std::shared_ptr<const InheritanceTable>(owner, &results->inheritance);
  } else if (record_inheritance && kind == FrozenClosure::TypeRelationship) {
    return std::shared_ptr<const InheritanceTable>(owner, &results->inheritance);
  }
  auto closed = closure(kind);
  if (!closed.ok()) return closed.error();
  const std::shared_ptr<const SupertypeClosure> over = std::move(closed).value();
  return memo->frozen_inheritance(frozen_slot_of(kind), [&]() -> Indexed<InheritanceTable> {
    const auto rows = lower::LayeredView<lower::ElementRow>(model->tables.elements).first(elements);
    // Over a closure that extends the stratum's record closure, the
    // stratum's elements inherit what they inherit along it: only the later
    // elements are walked. That walk shares no rows with the stratum's
    // elements and costs more per later element than a whole build (about
    // 840 instructions more), against a whole build's walk of the stratum's
    // (about 5 M on the release's library): past an eighth of the stratum's
    // elements (4,600 on the release's library) the whole build costs less.
    const auto few_later = [&](const LibraryBase& under) {
      return std::uint64_t{elements - under.elements} * 8 <= under.elements;
    };
    if (over->base() != nullptr) {
      if (const std::optional<LibraryBase> under = extended_base()) {
        auto leading = under->record_closure(kind);
        if (!leading.ok()) return leading.error();
        if (leading.value().get() == over->base() && few_later(*under)) {
          auto table = under->record_closure_inheritance(kind);
          if (!table.ok()) return table.error();
          if (table.value() && table.value()->representatives.size() == under->elements) {
            auto extended = extend_inherited_member_table(rows, results->own_members, *table.value(), *over);
#ifndef NDEBUG
            // In builds with checks, it is the table of every element.
            if (extended.ok()) {
              auto whole = build_inherited_member_table(rows, results->own_members, *over, nullptr);
              if (!whole.ok() || !(whole.value() == extended.value())) {
                throw index::InternalError(
                    "LibraryBase: the extended inherited members differ from the table of every element");
              }
            }
#endif
            // (A stratum's element that reaches a later one: built whole.)
            if (extended.ok()) return extended;
          }
        }
      }
    }
    return build_inherited_member_table(rows, results->own_members, *over, nullptr);
  });
}

Indexed<std::shared_ptr<const InheritanceTable>> LibraryBase::record_closure_inheritance(FrozenClosure kind) const {
  if (memo == nullptr || results == nullptr || model == nullptr) return StorageError::invalid();
  if (!results->closures || kind == FrozenClosure::Specialization) return inheritance(kind);
  auto closed = record_closure(kind);
  if (!closed.ok()) return closed.error();
  const std::shared_ptr<const SupertypeClosure> over = std::move(closed).value();
  return memo->frozen_inheritance(record_slot_of(kind), [&]() -> Indexed<InheritanceTable> {
    return build_inherited_member_table(lower::LayeredView<lower::ElementRow>(model->tables.elements).first(elements),
                                        results->own_members, *over, nullptr);
  });
}

Indexed<std::shared_ptr<const InheritanceFrontiers>> LibraryBase::frontiers(FrozenClosure kind) const {
  if (memo == nullptr || results == nullptr || model == nullptr) return StorageError::invalid();
  auto closed = closure(kind);
  if (!closed.ok()) return closed.error();
  const std::shared_ptr<const SupertypeClosure> over = std::move(closed).value();
  return memo->frozen_frontiers(frozen_slot_of(kind), [&]() -> Indexed<std::shared_ptr<const InheritanceFrontiers>> {
    const auto rows = lower::LayeredView<lower::ElementRow>(model->tables.elements).first(elements);
    // Over a closure that extends the stratum's, the stratum's frontiers
    // stand for its components: only the later ones are walked.
    if (over->base() != nullptr) {
      if (const std::optional<LibraryBase> under = extended_base()) {
        auto leading = under->record_closure(kind);
        if (!leading.ok()) return leading.error();
        if (leading.value().get() == over->base()) {
          auto frozen = under->record_frontiers(kind);
          if (!frozen.ok()) return frozen.error();
          auto extended = extend_inheritance_frontiers(rows, results->own_members, *over, *frozen.value());
#ifndef NDEBUG
          // In builds with checks, every component's declared names and
          // frontier are those a walk of every component gives.
          if (extended.ok()) check_same_frontiers(*extended.value(), rows, results->own_members, *over);
#endif
          return extended;
        }
      }
    }
    return build_inheritance_frontiers(rows, results->own_members, *over);
  });
}

Indexed<std::shared_ptr<const index::EndFeatureBase>> LibraryBase::end_features() const {
  if (memo == nullptr || results == nullptr || model == nullptr) return StorageError::invalid();
  return memo->frozen_end_features([&]() -> Indexed<index::EndFeatureBase> {
    const lower::LoweredTables& t = model->tables;
    auto edges = gather_end_feature_edges(t, results->outcomes, results->implied_relationships);
    if (!edges.ok()) return edges.error();
    const std::vector<std::pair<ElementIdx, ElementIdx>>& redefinitions = edges.value().redefinitions;
    // A layer made on the library stratum: its leading elements have the
    // stratum's pairs (their references' outcomes and implied relationships
    // are the stratum's record's), so the stratum's walk stands for them
    // and only the later elements are walked.
    if (const std::optional<LibraryBase> under = extended_base()) {
      auto leading = under->end_features();
      if (!leading.ok()) return leading.error();
      if (leading.value() && leading.value()->first == under->elements) {
        return index::extend_end_feature_base_over(*leading.value(), elements, t.ownership_links,
                                                   edges.value().generals, redefinitions);
      }
    }
    const index::PairSet explicit_redefinitions(redefinitions.begin(), redefinitions.end());
    return index::end_feature_base(elements, t.ownership_links, std::move(edges.value().generals),
                                   explicit_redefinitions);
  });
}

std::shared_ptr<const std::vector<std::uint32_t>> LibraryBase::alias_rows() const {
  if (memo == nullptr || model == nullptr) return nullptr;
  return memo->frozen_positions([&] {
    std::vector<std::uint32_t> rows;
    const auto& library = model->tables.references;
    for (std::uint32_t r = 0; r < references && r < library.size(); ++r) {
      if (library[r].kind == lower::ReferenceKind::AliasBinding) rows.push_back(r);
    }
    return rows;
  });
}

std::shared_ptr<const SegmentOutcomeMap> LibraryBase::segment_outcomes() const {
  if (results == nullptr) return nullptr;
  const SegmentOutcomeTable& table = results->extra_outcomes;
  // A record that holds no rows of its own shares those under it.
  if (table.own().empty()) return table.earlier();
  if (memo == nullptr) return std::make_shared<const SegmentOutcomeMap>(table.flattened());
  return memo->frozen_segments([&] { return std::make_shared<const SegmentOutcomeMap>(table.flattened()); });
}

std::shared_ptr<const std::vector<EffectiveName>> LibraryBase::effective_names() const {
  if (results == nullptr) return nullptr;
  const EffectiveNames& names = results->effective_names;
  // A record whose names are those under it shares that list.
  if (names.own_rows().empty() && names.base() && names.replaced().empty() && !names.replaced_run()) {
    return names.base();
  }
  const auto flat = [&] { return std::make_shared<const std::vector<EffectiveName>>(names.begin(), names.end()); };
  if (memo == nullptr) return flat();
  return memo->frozen_names(flat);
}

std::shared_ptr<const std::vector<MembershipInfo>> LibraryBase::membership() const {
  if (results == nullptr) return nullptr;
  const MembershipRecords& records = results->membership;
  // A record whose records are those under it shares that list.
  if (records.own_rows().empty() && records.base() && records.replaced().empty() && !records.replaced_run()) {
    return records.base();
  }
  // A record of its own rows alone: read in place, held by its owner.
  if (!records.base()) return std::shared_ptr<const std::vector<MembershipInfo>>(owner, &records.own_rows());
  const auto flat = [&] { return std::make_shared<const std::vector<MembershipInfo>>(records.begin(), records.end()); };
  if (memo == nullptr) return flat();
  std::shared_ptr<const std::vector<MembershipInfo>> kept = memo->frozen_membership(flat);
  return kept->size() == records.size() ? kept : flat();
}

std::optional<ChildNamespaceRuns> LibraryBase::extended_child_namespaces(bool all) const {
  const std::optional<LibraryBase> under = extended_base();
  if (!under) return std::nullopt;
  const std::shared_ptr<const ChildNamespaceRuns> leading = under->child_namespaces(all);
  if (leading == nullptr || leading->size() != under->elements) return std::nullopt;
  const auto rows = lower::LayeredView<lower::ElementRow>(model->tables.elements).first(elements);
  // A later namespace owned by a leading element would be in neither
  // table's runs: the runs are then made whole.
  for (ElementIdx e = under->elements; e < elements; ++e) {
    const lower::ElementRow& row = rows[e];
    if (row.owner && *row.owner < under->elements &&
        lower::element_kind_matches(MemberKindFilter::Namespaces, row.kind)) {
      return std::nullopt;
    }
  }
  const ChildNamespaceRuns later = child_namespace_runs(rows, results->membership, all, under->elements);
  if (later.size() != elements - under->elements) return std::nullopt;
  ChildNamespaceRuns runs;
  runs.starts.reserve(leading->starts.size() + later.size());
  runs.starts = leading->starts;
  const auto offset = static_cast<std::uint32_t>(leading->children.size());
  for (std::size_t k = 1; k < later.starts.size(); ++k) runs.starts.push_back(later.starts[k] + offset);
  runs.children.reserve(leading->children.size() + later.children.size());
  runs.children = leading->children;
  runs.children.insert(runs.children.end(), later.children.begin(), later.children.end());
#ifndef NDEBUG
  // In builds with checks, the runs are those made of every element.
  const ChildNamespaceRuns whole = child_namespace_runs(rows, results->membership, all, 0);
  if (whole.starts != runs.starts || whole.children != runs.children) {
    throw index::InternalError("child_namespaces: the extended runs differ from the runs made of every element");
  }
#endif
  return runs;
}

std::shared_ptr<const ChildNamespaceRuns> LibraryBase::child_namespaces(bool all) const {
  if (memo == nullptr || results == nullptr || model == nullptr) return nullptr;
  const auto library_elements = lower::LayeredView<lower::ElementRow>(model->tables.elements).first(elements);
  // A layer made on the library stratum: its leading elements own the
  // namespaces they own there (a later element is owned by a later one),
  // so the stratum's runs stand for them and only the later elements' are
  // made (`extended_child_namespaces`).
  if (all) {
    return memo->frozen_lists(0, [&] {
      if (std::optional<ChildNamespaceRuns> extended = extended_child_namespaces(true)) return std::move(*extended);
      return child_namespace_runs(library_elements, results->membership, true, 0);
    });
  }
  // The public namespaces of an owner are its namespaces less the others,
  // in the same order: each run of every namespace is filtered, not the
  // owners found and the runs sorted again.
  return memo->frozen_lists(1, [&] {
    if (std::optional<ChildNamespaceRuns> extended = extended_child_namespaces(false)) return std::move(*extended);
    const std::shared_ptr<const ChildNamespaceRuns> every = child_namespaces(true);
    const MembershipRecords& membership = results->membership;
    ChildNamespaceRuns runs;
    runs.starts.resize(every->starts.size());
    runs.children.resize(every->children.size());
    // Written in place: at most every child is kept.
    std::uint32_t kept = 0;
    std::size_t from = 0;
    for (std::size_t i = 0; i + 1 < every->starts.size(); ++i) {
      runs.starts[i] = kept;
      const std::size_t end = every->starts[i + 1];
      for (; from < end; ++from) {
        const ElementIdx child = every->children[from];
        if (child < membership.size() && membership[child].is_public()) runs.children[kept++] = child;
      }
    }
    if (!runs.starts.empty()) runs.starts.back() = kept;
    runs.children.resize(kept);
#ifndef NDEBUG
    // In builds with checks, the filtered runs are the runs made of the
    // public namespaces alone.
    const ChildNamespaceRuns made = child_namespace_runs(library_elements, membership, false, 0);
    if (made.starts != runs.starts || made.children != runs.children) {
      throw index::InternalError("child_namespaces: the filtered public runs differ from the runs made anew");
    }
#endif
    return runs;
  });
}

std::optional<LibraryBase> library_base_of(const ResolutionSeed* seed,
                                           const lower::FrozenLoweredModel& model) {
  if (seed == nullptr || !seed_matches_model(*seed, model)) return std::nullopt;
  return library_base_of_matching(seed, model);
}

void with_reexpanded_imports(const LibraryBase& base, std::vector<std::uint32_t>& listed) {
  if (!base.reexpanded_imports || base.reexpanded_imports->empty()) return;
  listed.insert(listed.begin(), base.reexpanded_imports->begin(), base.reexpanded_imports->end());
}

std::optional<LibraryBase> library_base_of_matching(const ResolutionSeed* seed,
                                                    const lower::FrozenLoweredModel& model) {
  if (seed == nullptr || seed->library == nullptr || seed->memo == nullptr) return std::nullopt;
  const ResolvedModel& library = *seed->library;
  const ResolutionResults& r = library.resolution;
  const lower::LoweredTables& lt = library.model.tables;
  const lower::LoweredTables& t = model.tables;
  const std::uint32_t elements = seed->element_count;
  const std::size_t references = seed->covered_references();
  // The library record must be complete and cover exactly the library.
  if (r.non_converged || lt.elements.size() != elements || lt.references.size() != references ||
      r.outcomes.size() != references || r.effective_names.size() != elements || r.membership.size() != elements ||
      r.inheritance.representatives.size() > elements) {
    return std::nullopt;
  }
  for (const ScopeMemberTable* table :
       {&r.own_members, &r.own_public_members, &r.imported_members, &r.imported_public_members, &r.inheritance.members}) {
    if (table->base() != nullptr) return std::nullopt;
  }
  // The library's membership records lead the model's.
  const std::size_t memberships = lt.memberships.size();
  if (memberships > t.memberships.size()) return std::nullopt;
  if (memberships > 0 && !(t.memberships[memberships - 1] == lt.memberships[memberships - 1])) return std::nullopt;
  if (memberships < t.memberships.size() && t.memberships[memberships].member < elements) return std::nullopt;

  LibraryBase base;
  base.elements = elements;
  base.references = static_cast<std::uint32_t>(references);
  base.memberships = static_cast<std::uint32_t>(memberships);
  base.results = &r;
  base.model = &library.model;
  base.owner = seed->library;
  base.own_all = shared_part(base.owner, r.own_members);
  base.own_public = shared_part(base.owner, r.own_public_members);
  base.imported_all = shared_part(base.owner, r.imported_members);
  base.imported_public = shared_part(base.owner, r.imported_public_members);
  base.memo = seed->memo.get();
  base.reexpanded_imports = seed->reexpanded_imports;
  base.retargeted_imports = seed->retargeted_imports;
  base.open_namespaces = seed->open_namespaces;
  base.record_inheritance = seed->workspace_layer;
  base.made_on = seed->made_on;
  for (const lower::ChainFeatures& row : lt.chain_features) {
    if (row.third < elements && row.second < elements) base.library_pairs.emplace_back(row.third, row.second);
  }
  return base;
}

}  // namespace velmar::sysml_resolution::resolve
