#include "resolve/resolution_builder.hpp"

#include <algorithm>
#include <chrono>

namespace velmar::sysml_resolution::resolve {

// The representatives of an inherited-member table as the cycle test
// compares them. A list over a shared base (a frozen layer's) is kept as
// that base, shared, and the entries after it: two such lists over one
// base are told apart by those entries alone, never by the base's, which
// are the layer's size. Any other list, and a layered one compared with a
// list that does not share its base, is compared by a digest of every
// entry in element order (made at once for a list without a base, when
// first asked for over a base).
class RepresentativeDigest {
 public:
  explicit RepresentativeDigest(const RepresentativeList& list) : size_(list.size()) {
    if (list.layered()) {
      leading_ = list.leading();
      const std::span<const RepresentativeList::value_type> held = list.held();
      held_.assign(held.begin(), held.end());
      return;
    }
    digest_ = digest_of(list);
  }
  friend bool operator==(const RepresentativeDigest& a, const RepresentativeDigest& b) {
    if (a.size_ != b.size_) return false;
    if (a.leading_.shares_base(b.leading_)) return a.held_ == b.held_;
    return a.digest() == b.digest();
  }

 private:
  [[nodiscard]] static RowDigest digest_of(const RepresentativeList& list) {
    RowDigest digest;
    digest.add(list.size());
    list.visit_held([&](const std::optional<ElementIdx>& r) { digest.add(r ? std::uint64_t{*r} + 1 : 0); });
    digest.finish();
    return digest;
  }
  [[nodiscard]] const RowDigest& digest() const {
    if (!digest_) {
      digest_ = digest_of(RepresentativeList::over_base(leading_, leading_.base_count(), held_, size_));
    }
    return *digest_;
  }
  std::size_t size_ = 0;
  RepresentativeList leading_;
  RepresentativeList::Vector held_;
  mutable std::optional<RowDigest> digest_;
};

// What one iteration hands to the next, as the cycle test compares it. The
// inherited members are kept as they are (a copy shares their rows); the
// imported tables and the lists of the whole model (the relationships, the
// outcomes and the per-element rows of the inherited members) as digests
// (the imported tables' made when first compared or saved), so that the
// saved state holds no second copy of them while the later iterations run; over a frozen layer the representatives as the layer's
// list, shared, and the later elements' entries.
struct IterationSnapshot {
  RowDigest implied;
  ImportedTableState imported_all;
  ImportedTableState imported_public;
  ScopeMemberTable inherited;
  RepresentativeDigest representatives;
  RowDigest inheritance;
  RowDigest outcomes;

  /// `list`: the digest of the relationships (`implied_list_digest`);
  /// `results`: the outcomes that can differ between iterations (over a
  /// frozen layer the later references', the layer's being the seed's in
  /// every one).
  IterationSnapshot(RowDigest list, const ScopeMemberTable& all, const ScopeMemberTable& public_members,
                    const InheritanceTable& table, std::span<const ReferenceOutcome> results)
      : implied(std::move(list)),
        imported_all(all),
        imported_public(public_members),
        inherited(table.members),
        representatives(table.representatives) {
    inheritance.add(table.renamed.size());
    for (const RenamedRedefinition& r : table.renamed) {
      inheritance.add((std::uint64_t{r.member} << 32) | r.owner);
      inheritance.add((std::uint64_t{r.feature} << 32) | r.name);
    }
    inheritance.add(table.renamed_members.size());
    for (const std::uint64_t bits : table.renamed_members) inheritance.add(bits);
    add_outcomes(outcomes, results);
    inheritance.finish();
    outcomes.finish();
  }
  // The imported tables are compared last: they are digested only when
  // everything else is the same.
  friend bool operator==(const IterationSnapshot& a, const IterationSnapshot& b) {
    return a.implied == b.implied && a.outcomes == b.outcomes && a.inheritance == b.inheritance &&
           a.representatives == b.representatives && a.inherited == b.inherited && a.imported_all == b.imported_all &&
           a.imported_public == b.imported_public;
  }
};

namespace {

ComputedTypeTable computed_types_of(const index::RangeTable<TypingEntry>& entries) {
  ComputedTypeTable table;
  table.rows = entries.rows;
  table.values.reserve(entries.values.size());
  for (const TypingEntry& entry : entries.values) table.values.push_back(index::EffectiveTyping{entry.type, std::nullopt});
  return table;
}

}  // namespace

// ---------------------------------------------------------------------------
// The iterations of the build, the passes of each, and the library shares
// they read

// What the iterations carry from one to the next: the imports and exposes
// the import check expands, the budget left, whether the repeat test
// runs, its states, and the digest of `previous` when an iteration made
// it.
struct ResolutionBuilder::OuterLoop {
  std::vector<std::uint32_t> classified;
  std::uint64_t budget = 0;
  // The bound of each driver run's import fixed point, when the library's
  // facts count the library's imports (else each run counts them all).
  std::optional<std::uint64_t> inner_bound;
  bool any_classified = false;
  index::StateRepeatDetector<IterationSnapshot> cycles;
  std::optional<RowDigest> previous_digest;
  // Over the workspace, the relationships of the previous list beyond the
  // seed's: every list of the loop is the seed's with such rows, so two
  // lists are the same when these are.
  std::optional<std::vector<ImpliedRelationship>> previous_extras;
};

// What one iteration finds on its way: the driver's output and the record
// made of it, where the next run's imports start, whether the step
// repeated the last one, the digests of the lists it compares, and what the
// import check made when the imports did not settle.
struct ResolutionBuilder::OuterIteration {
  Indexed<NameResolutionOutput> resolved = StorageError::invalid();
  ResolutionResults record;
  std::optional<NameResolutionStart> next_start;
  // The loop's bound of the driver's import fixed point, when it has one.
  std::optional<std::uint64_t> inner_bound;
  bool repeated = false;
  // The digest of the record's list, once made (by the fixed-point test or
  // the cycle test), and of the previous list when that was let go of.
  std::optional<RowDigest> list_digest;
  std::optional<RowDigest> dropped_previous;
  std::size_t previous_size = 0;
  // Over the workspace, the record's relationships beyond the seed's.
  std::optional<std::vector<ImpliedRelationship>> extras;
#ifndef NDEBUG
  // Checked builds keep the list they let go of, to compare the digests'
  // verdict with the lists'.
  std::vector<ImpliedRelationship> checked_previous;
#endif
  bool imports_settled = true;
  ScopeMemberTable expanded_all;
  ScopeMemberTable expanded_public;
  // The origins of what the import check made, when it did not settle.
  ImportOrigins expanded_origins;
};

// The iterations; false when cancelled. Where each spends its time goes
// into `times_`.
Indexed<bool> ResolutionBuilder::iterate(std::vector<ImpliedRelationship> previous) {
  using Clock = std::chrono::steady_clock;
  const auto nanoseconds = [](Clock::time_point from, Clock::time_point to) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count());
  };
  OuterLoop loop;
  start_iterations(loop);
  while (true) {
    OuterIteration it;
    it.inner_bound = loop.inner_bound;
    const Clock::time_point start = Clock::now();
    auto driven = drive_iteration(previous, it);
    if (!driven.ok()) return driven.error();
    if (!driven.value()) return false;
    const Clock::time_point stepped = Clock::now();
    const NameResolutionCounts& run = it.resolved.value().counts;
    const std::uint64_t driver = nanoseconds(start, stepped);
    times_.names += run.names_ns;
    times_.late_passes += run.late_passes_ns;
    times_.replayed_name_iterations += run.replayed_iterations;
    times_.checked_import_passes += run.checked_import_passes;
    times_.driver_other += driver - std::min(driver, run.names_ns + run.late_passes_ns);
    if (auto error = step_iteration(loop, it, previous)) return *error;
    const Clock::time_point implied = Clock::now();
    times_.implied_steps += nanoseconds(stepped, implied);
    if (auto error = expand_iteration_imports(loop, it)) return *error;
    bool ends = iteration_ends(loop, it, previous);
    if (!ends) {
      auto settled = imports_settle_as_checked(loop, it, previous);
      if (!settled.ok()) return settled.error();
      ends = settled.value();
    }
    times_.import_checks += nanoseconds(implied, Clock::now());
    if (ends) return true;
    carry_iteration(loop, it, previous);
  }
}

// The imports and exposes the iterations expand, the budget, and whether
// the repeat test runs.
void ResolutionBuilder::start_iterations(OuterLoop& loop) {
  // Over a frozen library its imports are in the base tables already.
  const std::uint32_t first_reference = base_ ? base_->references : 0;
  loop.classified = collect_classified_positions(
      lower::LayeredView<lower::ReferenceRow>(t_.references).subspan(first_reference), first_reference);
  const std::vector<std::uint32_t>& classified = loop.classified;
  // The library's facts count its imports and exposes: the budget then
  // reads only the workspace's references.
  const bool library_counted =
      restricted_ && library_range_.references.begin == 0 && library_range_.references.end == first_reference;
  loop.budget = library_counted ? iteration_budget(t_, saturating_add(facts_->classified_count, classified.size()))
                                : resolution_iteration_budget(model_);
  // So is the driver's bound: a build on a frozen library walks only the
  // later references for it, once.
  if (library_counted) {
    auto bound = name_resolution_iteration_cap_of(t_.elements.size(),
                                                  saturating_add(facts_->classified_count, classified.size()));
    if (bound.ok()) {
      loop.inner_bound = bound.value();
      inner_bound_ = bound.value();
    }
#ifndef NDEBUG
    const auto walked = resolution_inner_bound(model_);
    if (walked.ok() != bound.ok() || (walked.ok() && walked.value() != bound.value())) {
      throw index::InternalError("start_iterations: the library's count gives another driver bound than the model's");
    }
#endif
  }
  // The repeat test runs whenever the model has an import or expose, the
  // library's included.
  const auto library_classified = [&] {
    if (library_counted) return facts_->classified;
    return std::any_of(t_.references.begin(), t_.references.begin() + first_reference,
                       [](const lower::ReferenceRow& row) { return reference_classification(row) != 255; });
  };
  loop.any_classified = !classified.empty() || (first_reference != 0 && library_classified());
  // The base's imports a build makes again count among the library's above.
  if (base_) with_reexpanded_imports(*base_, loop.classified);
  loop.previous_extras = std::move(start_extras_);
  start_extras_.reset();
}

// The relationships of two sorted lists beyond the seed's, as one sorted
// list without repeats: each list of the loop over the workspace is the
// seed's and these (the merges drop repeats), so they tell two lists apart
// without the seed's rows being read.
std::vector<ImpliedRelationship> ResolutionBuilder::beyond_layer(std::span<const ImpliedRelationship> a,
                                                                 std::span<const ImpliedRelationship> b) const {
  return beyond_seed(merge_sorted(a, b), seed_->implied_relationships);
}

std::vector<ImpliedRelationship> ResolutionBuilder::later_rows(std::span<const ImpliedRelationship> rows) const {
  std::vector<ImpliedRelationship> out;
  visit_rows_by_source(rows, base_->elements,
                       [&](std::span<const ImpliedRelationship>, std::span<const ImpliedRelationship> later) {
                         out.insert(out.end(), later.begin(), later.end());
                       });
  return out;
}

