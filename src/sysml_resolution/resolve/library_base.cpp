#include "resolve/library_base.hpp"

#include "resolve/imports.hpp"


namespace velmar::sysml_resolution::resolve {

namespace {

// The frozen slots of the memo: closures by kind, inherited members by the
// closure they follow.
constexpr std::uint8_t frozen_slot_of(FrozenClosure kind) noexcept { return static_cast<std::uint8_t>(kind); }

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

Indexed<SupertypeClosure> LibraryBase::made_closure(FrozenClosure kind) const {
  const lower::LoweredTables& t = model->tables;
  ClosureInputs inputs{lower::LayeredView<lower::ElementRow>(t.elements).first(elements),
                       lower::LayeredView<lower::ReferenceRow>(t.references).first(references),
                       results->outcomes,
                       results->implied_relationships,
                       kind == FrozenClosure::TypeRelationship ? &library_pairs : nullptr,
                       nullptr,
                       0};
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
    return build_inherited_member_table(lower::LayeredView<lower::ElementRow>(model->tables.elements).first(elements),
                                        results->own_members, *over, nullptr);
  });
}

Indexed<std::shared_ptr<const InheritanceFrontiers>> LibraryBase::frontiers(FrozenClosure kind) const {
  if (memo == nullptr || results == nullptr || model == nullptr) return StorageError::invalid();
  auto closed = closure(kind);
  if (!closed.ok()) return closed.error();
  const std::shared_ptr<const SupertypeClosure> over = std::move(closed).value();
  return memo->frozen_frontiers(frozen_slot_of(kind), [&] {
    return build_inheritance_frontiers(lower::LayeredView<lower::ElementRow>(model->tables.elements).first(elements),
                                       results->own_members, *over);
  });
}

Indexed<std::shared_ptr<const index::EndFeatureBase>> LibraryBase::end_features() const {
  if (memo == nullptr || results == nullptr || model == nullptr) return StorageError::invalid();
  return memo->frozen_end_features([&]() -> Indexed<index::EndFeatureBase> {
    const lower::LoweredTables& t = model->tables;
    auto edges = gather_end_feature_edges(t, results->outcomes, results->implied_relationships);
    if (!edges.ok()) return edges.error();
    std::vector<std::pair<ElementIdx, ElementIdx>> redefinitions = edges.value().redefinitions;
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

std::shared_ptr<const ChildNamespaceRuns> LibraryBase::child_namespaces(bool all) const {
  if (memo == nullptr || results == nullptr || model == nullptr) return nullptr;
  const auto library_elements = lower::LayeredView<lower::ElementRow>(model->tables.elements).first(elements);
  if (all) {
    return memo->frozen_lists(0, [&] { return child_namespace_runs(library_elements, results->membership, true, 0); });
  }
  // The public namespaces of an owner are its namespaces less the others,
  // in the same order: each run of every namespace is filtered, not the
  // owners found and the runs sorted again.
  return memo->frozen_lists(1, [&] {
    const std::shared_ptr<const ChildNamespaceRuns> every = child_namespaces(true);
    const std::vector<MembershipInfo>& membership = results->membership;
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
  for (const lower::ChainFeatures& row : lt.chain_features) {
    if (row.third < elements && row.second < elements) base.library_pairs.emplace_back(row.third, row.second);
  }
  return base;
}

}  // namespace velmar::sysml_resolution::resolve
