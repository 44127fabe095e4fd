#include "resolve/resolution_build.hpp"

#include "resolve/resolution_builder.hpp"
#include "resolve/names_run.hpp"

#include <chrono>

namespace velmar::sysml_resolution::resolve {

namespace {

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

// Whether some reference is written as a chain or with pins (the form tag
// of one of its segments is not the plain one).
bool has_segment_forms(const lower::LoweredTables& t) {
  return std::any_of(t.references.begin(), t.references.end(), [](const lower::ReferenceRow& row) {
    return !row.steps.empty() || row.segment_marks.has_value();
  });
}

}  // namespace

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
  return a > kSaturated - b ? kSaturated : a + b;
}

void append_relationships(std::vector<ImpliedRelationship>& out, const std::vector<ImpliedRelationship>& list) {
  out.insert(out.end(), list.begin(), list.end());
}

Indexed<SpecializationPairs> specialization_pairs_of(const lower::FrozenLoweredModel& model,
                                                     std::span<const ReferenceOutcome> outcomes,
                                                     std::span<const ImpliedRelationship> implied,
                                                     const PassRange* range) {
  if (range != nullptr) return collect_specialization_pairs(model.tables.references, outcomes, implied, *range);
  return collect_specialization_pairs(model.tables.references, outcomes, implied);
}

void check_pairs_walk([[maybe_unused]] const lower::FrozenLoweredModel& model,
                      [[maybe_unused]] std::span<const ReferenceOutcome> outcomes,
                      [[maybe_unused]] std::span<const ImpliedRelationship> implied,
                      [[maybe_unused]] const PassRange* range, [[maybe_unused]] const std::vector<ElementPair>& pairs,
                      [[maybe_unused]] const ElementPairSet& stated, [[maybe_unused]] const char* where) {
#ifndef NDEBUG
  auto walked = specialization_pairs_of(model, outcomes, implied, range);
  if (walked.ok() && (walked.value().pairs != pairs || walked.value().redefinitions != stated)) {
    throw index::InternalError(std::string(where) + ": the references' pairs are not those of the references");
  }
#endif
}

std::vector<ElementPair> pairs_after_references(const SpecializationPairs& references,
                                                std::span<const ImpliedRelationship> implied, const PassRange* range) {
  std::vector<ElementPair> pairs;
  pairs.reserve(references.pairs.size() + implied.size());
  pairs.insert(pairs.end(), references.pairs.begin(), references.pairs.end());
  for (const ImpliedRelationship& relation : implied) {
    if (lower::is_specialization_kind(relation.kind) && (range == nullptr || range->elements.holds(relation.source))) {
      pairs.emplace_back(relation.source, relation.target);
    }
  }
  return pairs;
}

// ---------------------------------------------------------------------------
// Budget, bound and aliases

std::uint64_t iteration_budget(const lower::LoweredTables& t, std::uint64_t classified) noexcept {
  std::uint64_t base = 0;
  if (has_segment_forms(t)) base = saturating_add(t.chain_features.size(), t.name_expressions.size());
  return saturating_add(saturating_add(saturating_add(base, t.annotation_links.size()), classified), 2);
}

std::uint64_t resolution_iteration_budget(const lower::FrozenLoweredModel& model) noexcept {
  std::uint64_t classified = 0;
  for (const lower::ReferenceRow& row : model.tables.references) {
    if (reference_classification(row) != 255) ++classified;
  }
  return iteration_budget(model.tables, classified);
}

Indexed<std::uint64_t> resolution_inner_bound(const lower::FrozenLoweredModel& model) {
  return name_resolution_iteration_cap(model.tables);
}