bool ResolutionBuilder::final_derived_holds(const ImpliedRelationship& r) const {
  if (std::binary_search(final_derived_.begin(), final_derived_.end(), r)) return true;
  if (!final_joins_earlier_ || r.source >= base_->elements) return false;
  const std::vector<ImpliedRelationship>& seed = seed_->implied_relationships;
  return std::binary_search(seed.begin(), seed.end(), r) ||
         std::binary_search(final_earlier_.begin(), final_earlier_.end(), r);
}

// A run of the driver and the record made of its output; false when the
// build stops here (cancelled, or the driver gave the library's
// references other outcomes than the seed's).
Indexed<bool> ResolutionBuilder::drive_iteration(std::vector<ImpliedRelationship>& previous, OuterIteration& it) {
  if (cancelled()) return false;
  ++counts_.outer_iterations;
  auto bound = it.inner_bound ? Indexed<std::uint64_t>(*it.inner_bound) : resolution_inner_bound(model_);
  if (!bound.ok()) return bound.error();
  if (common::heap_kept_tight()) release_freed();
  it.resolved = resolve(previous, bound.value());
  // The driver's work tables are gone; what it hands on is not.
  release_freed();
  if (!it.resolved.ok()) return it.resolved.error();
  NameResolutionOutput& out = it.resolved.value();
  if (out.cancelled) return false;
  counts_.driver_iterations += out.counts.import_iterations + out.counts.name_iterations;

  // Where the next run's imports start.
  std::optional<NameResolutionStart>& next_start = it.next_start;
  if (!out.non_converged) {
    next_start = NameResolutionStart{out.imported_members, out.imported_public_members, std::move(out.import_origins)};
  }
  ResolutionResults& record = it.record;
  record.implied_anchors = anchors_;
  record.outcomes = std::move(out.outcomes);
  record.candidates = std::move(out.candidates);
  record.inheritance = std::move(out.inheritance);
  record.extra_outcomes = std::move(out.segment_outcomes);
  record.effective_names = std::move(out.effective_names);
  record.non_converged = out.non_converged;
  record.driver_gave_up = out.non_converged;
  record.own_members = std::move(out.own_members);
  record.own_public_members = std::move(out.own_public_members);
  record.imported_members = std::move(out.imported_members);
  record.imported_public_members = std::move(out.imported_public_members);
  record.membership = std::move(out.membership);

  // Over a frozen library its rows are its record's, rewritten there.
  rewrite_alias_outcomes(t_, record.outcomes, record.extra_outcomes.own(), record.alias_rewritten_rows,
                         base_ ? base_->references : 0, &alias_rows());
  record.endpoint_pairs = resolved_endpoint_pairs(t_.reference_pairs, record.outcomes);

  // The library's shares stand for the seed's outcomes of the library's
  // references; a build whose driver gave others is made again.
  if (restricted_ && !library_outcomes_hold(record.outcomes)) {
    library_outcomes_changed_ = true;
    return false;
  }
  return true;
}

// The passes of the iteration, unless they would repeat the last step's.
ResolutionBuilder::Error ResolutionBuilder::step_iteration(OuterLoop& loop, OuterIteration& it,
                                                           std::vector<ImpliedRelationship>& previous) {
  NameResolutionOutput& out = it.resolved.value();
  ResolutionResults& record = it.record;
  // The passes read the driver's outcomes, segments and triples and
  // nothing else that changes between iterations: where all of them are
  // those of the previous iteration, so is what the passes imply (the
  // relationships it handed on, its parameters).
  // (A repeated step's list is the previous one, taken over: the loop
  // hands it back below unless the build ends here.)
  it.previous_size = previous.size();
  if (!every_step_ && last_step_ && last_step_->repeated_by(record, out.implied_relationships)) {
    record.implied_relationships = std::move(previous);
    it.list_digest = std::move(loop.previous_digest);
    it.extras = loop.previous_extras;
    it.repeated = true;
    parameters_settled_ = true;
    ++counts_.repeated_steps;
  } else {
    // Past the driver, the previous list is read only by the
    // fixed-point test (over the workspace, which reads the rows beyond the
    // seed's, not at all).
    if (it.previous_size >= kDigestedListRows) {
      if (!(restricted_ && loop.previous_extras)) {
        it.dropped_previous = loop.previous_digest ? std::move(*loop.previous_digest) : implied_list_digest(previous);
      }
#ifndef NDEBUG
      it.checked_previous = previous;
#endif
      std::vector<ImpliedRelationship>().swap(previous);
    }
    if (auto error = implied_step(record, out.implied_relationships)) return *error;
    if (restricted_) it.extras = beyond_layer(workspace_implied_, library_additions_);
#ifndef NDEBUG
    // In builds with checks, a later list is the later rows of the whole
    // list, which are those beyond the seed's.
    if (later_lists_ && (record.implied_relationships != later_rows(loop_list()) ||
                         record.implied_relationships != later_rows(*it.extras))) {
      throw index::InternalError("resolution build: a later list is not the later rows of the whole list");
    }
#endif
  }
  loop.previous_digest.reset();
  return std::nullopt;
}

// The digest of the record's list, made once.
const RowDigest& ResolutionBuilder::record_digest(OuterIteration& it) const {
  if (!it.list_digest) it.list_digest = implied_list_digest(it.record.implied_relationships);
  return *it.list_digest;
}

// Whether the record's list is the previous one (compared by digest when
// that was let go of).
bool ResolutionBuilder::same_list(const OuterLoop& loop, OuterIteration& it,
                                  const std::vector<ImpliedRelationship>& previous) const {
  if (it.repeated) return true;
  if (it.extras && loop.previous_extras) {
    const bool same = *it.extras == *loop.previous_extras;
#ifndef NDEBUG
    // In builds with checks, the rows beyond the seed's tell the lists
    // apart as the lists do.
    const std::vector<ImpliedRelationship>& before = it.previous_size >= kDigestedListRows ? it.checked_previous : previous;
    // (Later lists hold the later rows alone: the same rows beyond the
    // seed's give the same later rows, not the other way round.)
    if (later_lists_ ? same && it.record.implied_relationships != before
                     : same != (it.record.implied_relationships == before)) {
      throw index::InternalError("resolution build: the rows beyond the seed's disagree with the implied lists");
    }
#endif
    return same;
  }
  if (!it.dropped_previous) return it.record.implied_relationships == previous;
  const bool same =
      it.record.implied_relationships.size() == it.previous_size && record_digest(it) == *it.dropped_previous;
#ifndef NDEBUG
  if (same != (it.record.implied_relationships == it.checked_previous)) {
    throw index::InternalError("resolution build: the digests of the implied lists disagree with the lists");
  }
#endif
  return same;
}

// Whether the next run would be handed the list and parameter links this
// one was, where its list is this one's (`same_list`): the same links, or,
// with the later rows given, other links whose rows the list holds but for
// the same ones (the given rows are where the build that settled them
// ended, its parameter links among them: the first run is handed those in
// its list and none beside it).
bool ResolutionBuilder::parameters_handed_again(const OuterIteration& it) const {
  if (parameters_settled_) return true;
  if (given_later_ == nullptr) return false;
  const std::vector<ImpliedRelationship>& list = it.record.implied_relationships;
  const auto beyond_list = [&](const std::vector<ImpliedRelationship>& links) {
    std::vector<ImpliedRelationship> out;
    std::set_difference(links.begin(), links.end(), list.begin(), list.end(), std::back_inserter(out));
    return out;
  };
  if (!std::is_sorted(list.begin(), list.end()) || !std::is_sorted(parameter_links_.begin(), parameter_links_.end()) ||
      !std::is_sorted(handed_parameter_links_.begin(), handed_parameter_links_.end())) {
    return false;
  }
  return beyond_list(parameter_links_) == beyond_list(handed_parameter_links_);
}

ImportPassOptions ResolutionBuilder::import_pass_options() {
  ImportPassOptions options;
  options.base = base_ ? &import_base_ : nullptr;
  options.cache = &import_cache_;
  options.extra = extra_;
  options.kept_lists = &run_cache_.child_namespace_lists(t_, base_ ? &*base_ : nullptr);
  return options;
}

// Import expansion with this iteration's inherited members. What it made,
// when the imports did not settle, is read only by the cycle test.
ResolutionBuilder::Error ResolutionBuilder::expand_iteration_imports(OuterLoop& loop, OuterIteration& it) {
  ResolutionResults& record = it.record;
  if (record.non_converged) return std::nullopt;
  ScopeTables tables = scope_tables_of(record);
  // (The run's imported tables were made from its origins.)
  tables.import_origins = it.next_start ? &it.next_start->origins : nullptr;
  import_cache_.prepare(tables, false);
  // The run's tables were made from its import origins: imports that
  // bring just what they brought there would make them again.
  ImportPassOptions options = import_pass_options();
  options.previous = it.next_start ? &it.next_start->origins : nullptr;
  options.tables_from_previous = it.next_start.has_value();
  auto pass = resolve_names_pass(t_, record.membership, loop.classified, record.outcomes, tables, options);
  if (!pass.ok()) return pass.error();
  Indexed<ScopeMemberTable> all = ScopeMemberTable();
  if (!pass.value().unchanged) all = extend_scope_member_table(std::move(pass.value().all), extra_);
  if (!all.ok()) return all.error();
  it.imports_settled = pass.value().unchanged || (all.value() == record.imported_members &&
                                                  pass.value().public_members == record.imported_public_members);
  if (!it.imports_settled) {
    it.expanded_all = std::move(all).value();
    it.expanded_public = std::move(pass.value().public_members);
    it.expanded_origins = std::move(pass.value().origins);
  }
  return std::nullopt;
}

// Whether the build ends with this iteration's record: at a fixed point,
// on a repeated state, or when the budget runs out.
bool ResolutionBuilder::iteration_ends(OuterLoop& loop, OuterIteration& it,
                                       const std::vector<ImpliedRelationship>& previous) {
  ResolutionResults& record = it.record;
  const bool fixed_point = it.imports_settled && parameters_handed_again(it) && same_list(loop, it, previous);
  if (fixed_point) {
    end_at_fixed_point(it);
    return true;
  }
  loop.budget = loop.budget == 0 ? 0 : loop.budget - 1;
  if (loop.any_classified) {
    // (Over the workspace every list is the seed's with its rows beyond
    // it: those stand for the list.)
    // (Over a frozen layer the layer's outcomes are the seed's in every
    // iteration: `drive_iteration` ends the build where they are not.)
    const std::size_t first_compared =
        base_ && restricted_ ? std::min<std::size_t>(base_->references, record.outcomes.size()) : 0;
    const IterationSnapshot snapshot(it.extras ? implied_list_digest(*it.extras) : record_digest(it),
                                     it.imports_settled ? record.imported_members : it.expanded_all,
                                     it.imports_settled ? record.imported_public_members : it.expanded_public,
                                     record.inheritance, std::span(record.outcomes).subspan(first_compared));
    if (loop.cycles.observe(snapshot)) {
      record.non_converged = true;
      record_ = std::move(record);
      return true;
    }
  }
  if (loop.budget == 0) {
    record.non_converged = true;
    record_ = std::move(record);
    return true;
  }
  return false;
}

