#include "resolve/names_run.hpp"

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

#include "core/repeat_detector.hpp"

namespace velmar::sysml_resolution::resolve {

// The names are shared between the states of the iterations that did not
// change them (one copy per change, not per iteration); two states are the
// same when their triples and names are. Over a frozen library the names
// are the later elements' (the library's stand in every iteration).
struct EffectiveNameState {
  std::vector<ImpliedRelationship> triples;
  std::shared_ptr<const std::vector<EffectiveName>> names;
  friend bool operator==(const EffectiveNameState& a, const EffectiveNameState& b) {
    return a.triples == b.triples && (a.names == b.names || *a.names == *b.names);
  }
};

// -------------------------------------------------------------------------
// Stage 5 of a run: the effective-name fixed point

// The references whose outcomes the derived relationships read: the rows
// the by-name step and the end features read (over a frozen library, the
// later ones). Their kinds and elements stay as they are for the build's
// runs, which make the rows once. Of
// the subsettings and requirement targets the by-name step reads only an
// element's first that names it, with the role its last membership
// record gives (over a frozen library, the run's records).
void NameResolutionRun::collect_derive_rows() {
  NameRunModelTables& model = *model_tables_;
  if (model.derive_rows_made) {
    derive_reads_.assign(model.derive_rows.size(), kNoTarget);
    derive_rows_made_ = true;
    return;
  }
  model.derive_rows.clear();
  model.by_name_rows.clear();
  std::vector<std::uint8_t> role;
  if (base_ == nullptr) {
    role.assign(n_, lower::membership_role::kNone);
    for (const lower::MembershipEntry& record : t_.memberships) {
      if (record.member < n_) role[record.member] = record.role;
    }
  }
  const auto role_of = [&](ElementIdx e) { return base_ != nullptr ? out_.membership[e].role : role[e]; };
  // Records that do not cover the elements fail the by-name step; until
  // then every such row counts.
  const bool roles_known = base_ == nullptr || out_.membership.size() == n_;
  // Over a frozen layer only the later references are read, and the marks
  // cover the elements they belong to, not every element of the model.
  const std::uint32_t first_row = base_ != nullptr ? seeded_ : 0;
  ElementIdx lowest = n_;
  for (std::uint32_t r = first_row; r < references_.size(); ++r) lowest = std::min(lowest, references_[r].element);
  std::vector<std::uint8_t> named_seen(n_ - std::min<std::size_t>(lowest, n_), 0);
  for (std::uint32_t r = first_row; r < references_.size(); ++r) {
    const lower::ReferenceRow& row = references_[r];
    bool by_name = row.kind == ReferenceKind::Specialization;
    if (row.kind != ReferenceKind::Specialization && read_by_name(row.kind) && !roles_known) {
      by_name = true;
    } else if (row.kind != ReferenceKind::Specialization && read_by_name(row.kind) && row.element < n_ &&
               lower::names_by_reference(row.kind, elements_[row.element].kind, role_of(row.element)) &&
               named_seen[row.element - lowest] == 0) {
      named_seen[row.element - lowest] = 1;
      by_name = true;
    }
    if (!by_name && !end_features_follow(row.kind)) continue;
    model.derive_rows.push_back(r);
    model.by_name_rows.push_back(by_name ? 1 : 0);
  }
  model.derive_row_first = std::min<std::uint32_t>(first_row, static_cast<std::uint32_t>(references_.size()));
  model.derive_row_of.assign(references_.size() - model.derive_row_first, UINT32_MAX);
  for (std::uint32_t i = 0; i < model.derive_rows.size(); ++i) {
    model.derive_row_of[model.derive_rows[i] - model.derive_row_first] = i;
  }
  model.derive_rows_made = true;
  derive_reads_.assign(model.derive_rows.size(), kNoTarget);
  derive_rows_made_ = true;
}

// Takes what the rows of `collect_derive_rows` read now (their targets,
// none while unresolved) and marks the derived relationships, and the
// by-name ones when one of their rows changed, as stale.
void NameResolutionRun::refresh_derive_reads() {
  if (!derive_rows_made_) collect_derive_rows();
  if (resolved_since_reads_) {
    // Only the references resolved since the last reads can read otherwise.
    std::vector<std::uint32_t>& positions = *resolved_since_reads_;
    order_distinct(positions, order_marks_);
    for (const std::uint32_t p : positions) {
      const NameRunModelTables& model = *model_tables_;
      if (p < model.derive_row_first || p - model.derive_row_first >= model.derive_row_of.size()) continue;
      const std::uint32_t i = model.derive_row_of[p - model.derive_row_first];
      if (i != UINT32_MAX) take_derive_read(i);
    }
    positions.clear();
#ifndef NDEBUG
    // Builds with checks read every row too and compare.
    for (std::size_t i = 0; i < model_tables_->derive_rows.size(); ++i) {
      const ReferenceOutcome& outcome = out_.outcomes[model_tables_->derive_rows[i]];
      if ((outcome.is_resolved() ? outcome.target : kNoTarget) != derive_reads_[i]) {
        throw index::InternalError("refresh_derive_reads: a row changed outside the references resolved since");
      }
    }
#endif

    return;
  }
  for (std::size_t i = 0; i < model_tables_->derive_rows.size(); ++i) take_derive_read(i);
  // Within the effective-name fixed point the settling pass says which
  // references it resolved again: the next reads follow those alone.
  if (in_name_fixed_point_) resolved_since_reads_.emplace();
}

// Row i reads `now` instead of what it read last.
[[gnu::noinline]] void NameResolutionRun::take_changed_read(std::size_t i, ElementIdx now) {
  const ElementIdx before = derive_reads_[i];
  derive_reads_[i] = now;
  derived_stale_ = true;
  if (model_tables_->by_name_rows[i] != 0) {
    by_name_stale_ = true;
    by_name_changes_.push_back(model_tables_->derive_rows[i]);
  }
  const lower::ReferenceRow& row = references_[model_tables_->derive_rows[i]];
  if (!end_features_follow(row.kind)) return;
  end_changes_.push_back(row.element);
  if (row.kind == ReferenceKind::Redefinition) {
    redefinition_changes_.emplace_back(static_cast<std::uint32_t>(i), before);
  }
}

// The by-name redefinitions over the current outcomes, own members and
// effective names, made again only when one of them changed since, and
// while the own members and names stand, only for the specializations
// whose rows (or whose features' performed targets) changed.
NameResolutionRun::Error NameResolutionRun::refresh_by_name(bool reads_taken) {
  if (!reads_taken) refresh_derive_reads();
  if (!request_.resolve_all_names && !by_name_stale_ && by_name_generation_ == names_generation_) {
    return std::nullopt;
  }
  NameRunModelTables& model = *model_tables_;
  if (!model.by_name) {
    auto made = by_name_model(t_, later_references());
    if (!made.ok()) return made.error();
    model.by_name = std::move(made).value();
  }
  // Over the own members and names of the last computation only the
  // specializations that read a changed outcome are walked again.
  const bool same_names = !request_.resolve_all_names && by_name_generation_ == names_generation_;
  const LaterReferences* const later = later_references();
  const lower::LayeredView<MembershipInfo> membership =
      later != nullptr ? later->membership : lower::LayeredView<MembershipInfo>{};
  Error error = same_names ? by_name_state_.update(*model.by_name, out_.outcomes, out_.own_members,
                                                   out_.effective_names, by_name_changes_, membership)
                           : by_name_state_.compute(*model.by_name, out_.outcomes, out_.own_members,
                                                    out_.effective_names, membership);
  by_name_changes_.clear();
  if (error) return error;
#ifndef NDEBUG
  // Builds with checks walk every specialization too and compare.
  auto whole =
      implied_redefinitions_by_name(t_, out_.outcomes, out_.own_members, out_.effective_names, later_references());
  if (!whole.ok()) return whole.error();
  by_name_state_.check_against(whole.value());
#endif

  by_name_ = by_name_state_.triples();
  by_name_stale_ = false;
  by_name_generation_ = names_generation_;
  return std::nullopt;
}

// The derived relationships of an iteration: the seeded ones, the
// by-name redefinitions and those of the end features. They read the
// outcomes of the rows of `collect_derive_rows`, the own members and the
// effective names: while none of them changes, the last list stands.
NameResolutionRun::Error NameResolutionRun::derive_relationships() {
  refresh_derive_reads();
  if (!request_.resolve_all_names && !derived_stale_ && derived_generation_ == names_generation_) {
    return std::nullopt;
  }
  if (auto error = refresh_by_name(true)) return error;
  derived_stale_ = false;
  derived_generation_ = names_generation_;
  derived_made_ = true;
  start_end_walk_from_last();
  if (walk_ready_ && !request_.resolve_all_names) {
    if (auto error = update_end_walk()) return error;
    keep_end_walk();
    // The seed stands through the run: the list it gave last stands
    // while the by-name and end-feature relationships do.
    if (!merged_current_ || merged_by_name_ != by_name_ || merged_ends_ != end_relationships_) {
      ++derived_version_;
      if (!merged_current_ || !edit_merged_derived()) out_.derived_relationships = merged_derived();
      merged_by_name_ = by_name_;
      merged_ends_ = end_relationships_;
      merged_current_ = true;
    }
    return std::nullopt;
  }
  merged_current_ = false;
  // The seeded and by-name relationships are read where they are; the
  // list is put together once the end features' are known, in room for
  // exactly all three (the seed is one row per implied relationship of
  // the model: a list grown past it would keep up to twice its room).
  const std::vector<ImpliedRelationship>& seed = seed_derived();
  const std::span<const ImpliedRelationship> stated[2] = {seed, by_name_};
  if (!t_.ownership_links.empty() && base_ != nullptr) {
    // Over a frozen library its end features are walked once per stratum;
    // only the later elements' edges are gathered.
    auto frozen = base_->end_features();
    if (!frozen.ok()) return frozen.error();
    index::EdgePairs later;
    std::vector<std::pair<ElementIdx, ElementIdx>> redefinitions;
    for (const std::uint32_t r : model_tables_->derive_rows) {
      const lower::ReferenceRow& row = references_[r];
      if (!end_features_follow(row.kind) || !out_.outcomes[r].is_resolved()) continue;
      later.emplace_back(row.element, out_.outcomes[r].target);
      if (row.kind == ReferenceKind::Redefinition) redefinitions.emplace_back(row.element, out_.outcomes[r].target);
    }
    for (const std::span<const ImpliedRelationship> list : stated) {
      for (const ImpliedRelationship& relation : list) {
        if (relation.source >= first_ && end_features_follow(relation.kind)) {
          later.emplace_back(relation.source, relation.target);
        }
      }
    }
    if (!later_end_edges_ || *later_end_edges_ != later || later_end_redefinitions_ != redefinitions) {
      end_redefinitions_ = index::PairSet(redefinitions.begin(), redefinitions.end());
      ++end_redefinitions_version_;
      auto found = end_walk_.update(n_, t_.ownership_links, later, end_redefinitions_, frozen.value().get(),
                                    end_redefinitions_version_);
      if (!found.ok()) return found.error();
      set_end_relationships(found.value());
      // Kept only to be compared with the next iteration's.
      later.shrink_to_fit();
      later_end_edges_ = std::move(later);
      later_end_redefinitions_ = std::move(redefinitions);
    }
    walk_ready();
  } else if (!t_.ownership_links.empty()) {
    // The end features are inherited anew only when their edges change.
    auto edges = end_feature_edges(by_name_);
    if (!edges.ok()) return edges.error();
    if (!end_edges_ || !(*end_edges_ == edges.value())) {
      if (seed_.library_memo == nullptr || seed_.library_elements == 0) {
        // Without a library memo the whole model is walked, again only
        // where its edges changed.
        end_redefinitions_ =
            index::PairSet(edges.value().redefinitions.begin(), edges.value().redefinitions.end());
        ++end_redefinitions_version_;
        auto found = end_walk_.update(n_, t_.ownership_links, edges.value().generals, end_redefinitions_, nullptr,
                                      end_redefinitions_version_);
        if (!found.ok()) return found.error();
        set_end_relationships(found.value());
        walk_ready();
        keep_end_walk();
      } else {
        auto ends = end_feature_relationships(t_, edges.value(), seed_.library_memo, seed_.library_elements);
        if (!ends.ok()) return ends.error();
        end_relationships_ = std::move(ends).value();
      }
      end_edges_ = std::move(edges).value();
    } else if (seed_.library_memo == nullptr || seed_.library_elements == 0) {
      walk_ready();
    }
  }
  std::vector<ImpliedRelationship> derived;
  const bool ends = !t_.ownership_links.empty();
  derived.reserve(seed.size() + by_name_.size() + (ends ? end_relationships_.size() : 0));
  derived.insert(derived.end(), seed.begin(), seed.end());
  derived.insert(derived.end(), by_name_.begin(), by_name_.end());
  if (ends) derived.insert(derived.end(), end_relationships_.begin(), end_relationships_.end());
  normalize_implied_relationships(derived);
  out_.derived_relationships = std::move(derived);
  ++derived_version_;
  return std::nullopt;
}

// Edits out_.derived_relationships, which `merged_derived` made of the
// by-name and end-feature relationships `merged_by_name_` and
// `merged_ends_`, into what it makes of the current ones: between two
// iterations a few of those change, and the seed, most of the list,
// stands. False, with the list as it was, when the seed is out of order
// or many changed.
bool NameResolutionRun::edit_merged_derived() {
  if (!seed_sorted_ || !*seed_sorted_) return false;
  const auto additions = [](const std::vector<ImpliedRelationship>& by_name,
                            const std::vector<ImpliedRelationship>& ends) {
    std::vector<ImpliedRelationship> list = by_name;
    list.insert(list.end(), ends.begin(), ends.end());
    normalize_implied_relationships(list);
    return list;
  };
  const std::vector<ImpliedRelationship> was = additions(merged_by_name_, merged_ends_);
  const std::vector<ImpliedRelationship> now = additions(by_name_, end_relationships_);
  std::vector<ImpliedRelationship> gone;
  std::vector<ImpliedRelationship> come;
  std::set_difference(was.begin(), was.end(), now.begin(), now.end(), std::back_inserter(gone));
  std::set_difference(now.begin(), now.end(), was.begin(), was.end(), std::back_inserter(come));
  if (gone.size() + come.size() > kFewDerivedEdits) return false;
  const std::vector<ImpliedRelationship>& seed = seed_derived();
  std::vector<ImpliedRelationship>& list = out_.derived_relationships;
  // A relationship the seed holds stays; one it does not was added, so the
  // list holds it.
  for (const ImpliedRelationship& relation : gone) {
    if (std::binary_search(seed.begin(), seed.end(), relation)) continue;
    const auto at = std::lower_bound(list.begin(), list.end(), relation);
    if (at == list.end() || *at != relation) {
      throw index::InternalError("edit_merged_derived: a relationship to take out is not in the list");
    }
    list.erase(at);
  }
  // Grown by exactly what comes, not to twice its room.
  if (list.size() + come.size() > list.capacity()) list.reserve(list.size() + come.size());
  for (const ImpliedRelationship& relation : come) {
    const auto at = std::lower_bound(list.begin(), list.end(), relation);
    if (at != list.end() && *at == relation) continue;
    list.insert(at, relation);
  }
#ifndef NDEBUG
  // Builds with checks merge the whole list too and compare.
  if (list != merged_derived()) {
    throw index::InternalError("edit_merged_derived: the edited list differs from the merged one");
  }
#endif

  return true;
}

// The seeded relationships with the by-name and end-feature ones, in
// order without repeats: the seed comes sorted, so the few others are
// merged into it instead of the whole list being put in order again.
std::vector<ImpliedRelationship> NameResolutionRun::merged_derived() {
  std::vector<ImpliedRelationship> additions = by_name_;
  additions.insert(additions.end(), end_relationships_.begin(), end_relationships_.end());
  normalize_implied_relationships(additions);
  const std::vector<ImpliedRelationship>& seed = seed_derived();
  if (!seed_sorted_) {
    seed_sorted_ = std::adjacent_find(seed.begin(), seed.end(), [](const auto& a, const auto& b) {
                     return !(a < b);
                   }) == seed.end();
  }
  std::vector<ImpliedRelationship> merged;
  if (!*seed_sorted_) {
    merged = seed;
    merged.insert(merged.end(), additions.begin(), additions.end());
    normalize_implied_relationships(merged);
    return merged;
  }
  merged.reserve(seed.size() + additions.size());
  std::set_union(seed.begin(), seed.end(), additions.begin(), additions.end(), std::back_inserter(merged));
  return merged;
}

// The implied end redefinitions of an update of the walk.
void NameResolutionRun::set_end_relationships(std::span<const RelationEdge> edges) {
  end_relationships_.clear();
  for (const RelationEdge& edge : edges) {
    end_relationships_.push_back(ImpliedRelationship{ReferenceKind::Redefinition, edge.source, edge.target});
  }
  normalize_implied_relationships(end_relationships_);
}

// After a walk over every pair: from now on the walk is told only the
// generals that changed (unless every iteration derives anew, which
// checks this shortcut).
void NameResolutionRun::walk_ready() {
  if (t_.ownership_links.empty()) return;
  walk_ready_ = true;
  end_changes_.clear();
  redefinition_changes_.clear();
  walk_by_name_ = by_name_;
}

// The end-feature pairs of the seeded relationships by source (in their
// order for each source), made once per run: the seed does not change.
// Those of the previous run stand when its seed gave the same pairs.
void NameResolutionRun::collect_seed_end_pairs() {
  if (seed_end_) return;
  const std::vector<std::pair<ElementIdx, ElementIdx>>& edges = seed_end_edges();
  if (last_run_ != nullptr && last_run_->seed_end && last_run_->seed_end->edges == edges) {
    seed_end_ = last_run_->seed_end;
  } else {
    auto made = std::make_shared<SeedEndPairs>();
    made->edges = edges;
    // (`order_by_element` leaves out the sources before the run's first.)
    made->pairs = edges;
    order_by_element(made->pairs, &made->start);
    seed_end_ = std::move(made);
  }
  if (const std::shared_ptr<NameRunIterations>& kept = run_cache().iterations;
      kept && kept->model == model_tables_ && base_ == nullptr) {
    kept->seed_end = seed_end_;
  }
  // The end-feature rows of each element, in their order among the rows.
  NameRunModelTables& model = *model_tables_;
  if (model.end_rows_made) return;
  model.end_rows_of.clear();
  for (std::uint32_t i = 0; i < model.derive_rows.size(); ++i) {
    const lower::ReferenceRow& row = references_[model.derive_rows[i]];
    if (end_features_follow(row.kind)) model.end_rows_of.emplace_back(row.element, i);
  }
  order_by_element(model.end_rows_of, &model.end_rows_start);
  model.end_rows_made = true;
}

// The generals of x in the walk's pairs: the targets of its resolved
// end-feature rows, then those of its seeded and by-name relationships
// (`by_name` its pairs by source), each kept where it first occurs.
void NameResolutionRun::end_generals_of(ElementIdx x, std::span<const std::pair<ElementIdx, ElementIdx>> by_name,
                                        std::vector<ElementIdx>& generals) const {
  generals.clear();
  for (const auto& [e, i] : end_rows_of(x)) {
    const ReferenceOutcome& outcome = out_.outcomes[model_tables_->derive_rows[i]];
    if (outcome.is_resolved()) generals.push_back(outcome.target);
  }
  for (const auto& pair : pairs_of(seed_end_->pairs, seed_end_->start, first_, x)) generals.push_back(pair.second);
  const auto by_first = [](const auto& pair, ElementIdx e) { return pair.first < e; };
  for (auto it = std::lower_bound(by_name.begin(), by_name.end(), x, by_first); it != by_name.end() && it->first == x;
       ++it) {
    generals.push_back(it->second);
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < generals.size(); ++i) {
    const auto end = generals.begin() + static_cast<std::ptrdiff_t>(kept);
    if (std::find(generals.begin(), end, generals[i]) == end) generals[kept++] = generals[i];
  }
  generals.resize(kept);
}

// The walk updated with the generals of the elements whose end-feature
// rows changed targets, and of the sources of the by-name relationships
// when those changed, since its last update: what an update over every
// pair would give, at the cost of what changed.
NameResolutionRun::Error NameResolutionRun::update_end_walk() {
  collect_seed_end_pairs();
  std::vector<ElementIdx> specifics = std::move(end_changes_);
  end_changes_.clear();
  std::vector<std::pair<ElementIdx, ElementIdx>> by_name;
  for (const ImpliedRelationship& relation : by_name_) {
    if (relation.source >= first_ && end_features_follow(relation.kind)) {
      by_name.emplace_back(relation.source, relation.target);
    }
  }
  if (walk_by_name_ != by_name_) {
    // Both lists are in order: only the sources of the relationships one
    // of them lacks have other by-name generals (a source whose
    // relationships all stand lists them in the same order).
    const auto note_source = [&](const ImpliedRelationship& relation) {
      if (relation.source >= first_ && end_features_follow(relation.kind)) specifics.push_back(relation.source);
    };
    auto was = walk_by_name_.begin();
    auto now = by_name_.begin();
    while (was != walk_by_name_.end() || now != by_name_.end()) {
      if (now == by_name_.end() || (was != walk_by_name_.end() && *was < *now)) {
        note_source(*was++);
      } else if (was == walk_by_name_.end() || *now < *was) {
        note_source(*now++);
      } else {
        ++was;
        ++now;
      }
    }
    walk_by_name_ = by_name_;
  }
  std::stable_sort(by_name.begin(), by_name.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  order_distinct(specifics, order_marks_);
  if (specifics.empty() && redefinition_changes_.empty()) {
#ifndef NDEBUG
    // (A walk taken from the previous run may stand as it was kept.)
    if (base_ == nullptr) check_end_walk(nullptr);
#endif

    return std::nullopt;
  }
  // The edits' generals one after another in one list.
  std::vector<ElementIdx> generals;
  std::vector<ElementIdx> row;
  std::vector<std::size_t> ends;
  ends.reserve(specifics.size());
  for (const ElementIdx x : specifics) {
    end_generals_of(x, by_name, row);
    generals.insert(generals.end(), row.begin(), row.end());
    ends.push_back(generals.size());
  }
  std::vector<index::GeneralsEdit> edits(specifics.size());
  for (std::size_t i = 0; i < specifics.size(); ++i) {
    const std::size_t begin = i == 0 ? 0 : ends[i - 1];
    const auto span = std::span<const ElementIdx>(generals).subspan(begin, ends[i] - begin);
    edits[i] = index::GeneralsEdit{specifics[i], span};
  }
  // A stated redefinition goes when no redefinition row of its element
  // reads its target any more; the new targets come in.
  const auto still_stated = [&](ElementIdx e, ElementIdx target) {
    for (const auto& [x, i] : end_rows_of(e)) {
      if (references_[model_tables_->derive_rows[i]].kind == ReferenceKind::Redefinition &&
          derive_reads_[i] == target) {
        return true;
      }
    }
    return false;
  };
  if (!redefinition_changes_.empty()) ++end_redefinitions_version_;
  for (const auto& [i, before] : redefinition_changes_) {
    const ElementIdx e = references_[model_tables_->derive_rows[i]].element;
    if (before != kNoTarget && !still_stated(e, before)) end_redefinitions_.erase({e, before});
    // The rows come by element: most pairs go past the last one.
    if (derive_reads_[i] != kNoTarget) end_redefinitions_.emplace_hint(end_redefinitions_.end(), e, derive_reads_[i]);
  }
  redefinition_changes_.clear();
  const index::EndFeatureBase* frozen = nullptr;
  if (base_ != nullptr) {
    auto ends = base_->end_features();
    if (!ends.ok()) return ends.error();
    frozen = ends.value().get();
  }
  auto found = end_walk_.update_generals(n_, t_.ownership_links, edits, end_redefinitions_, frozen,
                                         end_redefinitions_version_);
  if (!found.ok()) return found.error();
  set_end_relationships(found.value());
#ifndef NDEBUG
  check_end_walk(frozen);
#endif

  return std::nullopt;
}

#ifndef NDEBUG
// Builds with checks walk every pair of the current outcomes and
// relationships anew and compare: the edits must have named every
// element whose generals changed.
void NameResolutionRun::check_end_walk(const index::EndFeatureBase* frozen) {
  auto edges = end_feature_edges(by_name_);
  if (!edges.ok()) throw index::InternalError("update_end_walk: the edges could not be gathered");
  index::EdgePairs pairs;
  for (const auto& pair : edges.value().generals) {
    if (frozen == nullptr || pair.first >= first_) pairs.push_back(pair);
  }
  index::EndFeatureWalk anew;
  auto whole = anew.update(n_, t_.ownership_links, pairs, end_redefinitions_, frozen);
  if (!whole.ok()) throw index::InternalError("update_end_walk: a walk of every pair failed");
  std::vector<ImpliedRelationship> expected;
  for (const RelationEdge& edge : whole.value()) {
    expected.push_back(ImpliedRelationship{ReferenceKind::Redefinition, edge.source, edge.target});
  }
  normalize_implied_relationships(expected);
  if (expected != end_relationships_) {
    throw index::InternalError("update_end_walk: the edited walk differs from a walk of every pair");
  }
}
#endif

// `gather_end_feature_edges` over the rows of `collect_derive_rows`
// (every end-feature row among them, in order) instead of every row.
// (The seeded relationships, then `by_name`: those of the seed are read
// off `seed_end_edges`.)
Indexed<EndFeatureEdges> NameResolutionRun::end_feature_edges(std::span<const ImpliedRelationship> by_name) {
  if (out_.outcomes.size() != references_.size()) return StorageError::invalid();
  EndFeatureEdges edges;
  for (const std::uint32_t r : model_tables_->derive_rows) {
    const lower::ReferenceRow& row = references_[r];
    if (!end_features_follow(row.kind) || !out_.outcomes[r].is_resolved()) continue;
    edges.generals.emplace_back(row.element, out_.outcomes[r].target);
    if (row.kind == ReferenceKind::Redefinition) {
      edges.redefinitions.emplace_back(row.element, out_.outcomes[r].target);
    }
  }
  const std::vector<std::pair<ElementIdx, ElementIdx>>& seeded = seed_end_edges();
  edges.generals.reserve(edges.generals.size() + seeded.size() + by_name.size());
  edges.generals.insert(edges.generals.end(), seeded.begin(), seeded.end());
  for (const ImpliedRelationship& relation : by_name) {
    if (end_features_follow(relation.kind)) edges.generals.emplace_back(relation.source, relation.target);
  }
  return edges;
}

// The (source, target) pairs of the seeded relationships the end-feature
// walk follows, in the seed's order: made once per run (the seed stands),
// for every update over all pairs and for the seeded pairs by element.
const std::vector<std::pair<ElementIdx, ElementIdx>>& NameResolutionRun::seed_end_edges() {
  if (!seed_end_edges_) {
    std::vector<std::pair<ElementIdx, ElementIdx>>& pairs = seed_end_edges_.emplace();
    for (const ImpliedRelationship& relation : seed_derived()) {
      if (end_features_follow(relation.kind)) pairs.emplace_back(relation.source, relation.target);
    }
  }
  return *seed_end_edges_;
}

void NameResolutionRun::mark_changed_inheritance(const InheritanceTable& before, const InheritanceTable& after,
                                                 const std::vector<std::uint8_t>& supertypes_changed,
                                                 std::vector<std::uint8_t>& marks) const {
  // (Cleared by `clear_changed_scopes` before.)
  if (marks.size() != n_) marks.assign(n_, 0);
#ifndef NDEBUG
  if (std::any_of(marks.begin(), marks.end(), [](std::uint8_t mark) { return mark != 0; })) {
    throw index::InternalError("mark_changed_inheritance: the scope marks were not cleared");
  }
#endif
  const auto mark_range = [&](ElementIdx from, ElementIdx to) {
    // Elements share representatives: each pair of rows is compared once
    // in a range.
    std::unordered_map<std::uint64_t, bool> same_rows;
    const auto mark = [&](ElementIdx e) {
      const auto a = before.representative(e);
      const auto b = after.representative(e);
      if (a == b && (e >= supertypes_changed.size() || supertypes_changed[e] == 0)) return;
      bool same = false;
      if (a && b) {
        const auto [slot, fresh] = same_rows.try_emplace((std::uint64_t{*a} << 32) | *b, true);
        if (fresh) slot->second = same_inherited_entries(before, a, after, b);
        same = slot->second;
      } else {
        same = same_inherited_entries(before, a, after, b);
      }
      if (!same) marks[e] = 1;
    };
    // Most elements keep their representative and their supertypes: where
    // all three rows reach, they are passed over the rows as they stand.
    // (Read from `from` on, where each table holds them in one run.)
    const auto was_run = before.representatives.held_from(from);
    const auto now_run = after.representatives.held_from(from);
    const std::optional<ElementIdx>* was = was_run.data();
    const std::optional<ElementIdx>* now = now_run.data();
    const std::uint8_t* moved = supertypes_changed.data() + std::min<std::size_t>(from, supertypes_changed.size());
    const std::size_t common =
        std::min({std::size_t{to}, from + was_run.size(), from + now_run.size(), supertypes_changed.size()});
    // Eight at a time: a block whose rows are the same bytes in both
    // tables, of elements none of whose supertypes moved, is passed over
    // whole (rows that differ only in unused bytes are compared one by
    // one below, and found the same there).
    constexpr std::size_t kBlock = 8;
    ElementIdx e = from;
    for (; e + kBlock <= common; e += kBlock) {
      const std::size_t at = e - from;
      std::uint64_t any_moved = 0;
      static_assert(sizeof(any_moved) == kBlock * sizeof(*moved));
      std::memcpy(&any_moved, moved + at, sizeof(any_moved));
      if (any_moved == 0 && std::memcmp(was + at, now + at, kBlock * sizeof(*was)) == 0) continue;
      for (std::size_t k = 0; k < kBlock; ++k) {
        if (moved[at + k] == 0 && was[at + k] == now[at + k]) continue;
        mark(static_cast<ElementIdx>(e + k));
      }
    }
    for (; e < common; ++e) {
      if (moved[e - from] == 0 && was[e - from] == now[e - from]) continue;
      mark(e);
    }
    for (; e < to; ++e) mark(e);
  };
  const std::size_t ranges = (std::size_t{n_ - first_} + kMarkRange - 1) / kMarkRange;
  if (ranges < 2 || tbb::this_task_arena::max_concurrency() < 2) {
    mark_range(first_, n_);
    return;
  }
  (void)index::run_pass_jobs(ranges, true, [&](std::size_t r) {
    const auto from = static_cast<ElementIdx>(first_ + r * kMarkRange);
    mark_range(from, static_cast<ElementIdx>(std::min<std::size_t>(n_, std::size_t{from} + kMarkRange)));
    return true;
  });
}

// Whether `scope`, a scope above it or (with `root`) the root is marked.
// `above` remembers the answer for every scope walked (0: not known, 1:
// no, 2: yes), so the scopes of one iteration are walked once in all.
bool NameResolutionRun::marked_at_or_above(ElementIdx scope, const std::vector<std::uint8_t>& marks, bool root,
                                           std::vector<std::uint8_t>& above) const {
  if (above.size() != n_) above.assign(n_, 0);
  std::vector<ElementIdx>& chain = above_chain_;
  chain.clear();
  std::uint8_t answer = root ? 2 : 1;
  for (std::optional<ElementIdx> at = scope; at && *at < n_ && chain.size() <= n_; at = elements_[*at].owner) {
    if (above[*at] != 0) {
      answer = above[*at];
      break;
    }
    chain.push_back(*at);
    if (*at < marks.size() && marks[*at] != 0) break;
  }
  if (!chain.empty() && chain.back() < marks.size() && marks[chain.back()] != 0) answer = 2;
  for (const ElementIdx e : chain) above[e] = answer;
  above_written_.insert(above_written_.end(), chain.begin(), chain.end());
  return answer == 2;
}

// Sets keep_[at] for every settled reference (slot `at`, under no cycle:
// `cycles`) none of whose scopes in `read` is marked in `marks` (the
// root: `root`; a scope and those above it: `marked_at_or_above`).
void NameResolutionRun::mark_kept(const FixedPointReads& read, const std::vector<std::uint8_t>& cycles,
                                  const std::vector<std::uint8_t>& marks, bool root, std::vector<std::uint8_t>& above) {
  const std::size_t slots = std::min(keep_.size(), read.ends.size());
  const std::uint32_t* const ends = read.ends.data();
  const ElementIdx* const scopes = read.scopes.data();
  const std::uint8_t* const marked = marks.data();
  const std::size_t known = marks.size();
  std::uint8_t* const keep = keep_.data();
  std::uint32_t begin = 0;
  for (std::size_t at = 0; at < slots; begin = ends[at], ++at) {
    if (cycles[at] != 0) continue;
    const std::uint32_t end = ends[at];
    bool changed = false;
    for (std::uint32_t i = begin; i < end && !changed; ++i) {
      const ElementIdx scope = scopes[i];
      if (scope == kScopesAboveMark && i + 1 < end) {
        changed = marked_at_or_above(scopes[++i], marks, root, above);
      } else {
        changed = scope == kRootScope ? root : scope < known && marked[scope] != 0;
      }
    }
    keep[at] = changed ? 0 : 1;
  }
}

// Marks the scopes whose own members (all or public) differ from those
// before the rebuild, and sets `root` when the root's do. False when a
// table does not share its base with the one before.
bool NameResolutionRun::mark_changed_own_scopes(const OwnTables& before, std::vector<std::uint8_t>& marks,
                                                bool& root, std::vector<ElementIdx>& below_first) const {
  for (const auto& [was, now] : {std::pair(&before.all, &out_.own_members),
                                 std::pair(&before.visible, &out_.own_public_members)}) {
    const auto scopes = scopes_with_changed_entries(*was, *now);
    if (!scopes) return false;
    for (const ElementIdx scope : *scopes) {
      if (scope >= marks.size()) continue;
      marks[scope] = 1;
      if (scope < first_) below_first.push_back(scope);
    }
    if (!same_scope_entries(*was, std::nullopt, *now, std::nullopt)) root = true;
  }
  return true;
}

// Row p keeps its outcome as though it were resolved again: an ambiguous
// outcome's candidates are appended to the pool once more, where a new
// resolution would put them.
// The candidates are read from the run's pool and appended to `pool`
// (the run's, or a chunk's).
NameResolutionRun::Error NameResolutionRun::keep_outcome(std::uint32_t p, std::vector<ElementIdx>& pool) {
  ReferenceOutcome& outcome = out_.outcomes[p];
  if (outcome.tag != ReferenceOutcomeTag::Ambiguous) return std::nullopt;
  const std::vector<ElementIdx>& from = scratch_.pool;
  const std::size_t first = outcome.first_candidate;
  const std::size_t count = outcome.candidate_count;
  if (first + count > from.size()) return StorageError::invalid();
  const std::size_t start = pool.size();
  if (start > UINT32_MAX || start + count > UINT32_MAX) return StorageError::capacity();
  pool.reserve(start + count);
  for (std::size_t i = 0; i < count; ++i) pool.push_back(from[first + i]);
  outcome.first_candidate = static_cast<std::uint32_t>(start);
  return std::nullopt;
}

// Takes into `targets` what each reference (over a frozen library, each
// later one) resolves to now (`kNoTarget`: nothing); whether that is what
// `targets` held.
bool NameResolutionRun::take_closure_targets(std::vector<ElementIdx>& targets) const {
  // (Over a frozen layer, of the later references alone: one entry each.)
  const std::uint32_t first = base_ != nullptr ? std::min<std::uint32_t>(seeded_, references_.size()) : 0;
  const std::size_t count = references_.size() - first;
  bool same = targets.size() == count;
  targets.resize(count, kNoTarget);
  for (std::uint32_t r = first; r < references_.size(); ++r) {
    const ReferenceOutcome& outcome = out_.outcomes[r];
    const ElementIdx target = outcome.is_resolved() ? outcome.target : kNoTarget;
    if (targets[r - first] == target) continue;
    targets[r - first] = target;
    same = false;
  }
  return same;
}

// Over the walk the previous run kept for this iteration (`last_run_`
// its iterations), when this run walks every element itself (no library
// memo lends the library's ends): the walk is taken over with what it
// was given, and the elements whose generals may differ from those are
// noted as changed, so that `update_end_walk` edits their rows alone.
// Those are the elements of the end-feature rows that read another
// target, the elements whose seeded pairs differ, and the sources of the
// by-name relationships that differ (found by `update_end_walk`). The
// count of the stated redefinitions' changes goes on from the walk's, so
// that no count of this run's stands for a set of that one's.
void NameResolutionRun::start_end_walk_from_last() {
  if (last_run_ == nullptr || !in_name_fixed_point_ || base_ != nullptr || request_.resolve_all_names ||
      t_.ownership_links.empty() || (seed_.library_memo != nullptr && seed_.library_elements != 0)) {
    return;
  }
  NameRunIterations::EndWalk* from = nullptr;
  for (const std::shared_ptr<NameRunIterations::EndWalk>& walk : last_run_->end_walks) {
    if (walk && walk->walk && walk->iteration == iteration_) from = walk.get();
  }
  const std::vector<std::uint32_t>& rows = model_tables_->derive_rows;
  if (from == nullptr || from->reads.size() != rows.size() || derive_reads_.size() != rows.size()) return;
  collect_seed_end_pairs();
  std::vector<ElementIdx> changed;
  std::vector<std::pair<std::uint32_t, ElementIdx>> redefinitions;
  for (std::uint32_t i = 0; i < rows.size(); ++i) {
    if (derive_reads_[i] == from->reads[i]) continue;
    const lower::ReferenceRow& row = references_[rows[i]];
    if (!end_features_follow(row.kind)) continue;
    changed.push_back(row.element);
    if (row.kind == ReferenceKind::Redefinition) redefinitions.emplace_back(i, from->reads[i]);
  }
  if (!from->seed) return;
  const SeedEndPairs& was = *from->seed;
  const SeedEndPairs& now = *seed_end_;
  if (&was != &now && (was.pairs != now.pairs || was.start != now.start)) {
    // Both by element over the same elements: each element's runs are
    // compared in place.
    if (was.start.size() != now.start.size()) return;
    for (std::size_t r = 0; r + 1 < now.start.size(); ++r) {
      const std::uint32_t a = was.start[r];
      const std::uint32_t b = now.start[r];
      const std::uint32_t length = now.start[r + 1] - b;
      if (was.start[r + 1] - a != length ||
          !std::equal(now.pairs.begin() + std::ptrdiff_t{b}, now.pairs.begin() + std::ptrdiff_t{b} + length,
                      was.pairs.begin() + std::ptrdiff_t{a})) {
        changed.push_back(static_cast<ElementIdx>(first_ + r));
      }
    }
  }
  end_walk_ = std::move(*from->walk);
  from->walk.reset();
  end_redefinitions_version_ = from->version;
  end_redefinitions_ = std::move(from->redefinitions);
  walk_by_name_ = std::move(from->by_name);
  end_relationships_ = std::move(from->relationships);
  end_changes_ = std::move(changed);
  redefinition_changes_ = std::move(redefinitions);
  walk_ready_ = true;
}

// Leaves the walk the fixed point ended with (no later update follows),
// with what it was given, to the second iteration of the next run, whose
// rows read the references the first settled: the last iterations of a
// run settle few, so those rows are near where this walk ended.
void NameResolutionRun::keep_last_end_walk() {
  if (base_ != nullptr || !walk_ready_ || !end_changes_.empty() || !redefinition_changes_.empty()) return;
  keep_end_walk_for(1, std::make_unique<index::EndFeatureWalk>(std::move(end_walk_)), true);
  // Should the walk be needed again, it starts over.
  walk_ready_ = false;
  end_walk_ = index::EndFeatureWalk();
}

// Keeps `taken`, this run's walk, for iteration `iteration` of the next
// run (once). With `last`, no later update follows: what only the
// updates read (the stated redefinitions and by-name relationships they
// were given) is moved along instead of copied.
void NameResolutionRun::keep_end_walk_for(std::uint64_t iteration, std::unique_ptr<index::EndFeatureWalk> taken,
                                          bool last) {
  if (base_ != nullptr) return;
  const std::shared_ptr<NameRunIterations>& kept = run_cache().iterations;
  if (!kept || kept->model != model_tables_) return;
  for (const std::shared_ptr<NameRunIterations::EndWalk>& walk : kept->end_walks) {
    if (walk->iteration == iteration) return;
  }
  collect_seed_end_pairs();
  if (!kept->seed_end) kept->seed_end = seed_end_;
  auto walk = std::make_shared<NameRunIterations::EndWalk>();
  walk->iteration = iteration;
  walk->walk = std::move(taken);
  walk->version = end_redefinitions_version_;
  walk->reads = derive_reads_;
  if (last) {
    walk->by_name = std::move(walk_by_name_);
    walk->redefinitions = std::move(end_redefinitions_);
    walk_by_name_.clear();
    end_redefinitions_.clear();
  } else {
    walk->by_name = walk_by_name_;
    walk->redefinitions = end_redefinitions_;
  }
  walk->seed = seed_end_;
  walk->relationships = end_relationships_;
  kept->end_walks.push_back(std::move(walk));
}

// The previous run's iterations (taken from the run cache), when they
// were made over the same model tables (the references each iteration
// settles) and import tables layered over the same base; else null. The
// scopes whose imported members (all or public) differ from those the
// iterations read are noted (`import_changes_`): a reference that read one
// is resolved again. (The import origins are read only by the look-up of
// an import's own target, which the fixed point never settles.) Over a
// frozen library the names compared are the later elements' (the
// library's are its own in every run).
std::shared_ptr<const NameRunIterations> NameResolutionRun::take_last_iterations() {
  std::shared_ptr<NameRunIterations> last = std::move(run_cache().iterations);
  run_cache().iterations.reset();
  after_run_ = last != nullptr;
  if (!last || request_.resolve_all_names || last->model != model_tables_ || last->first != first_ ||
      last->base != base_) {
    return nullptr;
  }
  import_changes_.clear();
  import_root_changed_ = false;
  for (const auto& [was, now] : {std::pair(&last->imported_all, &out_.imported_members),
                                 std::pair(&last->imported_public, &out_.imported_public_members)}) {
    if (*was == *now) continue;
    const auto scopes = scopes_with_changed_entries(*was, *now);
    if (!scopes) return nullptr;
    import_changes_.insert(import_changes_.end(), scopes->begin(), scopes->end());
    if (!same_scope_entries(*was, std::nullopt, *now, std::nullopt)) import_root_changed_ = true;
  }
  // Only a run that starts near where that one did follows its course.
  const std::size_t derived = seed_derived().size();
  // (Counted over the later elements: over a frozen library its own
  // elements never change.)
  const std::size_t few = std::max<std::size_t>(kFewStartChanges, (n_ - first_) / 256);
  if (out_.effective_names.size() < first_ || last->names.size() != out_.effective_names.size() - first_ ||
      (derived > last->derived ? derived - last->derived : last->derived - derived) > few) {
    return nullptr;
  }
  std::size_t renamed = 0;
  for (std::size_t e = 0; e < last->names.size() && renamed <= few; ++e) {
    if (!(last->names[e] == out_.effective_names[first_ + e])) ++renamed;
  }
  if (renamed > few) return nullptr;
  return last;
}

const NameResolutionRun::OwnChanges* NameResolutionRun::own_changes_since(const OwnTables& from) {
  if (own_changes_ && own_changes_->from == &from && own_changes_->generation == names_generation_) {
    return &*own_changes_;
  }
  own_changes_.reset();
  OwnChanges changes{&from, names_generation_, {}, false, {}};
  for (const auto& [was, now] : {std::pair(&from.all, &out_.own_members),
                                 std::pair(&from.visible, &out_.own_public_members)}) {
    if (*was == *now) continue;
    const auto scopes = scopes_with_changed_entries(*was, *now);
    if (!scopes) return nullptr;
    changes.own.insert(changes.own.end(), scopes->begin(), scopes->end());
    if (!same_scope_entries(*was, std::nullopt, *now, std::nullopt)) changes.root = true;
  }
  if (!(from.inheritable == inheritable())) {
    auto scopes = scopes_with_changed_entries(from.inheritable, inheritable());
    if (!scopes) return nullptr;
    changes.inheritable = std::move(*scopes);
  }
  own_changes_ = std::move(changes);
  return &*own_changes_;
}

// Iteration j of the previous run when this one's iteration j can start
// from it: it holds its table, the reads and outcomes of every reference
// the iteration settles, and the closure its table was made over
// (`earlier[j]`).
const NameRunIterations::Iteration* NameResolutionRun::replayable(const NameRunIterations* last, std::uint64_t j,
                                                                  const std::vector<SupertypeClosure>& earlier) const {
  if (last == nullptr || j >= last->iterations.size() || j >= earlier.size()) return nullptr;
  const NameRunIterations::Iteration& iteration = last->iterations[j];
  const std::size_t settled = model_tables_->settle_positions.size();
  if (!iteration.inheritance || !iteration.own || !iteration.reads.complete || !iteration.qualifiers ||
      iteration.qualifiers->size() != n_ || earlier[j].element_count() != n_ || iteration.reads.ends.size() != settled ||
      iteration.outcomes.size() != settled || !last->table_base ||
      iteration.inheritance->members.base().get() != &last->table_base->members) {
    return nullptr;
  }
  return &iteration;
}

// Row p (slot `at` of the settling pass) takes the outcome it had in the
// iteration started from; an ambiguous one's candidates are appended to
// `pool` (the run's, or a chunk's), where a new resolution would put them.
NameResolutionRun::Error NameResolutionRun::take_replayed_outcome(const NameRunIterations::Iteration& from,
                                                                  std::size_t at, std::uint32_t p,
                                                                  std::vector<ElementIdx>& pool) {
  ReferenceOutcome outcome = from.outcomes[at];
  if (outcome.tag == ReferenceOutcomeTag::Ambiguous) {
    const std::size_t first = outcome.first_candidate;
    const std::size_t count = outcome.candidate_count;
    if (first + count > from.pool.size()) return StorageError::invalid();
    const std::size_t start = pool.size();
    if (start > UINT32_MAX || start + count > UINT32_MAX) return StorageError::capacity();
    pool.insert(pool.end(), from.pool.begin() + static_cast<std::ptrdiff_t>(first),
                from.pool.begin() + static_cast<std::ptrdiff_t>(first + count));
    outcome.first_candidate = static_cast<std::uint32_t>(start);
  }
  out_.outcomes[p] = outcome;
  return std::nullopt;
}

// The table the fixed point's inherited members are layered over: the
// library's along the type relationships over a frozen library, else an
// empty one shared by the runs of the build.
Indexed<std::shared_ptr<const InheritanceTable>> NameResolutionRun::iteration_table_base() {
  if (base_ != nullptr) return base_->inheritance(FrozenClosure::TypeRelationship);
  if (!empty_base_) empty_base_ = std::make_shared<const InheritanceTable>();
  return empty_base_;
}

// Keeps what this iteration read and found for the next run: the
// elements its table was made for, its own members, the reads and the
// outcomes of the references it settled (the table itself once the next
// iteration replaces it).
void NameResolutionRun::keep_iteration(NameRunIterations& kept, const FixedPointReads& made) {
  NameRunIterations::Iteration& iteration = kept.iterations.emplace_back();
  if (base_ != nullptr && linked_qualifiers_) {
    // The last table's marks themselves, unless the kept ones equal them.
    if (kept_qualifiers_ != linked_qualifiers_ && (!kept_qualifiers_ || *kept_qualifiers_ != *linked_qualifiers_)) {
      kept_qualifiers_ = linked_qualifiers_;
    }
  } else {
    const std::vector<std::uint8_t>& qualifiers = base_ != nullptr ? linked_qualifiers() : walked_qualifiers_;
    if (!kept_qualifiers_ || *kept_qualifiers_ != qualifiers) {
      kept_qualifiers_ = std::make_shared<const std::vector<std::uint8_t>>(qualifiers);
    }
  }
  iteration.qualifiers = kept_qualifiers_;
  if (!own_snapshot_ || own_snapshot_generation_ != names_generation_) {
    own_snapshot_ =
        std::make_shared<const OwnTables>(OwnTables{out_.own_members, out_.own_public_members, inheritable()});
    own_snapshot_generation_ = names_generation_;
  }
  iteration.own = own_snapshot_;
  iteration.reads = made;
  const std::vector<std::uint32_t>& positions = model_tables_->settle_positions;
  iteration.outcomes.resize(positions.size());
  ReferenceOutcome* const kept_outcomes = iteration.outcomes.data();
  for (std::size_t at = 0; at < positions.size(); ++at) {
    ReferenceOutcome outcome = out_.outcomes[positions[at]];
    if (outcome.tag == ReferenceOutcomeTag::Ambiguous) [[unlikely]] {
      const auto from = scratch_.pool.begin() + outcome.first_candidate;
      outcome.first_candidate = static_cast<std::uint32_t>(iteration.pool.size());
      iteration.pool.insert(iteration.pool.end(), from, from + outcome.candidate_count);
    }
    kept_outcomes[at] = outcome;
  }
}

#ifndef NDEBUG
// Builds with checks make the table of an iteration started from the
// previous run's whole and compare what every element inherits.
void NameResolutionRun::check_replayed_inheritance(const SupertypeClosure& closure,
                                                   const InheritanceTable& updated) {
  auto whole = base_ != nullptr
                   ? layered_inheritance(closure, FrozenClosure::TypeRelationship, &qualifiers())
                   : layer_inherited_member_table(elements_, inheritable(), empty_base_, closure, &qualifiers());
  if (!whole.ok()) throw index::InternalError("name_fixed_point: the table started from could not be made whole");
  if (!same_later_inherited_entries(whole.value(), updated, first_, n_)) {
    throw index::InternalError(
        "name_fixed_point: the table updated from the previous run's iteration differs from a full build");
  }
}

// ... and resolve every reference that took its outcome from there (or,
// in an iteration that follows the last one, kept its own, none of the
// scopes it read having changed) again, comparing the outcomes
// (candidates included).
void NameResolutionRun::check_kept_outcomes(const ScopeTables& current) const {
  LookupScratch scratch;
  const std::vector<std::uint32_t>& positions = model_tables_->settle_positions;
  for (std::size_t at = 0; at < positions.size(); ++at) {
    if (keep_[at] == 0) continue;
    const std::uint32_t p = positions[at];
    scratch.pool.clear();
    auto outcome = resolve_reference(model_, references_[p], MemberKindFilter::Any, current, scratch);
    if (!outcome.ok()) throw index::InternalError("name_fixed_point: a kept reference fails to resolve");
    const ReferenceOutcome& taken = out_.outcomes[p];
    const ReferenceOutcome& made = outcome.value();
    bool same = taken.tag == made.tag && (!taken.is_resolved() || taken.target == made.target);
    if (same && taken.tag == ReferenceOutcomeTag::Ambiguous) {
      same = taken.candidate_count == made.candidate_count &&
             std::equal(scratch.pool.begin() + made.first_candidate,
                        scratch.pool.begin() + made.first_candidate + made.candidate_count,
                        scratch_.pool.begin() + taken.first_candidate);
    }
    if (!same) {
      throw index::InternalError("name_fixed_point: a reference that kept its outcome resolves otherwise");
    }
  }
}
#endif

// What the iterations of the effective-name fixed point carry from one to
// the next.
struct NameResolutionRun::FixedPointState {
  /// Per settled reference, whether it lies under a specialization cycle
  /// (those do not change within the fixed point).
  std::vector<std::uint8_t> settle_cycles;
  bool rebuilt = false;
  std::optional<SupertypeClosure> previous;
  /// Over a frozen library, the table an iteration replaced: the next
  /// update writes into its room.
  InheritanceTable spent;
  FixedPointReads reads;
  FixedPointReads next_reads;
  std::vector<std::uint8_t> changed_scopes;
  /// The scopes below the frozen layer's elements `changed_scopes` marks
  /// (those from them on are cleared whole, these by list).
  std::vector<ElementIdx> changed_below_first;
  std::vector<std::uint8_t> changed_above;
  std::optional<OwnTables> before_rebuild;
  index::StateRepeatDetector<EffectiveNameState> repeats;
  /// The names of the last state, with the generation they were taken at.
  std::shared_ptr<const std::vector<EffectiveName>> names_state;
  std::uint64_t names_state_generation = 0;
  /// The closures of the build's previous run, one per iteration: this
  /// run's take their place as they are replaced.
  std::vector<SupertypeClosure> earlier;
  /// What the previous run's iterations read and found, when they read
  /// this model and these imports; this run's take their place.
  std::shared_ptr<const NameRunIterations> last;
  std::shared_ptr<NameRunIterations> kept;
  /// What the last closure followed: per reference the target it resolved
  /// to, and the version of the derived relationships.
  std::vector<ElementIdx> closure_targets;
  std::uint64_t closure_version = 0;
  /// Only the alias bindings and the settling pass change the outcomes the
  /// triples hold: an iteration starts with those the last one ended with.
  std::vector<ImpliedRelationship> before;
};

// What one iteration of the fixed point finds on its way: its closure, the
// previous run's iteration it starts from (if any), the alias bindings it
// resolves again, the elements that may inherit otherwise, its
// inherited-member table, and whether its references may keep their
// outcomes.
struct NameResolutionRun::FixedPointIteration {
  Indexed<SupertypeClosure> closure = StorageError::invalid();
  const NameRunIterations::Iteration* replay = nullptr;
  std::vector<std::uint32_t> chosen;
  std::vector<std::uint8_t> supertypes_changed;
  /// Whether `supertypes_changed` may mark an element below the frozen
  /// layer's (then it is not handed back as a clear table).
  bool marked_below_first = false;
  /// Whether every element counts as changed, `supertypes_changed` left
  /// unmade until a step reads it (`changed_supertypes`): with no closure
  /// before this one, only the unsettled alias bindings ask, and they ask
  /// nothing of the marks.
  bool every_supertype_changed = false;
  /// After a rebuild of the own members, what may inherit otherwise also
  /// takes in what reaches a scope whose inheritable members changed.
  bool owners_marked = false;
  const OwnChanges* own_changes = nullptr;
  Indexed<InheritanceTable> linked = StorageError::invalid();
  bool incremental = false;
  bool root_changed = false;
};

Indexed<bool> NameResolutionRun::name_fixed_point() {
  // Outside the fixed point every row of the derived relationships is
  // read again.
  in_name_fixed_point_ = true;
  struct Leave {
    NameResolutionRun& run;
    ~Leave() {
      run.in_name_fixed_point_ = false;
      run.resolved_since_reads_.reset();
      run.last_run_ = nullptr;
    }
  } leave{*this};
  FixedPointState fp;
  start_fixed_point(fp);
  // The marks the build's last run left cleared.
  fp.changed_scopes = std::move(run_cache().clear_scope_marks);
  fp.changed_above = std::move(run_cache().clear_above_marks);
  above_written_.clear();
  for (std::uint64_t j = 0;; ++j) {
    iteration_ = j;
    if (cancel_requested()) return false;
    if (!count_step(out_.counts.name_iterations)) return StorageError::capacity();
    if (j > 0 && kCheckCarriedTriples && fp.before != settled_triples()) {
      throw index::InternalError("name_fixed_point: the outcomes changed between two iterations");
    }
    if (auto error = derive_relationships()) return *error;
    FixedPointIteration it;
    if (auto error = iteration_closure(fp, it, j)) return *error;
    choose_iteration_start(fp, it, j);
    if (auto error = iteration_inheritance(fp, it, j)) return *error;
    mark_iteration_changes(fp, it);
    if (auto error = settle_iteration(fp, it, j)) return *error;
    give_back_marks(it.supertypes_changed, it.marked_below_first);
    auto step = close_iteration(fp, j);
    if (!step.ok()) return step.error();
    if (step.value() == FixedPointStep::Converged) {
      out_.type_closure = std::move(*fp.previous);
      keep_last_end_walk();
      give_back_scope_marks(fp);
      return true;
    }
    if (step.value() == FixedPointStep::Stopped) break;
  }
  if (fp.previous) out_.type_closure = std::move(*fp.previous);
  keep_last_end_walk();
  give_back_scope_marks(fp);
  return false;
}

// The fixed point's scope marks and answers above each scope, cleared,
// for the build's next run.
void NameResolutionRun::give_back_scope_marks(FixedPointState& fp) {
  if (fp.changed_scopes.size() == n_) {
    clear_changed_scopes(fp);
    run_cache().clear_scope_marks = std::move(fp.changed_scopes);
  }
  if (fp.changed_above.size() == n_) {
    for (const ElementIdx e : above_written_) fp.changed_above[e] = 0;
    run_cache().clear_above_marks = std::move(fp.changed_above);
  }
  above_written_.clear();
}

// The references every iteration settles (made once per model), their
// cycle marks, and what the fixed point starts from: the closures and
// iterations of the build's previous run, and this run's record of its
// own for the next.
void NameResolutionRun::start_fixed_point(FixedPointState& fp) {
  // The references every iteration settles, in the order it visits them.
  NameRunModelTables& model = *model_tables_;
  if (!model.settle_made) {
    std::vector<std::uint32_t>& positions = model.settle_positions;
    positions.clear();
    positions.insert(positions.end(), groups_.subsettings.begin(), groups_.subsettings.end());
    positions.insert(positions.end(), groups_.redefinitions.begin(), groups_.redefinitions.end());
    for (const std::uint32_t p : groups_.feature_targets) {
      if (names_its_element(p)) positions.push_back(p);
    }
    model.settle_distinct = distinct_positions(positions);
    model.settle_made = true;
  }
  fp.settle_cycles.assign(model.settle_positions.size(), 0);
  for (std::size_t at = 0; at < fp.settle_cycles.size(); ++at) {
    fp.settle_cycles[at] = under_cycle(model.settle_positions[at]) ? 1 : 0;
  }
  NameRunCache& cache = run_cache();
  if (cache.closure_tables == &t_ && cache.closure_base == base_) fp.earlier = std::move(cache.iteration_closures);
  cache.iteration_closures.clear();
  cache.closure_tables = &t_;
  cache.closure_base = base_;
  fp.last = take_last_iterations();
  last_run_ = fp.last.get();
  if (fp.last && base_ == nullptr) empty_base_ = fp.last->table_base;
  auto table_base = iteration_table_base();
  if (table_base.ok() && table_base.value()) {
    fp.kept = std::make_shared<NameRunIterations>();
    NameRunIterations& kept = *fp.kept;
    kept.model = model_tables_;
    kept.imported_all = out_.imported_members;
    kept.imported_public = out_.imported_public_members;
    kept.table_base = std::move(table_base).value();
    kept.base = base_;
    kept.first = first_;
    kept.derived = seed_derived().size();
    kept.names.assign(out_.effective_names.begin() + static_cast<std::ptrdiff_t>(first_), out_.effective_names.end());
    cache.iterations = fp.kept;
  }
  fp.before = settled_triples();
}

// The closure of iteration `j` over the derived relationships.
NameResolutionRun::Error NameResolutionRun::iteration_closure(FixedPointState& fp, FixedPointIteration& it,
                                                              std::uint64_t j) {
  auto frozen = frozen_closure(FrozenClosure::TypeRelationship);
  if (!frozen.ok()) return frozen.error();
  ClosureInputs inputs = closure_inputs(out_.derived_relationships, &seed_.general_pairs, frozen.value());
  inputs.previous = fp.previous ? &*fp.previous : seed_.linked_closure;
  inputs.alternate = j < fp.earlier.size() ? &fp.earlier[j] : nullptr;
  // The closure follows the derived relationships and the targets the
  // references resolved to: where neither changed since the last
  // iteration (after a rebuild of the own members that renamed nothing
  // it follows), it is the last one.
  // (The targets are taken only while the derived relationships stand:
  // after a change of those the next iteration takes them afresh.)
  const bool same_derived = fp.previous && fp.closure_version == derived_version_;
  const bool same_closure = same_derived && take_closure_targets(fp.closure_targets);
  if (!same_derived) fp.closure_targets.clear();
  fp.closure_version = derived_version_;
  it.closure = same_closure ? Indexed<SupertypeClosure>(*fp.previous) : type_relationship_closure(inputs);
  if (!it.closure.ok()) return it.closure.error();
#ifndef NDEBUG
  // Builds with checks make the closure anyway and compare.
  if (same_closure) {
    auto made = type_relationship_closure(inputs);
    if (!made.ok()) return made.error();
    if (!(made.value() == it.closure.value())) {
      throw index::InternalError("name_fixed_point: the closure of unchanged inputs differs from the last one");
    }
  }
#endif
  return std::nullopt;
}

// The previous run's iteration j, when there is one to start from: its
// table, made over its closure (`earlier[j]`), is updated where this
// closure or these own members differ, and what its references read
// decides which of them keep the outcome they found there. Also the alias
// bindings to resolve again: all after a rebuild of the member tables,
// else the unsettled ones in a scope whose supertypes may have changed.
void NameResolutionRun::choose_iteration_start(FixedPointState& fp, FixedPointIteration& it, std::uint64_t j) {
  const SupertypeClosure& closure = it.closure.value();
  const std::optional<SupertypeClosure>& previous = fp.previous;
  it.replay = replayable(fp.last.get(), j, fp.earlier);
  if (fp.rebuilt) {
    it.chosen = groups_.alias_bindings;
    if (!it.replay && fp.before_rebuild && previous) {
      mark_supertype_changes(it, &*previous, closure);
      it.owners_marked = mark_changed_scopes(fp.before_rebuild->inheritable, inheritable(), closure, first_,
                                             it.supertypes_changed);
      it.marked_below_first = true;
    }
  } else {
    // With an iteration to start from, the changes since the last
    // closure are read only for an unsettled binding.
    if (!it.replay && previous) {
      mark_supertype_changes(it, &*previous, closure);
    } else if (!it.replay) {
      it.every_supertype_changed = true;
    }
    std::vector<std::uint8_t> since_last;
    bool since_below_first = false;
    // The owners are marked (a walk over every element) only when some
    // binding is unsettled.
    std::optional<OwnerMarks> changed;
    for (const std::uint32_t p : groups_.alias_bindings) {
      const ReferenceOutcomeTag tag = out_.outcomes[p].tag;
      const bool unsettled = tag == ReferenceOutcomeTag::Unresolved || tag == ReferenceOutcomeTag::Ambiguous ||
                             tag == ReferenceOutcomeTag::Pending;
      if (!unsettled) continue;
      if (!changed) {
        if (it.replay) since_last = supertype_changes(previous ? &*previous : nullptr, closure, since_below_first);
        const std::vector<std::uint8_t>& marks = it.replay ? since_last : it.supertypes_changed;
        const bool every = !it.replay && it.every_supertype_changed;
        changed = owner_marks([&](ElementIdx e) { return every || (e < marks.size() && marks[e] != 0); });
      }
      if (changed->marked(references_[p].element)) it.chosen.push_back(p);
    }
    give_back_marks(since_last, since_below_first);
  }
  // What may inherit otherwise than in the iteration started from: what
  // reaches an element whose supertypes differ from those of its
  // closure, or a scope whose inheritable members differ from its own.
  it.own_changes = it.replay ? own_changes_since(*it.replay->own) : nullptr;
  if (it.replay) {
    mark_supertype_changes(it, &fp.earlier[j], closure);
    if (it.own_changes != nullptr) {
      mark_scopes_reaching(it.own_changes->inheritable, closure, first_, it.supertypes_changed);
      it.marked_below_first = true;
    } else {
      it.replay = nullptr;
      mark_supertype_changes(it, previous ? &*previous : nullptr, closure);
      if (fp.rebuilt && fp.before_rebuild && previous) {
        it.owners_marked = mark_changed_scopes(fp.before_rebuild->inheritable, inheritable(), closure, first_,
                                               it.supertypes_changed);
        it.marked_below_first = true;
      }
    }
  }
}

// The elements whose supertypes in `closure` differ from those in `before`
// (`closure_changes` from the frozen layer's elements on), marked into the
// build's clear table when it holds one; `below_first` is set when the
// comparison marks elements below the layer's too.
std::vector<std::uint8_t> NameResolutionRun::supertype_changes(const SupertypeClosure* before,
                                                              const SupertypeClosure& closure, bool& below_first) {
  if (!closure_changes_stay_above(before, closure, first_)) {
    // Every element marked: the clear table is kept for a comparison.
    below_first = true;
    return closure_changes(before, closure, first_);
  }
  return closure_changes(before, closure, first_, std::move(run_cache().clear_marks));
}

// The iteration's marks of changed supertypes, made now when every element
// counts as changed.
const std::vector<std::uint8_t>& NameResolutionRun::changed_supertypes(FixedPointIteration& it) {
  if (it.every_supertype_changed) {
    it.every_supertype_changed = false;
    it.supertypes_changed.assign(it.closure.value().element_count(), 1);
    it.marked_below_first = true;
  }
  return it.supertypes_changed;
}

// The iteration's marks of changed supertypes made again, those it held
// handed back first.
void NameResolutionRun::mark_supertype_changes(FixedPointIteration& it, const SupertypeClosure* before,
                                               const SupertypeClosure& closure) {
  give_back_marks(it.supertypes_changed, it.marked_below_first);
  it.marked_below_first = false;
  it.every_supertype_changed = false;
  it.supertypes_changed = supertype_changes(before, closure, it.marked_below_first);
}

// Hands `marks` (marks of `supertype_changes`, read no more) back as the
// build's clear table: cleared from the frozen layer's elements on, where
// alone they were marked, unless they may mark elements below it too or a
// table of that size is held already. `marks` is left empty.
void NameResolutionRun::give_back_marks(std::vector<std::uint8_t>& marks, bool below_first) {
  std::vector<std::uint8_t> taken = std::move(marks);
  marks.clear();
  std::vector<std::uint8_t>& held = run_cache().clear_marks;
  if (below_first || taken.empty() || taken.size() < first_ || held.size() == taken.size()) return;
  std::fill(taken.begin() + static_cast<std::ptrdiff_t>(first_), taken.end(), std::uint8_t{0});
  held = std::move(taken);
}

// The inherited-member table of the iteration: updated from the table it
// starts from where what may inherit otherwise was marked, else made anew.
NameResolutionRun::Error NameResolutionRun::iteration_inheritance(FixedPointState& fp, FixedPointIteration& it,
                                                                  std::uint64_t j) {
  const SupertypeClosure& closure = it.closure.value();
  const bool rebuilt = fp.rebuilt;
  const bool owners_marked = it.owners_marked;
  const std::optional<SupertypeClosure>& previous = fp.previous;
  Indexed<InheritanceTable>& linked = it.linked;
  if (base_ == nullptr) {
    // Layered over an empty base, so that the next iteration walks only
    // the elements whose supertypes changed.
    if (!empty_base_) empty_base_ = std::make_shared<const InheritanceTable>();
    if (it.replay) {
      linked = update_layered_inherited_member_table(elements_, inheritable(), empty_base_, closure, &qualifiers(),
                                                     nullptr, *it.replay->inheritance, it.replay->qualifiers.get(),
                                                     changed_supertypes(it));
    } else if ((!rebuilt || owners_marked) && previous && walked_qualifiers_.size() == n_) {
      linked = update_layered_inherited_member_table(elements_, inheritable(), empty_base_, closure, &qualifiers(),
                                                     nullptr, out_.inheritance, &walked_qualifiers_,
                                                     changed_supertypes(it));
    } else {
      linked = layer_inherited_member_table(elements_, inheritable(), empty_base_, closure, &qualifiers());
    }
    walked_qualifiers_ = qualifiers();
  } else if (it.replay) {
    // The previous run's table of this iteration, where this closure and
    // these own members leave it standing (its room is kept by that run).
    linked = updated_inheritance(closure, &qualifiers(), *it.replay->inheritance, it.replay->qualifiers.get(),
                                 changed_supertypes(it), std::move(fp.spent));
  } else if ((!rebuilt || owners_marked) && previous && linked_qualifiers().size() == n_) {
    // What an element whose supertypes did not change, and which
    // reaches no scope whose own members changed, inherited stands.
    linked = updated_inheritance(closure, &qualifiers(), out_.inheritance, &linked_qualifiers(), changed_supertypes(it),
                                 std::move(fp.spent));
  } else if (auto since = !rebuilt && !previous ? changes_since_linked(closure) : std::nullopt) {
    // The first iteration starts from the previous run's complete table.
    linked = updated_inheritance(closure, &qualifiers(), *seed_.linked, nullptr, since->marks);
    give_back_marks(since->marks, since->below_first);
  } else {
    linked = layered_inheritance(closure, FrozenClosure::TypeRelationship, &qualifiers());
  }
  if (!linked.ok()) return linked.error();
  // The first iteration has settled no redefinition yet: it takes the
  // previous run's.
  if (j == 0 && seed_.linked != nullptr) {
    linked.value().assign_renamed(seed_.linked->renamed);
  } else {
    note_renamed(linked.value());
  }
  return std::nullopt;
}

// The scope marks of the iteration before cleared: from the frozen layer's
// elements on whole, below them where they were marked (a table of every
// element, cleared whole each iteration, cost what the layer holds).
void NameResolutionRun::clear_changed_scopes(FixedPointState& fp) const {
  std::vector<std::uint8_t>& marks = fp.changed_scopes;
  if (marks.size() != n_ || first_ > n_) {
    marks.assign(n_, 0);
  } else {
    std::fill(marks.begin() + static_cast<std::ptrdiff_t>(first_), marks.end(), std::uint8_t{0});
    for (const ElementIdx e : fp.changed_below_first) marks[e] = 0;
  }
  fp.changed_below_first.clear();
}

// Since the last iteration only what some scopes inherit and, after a
// rebuild, the own members of some scopes have changed: a reference whose
// lookups read none of those scopes finds again what it found, so it
// keeps its outcome. (Started from the previous run's iteration, the same
// holds of the scopes that inherit, or own, otherwise than there.)
void NameResolutionRun::mark_iteration_changes(FixedPointState& fp, FixedPointIteration& it) {
  const SupertypeClosure& closure = it.closure.value();
  const InheritanceTable& linked = it.linked.value();
  it.incremental = !request_.resolve_all_names && (!fp.rebuilt || it.owners_marked) && fp.previous &&
                   fp.reads.complete;
  it.root_changed = false;
  // The answers above each scope are cleared where they were written.
  for (const ElementIdx e : above_written_) {
    if (e < fp.changed_above.size()) fp.changed_above[e] = 0;
  }
  above_written_.clear();
  if (it.replay) {
    it.incremental = true;
    clear_changed_scopes(fp);
    mark_changed_inheritance(*it.replay->inheritance, linked, changed_supertypes(it), fp.changed_scopes);
    mark_changed_renamed(*it.replay->inheritance, linked, closure, fp.changed_scopes);
    const std::vector<ElementIdx>* const listed[] = {&it.own_changes->own, &import_changes_};
    for (const std::vector<ElementIdx>* scopes : listed) {
      for (const ElementIdx scope : *scopes) {
        if (scope >= fp.changed_scopes.size()) continue;
        fp.changed_scopes[scope] = 1;
        if (scope < first_) fp.changed_below_first.push_back(scope);
      }
    }
    it.root_changed = it.own_changes->root || import_root_changed_;
#ifndef NDEBUG
    check_replayed_inheritance(closure, linked);
#endif
  } else if (it.incremental) {
    clear_changed_scopes(fp);
    mark_changed_inheritance(out_.inheritance, linked, changed_supertypes(it), fp.changed_scopes);
    mark_changed_renamed(out_.inheritance, linked, closure, fp.changed_scopes);
    if (fp.rebuilt) {
      it.incremental =
          mark_changed_own_scopes(*fp.before_rebuild, fp.changed_scopes, it.root_changed, fp.changed_below_first);
    }
  }
}

// The iteration's table takes the place of the last one, then the chosen
// alias bindings and every reference the iteration settles are resolved
// in it (or keep their outcomes).
NameResolutionRun::Error NameResolutionRun::settle_iteration(FixedPointState& fp, FixedPointIteration& it,
                                                             std::uint64_t j) {
  const NameRunIterations::Iteration* replay = it.replay;
  const FixedPointReads& read = replay ? replay->reads : fp.reads;
  if (replay) ++out_.counts.replayed_iterations;
  // The table replaced is the one the last iteration read: it is kept
  // with what that iteration found, for the next run (else, over a frozen
  // library, it lends its room to the next update).
  NameRunCache& cache = run_cache();
  if (fp.kept && fp.previous && fp.kept->iterations.size() == j && cache.iteration_closures.size() + 1 == j) {
    fp.kept->iterations.back().inheritance = std::move(out_.inheritance);
  } else if (base_ != nullptr) {
    fp.spent = std::move(out_.inheritance);
  }
  out_.inheritance = std::move(it.linked).value();
  if (base_ != nullptr) linked_qualifiers_ = qualifiers_;
  if (fp.previous) cache.iteration_closures.push_back(std::move(*fp.previous));
  fp.previous = std::move(it.closure).value();
  if (j < fp.earlier.size()) fp.earlier[j] = SupertypeClosure();
  const ScopeTables current = tables(&out_.inheritance);
  if (auto error = resolve_each(it.chosen, MemberKindFilter::Any, current, false)) return *error;
  if (auto error = check_alias_cycles()) return *error;
  fp.next_reads.clear();
  // Which references keep their outcome, from what each read when it
  // was last resolved: decided before the pass, which then resolves the
  // others independently of one another.
  keep_.assign(model_tables_->settle_positions.size(), 0);
  if (it.incremental) mark_kept(read, fp.settle_cycles, fp.changed_scopes, it.root_changed, fp.changed_above);
  const std::vector<std::uint8_t>& settle_cycles = fp.settle_cycles;
  const auto settle = [&](std::size_t at, SlotContext& context) -> Error {
    const std::uint32_t p = model_tables_->settle_positions[at];
    if (settle_cycles[at] != 0) {
      out_.outcomes[p] = ReferenceOutcome::not_converged();
      return std::nullopt;
    }
    if (keep_[at] != 0) {
      // A run holds a scope or two: appended one by one, without a
      // range insert's call per kept reference.
      for (const ElementIdx scope : read.run(at)) context.reads->push_back(scope);
      if (replay) return take_replayed_outcome(*replay, at, p, context.scratch.pool);
      return keep_outcome(p, context.scratch.pool);
    }
    return resolve_in(context, p, MemberKindFilter::Any, current);
  };
  const KeptSlots kept_slots{keep_, read, replay != nullptr ? &replay->outcomes : nullptr};
  if (auto error = run_slots(model_tables_->settle_positions, model_tables_->settle_distinct, &fp.next_reads, settle,
                             &kept_slots)) {
    return *error;
  }
#ifndef NDEBUG
  if (it.incremental) check_kept_outcomes(current);
#endif
  // Only the references resolved again may read otherwise (the alias
  // bindings above are no rows of the derived relationships); those
  // that took the outcome of the previous run's iteration may too.
  if (resolved_since_reads_) {
    for (std::size_t at = 0; at < keep_.size(); ++at) {
      if (keep_[at] == 0 || replay) resolved_since_reads_->push_back(model_tables_->settle_positions[at]);
    }
  }
  std::swap(fp.reads, fp.next_reads);
  fp.reads.complete = true;
  if (fp.kept) keep_iteration(*fp.kept, fp.reads);
  return std::nullopt;
}

// After iteration `j`: converged when the triples and the effective names
// stand; else the own members are rebuilt over changed names, and the
// fixed point stops on a repeated state or after as many iterations as
// elements.
Indexed<NameResolutionRun::FixedPointStep> NameResolutionRun::close_iteration(FixedPointState& fp, std::uint64_t j) {
  std::vector<ImpliedRelationship> after = settled_triples();
  fp.rebuilt = false;
  if (after == fp.before) {
    const std::uint64_t generation = names_generation_;
    if (auto error = recompute_effective_names()) return *error;
    if (generation == names_generation_) return FixedPointStep::Converged;
    mark_renamed_qualifiers();
    fp.before_rebuild = OwnTables{out_.own_members, out_.own_public_members, inheritable()};
    if (auto error = build_own_tables()) return *error;
    fp.rebuilt = true;
  }
  if (!fp.names_state || fp.names_state_generation != names_generation_) {
    // Over a frozen library its elements keep the library's names in every
    // iteration: the state holds the later elements' alone.
    const EffectiveNames& names = out_.effective_names;
    const std::size_t lead = std::min<std::size_t>(first_, names.size());
#ifndef NDEBUG
    if (base_ != nullptr) {
      const EffectiveNameView library = base_->results->effective_names;
      if (library.size() != lead || !std::equal(library.begin(), library.end(), names.begin())) {
        throw index::InternalError("close_iteration: the library's elements changed their names");
      }
    }
#endif
    fp.names_state = std::make_shared<const std::vector<EffectiveName>>(
        names.begin() + static_cast<std::ptrdiff_t>(lead), names.end());
    fp.names_state_generation = names_generation_;
  }
  EffectiveNameState state{std::move(after), fp.names_state};
  if (fp.repeats.observe(state)) return FixedPointStep::Stopped;
  fp.before = std::move(state.triples);
  if (j + 1 > n_) return FixedPointStep::Stopped;
  return FixedPointStep::Continue;
}

void NameResolutionRun::give_up_names() {
  for (const auto* list : {&groups_.subsettings, &groups_.redefinitions, &groups_.type_operators, &groups_.deferred}) {
    mark_not_converged(*list);
  }
  out_.non_converged = true;
}

}  // namespace velmar::sysml_resolution::resolve