void rewrite_alias_outcomes(const lower::LoweredTables& t, std::vector<ReferenceOutcome>& outcomes,
                            std::map<std::uint32_t, std::vector<ReferenceOutcome>>& extra,
                            std::set<std::uint32_t>& rewritten, std::uint32_t first_reference,
                            const std::vector<std::uint32_t>* bindings) {
  const std::size_t n = t.elements.size();
  // (alias, its binding row), the last binding of an alias kept.
  std::vector<std::pair<ElementIdx, std::uint32_t>> alias_rows;
  if (bindings != nullptr) {
    for (const std::uint32_t r : *bindings) {
      if (r < t.references.size()) alias_rows.emplace_back(t.references[r].element, r);
    }
  } else {
    for (std::uint32_t r = 0; r < t.references.size(); ++r) {
      if (t.references[r].kind == ReferenceKind::AliasBinding) alias_rows.emplace_back(t.references[r].element, r);
    }
  }
  if (alias_rows.empty()) return;
  std::stable_sort(alias_rows.begin(), alias_rows.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  const auto binding_row = [&](ElementIdx e) -> std::optional<std::uint32_t> {
    auto it = std::upper_bound(alias_rows.begin(), alias_rows.end(), e,
                               [](ElementIdx v, const auto& row) { return v < row.first; });
    if (it == alias_rows.begin() || std::prev(it)->first != e) return std::nullopt;
    return std::prev(it)->second;
  };
  const auto is_alias = [&](ElementIdx e) { return e < n && t.elements[e].kind == ElementKind::Alias; };
  // Each alias is decided once per call: its final outcome.
  std::unordered_map<ElementIdx, ReferenceOutcome> decided;
  std::vector<ElementIdx> walked;
  // The walk that last visited each alias walked: aliases are few, so the
  // map holds them alone (a slot per element of the model, library
  // included, was made and cleared in every outer iteration).
  std::unordered_map<ElementIdx, std::uint32_t> visited_in;
  std::uint32_t walk = 0;
  const auto decide = [&](ElementIdx alias) -> ReferenceOutcome {
    if (const auto it = decided.find(alias); it != decided.end()) return it->second;
    ++walk;
    walked.clear();
    ReferenceOutcome result = ReferenceOutcome::unresolved();
    ElementIdx e = alias;
    while (true) {
      if (const auto known = decided.find(e); known != decided.end()) {
        result = known->second;
        break;
      }
      if (!is_alias(e)) {
        result = e < n ? ReferenceOutcome::resolved(e) : ReferenceOutcome::unresolved();
        break;
      }
      std::uint32_t& visit = visited_in[e];
      const bool revisited = visit == walk;
      visit = walk;
      walked.push_back(e);
      const auto row = binding_row(e);
      if (revisited || !row || *row >= outcomes.size()) break;
      const ReferenceOutcome& binding = outcomes[*row];
      if (!binding.is_resolved()) {
        result = binding;
        break;
      }
      e = binding.target;
    }
    for (const ElementIdx w : walked) decided[w] = result;
    return result;
  };
  auto segments = extra.lower_bound(first_reference);
  for (std::uint32_t r = first_reference; r < t.references.size() && r < outcomes.size(); ++r) {
    const ReferenceKind kind = t.references[r].kind;
    if (kind == ReferenceKind::NamespaceImport || kind == ReferenceKind::MembershipImport) continue;
    ReferenceOutcome& outcome = outcomes[r];
    if (outcome.is_resolved() && is_alias(outcome.target)) {
      outcome = decide(outcome.target);
      if (!outcome.is_resolved()) rewritten.insert(r);
    }
    while (segments != extra.end() && segments->first < r) ++segments;
    if (segments != extra.end() && segments->first == r) {
      for (ReferenceOutcome& segment : segments->second) {
        if (segment.is_resolved() && is_alias(segment.target)) segment = decide(segment.target);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The loop and the record

void add_outcomes(RowDigest& digest, std::span<const ReferenceOutcome> results) {
  digest.add(results.size());
  for (const ReferenceOutcome& o : results) {
    const auto tag = std::uint64_t{static_cast<std::uint8_t>(o.tag)};
    if (o.tag == ReferenceOutcomeTag::Resolved) {
      digest.add((tag << 32) | o.target);
    } else if (o.tag == ReferenceOutcomeTag::Ambiguous) {
      digest.add((tag << 32) | o.first_candidate);
      digest.add(o.candidate_count);
    } else {
      digest.add(tag << 32);
    }
  }
}

RowDigest outcomes_digest(std::span<const ReferenceOutcome> results) {
  RowDigest digest;
  add_outcomes(digest, results);
  digest.finish();
  return digest;
}

RowDigest implied_list_digest(std::span<const ImpliedRelationship> list) {
  RowDigest digest;
  digest.add(list.size());
  for (const ImpliedRelationship& r : list) {
    digest.add((std::uint64_t{static_cast<std::uint8_t>(r.kind)} << 32) | r.source);
    digest.add(r.target);
  }
  digest.finish();
  return digest;
}

std::vector<ImpliedRelationship> beyond_seed(std::span<const ImpliedRelationship> list,
                                             std::span<const ImpliedRelationship> seed) {
  std::vector<ImpliedRelationship> out;
  std::span<const ImpliedRelationship> rest = seed;
  for (const ImpliedRelationship& r : list) {
    // A list the seed holds whole (a pass over the library's own range)
    // meets each of its rows next in the seed: no search is begun for it.
    if (rest.empty() || !(rest.front() == r)) rest = rest.subspan(rows_before(rest, r));
    if (!rest.empty() && rest.front() == r) {
      rest = rest.subspan(1);
      continue;
    }
    out.push_back(r);
  }
  return out;
}

std::vector<ImpliedRelationship> merge_sorted(std::span<const ImpliedRelationship> a,
                                              std::span<const ImpliedRelationship> b) {
  std::vector<ImpliedRelationship> out;
  out.reserve(a.size() + b.size());
  merge_into(a, b, out);
  return out;
}

std::vector<ImpliedRelationship> merge_sorted(std::span<const ImpliedRelationship> a,
                                              std::span<const ImpliedRelationship> b,
                                              std::span<const ImpliedRelationship> c) {
  if (a.empty()) return merge_sorted(b, c);
  if (b.empty()) return merge_sorted(a, c);
  if (c.empty()) return merge_sorted(a, b);
  std::span<const ImpliedRelationship> lists[] = {a, b, c};
  std::sort(std::begin(lists), std::end(lists), [](const auto& x, const auto& y) { return x.size() > y.size(); });
  std::vector<ImpliedRelationship> shorter;
  shorter.reserve(lists[1].size() + lists[2].size());
  merge_into(lists[1], lists[2], shorter);
  std::vector<ImpliedRelationship> out;
  out.reserve(lists[0].size() + shorter.size());
  merge_into(lists[0], shorter, out);
  return out;
}

void merge_into_sorted(std::vector<ImpliedRelationship>& list, std::vector<ImpliedRelationship> additions) {
  normalize_implied_relationships(additions);
  if (additions.empty()) return;
  if (list.empty()) {
    list = std::move(additions);
    return;
  }
  std::size_t fresh = 0;
  std::span<const ImpliedRelationship> rest = list;
  for (const ImpliedRelationship& r : additions) {
    rest = rest.subspan(rows_before(rest, r));
    if (!rest.empty() && rest.front() == r) continue;
    additions[fresh++] = r;
  }
  additions.resize(fresh);
  if (additions.empty()) return;
  if (list.capacity() - list.size() < additions.size()) {
    std::vector<ImpliedRelationship> merged;
    merged.reserve(list.size() + additions.size());
    merge_into(list, additions, merged);
    list.swap(merged);
    return;
  }
#ifndef NDEBUG
  // In builds with checks, the merge in place is the merge into a new list.
  std::vector<ImpliedRelationship> expected;
  merge_into(list, additions, expected);
#endif
  merge_into_head(list, list.size(), additions);
#ifndef NDEBUG
  if (list != expected) throw index::InternalError("merge_into_sorted: the merge in place differs from a new list's");
#endif
}

namespace {

// Whether a reference of the range is written as a chain or with pins.
bool has_segment_forms_in(const lower::LoweredTables& t, const PassRange& range) {
  for (std::uint32_t r = range.references.begin; r < range.references.end; ++r) {
    const lower::ReferenceRow& row = t.references[r];
    if (!row.steps.empty() || row.segment_marks.has_value()) return true;
  }
  return false;
}

// The anchors as a build compares them with those a library share was made
// with: every lookup, without the name map they were found through.
ImpliedAnchors anchor_lookups(const ImpliedAnchors& anchors) {
  ImpliedAnchors lookups;
  lookups.annotated_element_anchor = anchors.annotated_element_anchor;
  lookups.library_metaclasses = anchors.library_metaclasses;
  lookups.rule_anchors = anchors.rule_anchors;
  lookups.redefinition_anchors = anchors.redefinition_anchors;
  lookups.role_anchors = anchors.role_anchors;
  return lookups;
}

// Whether two anchor states hold the same lookups (their name maps aside).
bool same_lookups(const ImpliedAnchors& a, const ImpliedAnchors& b) {
  return a.annotated_element_anchor == b.annotated_element_anchor && a.library_metaclasses == b.library_metaclasses &&
         a.rule_anchors == b.rule_anchors && a.redefinition_anchors == b.redefinition_anchors &&
         a.role_anchors == b.role_anchors;
}

// Whether an element from `first` on lies in a standard-library document.
bool standard_library_element_from(const lower::FrozenLoweredModel& model, ElementIdx first) {
  const auto& elements = model.tables.elements;
  for (ElementIdx e = first; e < elements.size(); ++e) {
    const auto document = elements[e].document;
    if (document < model.positions.size() && model.positions[document].source_domain == kStandardLibrarySource) {
      return true;
    }
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// The builder: its start, the ranges and the library's facts, and the
// driver's runs

/// Starts on `tasks` the library's shares a build on the seed asks for
/// under the seed's list alone (those read only the seed's outcomes and
/// list), so that they are made while the build itself runs; whichever
/// makes a share first keeps it, and both make the same. For the build
/// that fills a new stratum's shares: `run` must follow, and the tasks must
/// be waited for before the builder goes.
void ResolutionBuilder::start_library_shares(tbb::task_group& tasks) {
  if (t_.elements.size() > UINT32_MAX || t_.references.size() > UINT32_MAX) return;
  anchors_ = anchors_of_model();
  prepared_ = choose_ranges();
  if (typings_of_type_index_) keep_typings_of_type_index();
  if (prepared_->has_value() || !restricted_) return;
  // Nothing below writes what these read (the model, the seed, the
  // anchors, the ranges and the library's facts).
  const std::span<const ReferenceOutcome> outcomes = seed_->outcomes;
  tasks.run([this, outcomes] { (void)typing_share(outcomes, {}); });
  // The redefinition share makes the parameter share first (and reads
  // the pairs it made).
  tasks.run([this, outcomes] { (void)redefinition_share(outcomes, {}); });
  early_shares_ = &tasks;
}

Indexed<std::optional<ResolutionResults>> ResolutionBuilder::run() {
  if (t_.elements.size() > UINT32_MAX || t_.references.size() > UINT32_MAX) return StorageError::capacity();
  // Anchors and the relationships every element starts with (found
  // already when the library's shares were started).
  if (!prepared_) {
    anchors_ = resolve_implied_rule_anchors(model_);
    if (auto error = choose_ranges()) return *error;
  } else if (*prepared_) {
    return **prepared_;
  }
  take_cleared_tables(run_cache_, t_.elements.size());
  auto start = loop_start();
  if (!start.ok()) return start.error();
  auto loop = iterate(std::move(start).value());
  if (loop.ok() && loop.value()) keep_library_step();
  rule_base_ = RuleTableBase{};
  release_iteration_state();
  release_freed();
  if (!loop.ok()) return loop.error();
  if (!loop.value()) return std::optional<ResolutionResults>();
  if (auto error = join_library_segments()) return *error;
  const auto after_loop = std::chrono::steady_clock::now();
  keep_loop_lists();
  if (auto error = library_defaults()) return *error;
  if (auto error = refresh_inheritance()) return *error;
  release_pass_state();
  if (common::heap_kept_tight()) release_freed();
  if (cancelled()) return std::optional<ResolutionResults>();
  if (auto error = type_index_step(record_)) return *error;
  keep_drafted_shares();
  times_.after_loop = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - after_loop).count());
  record_.counts = counts_;
  record_.loop_end = std::move(loop_end_);
  record_.times = times_;
  return std::optional<ResolutionResults>(std::move(record_));
}

/// Makes the library's shares over the library's own model from where the
/// library's own build ended (`library`, its final record, and the step
/// state `start_from_library_step` gave) instead of running the driver
/// again. The driver on the library's own seed gives the seed's outcomes
/// and, of relationships, only what references to aliases imply (what it
/// implies by name is of later references' elements, and there are none):
/// one iteration's passes from those, the passes after the loop and the
/// type index step over the library's final record make the shares under
/// the keys the whole build makes them under. The same holds of a layer's
/// own seed over the layer's model (its record is final for every row, and
/// no reference comes after its own), whose build kept no step state: the
/// passes then walk the layer's range without one. False when the build
/// cannot start there (the caller then runs the build);
/// `start_library_shares` must come first.
Indexed<bool> ResolutionBuilder::run_from_library_end(const ResolutionResults& library) {
  if (!prepared_) return false;
  if (*prepared_) return **prepared_;
  const bool layer_seed = seed_ != nullptr && seed_->workspace_layer && !seed_->given && seed_->library &&
                          &seed_->library->model == &model_;
  if ((library_step() == nullptr && !layer_seed) || !base_ || library.non_converged) return false;
  const bool seed_is_record = seed_->library && &library == &seed_->library->resolution.get()
                                  ? seed_is_library_record()
                                  : reference_outcomes_equal(library.outcomes, seed_->outcomes) &&
                                        library.implied_relationships == seed_->implied_relationships;
  if (!seed_is_record) return false;
  // The specialization closure of the library's last step followed the
  // library's references over the same outcomes as the record's: it is the
  // frozen closure the step below extends, and every build on the stratum
  // reads.
  if (library_step() != nullptr) {
    base_->offer_closure(FrozenClosure::Specialization, library_step()->memo.specialization);
  }
  // So did a layer's own last step over the layer's references, those of
  // the stratum's closure it extends and its own.
  if (later_step() != nullptr) {
    base_->offer_closure(FrozenClosure::Specialization, later_step()->memo.specialization);
  }
  auto start = loop_start();
  if (!start.ok()) return start.error();
  if (cancelled()) return true;
  auto triples = library_alias_relationships();
  if (!triples.ok()) return triples.error();
  ResolutionResults record;
  record.implied_anchors = anchors_;
  record.outcomes = library.outcomes;
  record.extra_outcomes = library.extra_outcomes;
  if (auto error = implied_step(record, triples.value())) return *error;
  record_ = std::move(record);
  rule_base_ = RuleTableBase{};
  release_iteration_state();
  if (auto error = library_defaults()) return *error;
  release_pass_state();
  if (cancelled()) return true;
  if (auto error = type_index_step(library)) return *error;
  return true;
}

// The per-segment outcomes of the final record: over a frozen library, the
// library's references keep those they were settled with, which the
// driver's runs leave out (they are the same at every run, and every later
// reference comes after them). The record shares the library's rows (one
// map per stratum) and holds the later references' beside them.
ResolutionBuilder::Error ResolutionBuilder::join_library_segments() {
  if (seed_ != nullptr && seed_->given) return join_given_rows();
  if (given_later_ != nullptr) {
    // The later references given keep the segments they were settled
    // with, as the seed's keep theirs.
    SegmentOutcomeMap& own = record_.extra_outcomes.own();
    for (const auto& [reference, outcomes] : given_later_->segments) own.insert_or_assign(reference, outcomes);
  }
  if (!base_ || base_->results == nullptr) return std::nullopt;
  std::shared_ptr<const SegmentOutcomeMap> library = base_->segment_outcomes();
  if (library == nullptr || library->empty()) return std::nullopt;
  const std::uint32_t first_later = base_->references;
  if (library->rbegin()->first >= first_later) {
    throw index::InternalError("the frozen library has outcomes past its references");
  }
  SegmentOutcomeTable& record = record_.extra_outcomes;
  if (record.earlier() != nullptr) throw index::InternalError("the record's segment outcomes were joined already");
  const SegmentOutcomeMap& later = record.own();
  if (!later.empty() && later.begin()->first < first_later) {
    throw index::InternalError("the driver gave segment outcomes of the frozen library's references");
  }
#ifndef NDEBUG
  // In builds with checks, the shared rows are the library record's.
  if (!(base_->results->extra_outcomes == *library)) {
    throw index::InternalError("join_library_segments: the shared segment outcomes are not the library record's");
  }
#endif
  record.set_earlier(std::move(library));
  return std::nullopt;
}

// On a given seed, what the build its rows were settled in ended with
// where the driver's runs over settled outcomes end elsewhere: the
// per-segment outcomes of its references (the runs give those of some
// references, as the first run that met them settled them), and the
// renamed redefinitions the inherited members leave out (that build noted
// them over the outcomes its runs had when they last noted them).
ResolutionBuilder::Error ResolutionBuilder::join_given_rows() {
  if (seed_->given_segments != nullptr) {
    SegmentOutcomeMap& record = record_.extra_outcomes.own();
    for (const auto& [reference, outcomes] : *seed_->given_segments) record.insert_or_assign(reference, outcomes);
  }
  if (seed_->given_renamed) record_.inheritance.assign_renamed(*seed_->given_renamed);
  return std::nullopt;
}

// The anchors of the model. Over the library's own model, from where its
// own build ended, they are those its record keeps (found over the same
// model, with their name map): taken, not found again.
ImpliedAnchors ResolutionBuilder::anchors_of_model() const {
  if (library_step_ != nullptr && seed_ != nullptr && seed_->library && &seed_->library->model == &model_) {
    const ImpliedAnchors& kept = seed_->library->resolution->implied_anchors;
    if (kept.names.built()) {
#ifndef NDEBUG
      // In builds with checks, they are the anchors found anew.
      if (!(kept == resolve_implied_rule_anchors(model_))) {
        throw index::InternalError("anchors_of_model: the library record's anchors are not those of its model");
      }
#endif

      return kept;
    }
  }
  // Over a frozen layer they are the layer's: the anchors and their name
  // map read standard-library elements alone, which are all the layer's
  // when no later element is one (the layer's rows and texts lead the
  // model's, so the layer's map answers every id of this model's).
  if (base_ && base_->results != nullptr && base_->results->implied_anchors.names.built() &&
      !standard_library_element_from(model_, base_->elements)) {
    const ImpliedAnchors& kept = base_->results->implied_anchors;
#ifndef NDEBUG
    const ImpliedAnchors found = resolve_implied_rule_anchors(model_);
    if (!same_lookups(kept, found) || !kept.names.same_names(found.names)) {
      throw index::InternalError("anchors_of_model: the frozen layer's anchors are not those of the model");
    }
#endif
    return kept;
  }
  return resolve_implied_rule_anchors(model_);
}

// What the driver implies through the library's references to aliases
// over the seed's outcomes, in the order it hands them on: made into the
// memo, where the driver of every build on the seed reads it.
Indexed<std::vector<ImpliedRelationship>> ResolutionBuilder::library_alias_relationships() const {
  const lower::LayeredView<lower::ReferenceRow> references(t_.references);
  const std::span<const ReferenceOutcome> outcomes = seed_->outcomes;
  std::vector<std::uint32_t> alias_rows;
  for (std::uint32_t r = 0; r < t_.references.size(); ++r) {
    if (t_.references[r].kind == ReferenceKind::AliasBinding) alias_rows.push_back(r);
  }
  auto cycle = find_alias_cycle_members(t_.elements.size(), references, outcomes, &alias_rows);
  if (!cycle.ok()) return cycle.error();
  const auto seeded = static_cast<std::uint32_t>(outcomes.size());
  const auto kept = base_->memo->frozen_relationships(0, [&] {
    return imply_alias_target_relationships(lower::LayeredView<lower::ElementRow>(t_.elements),
                                            references.first(seeded), outcomes.first(seeded), cycle.value(),
                                            &alias_rows);
  });
  return merge_implied_relationships({}, *kept);
}

// The positions of the model's alias bindings among its references,
// ascending, found once per build: over a frozen layer the layer's (kept
// once per stratum) and then the later references' alone.
const std::vector<std::uint32_t>& ResolutionBuilder::alias_rows() {
  if (alias_rows_) return *alias_rows_;
  std::vector<std::uint32_t> rows;
  std::uint32_t from = 0;
  if (base_) {
    if (const auto kept = base_->alias_rows()) {
      rows = *kept;
      from = base_->references;
    }
  }
  for (std::uint32_t r = from; r < t_.references.size(); ++r) {
    if (t_.references[r].kind == ReferenceKind::AliasBinding) rows.push_back(r);
  }
#ifndef NDEBUG
  std::vector<std::uint32_t> walked;
  for (std::uint32_t r = 0; r < t_.references.size(); ++r) {
    if (t_.references[r].kind == ReferenceKind::AliasBinding) walked.push_back(r);
  }
  if (walked != rows) throw index::InternalError("alias_rows: the layer's alias bindings are not the model's");
#endif
  alias_rows_ = std::move(rows);
  return *alias_rows_;
}

// Whether the loop starts where the build before on the same layer ended:
// over a layer of as many rows, a model of as many elements, with no later
// rows given, every row of its lists within the model.
bool ResolutionBuilder::starts_from_previous_loop() const {
  const LoopEnd* previous = previous_loop_;
  if (previous == nullptr || !base_ || !restricted_ || given_later_ != nullptr ||
      previous->elements != t_.elements.size() || previous->layer_elements != base_->elements ||
      previous->layer_references != base_->references) {
    return false;
  }
  const std::size_t n = t_.elements.size();
  const auto within = [&](const std::vector<ImpliedRelationship>& rows, bool later) {
    return std::all_of(rows.begin(), rows.end(), [&](const ImpliedRelationship& r) {
      return r.source < n && r.target < n && (!later || r.source >= base_->elements);
    });
  };
  return within(previous->later, true) && within(previous->beyond_seed, false) &&
         within(previous->parameter_links, false) && std::is_sorted(previous->later.begin(), previous->later.end()) &&
         std::is_sorted(previous->parameter_links.begin(), previous->parameter_links.end());
}

// What the iterations start from: the rule-table supertypes and the
// payload links of the walked range, the seed's list and the library's
// payload links beyond it; and the builder's marks, chains and segment
// forms, which the passes of every iteration read.
Indexed<std::vector<ImpliedRelationship>> ResolutionBuilder::loop_start() {
  auto rules = imply_rule_table_supertypes(model_, anchors_, nullptr, walked(), &rule_base_);
  if (!rules.ok()) return rules.error();
  std::vector<ImpliedRelationship> start = std::move(rules).value();
  // The later rows given start where the build they were settled in ended,
  // as a given seed's rows do. The rule-table supertypes are where that
  // build started: those its iterations kept are among the given rows, and
  // a start with the others would only take an outer iteration to drop
  // them again.
  if (given_later_ != nullptr) start.clear();
  const auto payload_marked = [](const lower::RareDetail& rare) { return rare.transition_payload != 0; };
  if (restricted_ ? facts_->payloads || workspace_details_any(payload_marked) : any_detail(payload_marked)) {
    auto payloads = imply_transition_payload_subsetting(model_, scope());
    if (!payloads.ok()) return payloads.error();
    append_relationships(start, payloads.value().links);
    // Every iteration adds the links again, and the passes after the
    // iterations read the same pass (model and range alone).
    payloads_ = std::move(payloads).value();
  }
  finish_relationships(start);
  excluded_ = collect_excluded();
  mark_invocations();
  // The feature chains' (element, general) pairs the type closures follow.
  // Over a frozen layer the closures start from the layer's, which follows
  // its own pairs, and gather the later elements' edges alone: only the
  // later chains' pairs are kept, not the layer's walked at every closure.
  const ElementIdx first_chained = base_ ? base_->elements : 0;
  const auto chains = lower::LayeredView<lower::ChainFeatures>(t_.chain_features);
  const std::size_t later_chains = base_ && base_->model != nullptr ? base_->model->tables.chain_features.size() : 0;
  for (std::size_t c = later_chains <= chains.size() ? later_chains : 0; c < chains.size(); ++c) {
    const lower::ChainFeatures& row = chains[c];
    if (row.third >= first_chained) chain_pairs_.emplace_back(row.third, row.second);
  }
#ifndef NDEBUG
  // In builds with checks, they are the pairs of every chain from the
  // later elements on.
  GeneralPairs walked;
  for (const lower::ChainFeatures& row : t_.chain_features) {
    if (row.third >= first_chained) walked.emplace_back(row.third, row.second);
  }
  if (walked != chain_pairs_) throw index::InternalError("loop_start: the later chains' pairs are not the model's");
#endif
  segment_forms_ = restricted_ ? facts_->segment_forms || has_segment_forms_in(t_, workspace_range_)
                               : has_segment_forms(t_);
  if (restricted_) {
    // Sorted runs: merged, not sorted again. The library's part is its
    // converged list: the seed's and the payload links every iteration
    // adds. (The library's rule-table supertypes beyond it are where the
    // library's own build started, and its iterations dropped them: a
    // start with them would only take an outer iteration to drop them
    // again.)
    if (given_later_ != nullptr) start = merge_sorted(start, given_later_->implied_relationships);
    start_extras_ = beyond_layer(start, facts_->payload_additions);
    // Over a frozen layer whose relationships all have earlier sources, the
    // driver reads the later elements' rows alone: the loop hands it those
    // and keeps the layer's list where it is.
    later_lists_ = base_.has_value();
    visit_rows_by_source(seed_->implied_relationships, base_ ? base_->elements : 0,
                         [&](std::span<const ImpliedRelationship>, std::span<const ImpliedRelationship> later) {
                           if (!later.empty()) later_lists_ = false;
                         });
    start = later_lists_ ? later_rows(merge_sorted(start, facts_->payload_additions))
                         : merge_sorted(start, seed_->implied_relationships, facts_->payload_additions);
    if (later_lists_ && starts_from_previous_loop()) {
      start = previous_loop_->later;
      parameter_links_ = previous_loop_->parameter_links;
      start_extras_ = previous_loop_->beyond_seed;
    }
  } else {
    if (seed_ != nullptr) append_relationships(start, seed_->implied_relationships);
    if (given_later_ != nullptr) append_relationships(start, given_later_->implied_relationships);
    finish_relationships(start);
  }
  return start;
}

// What only the iterations read: the driver's state handed from one run
// to the next and what the passes of one iteration keep for the next.
// Dropped once the loop ends, before the passes after it run (the record
// holds what it needs of each).
void ResolutionBuilder::release_iteration_state() {
  last_step_.reset();
  linked_.reset();
  linked_closure_.reset();
  conjugation_.reset();
  conjugation_inheritance_.reset();
  conjugation_own_members_.reset();
  linked_own_members_ = ScopeMemberTable();
  previous_names_.reset();
  start_.reset();
  std::vector<ReferenceOutcome>().swap(outcome_room_);
  membership_room_ = MembershipRecords();
  // The import contributions and the child-namespace lists stay for the
  // import expansion after the loop (`refresh_inheritance`).
  NameRunCache lists;
  lists.child_tables = run_cache_.child_tables;
  lists.child_elements = run_cache_.child_elements;
  lists.child_base = run_cache_.child_base;
  lists.child_lists = std::move(run_cache_.child_lists);
  // The cleared tables stay for the passes after the loop, and go back
  // with the pass state.
  lists.clear_marks = std::move(run_cache_.clear_marks);
  lists.clear_scope_marks = std::move(run_cache_.clear_scope_marks);
  lists.clear_above_marks = std::move(run_cache_.clear_above_marks);
  run_cache_ = std::move(lists);
  step_memo_ = ImpliedStepMemo();
  supertype_rows_.reset();
}

// What the passes after the loop read and the type index does not.
void ResolutionBuilder::release_pass_state() {
  final_closure_.reset();
  final_derived_ = {};
  final_earlier_ = {};
  final_joins_earlier_ = false;
  final_derived_holds_list_ = false;
  loop_lists_kept_ = false;
  loop_workspace_implied_ = {};
  loop_library_additions_ = {};
  final_inheritable_.reset();
  final_origins_.reset();
  typings_memo_ = TypingsMemo();
  typings_library_.reset();
  parameter_facts_.reset();
  callee_results_.reset();
  payloads_.reset();
  step_pairs_.reset();
  // (The memo names the facts it was made with.)
  parameter_memo_ = ParameterPassMemo();
  import_cache_ = ImportContributionCache();
  give_back_cleared_tables(run_cache_);
  run_cache_ = NameRunCache();
}

// On a seed with shares, the passes walk the workspace's rows and take
// the library's part from the shares; otherwise they walk everything.
ResolutionBuilder::Error ResolutionBuilder::choose_ranges() {
  if (!workspace_passes_ || seed_ == nullptr || seed_->pass_shares == nullptr || seed_->element_count == 0) {
    return std::nullopt;
  }
  auto ranges = split_library_range(t_, seed_->element_count, static_cast<std::uint32_t>(seed_->covered_references()));
  library_range_ = ranges.first;
  workspace_range_ = ranges.second;
  // (Over a layer made on the library stratum the facts extend the
  // stratum's.)
  choose_leading_range();
  auto facts = library_share<LibraryFacts>(ShareStep::Facts, {}, [&] { return make_facts(); });
  if (!facts.ok()) return facts.error();
  // The library's shares stand only for the anchors they were made with.
  if (!facts.value()->anchors || !same_lookups(*facts.value()->anchors, anchors_)) {
    leading_seed_ = nullptr;
    later_range_ = PassRange{};
    return std::nullopt;
  }
  facts_ = std::move(facts).value();
  restricted_ = true;
  return std::nullopt;
}

// A layer made on the library stratum leads with the stratum's rows as they
// stand (`ResolutionSeed::made_on`): a pass over the layer's range reads of
// them what a pass over the stratum's range does, when the layer's list
// holds for the stratum's elements just the stratum's list and the anchors
// are those the stratum's shares were made with. A share of the layer's
// whole range (its own, as its fill makes it) is then the stratum's share
// extended by the pass over the layer's later rows, which reads the
// stratum's share as a build on the stratum does.
void ResolutionBuilder::choose_leading_range() {
  const ResolutionSeed* under = seed_->made_on.get();
  if (under == nullptr || under->pass_shares == nullptr || under->element_count == 0 ||
      library_range_ != whole_model_range(t_) || under->element_count >= seed_->element_count ||
      under->covered_references() > seed_->covered_references()) {
    return;
  }
  const auto facts = std::static_pointer_cast<const LibraryFacts>(
      under->pass_shares->find(static_cast<std::uint32_t>(ShareStep::Facts), {}));
  if (facts == nullptr || !facts->anchors || !same_lookups(*facts->anchors, anchors_)) return;
  const auto& leading = under->implied_relationships;
  const auto& all = seed_->implied_relationships;
  // Found once per layer: the layer's memo keeps what the same test over
  // the same lists (its record's and the stratum's) found for its base.
  if (!(seed_->memo != nullptr ? seed_->memo->frozen_extends(leading, all, under->element_count)
                               : leads_relationships(leading, all, under->element_count))) {
    return;
  }
  const std::size_t covered = under->covered_references();
#ifndef NDEBUG
  // In builds with checks, the layer's leading references keep the
  // stratum's outcomes (its rows are the stratum's as they stand).
  if (!reference_outcomes_equal(std::span(seed_->outcomes).first(covered), under->outcomes)) {
    throw index::InternalError("choose_leading_range: a layer's seed changed an outcome of the stratum it was made on");
  }
#endif
  later_range_ = split_library_range(t_, under->element_count, static_cast<std::uint32_t>(covered)).second;
  leading_seed_ = under;
}

InheritedWalk joined_walks(std::shared_ptr<const InheritedWalk> earlier, InheritedWalk later) {
  InheritedWalk joined;
  joined.first = earlier->first;
  joined.results.reserve(earlier->results.size() + later.results.size());
  joined.results = earlier->results;
  joined.results.insert(joined.results.end(), later.results.begin(), later.results.end());
  // The later elements' sets are the walk's own; the earlier walk's are
  // read where they are (a walk without sets of its own is passed over).
  joined.overrides = std::move(later.overrides);
  joined.extended = earlier->overrides.empty() ? earlier->extended : std::move(earlier);
  return joined;
}

index::RangeTable<ElementIdx> joined_range_rows(const index::RangeTable<ElementIdx>& earlier,
                                                const index::RangeTable<ElementIdx>& later, std::size_t from) {
  index::RangeTable<ElementIdx> joined;
  const auto shift = static_cast<std::uint32_t>(earlier.values.size());
  const std::size_t count = later.rows.size() > from ? later.rows.size() - from : 0;
  joined.rows.reserve(earlier.rows.size() + count);
  joined.rows.insert(joined.rows.end(), earlier.rows.begin(), earlier.rows.end());
  for (std::size_t r = from; r < later.rows.size(); ++r) {
    joined.rows.push_back({later.rows[r].start + shift, later.rows[r].end + shift});
  }
  joined.values.reserve(earlier.values.size() + later.values.size());
  joined.values.insert(joined.values.end(), earlier.values.begin(), earlier.values.end());
  joined.values.insert(joined.values.end(), later.values.begin(), later.values.end());
  return joined;
}

// The library's relationships under a key: the seed's list and the
// library's relationships beyond it.
std::span<const ImpliedRelationship> ResolutionBuilder::library_list(std::span<const ImpliedRelationship> additions,
                                                                     std::vector<ImpliedRelationship>& storage) const {
  if (additions.empty()) return seed_->implied_relationships;
  storage = merge_sorted(seed_->implied_relationships, additions);
  return storage;
}

// Whether a row of the range past `first` (its invocations, body
// expressions and references) names an element before `first` that the
// invocation marks of a range holding both would mark: then the marks of
// the rows before `first` are not those of those rows alone.
namespace {

bool later_rows_mark_earlier(const lower::LoweredTables& t, const PassRange& later) {
  const ElementIdx first = later.elements.begin;
  for (std::uint32_t k = later.invocations.begin; k < later.invocations.end; ++k) {
    const ElementIdx x = t.invocations[k].expression;
    if (x < first) return true;
    if (x < t.details.size() && t.details[x].result_feature && *t.details[x].result_feature < first) return true;
  }
  for (std::uint32_t k = later.body_expressions.begin; k < later.body_expressions.end; ++k) {
    if (t.body_expressions[k].expression < first) return true;
  }
  for (std::uint32_t r = later.references.begin; r < later.references.end; ++r) {
    const lower::ReferenceRow& row = t.references[r];
    if (row.kind == ReferenceKind::Redefinition && row.element < t.details.size() &&
        t.details[row.element].argument_marker == 1) {
      const auto owner = t.elements[row.element].owner;
      if (owner && *owner < first) return true;
    }
    if (row.kind != ReferenceKind::MemberAccessOperand) continue;
    for (const lower::ReferenceStep& step : row.steps) {
      if (step.kind == lower::StepKind::Element && step.value == 0 && step.id < first) return true;
    }
  }
  return false;
}

}  // namespace

// The facts that read each row alone (the flags, the classified count)
// over `range`, into `facts`.
void ResolutionBuilder::add_row_facts(const PassRange& range, LibraryFacts& facts) const {
  for (ElementIdx e = range.elements.begin; e < range.elements.end; ++e) {
    // (A detail without a box reads the default record, which marks
    // neither.)
    if (e < t_.details.size() && t_.details[e].rare_box.boxed()) {
      const lower::RareDetail& rare = t_.details[e].rare();
      facts.payloads = facts.payloads || rare.transition_payload != 0;
      facts.transition_successions = facts.transition_successions || rare.transition_succession != 0;
    }
    facts.successions = facts.successions || t_.elements[e].kind == ElementKind::Succession;
  }
  facts.segment_forms = facts.segment_forms || has_segment_forms_in(t_, range);
  for (std::uint32_t r = range.references.begin; r < range.references.end; ++r) {
    if (reference_classification(t_.references[r]) != 255) ++facts.classified_count;
  }
  facts.classified = facts.classified_count != 0;
}

Indexed<LibraryFacts> ResolutionBuilder::make_facts() {
  const PassRange& lib = library_range_;
  LibraryFacts facts;
  // Over a layer made on the library stratum, the stratum's facts with
  // those of the layer's later rows after them (each a pass over the
  // range's own rows).
  const auto leading = leading_seed_ != nullptr ? std::static_pointer_cast<const LibraryFacts>(
                                                      leading_seed_->pass_shares->find(
                                                          static_cast<std::uint32_t>(ShareStep::Facts), {}))
                                                : nullptr;
  const LibraryStepState* later_step =
      later_step_ != nullptr && *later_step_->later == later_range_ ? later_step_ : nullptr;
  // The rows' facts and marks of the stratum's rows are the stratum's where
  // the layer's range is the stratum's rows and the later ones, and no
  // later row marks a stratum's element.
  const bool extends = leading != nullptr && lib.elements.begin == 0 && lib == whole_model_range(t_) &&
                       later_range_.elements.end == lib.elements.end &&
                       leading->marks.size() == later_range_.elements.begin &&
                       !later_rows_mark_earlier(t_, later_range_);
  if (extends) {
    facts.payloads = leading->payloads;
    facts.transition_successions = leading->transition_successions;
    facts.successions = leading->successions;
    facts.segment_forms = leading->segment_forms;
    facts.classified_count = leading->classified_count;
    add_row_facts(later_range_, facts);
    // The later rows' marks: those the layer's own build made of them,
    // where it kept them.
    const bool kept = later_step != nullptr && later_step->invocation_marks.size() == later_range_.elements.size();
    facts.marks.reserve(lib.elements.size());
    facts.marks = leading->marks;
    if (kept) {
      facts.marks.insert(facts.marks.end(), later_step->invocation_marks.begin(), later_step->invocation_marks.end());
    } else {
      const std::vector<std::uint8_t> later = invocation_marks_in(later_range_);
      facts.marks.insert(facts.marks.end(), later.begin(), later.end());
    }
#ifndef NDEBUG
    // In builds with checks, they are the facts of every row.
    LibraryFacts whole;
    add_row_facts(lib, whole);
    if (whole.payloads != facts.payloads || whole.transition_successions != facts.transition_successions ||
        whole.successions != facts.successions || whole.segment_forms != facts.segment_forms ||
        whole.classified_count != facts.classified_count || whole.classified != facts.classified ||
        invocation_marks_in(lib) != facts.marks) {
      throw index::InternalError("make_facts: the stratum's facts extended differ from the facts of every row");
    }
#endif
  } else {
    add_row_facts(lib, facts);
    // Over the library's own model its own build marked the same rows (in
    // builds with checks they are marked again and compared).
    const bool marked = library_step_ != nullptr && lib == whole_model_range(t_) &&
                        library_step_->invocation_marks.size() == lib.elements.size();
    facts.marks = marked ? library_step_->invocation_marks : invocation_marks_in(lib);
#ifndef NDEBUG
    if (marked && facts.marks != invocation_marks_in(lib)) {
      throw index::InternalError("make_facts: the library build's invocation marks are not those of its rows");
    }
#endif
  }

  for (const std::uint8_t mark : facts.marks) {
    facts.constructors = facts.constructors || mark == 1;
    facts.invocation_marks = facts.invocation_marks || mark != 0;
  }
  const auto kept_payloads = facts.payloads ? seed_->pass_shares->find(static_cast<std::uint32_t>(ShareStep::Payloads), {})
                                            : nullptr;
  const auto leading_payloads =
      leading != nullptr && leading->payloads
          ? std::static_pointer_cast<const LibraryPayloadShares>(
                leading_seed_->pass_shares->find(static_cast<std::uint32_t>(ShareStep::Payloads), {}))
          : nullptr;
  if (kept_payloads) {
    facts.payload_additions = std::static_pointer_cast<const LibraryPayloadShares>(kept_payloads)->additions;
  } else if (facts.payloads && leading != nullptr && (!leading->payloads || leading_payloads != nullptr)) {
    auto links = imply_transition_payload_subsetting(model_, &later_range_);
    if (!links.ok()) return links.error();
    LibraryPayloadShares joined;
    if (leading_payloads != nullptr) {
      joined = *leading_payloads;
    }
    joined.records.insert(joined.records.end(), links.value().records.begin(), links.value().records.end());
    joined.incomplete = joined.incomplete || links.value().incomplete;
    joined.additions = merge_sorted(joined.additions, library_beyond_seed(links.value().links));
#ifndef NDEBUG
    // In builds with checks, it is the pass over every row.
    auto whole = imply_transition_payload_subsetting(model_, &lib);
    if (!whole.ok() || whole.value().records != joined.records || whole.value().incomplete != joined.incomplete ||
        library_beyond_seed(whole.value().links) != joined.additions) {
      throw index::InternalError("make_facts: the stratum's payloads extended differ from the pass over every row");
    }
#endif
    facts.payload_additions = joined.additions;
    (void)seed_->pass_shares->keep(static_cast<std::uint32_t>(ShareStep::Payloads), {},
                                   std::make_shared<const LibraryPayloadShares>(std::move(joined)));
  } else if (facts.payloads) {
    // The payload pass over the library is the payload share's as well
    // (model and range alone): kept here rather than made again after the
    // iterations.
    auto links = imply_transition_payload_subsetting(model_, &lib);
    if (!links.ok()) return links.error();
    facts.payload_additions = library_beyond_seed(links.value().links);
    (void)seed_->pass_shares->keep(static_cast<std::uint32_t>(ShareStep::Payloads), {},
                                   std::make_shared<const LibraryPayloadShares>(LibraryPayloadShares{
                                       std::move(links.value().records), links.value().incomplete,
                                       facts.payload_additions}));
  }
  // Over the library's own model its own build's parameter facts hold
  // the own results of the same rows.
  const OwnResultMembers* kept_results =
      library_step_ != nullptr && library_step_->parameter_facts && lib == whole_model_range(t_)
          ? parameter_pass_results(*library_step_->parameter_facts, lib)
          : nullptr;
  if (kept_results != nullptr) {
    facts.results = *kept_results;
  } else if (leading != nullptr && leading->results.first == 0 &&
             leading->results.result.size() == later_range_.elements.begin &&
             leading->results.conflict.size() == later_range_.elements.begin) {
    // The later rows' from the parameter facts the layer's own build made
    // over them, where it kept them.
    const LibraryStepState* step = later_step_ != nullptr && *later_step_->later == later_range_ ? later_step_ : nullptr;
    const OwnResultMembers* kept_later =
        step != nullptr && step->parameter_facts ? parameter_pass_results(*step->parameter_facts, later_range_) : nullptr;
    Indexed<OwnResultMembers> later = OwnResultMembers{};
    if (kept_later != nullptr) {
      later.value() = *kept_later;
    } else {
      later = own_result_members(model_, &later_range_);
    }
    if (!later.ok()) return later.error();
    facts.results = leading->results;
    facts.results.result.insert(facts.results.result.end(), later.value().result.begin(), later.value().result.end());
    facts.results.conflict.insert(facts.results.conflict.end(), later.value().conflict.begin(),
                                  later.value().conflict.end());
#ifndef NDEBUG
    auto whole = own_result_members(model_, &lib);
    if (!whole.ok() || !(whole.value() == facts.results)) {
      throw index::InternalError("make_facts: the stratum's own results extended differ from those of every row");
    }
#endif
  } else {
    auto results = own_result_members(model_, &lib);
    if (!results.ok()) return results.error();
    facts.results = std::move(results).value();
  }
  facts.anchors = anchor_lookups(anchors_);
  return facts;
}

// Per element of the range: 1 for a constructor expression, 2 for an
// invocation with named arguments or one a member access reads.
std::vector<std::uint8_t> ResolutionBuilder::invocation_marks_in(const PassRange& range) const {
  const ElementIdx first = range.elements.begin;
  const std::size_t n = t_.elements.size();
  std::vector<std::uint8_t> marks = constructor_expression_marks(model_, range);
  // Invocations with named arguments (`f(x = 1)`) are typed inside the
  // loop as constructors are: the names are the callee's parameters.
  for (std::uint32_t r = range.references.begin; r < range.references.end; ++r) {
    const lower::ReferenceRow& row = t_.references[r];
    if (row.kind != ReferenceKind::Redefinition || row.element >= t_.details.size()) continue;
    if (t_.details[row.element].argument_marker != 1) continue;
    const auto owner = t_.elements[row.element].owner;
    if (!owner || *owner >= n || !range.elements.holds(*owner)) continue;
    if (marks[*owner - first] == 0) marks[*owner - first] = 2;
  }
  // An invocation whose value a member access reads (`A().y`) is typed
  // inside the loop too, result included: the member is looked up among
  // the features of the result.
  std::vector<std::uint8_t> read;
  for (std::uint32_t r = range.references.begin; r < range.references.end; ++r) {
    const lower::ReferenceRow& row = t_.references[r];
    if (row.kind != ReferenceKind::MemberAccessOperand) continue;
    for (const lower::ReferenceStep& step : row.steps) {
      if (step.kind != lower::StepKind::Element || step.value != 0 || step.id >= n) continue;
      if (!range.elements.holds(step.id)) continue;
      if (read.empty()) read.assign(range.elements.size(), 0);
      read[step.id - first] = 1;
    }
  }
  if (read.empty()) return marks;
  for (std::uint32_t k = range.invocations.begin; k < range.invocations.end; ++k) {
    const ElementIdx x = t_.invocations[k].expression;
    if (x >= t_.details.size() || x >= n || !t_.details[x].result_feature) continue;
    const ElementIdx result = *t_.details[x].result_feature;
    if (result >= n || !range.elements.holds(result) || read[result - first] == 0) continue;
    if (!range.elements.holds(x)) continue;
    if (marks[x - first] == 0) marks[x - first] = 2;
  }
  return marks;
}

// The marks of the walked range, and whether the model has any.
void ResolutionBuilder::mark_invocations() {
  marks_ = invocation_marks_in(walked());
  marks_first_ = first_walked();
  for (const std::uint8_t mark : marks_) {
    any_marks_ = any_marks_ || mark != 0;
    constructors_ = constructors_ || mark == 1;
  }
  if (restricted_) {
    any_marks_ = any_marks_ || facts_->invocation_marks;
    constructors_ = constructors_ || facts_->constructors;
  }
}

// One call of the driver with the state of the previous iteration. The
// previous list is lent to the driver's seed for the call and handed back
// after it (a copy held a second list of the whole model while the driver
// ran); so are the previous iteration's names, which only this call reads.
Indexed<NameResolutionOutput> ResolutionBuilder::resolve(std::vector<ImpliedRelationship>& previous,
                                                         std::uint64_t bound) {
  NameResolutionSeed seed;
  const bool lent = parameter_links_.empty();
  seed.derived = lent ? std::move(previous) : merge_implied_relationships(previous, parameter_links_);
  struct GiveBack {
    std::vector<ImpliedRelationship>& to;
    std::vector<ImpliedRelationship>& from;
    bool lent;
    ~GiveBack() {
      if (lent) to = std::move(from);
    }
  } give_back{previous, seed.derived, lent};
  seed.excluded_elements = excluded_;
  seed.general_pairs = chain_pairs_;
  if (seed_ != nullptr) {
    // (Read in place: the seed outlives the run.)
    seed.outcomes_in_place = &seed_->outcomes;
    seed.candidates_in_place = &seed_->candidates;
    if (base_ && outcome_room_.size() == t_.references.size()) seed.outcome_room = &outcome_room_;
    seed.given = seed_->given;
    seed.library_memo = seed_->memo.get();
    seed.library_elements = seed_->element_count;
    if (base_) seed.library_base = &*base_;
    seed.given_later = given_later_;
  }
  if (linked_) seed.linked = &*linked_;
  if (linked_ && linked_closure_) {
    seed.linked_closure = &*linked_closure_;
    seed.linked_own_members = &linked_own_members_;
  }
  if (conjugation_) {
    seed.conjugation_closure = &*conjugation_;
    if (conjugation_inheritance_ && conjugation_own_members_) {
      seed.conjugation_inheritance = &*conjugation_inheritance_;
      seed.conjugation_own_members = &*conjugation_own_members_;
    }
  }
  // Names that features take from what they redefine, as the previous
  // iteration found them: the imports of this one see them too. The run
  // takes them (a copy held one name per element of the layer a second
  // time), and they are let go of after it either way.
  if (previous_names_) seed.taken_names = &*previous_names_;
  // The names handed to the run past the frozen layer's elements (whose
  // names are the layer's in every run): the import check after it asks
  // whether the run ended with them (`later_lookups_read_alike`).
  const std::size_t named_from = base_ ? base_->elements : 0;
  std::optional<std::vector<EffectiveName>> handed;
  if (previous_names_ && previous_names_->size() >= named_from) {
    handed.emplace();
    handed->reserve(previous_names_->size() - named_from);
    for (std::size_t e = named_from; e < previous_names_->size(); ++e) handed->push_back((*previous_names_)[e]);
  }
  struct DropNames {
    std::optional<EffectiveNames>& names;
    ~DropNames() { names.reset(); }
  } drop_names{previous_names_};
  if (start_) seed.start = &*start_;
  if (!membership_room_.empty()) seed.membership_room = &membership_room_;
  seed.import_cache = &import_cache_;
  seed.run_cache = &run_cache_;
  seed.alias_rows = &alias_rows();
  NameResolutionRequest request;
  request.tables = &t_;
  request.paths = &model_.paths;
  request.seed = &seed;
  request.extra_member_pairs = extra_;
  request.result_name = model_.texts.find("result");
  request.iteration_cap = bound;
  request.cancellation = cancellation_;
  // Only the run that ends the loop hands its derived list on (to the
  // refresh after the loop): the library's rows are joined to it there.
  request.later_derived_only = true;
  auto made = resolve_names(request);
  names_handed_ = false;
  renamed_names_.clear();
  // (A run handed no names started from those it made itself.)
  if (made.ok() && !handed && made.value().start_names) handed = std::move(made.value().start_names);
  if (made.ok() && handed && made.value().effective_names.size() == named_from + handed->size()) {
    const EffectiveNames& names = made.value().effective_names;
    names_handed_ = true;
    const auto add = [&](const EffectiveName& name) {
      if (name.name_state == NameSlot::Named) renamed_names_.push_back(name.name);
      if (name.short_state == NameSlot::Named) renamed_names_.push_back(name.short_name);
    };
    for (std::size_t e = 0; e < handed->size(); ++e) {
      const EffectiveName& now = names[named_from + e];
      if (now == (*handed)[e]) continue;
      add(now);
      add((*handed)[e]);
    }
    // The renamed redefinitions the typings' first tables were made with
    // (the previous run's, or those of the conjugations' own table) and
    // those this run ended with: a look-up reads those of the names it
    // looks for alone.
    const NameResolutionOutput& out = made.value();
    if (out.conjugation_inheritance && out.conjugation_inheritance->renamed != out.inheritance.renamed) {
      std::vector<RenamedRedefinition> apart;
      std::set_symmetric_difference(out.conjugation_inheritance->renamed.begin(), out.conjugation_inheritance->renamed.end(),
                                    out.inheritance.renamed.begin(), out.inheritance.renamed.end(),
                                    std::back_inserter(apart));
      for (const RenamedRedefinition& r : apart) {
        renamed_names_.push_back(r.name);
        if (r.member < names.size()) add(names[r.member]);
        if (r.feature < names.size()) add(names[r.feature]);
      }
    }
    std::sort(renamed_names_.begin(), renamed_names_.end());
    renamed_names_.erase(std::unique(renamed_names_.begin(), renamed_names_.end()), renamed_names_.end());
  }
  return made;
}

namespace {

// The library's typing share under the seed's list alone, taken from the
// effective typings of the library's type index: the same walk from every
// typing over the same edges (the record's outcomes and list, which are the
// seed's), each row sorted alike. An own typing is the entry without a
// declaring feature; an inherited one names it. None when the index does
// not cover exactly the library's elements or was not made from the seed's
// record.
//
// Over a layer made on the library stratum the rows of the stratum's
// elements are those of the stratum's share (`under`, of `from` rows, whose
// rows lie in element order): its tables are copied whole and the index's
// rows walked from `from` on.
std::shared_ptr<const LibraryTypingShares> typing_share_of_type_index(const lower::FrozenLoweredModel& library_model,
                                                                      const ResolutionSeed& seed,
                                                                      const LibraryTypingShares* under = nullptr,
                                                                      bool seed_is_record = false) {
  if (!seed.library) return nullptr;
  const ResolvedModel& library = *seed.library;
  const auto& walked = library.type_index->effective_typings;
  const std::size_t n = library_model.tables.elements.size();
  if (n != seed.element_count || walked.row_count() != n || library.model.tables.elements.size() != n) return nullptr;
  if (!seed_is_record && (library.resolution->implied_relationships != seed.implied_relationships ||
                          !reference_outcomes_equal(library.resolution->outcomes, seed.outcomes))) {
    return nullptr;
  }
  const std::size_t from = under != nullptr ? under->entries.rows.size() : 0;
  if (under != nullptr && (from > n || under->types.rows != under->entries.rows ||
                           under->types.values.size() != under->entries.values.size() ||
                           (from != 0 && under->entries.rows[from - 1].end != under->entries.values.size()))) {
    return nullptr;
  }
  auto made = std::make_shared<LibraryTypingShares>();
  index::RangeTable<TypingEntry>& entries = made->entries;
  ComputedTypeTable& types = made->types;
  std::size_t values = walked.value_count();
  if (under != nullptr) {
    values = under->entries.values.size();
    for (std::size_t e = from; e < n; ++e) values += walked.row(e).size();
  }
  if (values > UINT32_MAX) return nullptr;
  // Each row's values are written in place: the tables are sized once,
  // not grown a value at a time (the stratum's rows copied into them
  // first).
  std::uint32_t at = 0;
  if (under != nullptr) {
    entries.rows.reserve(n);
    entries.values.reserve(values);
    types.values.reserve(values);
    entries.rows.assign(under->entries.rows.begin(), under->entries.rows.end());
    entries.values.assign(under->entries.values.begin(), under->entries.values.end());
    types.values.assign(under->types.values.begin(), under->types.values.end());
    at = static_cast<std::uint32_t>(under->entries.values.size());
  }
  entries.rows.resize(n);
  entries.values.resize(values);
  types.values.resize(values);
  for (std::size_t e = from; e < n; ++e) {
    const auto element = static_cast<ElementIdx>(e);
    const std::uint32_t start = at;
    for (const index::EffectiveTyping& typing : walked.row(e)) {
      if (at == values) return nullptr;
      entries.values[at] = TypingEntry{typing.type, typing.extra.has_value(), typing.extra.value_or(element)};
      types.values[at] = index::EffectiveTyping{typing.type, std::nullopt};
      ++at;
    }
    entries.rows[e] = index::RangeRow{start, at};
  }
  // (Rows that share values would leave some unwritten.)
  if (at != values) {
    entries.values.resize(at);
    types.values.resize(at);
  }
  types.rows = entries.rows;
  return made;
}

}  // namespace

bool build_releases_freed_memory(const lower::LoweredTables& tables) noexcept {
  // About a workspace of 8 MB of ordinary text; far above a model of one
  // document over the library.
  constexpr std::size_t kReferences = 200'000;
  // A model of few references but many elements (a few very deep
  // expressions: three elements a level) frees as much: the name
  // resolution's tables and the iterations' state are per element.
  constexpr std::size_t kElements = 250'000;
  return tables.references.size() >= kReferences || tables.elements.size() >= kElements;
}

// Whether the seed's outcomes and relationships are those of the library
// record it holds (a stratum's seed is summarised from it): compared once
// per build, however many of its steps ask.
bool ResolutionBuilder::seed_is_library_record() const {
  if (!seed_is_record_) {
    seed_is_record_ = seed_ != nullptr && seed_->library &&
                      reference_outcomes_equal(seed_->library->resolution->outcomes, seed_->outcomes) &&
                      seed_->library->resolution->implied_relationships == seed_->implied_relationships;
  }
  return *seed_is_record_;
}

// What the library's own build made already (the effective typings of its
// type index) is kept before the builder asks for it; over a layer made on
// the library stratum, the stratum's typings extended by the layer's rows.
void ResolutionBuilder::keep_typings_of_type_index() {
  if (seed_ == nullptr || !seed_->pass_shares) return;
  if (!seed_is_library_record()) return;
  std::shared_ptr<const LibraryTypingShares> typings;
  if (const auto under = leading_share_under<LibraryTypingShares>(ShareStep::Typings, {});
      under != nullptr && under->entries.rows.size() == later_range_.elements.begin) {
    typings = typing_share_of_type_index(model_, *seed_, under.get(), true);
#ifndef NDEBUG
    // In builds with checks, they are the index's rows of every element.
    if (typings != nullptr) {
      const auto whole = typing_share_of_type_index(model_, *seed_);
      if (whole == nullptr || whole->entries != typings->entries || whole->types != typings->types) {
        throw index::InternalError(
            "keep_typings_of_type_index: the stratum's typings extended differ from the index's rows of every element");
      }
    }
#endif
  }
  if (typings == nullptr) typings = typing_share_of_type_index(model_, *seed_, nullptr, true);
  if (typings != nullptr) {
    (void)seed_->pass_shares->keep(static_cast<std::uint32_t>(ShareStep::Typings), {}, std::move(typings));
  }
}

void fill_library_pass_shares(const lower::FrozenLoweredModel& library_model, const ResolutionSeed& seed,
                              const index::CancellationToken* cancellation, const LibraryStepState* step) {
  ResolutionBuilder builder(library_model, &seed, {}, cancellation);
  builder.start_from_library_step(step);
  builder.keep_typings_from_type_index();
  tbb::task_group tasks;
  std::exception_ptr failed;
  try {
    builder.start_library_shares(tasks);
    // From where the library's own build ended when it kept that (or, for
    // a layer, from its final record alone); else the build of the library
    // on its own seed, driver and all.
    auto ended = seed.library && (step != nullptr || seed.workspace_layer)
                     ? builder.run_from_library_end(seed.library->resolution)
                     : Indexed<bool>(false);
    // (An error leaves the shares it did not make to the builds.)
    if (ended.ok() && !ended.value()) (void)builder.run();
  } catch (...) {
    failed = std::current_exception();
  }
  // The tasks read the builder: they end before it does.
  tasks.wait();
  if (failed) std::rethrow_exception(failed);
}

#ifndef NDEBUG
namespace {

// Throws unless two records of one model hold the same outcomes,
// candidates, per-segment outcomes, relationships, member tables, effective
// names and inherited members.
void check_same_record(const ResolutionResults& a, const ResolutionResults& b, const lower::FrozenLoweredModel& model) {
  const auto n = static_cast<ElementIdx>(model.tables.elements.size());
  const bool same = a.non_converged == b.non_converged && reference_outcomes_equal(a.outcomes, b.outcomes) &&
                    a.candidates == b.candidates && a.extra_outcomes == b.extra_outcomes &&
                    a.implied_relationships == b.implied_relationships && a.endpoint_pairs == b.endpoint_pairs &&
                    a.own_members == b.own_members && a.own_public_members == b.own_public_members &&
                    a.imported_members == b.imported_members &&
                    a.imported_public_members == b.imported_public_members && a.membership == b.membership &&
                    a.effective_names.size() == b.effective_names.size() &&
                    std::equal(a.effective_names.begin(), a.effective_names.end(), b.effective_names.begin()) &&
                    a.inheritance.renamed == b.inheritance.renamed &&
                    same_later_inherited_entries(a.inheritance, b.inheritance, 0, n);
  if (!same) {
    throw index::InternalError(
        "build_resolution_results: the loop ended on an import check's tables gives another record than a run over "
        "them");
  }
}

}  // namespace
#endif

Indexed<std::optional<ResolutionResults>> build_resolution_results(const lower::FrozenLoweredModel& model,
                                                                   const ResolutionSeed* seed,
                                                                   std::span<const ScopeMemberPair> extra_member_pairs,
                                                                   const ResolutionBuildOptions& options) {
  const index::CancellationToken* cancellation = options.cancellation;
  std::optional<index::TypeIndex>* type_index = options.type_index;
  const bool every_step = options.every_step;
  ResolutionBuilder builder(model, seed, extra_member_pairs, cancellation, true, every_step);
  builder.give_later_rows(options.given_later);
  builder.start_from_previous_loop(options.previous_loop);
  if (options.makes_layer) builder.keep_later_step();
  if (options.run_after_every_import_check) builder.run_after_every_import_check();
  // The library's shares a seed lacks are made on the pool beside the run
  // (the run waits for them, helping, when it comes to them).
  tbb::task_group tasks;
  Indexed<std::optional<ResolutionResults>> results = std::optional<ResolutionResults>();
  try {
    builder.start_library_shares(tasks);
    results = builder.run();
  } catch (...) {
    // The tasks read the builder: they end before it does.
    tasks.wait();
    throw;
  }
  tasks.wait();
  if (!builder.library_outcomes_changed()) {
#ifndef NDEBUG
    // In builds with checks, a build whose loop ended on an import check's
    // tables is made again with a run after every check, and both give
    // the same record.
    if (builder.ended_on_checked_imports() && results.ok() && results.value()) {
      ResolutionBuilder plain(model, seed, extra_member_pairs, cancellation, true, every_step);
      plain.give_later_rows(options.given_later);
      plain.start_from_previous_loop(options.previous_loop);
      plain.run_after_every_import_check();
      auto again = plain.run();
      if (again.ok() && again.value()) check_same_record(*results.value(), *again.value(), model);
    }
#endif
    if (type_index != nullptr && results.ok() && results.value()) *type_index = builder.take_final_type_index();
    return results;
  }
  ResolutionBuilder whole(model, seed, extra_member_pairs, cancellation, false, every_step);
  whole.give_later_rows(options.given_later);
  whole.start_from_previous_loop(options.previous_loop);
  if (options.run_after_every_import_check) whole.run_after_every_import_check();
  auto again = whole.run();
  if (type_index != nullptr && again.ok() && again.value()) *type_index = whole.take_final_type_index();
  return again;
}

}  // namespace velmar::sysml_resolution::resolve