namespace {

// Adds to `names` the name of every key whose entries differ between two
// tables over one base, read from their own keys (where one table lacks a
// key the other holds, it reads the base's entries there), and sets
// `types` when such a key is a type's (`types` may be null). False when the
// tables cannot be compared so: other bases, or rows borrowed or shared as
// prefixes, which the own keys do not show.
bool differing_names(const lower::LayeredView<lower::ElementRow>& elements, const ScopeMemberTable& a,
                     const ScopeMemberTable& b, bool* types, std::vector<NameId>& names) {
  if (a.base() != b.base() || a.loan_count() != 0 || b.loan_count() != 0 || a.prefix_count() != 0 ||
      b.prefix_count() != 0) {
    return false;
  }
  const std::vector<ScopeMemberKey>& x = a.keys();
  const std::vector<ScopeMemberKey>& y = b.keys();
  const auto differ = [&](const ScopeMemberKey& key) {
    names.push_back(key.name);
    if (types != nullptr && key.has_scope() &&
        (key.scope() >= elements.size() || kind_is_type(elements[key.scope()].kind))) {
      *types = true;
    }
  };
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < x.size() || j < y.size()) {
    if (j == y.size() || (i < x.size() && x[i] < y[j])) {
      differ(x[i++]);
    } else if (i == x.size() || y[j] < x[i]) {
      differ(y[j++]);
    } else {
      const std::span<const ElementIdx> was = a.members_at(i);
      const std::span<const ElementIdx> now = b.members_at(j);
      if (!std::equal(was.begin(), was.end(), now.begin(), now.end())) differ(x[i]);
      ++i;
      ++j;
    }
  }
  return true;
}

// Whether the check's tables can be told apart from the run's by the
// names whose entries differ, none of them a type's public imports (what a
// type hands down reads those).
bool checked_tables_comparable(const lower::LoweredTables& t, const ResolutionResults& record,
                               const ScopeMemberTable& all, const ScopeMemberTable& public_members) {
  const lower::LayeredView<lower::ElementRow> elements(t.elements);
  std::vector<NameId> names;
  bool types = false;
  return differing_names(elements, record.imported_members, all, nullptr, names) &&
         differing_names(elements, record.imported_public_members, public_members, &types, names) && !types;
}

}  // namespace

// After an import check that did not settle where nothing else moved (the
// run's list is the one it was handed, its parameters settled), the next
// run would read what this one read but the check's imported tables, the
// inherited members this run made and the names it ended with. Its imports
// then settle on the check's tables if another pass over them, with this
// run's outcomes and inherited members, brings just what they brought, and
// no type's public imports differ from the run's (what a type hands down
// reads them). It resolves every later reference as this run did when
// the references that read what differs find what they found here, looked
// up again over those tables as that run would look them up
// (`later_lookups_read_alike`): the loop ends here, on this run's record
// with the check's tables, as it would end after that run (checked builds
// run it and compare).
// With the later rows given, the next run resolves none of the later
// references by name: only those whose segments it would walk again (none
// given for them) read the tables, and no such reference may name, in any
// segment, a name whose entries differ. Its import fixed point, which
// starts from the check's tables over this run's inherited members, is then
// made here (passes over those until one brings what the one before
// brought), and the names and types above are those its tables differ in.
Indexed<bool> ResolutionBuilder::imports_settle_as_checked(OuterLoop& loop, OuterIteration& it,
                                                           const std::vector<ImpliedRelationship>& previous) {
  if (!end_on_checked_imports_ || it.imports_settled || !it.next_start) return false;
  ResolutionResults& record = it.record;
  if (record.non_converged || !parameters_handed_again(it) || !same_list(loop, it, previous)) return false;
  const bool given = given_later_ != nullptr;
  // Passes over the check's tables, from the check's origins; past the
  // first (with the later rows given) over the tables the pass before made.
  ScopeMemberTable settled_all;
  ScopeMemberTable settled_public;
  ImportOrigins settled_origins;
  std::uint64_t rounds = 0;
  const std::uint64_t bound = given && it.inner_bound ? *it.inner_bound : 1;
  while (true) {
    const bool first = rounds == 0;
    ScopeMemberTable& all = first ? it.expanded_all : settled_all;
    ScopeMemberTable& public_members = first ? it.expanded_public : settled_public;
    ImportOrigins& origins = first ? it.expanded_origins : settled_origins;
    if (first && !given && !checked_tables_comparable(t_, record, all, public_members)) return false;
    ScopeTables tables = scope_tables_of(record);
    tables.imported_all = &all;
    tables.imported_public = &public_members;
    tables.import_origins = &origins;
    // The expansion's pass, just before, read this record's inherited
    // members, and so did every round since: what its imports gathered
    // stands but where the imported entries they walked differ.
    import_cache_.prepare(tables, true);
    ImportPassOptions options = import_pass_options();
    options.previous = &origins;
    options.tables_from_previous = true;
    auto pass = resolve_names_pass(t_, record.membership, loop.classified, record.outcomes, tables, options);
    if (!pass.ok()) return pass.error();
    if (pass.value().unchanged) break;
    if (++rounds == bound) return false;
    auto made = extend_scope_member_table(std::move(pass.value().all), extra_);
    if (!made.ok()) return made.error();
    settled_all = std::move(made).value();
    settled_public = std::move(pass.value().public_members);
    settled_origins = std::move(pass.value().origins);
  }
  ScopeMemberTable& all = rounds == 0 ? it.expanded_all : settled_all;
  ScopeMemberTable& public_members = rounds == 0 ? it.expanded_public : settled_public;
  if (given && !checked_tables_read_alike(record, all, public_members, true)) return false;
  if (!given) {
    auto alike = later_lookups_read_alike(it, all, public_members, rounds == 0 ? it.expanded_origins : settled_origins);
    if (!alike.ok()) return alike.error();
    if (!alike.value()) return false;
  }
  record.imported_members = std::move(all);
  record.imported_public_members = std::move(public_members);
  it.next_start->origins = std::move(rounds == 0 ? it.expanded_origins : settled_origins);
  it.imports_settled = true;
  ++counts_.ended_on_checked_imports;
  end_at_fixed_point(it);
  return true;
}

// Whether the next run reads the record's run as it read it but over the
// imported tables `all` and `public_members`: no type's public imports
// differ from the run's, and no later reference the next run looks up
// again names, in any segment, a name whose entries differ (with
// `given_later`, only those whose segments are not given: the others it
// does not look up).
bool ResolutionBuilder::checked_tables_read_alike(const ResolutionResults& record, const ScopeMemberTable& all,
                                                  const ScopeMemberTable& public_members, bool given_later) const {
  const lower::LayeredView<lower::ReferenceRow> references(t_.references);
  const std::size_t first = base_ ? base_->references : 0;
  // Whether the next run looks the later reference up again.
  const auto looked_up = [&](std::size_t p) {
    const lower::ReferenceRow& row = references[p];
    return !given_later || ((row.kind == ReferenceKind::MemberAccessOperand || reference_has_pins(row)) &&
                            !given_later_->segments.contains(static_cast<std::uint32_t>(p)));
  };
  bool any = !given_later;
  for (std::size_t p = first; !any && p < references.size(); ++p) any = looked_up(p);
  const lower::LayeredView<lower::ElementRow> elements(t_.elements);
  std::vector<NameId> names;
  bool types = false;
  // (With none, only the types' public imports are compared.)
  if ((any && !differing_names(elements, record.imported_members, all, nullptr, names)) ||
      !differing_names(elements, record.imported_public_members, public_members, &types, names) || types) {
    return false;
  }
  if (names.empty() || !any) return true;
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (std::size_t p = first; p < references.size(); ++p) {
    if (!looked_up(p)) continue;
    const auto path = model_.paths.path(references[p].path);
    if (!path) return false;
    for (const lower::TextId segment : path->segments) {
      if (std::binary_search(names.begin(), names.end(), segment)) return false;
    }
  }
  return true;
}

// Whether the next run, over the settled tables `all`, `public_members` and
// `origins`, would give every later reference the outcome this run gave it.
// That run reads what this one read but the imported tables, the inherited
// members this run made (the import targets read them, and the typings
// whose first look-up, in what the conjugations hand down, finds nothing),
// and the own members and renamed redefinitions this run ended with (the
// typings' first look-up reads them; they differ from those this run
// started from in the names of what it renamed). A look-up reads a scope's
// entries of the name it looks for alone, so the references looked up
// again over the settled tables, as the next run would look them up (its
// tables and kind filter), are: every import target, over this run's
// inherited members; every typing whose first look-up found nothing; every
// other later reference that names, in any segment, a name whose imported
// entries differ (one resolved segment by segment, or read by member
// access, over this run's outcomes, its segments compared too); and the
// supertypes, looked up over the own members the run started from, that
// name a name the run renamed.
// The loop runs the driver again where one of them finds otherwise, where
// an alias binding or a typing names a name it cannot look up alike (an
// imported one, a renamed one), where an outcome may have been rewritten
// from an alias, and where the names the run started from are not known.
Indexed<bool> ResolutionBuilder::later_lookups_read_alike(const OuterIteration& it, const ScopeMemberTable& all,
                                                          const ScopeMemberTable& public_members,
                                                          const ImportOrigins& origins) {
  const ResolutionResults& record = it.record;
  const NameResolutionOutput& out = it.resolved.value();
  if (!run_cache_.groups) return false;
  const ReferenceGroups& groups = *run_cache_.groups;
  const lower::LayeredView<lower::ElementRow> elements(t_.elements);
  const lower::LayeredView<lower::ReferenceRow> references(t_.references);
  std::vector<NameId> names;
  bool types = false;
  if (!differing_names(elements, record.imported_members, all, nullptr, names) ||
      !differing_names(elements, record.imported_public_members, public_members, &types, names) || types) {
    return false;
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  // Whether row p names, in any segment, one of the sorted `listed` (a row
  // without a path counts as one that does).
  const auto names_any_of = [&](std::uint32_t p, const std::vector<NameId>& listed) {
    const auto path = model_.paths.path(references[p].path);
    if (!path) return true;
    return std::any_of(path->segments.begin(), path->segments.end(),
                       [&](lower::TextId segment) { return std::binary_search(listed.begin(), listed.end(), segment); });
  };
  const auto names_changed = [&](std::uint32_t p) { return names_any_of(p, names); };
  const std::size_t first = base_ ? base_->references : 0;
  // An alias binding naming such a name (the bindings are settled in
  // several passes over changing tables).
  if (!names.empty() && std::any_of(groups.alias_bindings.begin(), groups.alias_bindings.end(), names_changed)) {
    return false;
  }
  // The typings' first tables: the conjugations' inherited members over
  // the own members the run started from. The next run starts from the
  // own members this one ended with, which differ from those in the names
  // of the elements the run renamed (a first run's start is not known
  // here), and over the renamed redefinitions this run ended with.
  const InheritanceTable* conjugated = out.conjugation_inheritance ? &*out.conjugation_inheritance : nullptr;
  const bool typed = !groups.typings.empty() || !groups.type_references.empty();
  if (typed && (conjugated == nullptr || !names_handed_)) {
    return false;
  }
  const auto renames_read = [&](std::uint32_t p) { return names_any_of(p, renamed_names_); };
  ScopeTables settled = scope_tables_of(record);
  settled.imported_all = &all;
  settled.imported_public = &public_members;
  settled.import_origins = &origins;
  ScopeTables plain = settled;
  plain.inheritance = nullptr;
  ScopeTables conjugations = settled;
  conjugations.inheritance = conjugated;
  // The targets of the alias bindings: an outcome the alias step rewrote
  // from an alias is one of them.
  std::vector<ElementIdx> alias_targets;
  for (const std::uint32_t p : alias_rows()) {
    if (p < record.outcomes.size() && record.outcomes[p].is_resolved()) alias_targets.push_back(record.outcomes[p].target);
  }
  std::sort(alias_targets.begin(), alias_targets.end());
  const ModelView view{&t_, &model_.paths};
  LookupScratch scratch;
  // Whether `made` (its candidates in the scratch's pool) is the outcome
  // the run gave row p.
  // A resolved outcome found again: the same target, not one an alias
  // binding names.
  const auto same_target = [&](const ReferenceOutcome& made, const ReferenceOutcome& was) {
    return made.target == was.target && !std::binary_search(alias_targets.begin(), alias_targets.end(), made.target);
  };
  const auto as_before = [&](std::uint32_t p, const ReferenceOutcome& made) {
    const ReferenceOutcome& was = record.outcomes[p];
    if (made.tag != was.tag) return false;
    if (made.is_resolved()) return same_target(made, was);
    if (made.tag != ReferenceOutcomeTag::Ambiguous) return true;
    if (made.candidate_count != was.candidate_count ||
        std::size_t{was.first_candidate} + was.candidate_count > record.candidates.size()) {
      return false;
    }
    const auto kept = record.candidates.begin() + was.first_candidate;
    const auto found = scratch.pool.begin() + made.first_candidate;
    return std::equal(kept, kept + was.candidate_count, found) &&
           std::none_of(found, found + made.candidate_count,
                        [&](ElementIdx c) { return std::binary_search(alias_targets.begin(), alias_targets.end(), c); });
  };
  const auto look_up = [&](std::uint32_t p, MemberKindFilter mode, const ScopeTables& tables) -> Indexed<ReferenceOutcome> {
    scratch.pool.clear();
    return resolve_reference(view, references[p], mode, tables, scratch);
  };
  // Row p looked up again as `mode` in `tables`: whether it finds what it
  // found (a row under a cycle, or given up, keeps its outcome).
  const auto again = [&](std::uint32_t p, MemberKindFilter mode, const ScopeTables& tables) -> Indexed<bool> {
    if (p >= record.outcomes.size()) return false;
    if (record.outcomes[p].tag == ReferenceOutcomeTag::NotConverged) return true;
    auto made = look_up(p, mode, tables);
    if (!made.ok()) return made.error();
    return as_before(p, made.value());
  };
  // The rows the driver resolves segment by segment, reading the outcomes
  // of the references their pins name (the late targets with pins and the
  // deferred paths): their outcomes and segments as they were.
  std::vector<std::uint32_t> by_path(groups.deferred.begin(), groups.deferred.end());
  for (const auto* list : {&groups.feature_targets, &groups.connector_ends, &groups.successions}) {
    for (const std::uint32_t p : *list) {
      if (p < references.size() && reference_has_pins(references[p])) by_path.push_back(p);
    }
  }
  std::sort(by_path.begin(), by_path.end());
  const auto same_segment = [&](const ReferenceOutcome& made, const ReferenceOutcome& was) {
    if (made.tag != was.tag || made.tag == ReferenceOutcomeTag::Ambiguous) return false;
    return !made.is_resolved() || same_target(made, was);
  };
  // Row p resolved segment by segment over the settled tables and this
  // run's outcomes: whether its segments (and, for a row the driver
  // resolves so, its outcome) are those it was given.
  const auto path_again = [&](std::uint32_t p) -> Indexed<bool> {
    if (p >= record.outcomes.size()) return false;
    const lower::ReferenceRow& row = references[p];
    const bool resolved_by_path = std::binary_search(by_path.begin(), by_path.end(), p);
    if (record.outcomes[p].tag == ReferenceOutcomeTag::NotConverged) return true;
    const auto path = model_.paths.path(row.path);
    const auto kept = record.extra_outcomes.find(p);
    if (!path || kept == record.extra_outcomes.end()) return false;
    std::vector<ReferenceOutcome> segments;
    scratch.pool.clear();
    auto made = resolve_reference_path(view, row, record.outcomes, settled, scratch, &segments);
    if (!made.ok()) return made.error();
    segments.resize(path->segments.size(), ReferenceOutcome::unresolved());
    const std::vector<ReferenceOutcome>& was = kept->second;
    if (segments.size() != was.size()) return false;
    for (std::size_t k = 0; k < segments.size(); ++k) {
      if (!same_segment(segments[k], was[k])) return false;
    }
    return !resolved_by_path || as_before(p, made.value());
  };
  if (!names.empty()) {
    for (std::size_t p = first; p < references.size(); ++p) {
      const lower::ReferenceRow& row = references[p];
      const auto r = static_cast<std::uint32_t>(p);
      if ((row.kind != ReferenceKind::MemberAccessOperand && !reference_has_pins(row) &&
           !std::binary_search(by_path.begin(), by_path.end(), r)) ||
          !names_changed(r)) {
        continue;
      }
      auto same = path_again(r);
      if (!same.ok() || !same.value()) return same;
    }
  }
  for (const std::uint32_t p : groups.imports) {
    if (p >= references.size()) return false;
    const std::uint8_t classified = reference_classification(references[p]);
    if (classified == 255) return false;
    auto same = again(p, classified == 1 ? MemberKindFilter::Namespaces : MemberKindFilter::Any, settled);
    if (!same.ok() || !same.value()) return same;
  }
  // A typing that names no such name, whose first look-up found something,
  // finds it again (the next run's first tables differ from this run's in
  // the entries of other names alone); one whose first look-up found
  // nothing is looked up again in the inherited members this run made.
  const std::vector<std::uint32_t>& fell_back = out.typings_looked_up_again;
  for (const auto* list : {&groups.typings, &groups.type_references}) {
    for (const std::uint32_t p : *list) {
      if (p >= record.outcomes.size()) return false;
      if (record.outcomes[p].tag == ReferenceOutcomeTag::NotConverged) continue;
      if (renames_read(p)) return false;
      const MemberKindFilter mode =
          references[p].kind == ReferenceKind::TypeFeaturing ? MemberKindFilter::Types : MemberKindFilter::Definitions;
      if (!names_changed(p)) {
        if (!std::binary_search(fell_back.begin(), fell_back.end(), p)) continue;
        auto second = again(p, mode, settled);
        if (!second.ok() || !second.value()) return second;
        continue;
      }
      auto made = look_up(p, mode, conjugations);
      if (!made.ok()) return made.error();
      if (made.value().tag == ReferenceOutcomeTag::Unresolved) made = look_up(p, mode, settled);
      if (!made.ok()) return made.error();
      if (!as_before(p, made.value())) return false;
    }
  }
  if (names.empty() && renamed_names_.empty()) return true;
  // The other groups, in the tables the driver resolves each in (the
  // supertypes over no inherited members, the others over those this run
  // made), each row as its group's filter asks.
  enum class Filter : std::uint8_t { Definitions, Types, Any, Operator };
  struct Group {
    const std::vector<std::uint32_t>* rows;
    Filter filter;
    const ScopeTables* tables;
  };
  const Group later_groups[] = {
      {&groups.specializations, Filter::Definitions, &plain}, {&groups.conjugations, Filter::Types, &plain},
      {&groups.type_operators, Filter::Operator, &settled},   {&groups.subsettings, Filter::Any, &settled},
      {&groups.redefinitions, Filter::Any, &settled},         {&groups.feature_targets, Filter::Any, &settled},
      {&groups.connector_ends, Filter::Any, &settled},        {&groups.successions, Filter::Any, &settled},
  };
  for (const Group& group : later_groups) {
    for (const std::uint32_t p : *group.rows) {
      if (p >= references.size()) return false;
      // (The supertypes are looked up before the run renames anything: over
      // the own members it started from, which the next run's differ from
      // in the names it renamed.)
      const bool read = names_changed(p) || (group.tables == &plain && renames_read(p));
      if (!read || std::binary_search(by_path.begin(), by_path.end(), p)) continue;
      MemberKindFilter mode = MemberKindFilter::Any;
      switch (group.filter) {
        case Filter::Definitions: mode = MemberKindFilter::Definitions; break;
        case Filter::Types: mode = MemberKindFilter::Types; break;
        case Filter::Any: break;
        case Filter::Operator:
          mode = references[p].kind == ReferenceKind::Conjugation ? MemberKindFilter::Types
                                                                  : MemberKindFilter::Definitions;
          break;
      }
      auto same = again(p, mode, *group.tables);
      if (!same.ok() || !same.value()) return same;
    }
  }
  return true;
}

// The build ends with this iteration's record: what the passes after the
// loop read of the run is kept.
void ResolutionBuilder::end_at_fixed_point(OuterIteration& it) {
  NameResolutionOutput& out = it.resolved.value();
  ResolutionResults& record = it.record;
  // A build without a seed (or on a given one) keeps what its last
  // run followed, for the builds that read it as a frozen library (a
  // copy of the type closure: the refresh after the passes reads it
  // below).
  if ((seed_ == nullptr || seed_->given) && !record.non_converged && out.conjugation_closure &&
      out.conjugation_inheritance) {
    record.closures = std::make_shared<const ResolutionClosures>(ResolutionClosures{
        std::move(*out.conjugation_closure), std::move(*out.conjugation_inheritance), out.type_closure});
  }
  // The run ends here: what `refresh_inheritance` reads of it is moved.
  // The next build on the same layer starts its loop where this one ends.
  if (!record.non_converged && later_lists_ && restricted_ && base_ && given_later_ == nullptr) {
    auto end = std::make_shared<LoopEnd>();
    end->elements = t_.elements.size();
    end->layer_elements = base_->elements;
    end->layer_references = base_->references;
    end->later = record.implied_relationships;
    end->beyond_seed = it.extras ? *it.extras : beyond_layer(workspace_implied_, library_additions_);
    end->parameter_links = parameter_links_;
    loop_end_ = std::move(end);
  }
  if (!record.non_converged) {
    final_closure_ = std::move(out.type_closure);
    final_derived_ = std::move(out.derived_relationships);
    if (out.derived_later_only && later_lists_) {
      // The run was handed the later rows of the record's list (with the
      // parameter links): the rows of its derived list before the later
      // elements are the seed's and those of the list's rows beyond the
      // seed's, read where they are (`final_derived_holds`), not joined.
      std::vector<ImpliedRelationship> beyond = merge_implied_relationships(
          it.extras ? *it.extras : beyond_layer(workspace_implied_, library_additions_), parameter_links_);
      std::erase_if(beyond, [&](const ImpliedRelationship& r) { return r.source >= base_->elements; });
      final_earlier_ = std::move(beyond);
      final_joins_earlier_ = true;
    } else if (out.derived_later_only) {
      // The run was handed the previous list (with the parameter links),
      // which at a fixed point is the record's: the library's rows of
      // its derived list are that list's.
      const std::vector<ImpliedRelationship>& list = record.implied_relationships;
      final_derived_ = parameter_links_.empty()
                           ? join_earlier_rows(list, base_->elements, final_derived_)
                           : join_earlier_rows(merge_implied_relationships(list, parameter_links_),
                                               base_->elements, final_derived_);
    }
    // The run was handed the previous list, which the record's list is
    // at a fixed point: what it derived holds the record's list.
    final_derived_holds_list_ = out.derived_holds_seed;
    final_inheritable_ = std::move(out.inheritable_members);
    // The run's imported tables, which the record holds, were made from
    // its origins.
    if (it.next_start) final_origins_ = std::move(it.next_start->origins);
  }
  record_ = std::move(record);
}

// What the next iteration starts from; the record is done with.
void ResolutionBuilder::carry_iteration(OuterLoop& loop, OuterIteration& it,
                                        std::vector<ImpliedRelationship>& previous) {
  NameResolutionOutput& out = it.resolved.value();
  ResolutionResults& record = it.record;
  // The check above expanded the imports over the tables the next run
  // starts from: its first import pass takes what the check made when it
  // reads the same (`import_fixed_point`).
  std::optional<CheckedImportPass> checked;
  if (it.next_start && !it.imports_settled) {
    checked.emplace();
    checked->imported_all = std::move(it.expanded_all);
    checked->imported_public = std::move(it.expanded_public);
    checked->contributions = std::move(it.expanded_origins.contributions);
    checked->importers = std::move(it.expanded_origins.importers);
    checked->listed = loop.classified;
    checked->listed_outcomes.reserve(loop.classified.size());
    for (const std::uint32_t p : loop.classified) {
      checked->listed_outcomes.push_back(p < record.outcomes.size() ? record.outcomes[p]
                                                                    : ReferenceOutcome::not_converged());
    }
    checked->own_all = record.own_members;
    checked->own_public = record.own_public_members;
    checked->extra.assign(extra_.begin(), extra_.end());
  }
  last_step_ = StepInputs{std::move(record.outcomes), std::move(record.candidates), std::move(record.extra_outcomes),
                          record.non_converged, std::move(out.implied_relationships)};
  // (Over a frozen layer the layer's outcomes are the seed's in every
  // step, and the record's are the next run's room.)
  last_step_->keep_outcomes(base_ && restricted_ ? base_->references : 0, base_ ? &outcome_room_ : nullptr);
  previous = std::move(record.implied_relationships);
  loop.previous_digest = std::move(it.list_digest);
  loop.previous_extras = std::move(it.extras);
  previous_names_ = std::move(record.effective_names);
  membership_room_ = std::move(record.membership);
  linked_ = std::move(record.inheritance);
  start_ = std::move(it.next_start);
  if (start_ && checked) {
    checked->inheritance = &*linked_;
    start_->checked = std::move(checked);
  }
  conjugation_ = std::move(out.conjugation_closure);
  conjugation_inheritance_ = std::move(out.conjugation_inheritance);
  conjugation_own_members_ = std::move(out.conjugation_own_members);
  // A run that settled leaves the table of every element, over its type
  // closure and what its types handed down: the next run updates it.
  if (out.non_converged) {
    linked_closure_.reset();
  } else {
    linked_closure_ = std::move(out.type_closure);
    linked_own_members_ =
        out.inheritable_members ? std::move(*out.inheritable_members) : std::move(record.own_members);
  }
}

// What the passes of one iteration share: the library's relationships
// beyond the seed's list, kept sorted (the key of the shares that read the
// relationships so far), the list the passes extend (the record's over the
// whole model, the workspace's part of it over the workspace), the pairs
// of the walked range's references, and the computed types the
// conditional passes read.
struct ResolutionBuilder::StepLists {
  std::vector<ImpliedRelationship> library;
  std::vector<ImpliedRelationship> workspace_list;
  std::vector<ImpliedRelationship>* list = nullptr;
  std::optional<SpecializationPairs> reference_pairs;
  std::optional<IterationTypes> computed_types;

  void add_library(std::span<const ImpliedRelationship> additions) {
    if (!additions.empty()) library = merge_sorted(library, additions);
  }
  // The list is sorted without repeats once the implied specialisations
  // are in: each pass's links are put in order and merged in, without the
  // list being checked again.
  void merge_into(std::vector<ImpliedRelationship> links) { merge_into_sorted(*list, std::move(links)); }
};

// The passes of one iteration over the driver's outcomes: the implied
// specialisations, the results of member-access bases, semantic metadata,
// the typing of constructors and the positional parameters. Over the
// workspace each pass gives its elements' relationships, and the
// library's come from the seed's list and the library's shares; the
// record gets both.
ResolutionBuilder::Error ResolutionBuilder::implied_step(ResolutionResults& record,
                                                         std::span<const ImpliedRelationship> triples) {
  step_pairs_.reset();
  StepLists step;
  step.list = restricted_ ? &step.workspace_list : &record.implied_relationships;
  if (auto error = implied_specialization_pass(record, triples, step)) return error;
  if (segment_forms_) {
    if (auto error = member_access_pass(record, step)) return error;
  }
  if (!t_.annotation_links.empty() && !record.non_converged) {
    if (auto error = metadata_pass(record, step)) return error;
  }
  if (any_marks_ && !record.non_converged) {
    if (auto error = invocation_type_pass(record, step)) return error;
  }
  if (auto error = parameter_pass(record, step)) return error;

  // The record's list: the workspace's relationships, the seed's and the
  // library's beyond it.
  if (restricted_) {
    record.implied_relationships = later_lists_ ? later_rows(merge_sorted(*step.list, step.library))
                                                : merge_sorted(*step.list, seed_->implied_relationships, step.library);
    workspace_implied_ = std::move(step.workspace_list);
    library_additions_ = std::move(step.library);
  }
  step_pairs_ = step.reference_pairs ? std::make_shared<const SpecializationPairs>(std::move(*step.reference_pairs))
                                     : nullptr;
  return std::nullopt;
}

// The implied specialisations (over the workspace, after the library's
// share of them), then the payload subsettings and the seed's list.
ResolutionBuilder::Error ResolutionBuilder::implied_specialization_pass(ResolutionResults& record,
                                                                        std::span<const ImpliedRelationship> triples,
                                                                        StepLists& step) {
  const auto add_library = [&](std::span<const ImpliedRelationship> additions) { step.add_library(additions); };
  ImpliedStepInput input{record.outcomes, triples, &record.extra_outcomes, record.non_converged,
                         seed_ != nullptr ? seed_->memo.get() : nullptr, seed_ != nullptr ? seed_->element_count : 0};
  if (base_) {
    auto frozen = base_->closure(FrozenClosure::Specialization);
    if (!frozen.ok()) return frozen.error();
    input.specialization_base = std::move(frozen).value();
    input.library_references = base_->references;
  }
  std::shared_ptr<const LibraryApplyShares> apply;
  if (restricted_) {
    // The driver's triples of library elements key the step's share.
    std::vector<ImpliedRelationship> library_triples;
    for (const ImpliedRelationship& r : triples) {
      if (library_range_.elements.holds(r.source)) library_triples.push_back(r);
    }
    if (record.non_converged) {
      add_library(library_beyond_seed(library_triples));
    } else {
      auto share = library_share<LibraryApplyShares>(ShareStep::Apply, library_triples, [&]() -> Indexed<LibraryApplyShares> {
        // Over a layer made on the library stratum, the stratum's share
        // (under the triples of its elements) extended by the layer's rows.
        std::shared_ptr<const LibraryApplyShares> under;
        if (leading_seed_ != nullptr) {
          std::vector<ImpliedRelationship> leading;
          for (const ImpliedRelationship& r : library_triples) {
            if (r.source < later_range_.elements.begin) leading.push_back(r);
          }
          under = leading_share_under<LibraryApplyShares>(ShareStep::Apply, leading);
        }
        if (under != nullptr) {
          auto extended = extended_apply_share(input, library_triples, under);
#ifndef NDEBUG
          // In builds with checks, it is the share made over every row.
          if (extended.ok()) {
            LibraryApplyShares whole;
            ImpliedStepInput over = input;
            over.triples = library_triples;
            over.range = &library_range_;
            over.capture = &whole;
            auto implied = apply_implied_specializations(model_, over, anchors_);
            const LibraryApplyShares& b = extended.value();
            const bool same_base = (whole.end_feature_base == nullptr) == (b.end_feature_base == nullptr) &&
                                   (whole.end_feature_base == nullptr ||
                                    (whole.end_feature_base->first == b.end_feature_base->first &&
                                     whole.end_feature_base->lists == b.end_feature_base->lists &&
                                     whole.end_feature_base->edges == b.end_feature_base->edges));
            if (!implied.ok() || whole.end_feature_input != b.end_feature_input || !same_base ||
                whole.objectives != b.objectives || whole.roles != b.roles ||
                library_beyond_seed(implied.value()) != b.additions) {
              throw index::InternalError("implied_step: the stratum's share extended differs from the share of every row");
            }
          }
#endif
          return extended;
        }
        LibraryApplyShares made;
        ImpliedStepInput over = input;
        ImpliedStepMemo kept;
        start_library_pass(over, kept);
        over.triples = library_triples;
        over.range = &library_range_;
        over.capture = &made;
        // (The library's range is the whole model there: the pairs of
        // its references are those of the range.)
        over.reference_pairs = library_reference_pairs();
        auto implied = apply_implied_specializations(model_, over, anchors_);
        if (!implied.ok()) return implied.error();
        made.additions = library_beyond_seed(implied.value());
        return made;
      });
      if (!share.ok()) return share.error();
      apply = std::move(share).value();
      add_library(apply->additions);
    }
    // The passes below ask for the shares the fill started: the build
    // waits for those (helping with them) rather than making them again
    // beside the tasks.
    if (early_shares_ != nullptr) {
      early_shares_->wait();
      early_shares_ = nullptr;
    }
    input.range = &workspace_range_;
    input.library = apply.get();
  }
  // The passes over the walked range read what they kept from the
  // iteration before (a build that runs every step keeps nothing).
  if (!every_step_) input.memo = &step_memo_;
  input.rules = &rule_base_;
  // The pairs of the walked range's references over this iteration's
  // outcomes, which the step's objective pass and the parameter pass
  // below both read (each after them the pairs of its own list).
  std::optional<SpecializationPairs>& reference_pairs = step.reference_pairs;
  // (Rows that do not pair up are left to the passes, which refuse them.)
  if (!record.non_converged) {
    auto collected = specialization_pairs_of(model_, record.outcomes, {}, scope());
    if (collected.ok()) {
      reference_pairs = std::move(collected).value();
      input.reference_pairs = &*reference_pairs;
    }
  }
  auto implied = apply_implied_specializations(model_, input, anchors_);
  if (!implied.ok()) return implied.error();
  // Over the whole model the passes read and extend the record's list;
  // over the workspace, the workspace's part of it.
  std::vector<ImpliedRelationship>& list = *step.list;
  list = std::move(implied).value();
  const auto merge_into = [&](std::vector<ImpliedRelationship> links) { step.merge_into(std::move(links)); };
  // A transition's payload subsets its trigger's in every iteration: the
  // guard and the effect reach the payload's members through it. (The
  // passes' list is sorted already: the links are merged in, not the
  // whole list sorted again; only a run that did not converge hands on
  // the driver's triples as they came.)
  if (record.non_converged) finish_relationships(list);
  if (payloads_) merge_into(payloads_->links);
  if (seed_ != nullptr && !restricted_) merge_into(seed_->implied_relationships);
  // The later rows given keep what the build that settled them implied,
  // as a given seed's rows do (the driver resolves none of them again, and
  // so implies nothing by their names).
  if (given_later_ != nullptr) merge_into(given_later_->implied_relationships);
  if (restricted_) add_library(facts_->payload_additions);
  return std::nullopt;
}

// What the bases of member accesses stand for: a name's result subsets
// the feature it names, an indexing result its sequence; `a#(i).b` finds
// `b` among the members of `a` in the next iteration.
ResolutionBuilder::Error ResolutionBuilder::member_access_pass(ResolutionResults& record, StepLists& step) {
  std::vector<ImpliedRelationship>& library = step.library;
  std::vector<ImpliedRelationship>& list = *step.list;
  const auto add_library = [&](std::span<const ImpliedRelationship> additions) { step.add_library(additions); };
  const auto merge_into = [&](std::vector<ImpliedRelationship> links) { step.merge_into(std::move(links)); };
  const std::span<const ReferenceOutcome> outcomes = record.outcomes;
  if (!t_.name_expressions.empty()) {
    auto operands = imply_operand_result_subsetting(model_, outcomes, scope());
    if (!operands.ok()) return operands.error();
    merge_into(std::move(operands.value().links));
    if (restricted_) {
      auto share = operand_share(outcomes);
      if (!share.ok()) return share.error();
      add_library(share.value()->additions);
    }
  }
  if (!restricted_) {
    if (!supertype_rows_ && !t_.operand_lists.empty()) {
      auto rows = supertype_reference_rows(model_);
      if (!rows.ok()) return rows.error();
      supertype_rows_ = std::move(rows).value();
    }
    auto indexed = imply_index_result_subsetting(model_, record, anchors_.names,
                                                 supertype_rows_ ? &*supertype_rows_ : nullptr);
    if (!indexed.ok()) return indexed.error();
    merge_into(std::move(indexed).value());
  } else {
    auto graph = graph_share(outcomes, library);
    if (!graph.ok()) return graph.error();
    auto indexed = imply_index_result_subsetting(model_, outcomes, list, anchors_.names,
                                                 {.range = scope(), .library = &graph.value()->graph});
    if (!indexed.ok()) return indexed.error();
    merge_into(std::move(indexed).value());
    auto share = library_share<LibraryAdditionShares>(
        ShareStep::IndexResults, library, [&, key = library]() -> Indexed<LibraryAdditionShares> {
          // The library's graph under the same key is the graph share.
          std::vector<ImpliedRelationship> storage;
          auto made =
              imply_index_result_subsetting(model_, outcomes, library_list(key, storage), anchors_.names,
                                            {.range = &library_range_, .range_graph = graph_of_model(*graph.value())});
          if (!made.ok()) return made.error();
          return LibraryAdditionShares{library_beyond_seed(made.value())};
        });
    if (!share.ok()) return share.error();
    add_library(share.value()->additions);
  }
  return std::nullopt;
}

// The conditional passes of the iteration. Both read the computed types
// of the same outcomes: they are computed again only when the first pass
// implied something new.
ResolutionBuilder::Error ResolutionBuilder::metadata_pass(ResolutionResults& record, StepLists& step) {
  std::vector<ImpliedRelationship>& library = step.library;
  std::vector<ImpliedRelationship>& list = *step.list;
  const auto add_library = [&](std::span<const ImpliedRelationship> additions) { step.add_library(additions); };
  const auto merge_into = [&](std::vector<ImpliedRelationship> links) { step.merge_into(std::move(links)); };
  const std::span<const ReferenceOutcome> outcomes = record.outcomes;
  auto computed = iteration_types(outcomes, list, library);
  if (!computed.ok()) return computed.error();
  const std::size_t before = list.size();
  const std::size_t library_before = library.size();
  // Whether the pass implied a relationship the typings read: only then
  // do the computed types change with what it implied.
  bool typings_change = false;
  const auto typing_links = [](std::span<const ImpliedRelationship> links) {
    return std::any_of(links.begin(), links.end(), [](const ImpliedRelationship& r) { return typings_read(r.kind); });
  };
  if (!restricted_) {
    auto metadata = imply_semantic_metadata_base_types(model_, record, computed.value().view(first_walked()));
    if (!metadata.ok()) return metadata.error();
    typings_change = typing_links(metadata.value().links);
    merge_into(std::move(metadata.value().links));
  } else {
    auto graph = graph_share(outcomes, library);
    if (!graph.ok()) return graph.error();
    auto share = metadata_share(outcomes, library);
    if (!share.ok()) return share.error();
    auto metadata = imply_semantic_metadata_base_types(model_, outcomes, list, anchors_.names,
                                                       computed.value().view(first_walked()), workspace_range_,
                                                       {.library = &share.value()->metadata,
                                                        .library_graph = &graph.value()->graph});
    if (!metadata.ok()) return metadata.error();
    typings_change = typing_links(metadata.value().links);
    merge_into(std::move(metadata.value().links));
    add_library(share.value()->additions);
  }
  if (library.size() == library_before && (list.size() == before || !typings_change)) {
    step.computed_types = std::move(computed).value();
  }
  return std::nullopt;
}

// Constructor expressions are typed by the type they instantiate, so that
// their named arguments find its features in the next iteration; so are
// invocations with named arguments and invocations whose value a member
// access reads. (Other invocations are typed only after the iterations.)
ResolutionBuilder::Error ResolutionBuilder::invocation_type_pass(ResolutionResults& record, StepLists& step) {
  std::vector<ImpliedRelationship>& library = step.library;
  std::vector<ImpliedRelationship>& list = *step.list;
  std::optional<IterationTypes>& computed_types = step.computed_types;
  const auto add_library = [&](std::span<const ImpliedRelationship> additions) { step.add_library(additions); };
  const auto merge_into = [&](std::vector<ImpliedRelationship> links) { step.merge_into(std::move(links)); };
  const std::span<const ReferenceOutcome> outcomes = record.outcomes;
  if (!computed_types) {
    auto computed = iteration_types(outcomes, list, library);
    if (!computed.ok()) return computed.error();
    computed_types = std::move(computed).value();
  }
  const LibraryCallees* callees = nullptr;
  std::shared_ptr<const LibraryInvocationShares> invocation_share;
  if (restricted_) {
    auto share = invocation_share_for(outcomes, library);
    if (!share.ok()) return share.error();
    invocation_share = std::move(share).value();
    callees = &invocation_share->callees;
  }
  auto invocations = imply_invocation_result_types(model_, outcomes, computed_types->view(first_walked()),
                                                   {.range = scope(), .library = callees});
  if (!invocations.ok()) return invocations.error();
  auto typed = typed_invocations(invocations.value().records, invocations.value().links,
                                 [&](ElementIdx e) { return mark_of(e); });
  if (!typed.ok()) return typed.error();
  merge_into(std::move(typed).value());
  if (restricted_) {
    auto share =
        library_share<LibraryAdditionShares>(ShareStep::Typed, library, [&]() -> Indexed<LibraryAdditionShares> {
          auto made = typed_invocations(invocation_share->records, invocation_share->links, [&](ElementIdx e) {
            return e < facts_->marks.size() ? facts_->marks[e] : std::uint8_t{0};
          });
          if (!made.ok()) return made.error();
          return LibraryAdditionShares{library_beyond_seed(made.value())};
        });
    if (!share.ok()) return share.error();
    add_library(share.value()->additions);
  }
  return std::nullopt;
}

// The parameters of a step or behaviour redefine those of its types at
// their positions (`in onOccurrence` of a step typed by a behaviour whose
// first parameter is `onOccurrence`), and what their bodies redefine is a
// member of those: the next iteration resolves names with them. They join
// the record only after the loop, once it has converged.
ResolutionBuilder::Error ResolutionBuilder::parameter_pass(ResolutionResults& record, StepLists& step) {
  std::vector<ImpliedRelationship>& library = step.library;
  std::vector<ImpliedRelationship>& list = *step.list;
  const std::optional<SpecializationPairs>& reference_pairs = step.reference_pairs;
  const std::span<const ReferenceOutcome> outcomes = record.outcomes;
  std::vector<ImpliedRelationship> parameters;
  if (!record.non_converged) {
    Indexed<SpecializationPairs> walked = SpecializationPairs{};
    if (reference_pairs) {
      walked.value().pairs = pairs_after_references(*reference_pairs, list, scope());
      check_pairs_walk(model_, outcomes, list, scope(), walked.value().pairs, reference_pairs->redefinitions,
                       "resolution build");
    } else {
      walked = specialization_pairs_of(model_, outcomes, list, scope());
      if (!walked.ok()) return walked.error();
    }
    const std::vector<ElementPair>& pairs = walked.value().pairs;
    const ElementPairSet& stated = reference_pairs ? reference_pairs->redefinitions : walked.value().redefinitions;
    std::shared_ptr<const LibraryParameterShares> share;
    if (restricted_) {
      auto made = parameter_share(outcomes, library);
      if (!made.ok()) return made.error();
      share = std::move(made).value();
    }
    // The pass reads what it read in the last iteration but for a few
    // rows: where those are not rows it reads, its links are the last.
    auto implied_parameters = imply_parameter_redefinitions(
        model_, pairs, stated, parameter_facts(),
        {.library = share ? &share->parameters : nullptr, .memo = every_step_ ? nullptr : &parameter_memo_});
    if (!implied_parameters.ok()) return implied_parameters.error();
    parameters = std::move(implied_parameters).value();
    if (share) parameters = merge_sorted(parameters, share->additions);
  }
  parameters_settled_ = parameters == parameter_links_;
  handed_parameter_links_.clear();
  if (!parameters_settled_ && given_later_ != nullptr) handed_parameter_links_ = std::move(parameter_links_);
  parameter_links_ = std::move(parameters);
  return std::nullopt;
}

// The computed types of the iteration's outcomes and relationships.
Indexed<IterationTypes> ResolutionBuilder::iteration_types(std::span<const ReferenceOutcome> outcomes,
                                                           std::span<const ImpliedRelationship> list,
                                                           std::span<const ImpliedRelationship> library) {
  IterationTypes types;
  if (!restricted_) {
    // The passes read the types of a few elements (the callees of
    // invocations, the bases of metadata): over the whole model only the
    // rows they read are made, not a table of every element.
    auto rows = TypingRows::gather(t_, outcomes, list);
    if (!rows.ok()) return rows.error();
    types.rows = std::make_shared<const ComputedTypeRows>(std::move(rows).value());
    return types;
  }
  // Each iteration computes again only the rows whose typing edges
  // changed since the last and the rows below them; a build that runs
  // every step computes every row.
  TypingsMemo fresh;
  TypingsMemo& memo = every_step_ ? fresh : typings_memo_;
  auto share = typing_share(outcomes, library);
  if (!share.ok()) return share.error();
  // The memo's rows read the library rows it was computed over: it holds
  // their share, so that a new share is never taken for the old one.
  if (share.value() != typings_library_) {
    typings_memo_ = TypingsMemo{};
    typings_library_ = share.value();
  }
  auto entries = compute_effective_typings_since(t_, outcomes, list, workspace_range_, share.value()->entries, memo);
  if (!entries.ok()) return entries.error();
  types.workspace = computed_types_of(*entries.value());
  types.library = std::move(share).value();
  return types;
}

Indexed<std::shared_ptr<const LibraryOperandShares>> ResolutionBuilder::operand_share(
    std::span<const ReferenceOutcome> outcomes) {
  return library_share<LibraryOperandShares>(ShareStep::Operands, {}, [&]() -> Indexed<LibraryOperandShares> {
    auto made = imply_operand_result_subsetting(model_, outcomes, &library_range_);
    if (!made.ok()) return made.error();
    return LibraryOperandShares{std::move(made.value().records), made.value().incomplete,
                                library_beyond_seed(made.value().links)};
  });
}

Indexed<std::shared_ptr<const LibraryGraphShares>> ResolutionBuilder::graph_share(
    std::span<const ReferenceOutcome> outcomes, std::span<const ImpliedRelationship> key) {
  return library_share<LibraryGraphShares>(ShareStep::Graph, key, [&]() -> Indexed<LibraryGraphShares> {
    std::vector<ImpliedRelationship> storage;
    const std::span<const ImpliedRelationship> list = library_list(key, storage);
    // Over a layer made on the library stratum, the stratum's graph
    // extended by the rows of the layer's elements.
    const auto under = leading_share<LibraryGraphShares>(ShareStep::Graph, key);
    if (under != nullptr && under->graph.first == 0 &&
        under->graph.supertypes.rows.size() == later_range_.elements.begin &&
        under->graph.incomplete.size() == later_range_.elements.begin) {
      auto later = build_explicit_supertype_graph(model_, outcomes, list, later_range_);
      if (!later.ok()) return later.error();
      LibraryGraphShares made;
      ExplicitSupertypeGraph& graph = made.graph;
      graph.element_count = later.value().element_count;
      graph.first = 0;
      graph.supertypes = joined_range_rows(under->graph.supertypes, later.value().supertypes, 0);
      graph.incomplete.reserve(under->graph.incomplete.size() + later.value().incomplete.size());
      graph.incomplete = under->graph.incomplete;
      graph.incomplete.insert(graph.incomplete.end(), later.value().incomplete.begin(), later.value().incomplete.end());
#ifndef NDEBUG
      // In builds with checks, it is the graph of every row.
      auto whole = build_explicit_supertype_graph(model_, outcomes, list, library_range_);
      if (!whole.ok() || whole.value() != graph) {
        throw index::InternalError("graph_share: the stratum's graph extended differs from the graph of every row");
      }
#endif
      return made;
    }
    auto graph = build_explicit_supertype_graph(model_, outcomes, list, library_range_);
    if (!graph.ok()) return graph.error();
    return LibraryGraphShares{std::move(graph).value()};
  });
}

Indexed<std::shared_ptr<const LibraryTypingShares>> ResolutionBuilder::typing_share(
    std::span<const ReferenceOutcome> outcomes, std::span<const ImpliedRelationship> key) {
  return library_share<LibraryTypingShares>(ShareStep::Typings, key, [&]() -> Indexed<LibraryTypingShares> {
    std::vector<ImpliedRelationship> storage;
    const std::span<const ReferenceOutcome> library_outcomes = outcomes.first(seed_->covered_references());
    auto entries = compute_effective_typings(t_, library_outcomes, library_list(key, storage));
    if (!entries.ok()) return entries.error();
    LibraryTypingShares made;
    made.entries = std::move(entries).value();
    // No library element gets a typing from a later one: past the
    // library's elements the rows are empty.
    made.entries.rows.resize(library_range_.elements.end);
    made.types = computed_types_of(made.entries);
    return made;
  });
}

// The parameter share under a key; when this call makes it, `listed`
// gets the specialisation pairs of the library's range over the key's
// list that the pass read, and `listed_sets` their general sets where
// the pass made them.
Indexed<std::shared_ptr<const LibraryParameterShares>> ResolutionBuilder::parameter_share(
    std::span<const ReferenceOutcome> outcomes, std::span<const ImpliedRelationship> key,
    std::optional<SpecializationPairs>* listed, std::optional<GeneralSets>* listed_sets) {
  return library_share<LibraryParameterShares>(ShareStep::Parameters, key, [&]() -> Indexed<LibraryParameterShares> {
    // Over a layer made on the library stratum, the stratum's share
    // extended by the layer's rows (the pairs are then not handed on).
    if (const auto under = leading_share<LibraryParameterShares>(ShareStep::Parameters, key)) {
      auto extended = extended_parameter_share(outcomes, key, *under);
#ifndef NDEBUG
      // In builds with checks, it is the share made over every row.
      if (extended.ok()) {
        auto whole = whole_parameter_share(outcomes, key, nullptr, nullptr);
        if (!whole.ok() || whole.value().parameters != extended.value().parameters ||
            whole.value().links != extended.value().links || whole.value().additions != extended.value().additions) {
          throw index::InternalError("parameter_share: the stratum's share extended differs from the share of every row");
        }
      }
#endif
      return extended;
    }
    return whole_parameter_share(outcomes, key, listed, listed_sets);
  });
}

// The parameter share over the library's range.
Indexed<LibraryParameterShares> ResolutionBuilder::whole_parameter_share(
    std::span<const ReferenceOutcome> outcomes, std::span<const ImpliedRelationship> key,
    std::optional<SpecializationPairs>* listed, std::optional<GeneralSets>* listed_sets) {
  std::vector<ImpliedRelationship> storage;
  const std::span<const ImpliedRelationship> list = library_list(key, storage);
  // The references' part as the library's own last step found it over
  // the same outcomes, where the build starts there.
  // (Its stated redefinitions are read in place, not copied: `listed`
  // then gets the pairs alone.)
  const SpecializationPairs* references = library_reference_pairs();
  Indexed<SpecializationPairs> own = SpecializationPairs{};
  if (references != nullptr) {
    own.value().pairs = pairs_after_references(*references, list, &library_range_);
    check_pairs_walk(model_, outcomes, list, &library_range_, own.value().pairs, references->redefinitions,
                     "parameter_share");
  } else {
    own = collect_specialization_pairs(t_.references, outcomes, list, library_range_);
  }
  if (!own.ok()) return own.error();
  ElementPairSet own_stated;
  if (references == nullptr) own_stated = std::move(own.value().redefinitions);
  const ElementPairSet& stated = references != nullptr ? references->redefinitions : own_stated;
  LibraryParameterShares result;
  // What the pass reads of the model over the range, as the library's
  // own build found it over the same rows.
  const LibraryStepState* step = library_step();
  GeneralSets sets;
  const bool step_facts = step != nullptr && step->parameter_facts;
  auto links = step_facts ? imply_parameter_redefinitions(
                                model_, own.value().pairs, stated, *step->parameter_facts,
                                {.capture = &result.parameters, .sets = listed_sets != nullptr ? &sets : nullptr})
                          : imply_parameter_redefinitions(model_, own.value().pairs, stated,
                                                          {.range = &library_range_, .capture = &result.parameters});
  if (!links.ok()) return links.error();
  if (step_facts && listed_sets != nullptr) *listed_sets = std::move(sets);
  result.links = std::move(links).value();
  result.additions = library_beyond_seed(result.links);
  if (listed != nullptr) {
    own.value().redefinitions = std::move(own_stated);
    *listed = std::move(own).value();
  }
  return result;
}

// The implied-specialisation share of a layer's range from the stratum's
// (`under`): the step over the layer's later rows (its driver's triples
// among `triples`, those of the layer's whole range) reads the stratum's
// share, and what it leaves follows the stratum's, in the order the step
// over every row leaves it.
Indexed<LibraryApplyShares> ResolutionBuilder::extended_apply_share(const ImpliedStepInput& input,
                                                                    std::span<const ImpliedRelationship> triples,
                                                                    const std::shared_ptr<const LibraryApplyShares>& under_share) {
  const LibraryApplyShares& under = *under_share;
  LibraryApplyShares later;
  ImpliedStepInput over = input;
  over.triples = triples;
  over.range = &later_range_;
  over.library = &under;
  over.capture = &later;
  over.memo = nullptr;
  over.rules = nullptr;
  over.reference_pairs = nullptr;
  // From what the layer's own build held over the same rows: its last
  // iteration read the same outcomes and the stratum's share, so each part
  // of its memo its passes check stands (a copy, which they extend).
  ImpliedStepMemo kept;
  if (const LibraryStepState* step = later_step()) {
    kept = step->memo;
    over.memo = &kept;
    over.rules = &step->rules;
    over.reference_pairs = step->reference_pairs.get();
  }
  auto implied = apply_implied_specializations(model_, over, anchors_);
  if (!implied.ok()) return implied.error();
  LibraryApplyShares made;
  // What the end-feature step reads: the triples, the literals' typings
  // (in element order), then the rule-table supertypes (in order), each the
  // stratum's then the later rows'.
  if (!t_.ownership_links.empty()) {
    const std::vector<ImpliedRelationship>& a = under.end_feature_input;
    const std::vector<ImpliedRelationship>& b = later.end_feature_input;
    if (under.literals_at > under.rules_at || under.rules_at > a.size() || later.literals_at > later.rules_at ||
        later.rules_at > b.size()) {
      throw index::InternalError("extended_apply_share: the end-feature input's parts lie outside it");
    }
    std::vector<ImpliedRelationship>& input_rows = made.end_feature_input;
    input_rows.reserve(a.size() + b.size());
    input_rows.insert(input_rows.end(), triples.begin(), triples.end());
    made.literals_at = input_rows.size();
    input_rows.insert(input_rows.end(), a.begin() + static_cast<std::ptrdiff_t>(under.literals_at),
                      a.begin() + static_cast<std::ptrdiff_t>(under.rules_at));
    input_rows.insert(input_rows.end(), b.begin() + static_cast<std::ptrdiff_t>(later.literals_at),
                      b.begin() + static_cast<std::ptrdiff_t>(later.rules_at));
    made.rules_at = input_rows.size();
    std::merge(a.begin() + static_cast<std::ptrdiff_t>(under.rules_at), a.end(),
               b.begin() + static_cast<std::ptrdiff_t>(later.rules_at), b.end(), std::back_inserter(input_rows));
    if (input.library_memo != nullptr && input.library_elements != 0) {
      // The walk the step over the later rows made (or took from the
      // layer's own last iteration) extends the stratum's.
      auto base = library_end_feature_base(t_, input.outcomes, input_rows, *input.library_memo, input.library_elements,
                                           kept.later_ends.get());
      if (!base.ok()) return base.error();
      made.end_feature_base = std::move(base).value();
    }
  }
  made.objectives =
      joined_walks(std::shared_ptr<const InheritedWalk>(under_share, &under.objectives), std::move(later.objectives));
  made.roles = std::move(later.roles);
  made.additions = merge_sorted(under.additions, library_beyond_seed(implied.value()));
  return made;
}

// The specialisation pairs of the layer's rows past the stratum's over
// `list`: the references' part from what the layer's own build kept of its
// last step over the same rows and outcomes, where it kept that, instead of
// walking the references again.
Indexed<ResolutionBuilder::LaterPairs> ResolutionBuilder::later_pairs(std::span<const ReferenceOutcome> outcomes,
                                                                     std::span<const ImpliedRelationship> list) const {
  LaterPairs made;
  const LibraryStepState* step = later_step();
  if (step != nullptr && step->reference_pairs) {
    // The list is in order (by kind, then source): the relationships of
    // the later sources are a stretch of each kind's run, found by halving
    // rather than by a walk of every library relationship.
    made.pairs = step->reference_pairs->pairs;
    const ElementIdx first = later_range_.elements.begin;
    const ElementIdx end = later_range_.elements.end;
    for (auto at = list.begin(); at != list.end();) {
      const ReferenceKind kind = at->kind;
      const auto run_end =
          std::partition_point(at, list.end(), [&](const ImpliedRelationship& r) { return r.kind == kind; });
      if (lower::is_specialization_kind(kind)) {
        auto from =
            std::partition_point(at, run_end, [&](const ImpliedRelationship& r) { return r.source < first; });
        for (; from != run_end && from->source < end; ++from) made.pairs.emplace_back(from->source, from->target);
      }
      at = run_end;
    }
#ifndef NDEBUG
    if (!std::is_sorted(list.begin(), list.end()) ||
        made.pairs != pairs_after_references(*step->reference_pairs, list, &later_range_)) {
      throw index::InternalError("later_pairs: the pairs of the list's runs differ from those of a walk of the list");
    }
#endif
    made.references = step->reference_pairs;
    check_pairs_walk(model_, outcomes, list, &later_range_, made.pairs, made.references->redefinitions,
                     "later_pairs");
    return made;
  }
  auto walked = collect_specialization_pairs(t_.references, outcomes, list, later_range_);
  if (!walked.ok()) return walked.error();
  made.pairs = std::move(walked.value().pairs);
  made.walked = std::move(walked.value().redefinitions);
  return made;
}

// The parameter facts of the layer's rows past the stratum's: those the
// layer's own build made over the same rows, where it kept them.
std::shared_ptr<const ParameterPassFacts> ResolutionBuilder::later_parameter_facts() const {
  const LibraryStepState* step = later_step();
  if (step != nullptr && step->parameter_facts) return step->parameter_facts;
  return parameter_pass_facts(model_, &later_range_);
}

// The parameter share of a layer's range from the stratum's (`under`): the
// pass over the layer's later rows reads the stratum's lists, and its lists
// and links follow the stratum's.
Indexed<LibraryParameterShares> ResolutionBuilder::extended_parameter_share(
    std::span<const ReferenceOutcome> outcomes, std::span<const ImpliedRelationship> key,
    const LibraryParameterShares& under) {
  const PassRange& later = later_range_;
  std::vector<ImpliedRelationship> storage;
  const std::span<const ImpliedRelationship> list = library_list(key, storage);
  auto pairs = later_pairs(outcomes, list);
  if (!pairs.ok()) return pairs.error();
  const auto facts = later_parameter_facts();
  LibraryParameters captured;
  auto links = imply_parameter_redefinitions(model_, pairs.value().pairs, pairs.value().stated(), *facts,
                                             {.library = &under.parameters, .capture = &captured});
  if (!links.ok()) return links.error();
  LibraryParameterShares result;
  result.parameters.effective = joined_range_rows(under.parameters.effective, captured.effective, later.elements.begin);
  result.links = merge_sorted(under.links, links.value());
  result.additions = merge_sorted(under.additions, library_beyond_seed(links.value()));
  return result;
}

Indexed<std::shared_ptr<const LibraryMetadataShares>> ResolutionBuilder::metadata_share(
    std::span<const ReferenceOutcome> outcomes, std::span<const ImpliedRelationship> key) {
  return library_share<LibraryMetadataShares>(ShareStep::Metadata, key, [&]() -> Indexed<LibraryMetadataShares> {
    if (const auto under = leading_share<LibraryMetadataShares>(ShareStep::Metadata, key)) {
      auto extended = extended_metadata_share(outcomes, key, *under);
#ifndef NDEBUG
      // In builds with checks, it is the share made over every row.
      if (extended.ok()) {
        auto whole = whole_metadata_share(outcomes, key);
        if (!whole.ok() || whole.value().metadata != extended.value().metadata ||
            whole.value().additions != extended.value().additions) {
          throw index::InternalError("metadata_share: the stratum's share extended differs from the share of every row");
        }
      }
#endif
      return extended;
    }
    return whole_metadata_share(outcomes, key);
  });
}

// The metadata share over the library's range.
Indexed<LibraryMetadataShares> ResolutionBuilder::whole_metadata_share(std::span<const ReferenceOutcome> outcomes,
                                                                       std::span<const ImpliedRelationship> key) {
  auto typings = typing_share(outcomes, key);
  if (!typings.ok()) return typings.error();
  std::vector<ImpliedRelationship> storage;
  LibraryMetadataShares made;
  auto links = imply_semantic_metadata_base_types(model_, outcomes, library_list(key, storage), anchors_.names,
                                                  ComputedTypeView(typings.value()->types), library_range_,
                                                  {.capture = &made.metadata});
  if (!links.ok()) return links.error();
  made.additions = library_beyond_seed(links.value().links);
  return made;
}

// The metadata share of a layer's range from the stratum's (`under`): the
// pass over the layer's later rows reads the stratum's bindings and the
// graph of every row, and what it leaves follows the stratum's.
Indexed<LibraryMetadataShares> ResolutionBuilder::extended_metadata_share(std::span<const ReferenceOutcome> outcomes,
                                                                          std::span<const ImpliedRelationship> key,
                                                                          const LibraryMetadataShares& under) {
  auto typings = typing_share(outcomes, key);
  if (!typings.ok()) return typings.error();
  auto graph = graph_share(outcomes, key);
  if (!graph.ok()) return graph.error();
  std::vector<ImpliedRelationship> storage;
  LibraryMetadata later;
  auto links = imply_semantic_metadata_base_types(
      model_, outcomes, library_list(key, storage), anchors_.names, ComputedTypeView(typings.value()->types),
      later_range_, {.library = &under.metadata, .library_graph = &graph.value()->graph, .capture = &later});
  if (!links.ok()) return links.error();
  LibraryMetadataShares made;
  LibraryMetadata& joined = made.metadata;
  // The stratum's rows, then the later rows' (each part ascending, the
  // later rows' past the stratum's).
  joined.bindings = under.metadata.bindings;
  joined.bindings.insert(joined.bindings.end(), later.bindings.begin(), later.bindings.end());
  joined.redefiners = under.metadata.redefiners;
  joined.redefiners.insert(joined.redefiners.end(), later.redefiners.begin(), later.redefiners.end());
  joined.operands = under.metadata.operands;
  joined.operands.insert(later.operands.begin(), later.operands.end());
  joined.trees = under.metadata.trees;
  joined.trees.insert(later.trees.begin(), later.trees.end());
  joined.references = under.metadata.references;
  joined.references.insert(std::make_move_iterator(later.references.begin()),
                           std::make_move_iterator(later.references.end()));
  made.additions = merge_sorted(under.additions, library_beyond_seed(links.value().links));
  return made;
}

Indexed<std::shared_ptr<const LibraryInvocationShares>> ResolutionBuilder::invocation_share_for(
    std::span<const ReferenceOutcome> outcomes, std::span<const ImpliedRelationship> key) {
  return library_share<LibraryInvocationShares>(
      ShareStep::Invocations, key, [&]() -> Indexed<LibraryInvocationShares> {
        auto typings = typing_share(outcomes, key);
        if (!typings.ok()) return typings.error();
        const ComputedTypeView types(typings.value()->types);
        const auto whole = [&]() -> Indexed<LibraryInvocationShares> {
          LibraryInvocationShares made;
          auto typed = imply_invocation_result_types(model_, outcomes, types,
                                                     {.range = &library_range_, .capture = &made.callees});
          if (!typed.ok()) return typed.error();
          made.links = std::move(typed.value().links);
          made.records = std::move(typed.value().records);
          made.incomplete = typed.value().incomplete;
          made.additions = library_beyond_seed(made.links);
          return made;
        };
        // Over a layer made on the library stratum, the pass over the
        // layer's later rows reads the stratum's callees, and what it
        // leaves follows the stratum's.
        const auto under = leading_share<LibraryInvocationShares>(ShareStep::Invocations, key);
        if (under == nullptr || under->callees.state.size() != later_range_.elements.begin ||
            under->callees.generals.rows.size() != later_range_.elements.begin) {
          return whole();
        }
        LibraryCallees later;
        auto typed = imply_invocation_result_types(model_, outcomes, types,
                                                   {.range = &later_range_, .library = &under->callees, .capture = &later});
        if (!typed.ok()) return typed.error();
        LibraryInvocationShares made;
        // The states of every row (the library's where the later rows'
        // invocations reached them too), the stratum's rows of generals then
        // the later rows'.
        made.callees.state = std::move(later.state);
        made.callees.generals = joined_range_rows(under->callees.generals, later.generals, later_range_.elements.begin);
        made.links = merge_sorted(under->links, typed.value().links);
        made.records.reserve(under->records.size() + typed.value().records.size());
        made.records = under->records;
        made.records.insert(made.records.end(), typed.value().records.begin(), typed.value().records.end());
        made.incomplete = under->incomplete || typed.value().incomplete;
        made.additions = merge_sorted(under->additions, library_beyond_seed(typed.value().links));
#ifndef NDEBUG
        // In builds with checks, it is the share made over every row.
        auto every = whole();
        if (!every.ok() || every.value().callees != made.callees || every.value().links != made.links ||
            every.value().records != made.records || every.value().incomplete != made.incomplete ||
            every.value().additions != made.additions) {
          throw index::InternalError("invocation_share: the stratum's share extended differs from the share of every row");
        }
#endif
        return made;
      });
}

// Whether every document of the model is a library's: a stratum's own
// model.
bool ResolutionBuilder::library_documents_only() const {
  return !model_.positions.empty() && std::all_of(model_.positions.begin(), model_.positions.end(),
                                                  [](const lower::DocumentPositionIndex& d) {
                                                    return d.source_domain == 1 || d.source_domain == 2;
                                                  });
}

// A library's own build keeps what its passes held after the last
// iteration for the build that fills the stratum's shares, and so does a
// member layer's build on a given seed (its model is its stratum's, as a
// library's is); a workspace's build keeps nothing: the state would only
// be freed later. Taken before the loop's state goes; of the memo's walks
// only the end-feature walk is dropped (the shares walk the end features
// over the library's memo). A build whose model becomes a layer made on
// the library's stratum keeps what its passes held over its later rows,
// which the layer's shares extend the stratum's over.
void ResolutionBuilder::keep_library_step() {
  const bool later = keeps_later_step_ && base_ && restricted_ && !record_.non_converged;
  if (!later && (!drafts_library_shares() || !(library_documents_only() || (seed_ != nullptr && seed_->given)))) {
    return;
  }
  auto state = std::make_shared<LibraryStepState>();
  if (later) {
    state->later = workspace_range_;
    kept_later_step_ = state.get();
  }
  state->memo = std::move(step_memo_);
  state->memo.end_walk.reset();
  state->rules = std::move(rule_base_);
  state->parameter_facts = parameter_facts_;
  // The passes after the loop only read the pairs: the shares read them too.
  state->reference_pairs = step_pairs_;
  // (The walked range is the whole model.)
  state->invocation_marks = marks_;
  record_.library_step = std::move(state);
}

// Over the library's own model, the implied-specialisation passes over
// its range start from what its own last iteration held: `kept` is a copy
// of its memo for them to read and extend.
void ResolutionBuilder::start_library_pass(ImpliedStepInput& over, ImpliedStepMemo& kept) const {
  const LibraryStepState* step = library_step();
  if (step == nullptr) return;
  kept = step->memo;
  over.memo = &kept;
  over.rules = &step->rules;
}

void ResolutionBuilder::keep_drafted_shares() {
  if (drafted_.empty()) return;
  auto shares = std::make_shared<LibraryPassShares>();
  for (DraftedShare& drafted : drafted_) {
    if (drafted.additions != nullptr) *drafted.additions = beyond_seed(drafted.links, record_.implied_relationships);
    (void)shares->keep(static_cast<std::uint32_t>(drafted.step), {}, std::move(drafted.share));
  }
  drafted_.clear();
  record_.library_shares = std::move(shares);
}

}  // namespace velmar::sysml_resolution::resolve
