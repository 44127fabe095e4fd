#include "resolve/resolution_builder.hpp"

namespace velmar::sysml_resolution::resolve {

namespace {

// Adds to `set` the (source, target) of the redefinitions in `list` whose
// source `holds`. The list's redefinitions come in runs sorted by source
// and target: each is put in next to the one before when that is where it
// goes, and a pair already in the set makes no node.
template <class Holds>
void add_redefinitions(ElementPairSet& set, std::span<const ImpliedRelationship> list, Holds holds) {
  auto hint = set.end();
  for (const ImpliedRelationship& r : list) {
    if (r.kind != ReferenceKind::Redefinition || !holds(r.source)) continue;
    hint = std::next(set.insert(hint, {r.source, r.target}));
  }
}

// The stated redefinitions with those of `sorted` (a list sorted without
// repeats) and of `links` whose sources `holds` takes, ascending and
// distinct: what the constructor-argument pass reads. The list's
// redefinitions come in order already and the stated ones are a set: the
// runs are merged into one vector instead of a set being filled.
template <class Holds>
std::vector<ElementPair> redefinitions_with(const ElementPairSet& stated, std::span<const ImpliedRelationship> sorted,
                                            std::span<const ImpliedRelationship> links, Holds holds) {
  const auto redefining = [&](std::span<const ImpliedRelationship> list) {
    std::vector<ElementPair> pairs;
    for (const ImpliedRelationship& r : list) {
      if (r.kind == ReferenceKind::Redefinition && holds(r.source)) pairs.emplace_back(r.source, r.target);
    }
    // The links are a few passes' sorted lists one after the other: their
    // runs are merged in place (a list of many runs is sorted instead).
    constexpr std::size_t kMergedRuns = 8;
    std::vector<std::size_t> ends;
    for (std::size_t k = 1; k < pairs.size() && ends.size() <= kMergedRuns; ++k) {
      if (pairs[k] < pairs[k - 1]) ends.push_back(k);
    }
    if (ends.size() > kMergedRuns) {
      std::sort(pairs.begin(), pairs.end());
    } else {
      ends.push_back(pairs.size());
      for (std::size_t r = 0; r + 1 < ends.size(); ++r) {
        std::inplace_merge(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(ends[r]),
                           pairs.begin() + static_cast<std::ptrdiff_t>(ends[r + 1]));
      }
    }
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
  };
  const std::vector<ElementPair> listed = redefining(sorted);
  const std::vector<ElementPair> linked = redefining(links);
  std::vector<ElementPair> implied;
  implied.reserve(listed.size() + linked.size());
  std::set_union(listed.begin(), listed.end(), linked.begin(), linked.end(), std::back_inserter(implied));
  std::vector<ElementPair> out;
  out.reserve(stated.size() + implied.size());
  std::set_union(stated.begin(), stated.end(), implied.begin(), implied.end(), std::back_inserter(out));
#ifndef NDEBUG
  // In builds with checks, the runs merged are the set the stated
  // redefinitions grow into.
  ElementPairSet grown = stated;
  add_redefinitions(grown, sorted, holds);
  add_redefinitions(grown, links, holds);
  if (!std::equal(grown.begin(), grown.end(), out.begin(), out.end())) {
    throw index::InternalError("redefinitions_with: the merged runs differ from the grown set");
  }
#endif
  return out;
}

// Records of the library's range, then of the workspace's (each sorted by
// an element of its own range, so the whole stays sorted).
template <class Record>
void append_records(std::vector<Record>& into, const std::vector<Record>& library, std::vector<Record> workspace) {
  into = library;
  into.insert(into.end(), std::make_move_iterator(workspace.begin()), std::make_move_iterator(workspace.end()));
}

}  // namespace

// ---------------------------------------------------------------------------
// After the loop: the library-default passes, the implied redefinitions
// and the type-index step

// The library-default passes once the loop ended, each over the walked
// range (over the workspace, with the library's share of it): payloads,
// transition successions and roles, constructors, feature chains, operand
// results and invocations, then the implied redefinitions (once
// converged) and the control-node links.
ResolutionBuilder::Error ResolutionBuilder::library_defaults() {
  pending_.clear();
  const auto payload_marked = [](const lower::RareDetail& rare) { return rare.transition_payload != 0; };
  if (restricted_ ? facts_->payloads || workspace_details_any(payload_marked) : any_detail(payload_marked)) {
    if (cancelled()) return std::nullopt;
    if (auto error = payload_defaults()) return error;
  }
  const auto succession_marked = [](const lower::RareDetail& rare) { return rare.transition_succession != 0; };
  if (restricted_ ? facts_->transition_successions || workspace_details_any(succession_marked)
                  : any_detail(succession_marked)) {
    if (auto error = succession_defaults()) return error;
  }
  if (auto error = transition_role_defaults()) return error;
  if (constructors_) {
    if (auto error = constructor_defaults()) return error;
  }
  if (!t_.chain_features.empty()) {
    if (auto error = feature_chain_defaults()) return error;
  }
  if (!t_.name_expressions.empty()) {
    if (auto error = operand_defaults()) return error;
  }
  if (!t_.invocations.empty()) {
    if (auto error = invocation_defaults()) return error;
  }
  if (!record_.non_converged) {
    flush_pending();
    if (cancelled()) return std::nullopt;
    if (auto error = implied_redefinitions()) return error;
  }
  const bool successions =
      restricted_ ? facts_->successions || std::any_of(t_.elements.begin() + workspace_range_.elements.begin,
                                                       t_.elements.end(), [](const lower::ElementRow& row) {
                                                         return row.kind == ElementKind::Succession;
                                                       })
                  : std::any_of(t_.elements.begin(), t_.elements.end(),
                                [](const lower::ElementRow& row) { return row.kind == ElementKind::Succession; });
  if (successions) {
    if (auto error = control_link_defaults()) return error;
  }
  flush_pending();
  assemble();
  return std::nullopt;
}

// Over the workspace, the lists the passes after the loop extend, as the
// loop left them: the record's list is the seed's with them, and the last
// run's derived list holds it. Kept only then.
void ResolutionBuilder::keep_loop_lists() {
  loop_lists_kept_ = false;
  if (!restricted_ || !final_closure_ || !final_derived_holds_list_ || record_.non_converged) return;
#ifndef NDEBUG
  // In builds with checks, the record's list is the seed's with the two,
  // and the derived list holds every row of it the closure takes.
  const std::vector<ImpliedRelationship> whole = loop_list();
  if (record_.implied_relationships != (later_lists_ ? later_rows(whole) : whole)) {
    throw index::InternalError(
        "keep_loop_lists: the record's list is not the seed's with the workspace's and the library's");
  }
  for (const ImpliedRelationship& r : whole) {
    if (closure_takes(ClosureKind::TypeRelationship, r.kind) && !final_derived_holds(r)) {
      throw index::InternalError("keep_loop_lists: the last run's derived list lacks a row of the record's list");
    }
  }
#endif
  loop_workspace_implied_ = workspace_implied_;
  loop_library_additions_ = library_additions_;
  for (std::vector<ImpliedRelationship>* kept : {&loop_workspace_implied_, &loop_library_additions_}) {
    if (!std::is_sorted(kept->begin(), kept->end())) std::sort(kept->begin(), kept->end());
  }
  loop_lists_kept_ = true;
}

// The rows of the record's list that the closure takes and the last run's
// derived list lacks, in order. Over the workspace, when the loop's lists
// were kept, only the rows the passes after the loop added to them are
// read (every other row of the record's list is in the derived list): what
// the edited documents imply, not the layer's whole list.
std::vector<ImpliedRelationship> ResolutionBuilder::added_after_loop() const {
  const auto lacks = [&](const ImpliedRelationship& r) {
    return closure_takes(ClosureKind::TypeRelationship, r.kind) && !final_derived_holds(r);
  };
  const auto whole = [&] {
    std::vector<ImpliedRelationship> out;
    for (const ImpliedRelationship& r : record_.implied_relationships) {
      if (lacks(r)) out.push_back(r);
    }
    return out;
  };
  if (!loop_lists_kept_) return whole();
  std::vector<ImpliedRelationship> added;
  // Both lists sorted: one walk along `was` beside `now` finds the rows it
  // lacks (a search per row read the loop's whole list again and again).
  const auto gather = [&](const std::vector<ImpliedRelationship>& now, const std::vector<ImpliedRelationship>& was) {
    if (!std::is_sorted(now.begin(), now.end())) {
      for (const ImpliedRelationship& r : now) {
        if (!std::binary_search(was.begin(), was.end(), r) && lacks(r)) added.push_back(r);
      }
      return;
    }
    auto at = was.begin();
    for (const ImpliedRelationship& r : now) {
      while (at != was.end() && *at < r) ++at;
      if ((at == was.end() || r < *at) && lacks(r)) added.push_back(r);
    }
  };
  gather(workspace_implied_, loop_workspace_implied_);
  gather(library_additions_, loop_library_additions_);
  std::sort(added.begin(), added.end());
  added.erase(std::unique(added.begin(), added.end()), added.end());
#ifndef NDEBUG
  // In builds with checks, they are the rows the whole list gives.
  if (added != whole()) {
    throw index::InternalError("added_after_loop: the rows added after the loop are not those of the whole list");
  }
#endif
  return added;
}

// The inherited members of the last run followed the closure of its
// relationships; the passes after the loop add more (an invocation typed by
// its callee, the redefinitions implied by position). A build that starts
// from the final list (a build on the seed this one leaves) inherits along
// them from its first run: the record's table, and the closure a library's
// record keeps, are brought up to the final list here, so that the member
// rows built from them are those of such a build. Only the elements whose
// supertypes the additions change inherit anew.
ResolutionBuilder::Error ResolutionBuilder::refresh_inheritance() {
  if (!final_closure_ || record_.non_converged || cancelled()) return std::nullopt;
  std::vector<ImpliedRelationship> added = added_after_loop();
  if (added.empty()) return std::nullopt;
  // (Nothing reads the last run's derived list after this: it is merged
  // into, not copied.) Over a frozen layer the closure reads the later
  // elements' relationships alone: those are taken out of the list (each
  // kind's by search) and merged with the added ones, and the layer's are
  // neither copied nor walked.
  std::vector<ImpliedRelationship> derived;
  if (base_) {
    const ElementIdx first_later = base_->elements;
    std::vector<ImpliedRelationship> later;
    visit_rows_by_source(final_derived_, first_later,
                         [&](std::span<const ImpliedRelationship>, std::span<const ImpliedRelationship> rows) {
                           later.insert(later.end(), rows.begin(), rows.end());
                         });
#ifndef NDEBUG
    // In builds with checks, they are the later rows of the whole merge.
    std::vector<ImpliedRelationship> whole = merge_implied_relationships(final_derived_, added);
    std::erase_if(whole, [&](const ImpliedRelationship& r) { return r.source < first_later; });
#endif
    std::erase_if(added, [&](const ImpliedRelationship& r) { return r.source < first_later; });
    derived = merge_implied_relationships(std::move(later), std::move(added));
#ifndef NDEBUG
    if (derived != whole) {
      throw index::InternalError("refresh_inheritance: the later relationships are not those of the whole list");
    }
#endif
  } else {
    derived = merge_implied_relationships(std::move(final_derived_), std::move(added));
  }
  final_derived_ = {};
  const lower::LayeredView<lower::ElementRow> elements(t_.elements);
  ClosureInputs inputs{elements, lower::LayeredView<lower::ReferenceRow>(t_.references), record_.outcomes, derived,
                       &chain_pairs_};
  inputs.alias_rows = &alias_rows();
  ElementIdx first = 0;
  std::shared_ptr<const InheritanceTable> frozen;
  std::shared_ptr<const InheritanceFrontiers> frontiers;
  if (base_) {
    auto closure = base_->closure(FrozenClosure::TypeRelationship);
    if (!closure.ok()) return closure.error();
    auto table = base_->inheritance(FrozenClosure::TypeRelationship);
    if (!table.ok()) return table.error();
    auto walked = base_->frontiers(FrozenClosure::TypeRelationship);
    if (!walked.ok()) return walked.error();
    inputs.base = std::move(closure).value();
    inputs.first_reference = base_->references;
    frozen = std::move(table).value();
    frontiers = std::move(walked).value();
    first = base_->elements;
  } else if (seed_ != nullptr) {
    inputs.memo = seed_->memo.get();
    inputs.library = seed_->element_count;
  }
  inputs.previous = &*final_closure_;
  auto after = type_relationship_closure(inputs);
  if (!after.ok()) return after.error();
  // A comparison that stays above the frozen layer marks nothing below its
  // elements (else it marks every element): it marks into the build's
  // cleared table, which is cleared from there on and handed back after,
  // and the marks are looked for from there on, not through the library's
  // and the layer's.
  const bool above = closure_changes_stay_above(&*final_closure_, after.value(), first);
  std::vector<std::uint8_t> changed = closure_changes(
      &*final_closure_, after.value(), first, above ? std::move(run_cache_.clear_marks) : std::vector<std::uint8_t>{});
  struct GiveBack {
    std::vector<std::uint8_t>& changed;
    std::vector<std::uint8_t>& held;
    std::size_t from;
    bool above;
    ~GiveBack() {
      if (!above || !held.empty() || from > changed.size()) return;
      std::fill(changed.begin() + static_cast<std::ptrdiff_t>(from), changed.end(), std::uint8_t{0});
      held = std::move(changed);
    }
  } give_back{changed, run_cache_.clear_marks, first, above};
  const std::size_t marked_from = above ? std::min<std::size_t>(first, changed.size()) : 0;
#ifndef NDEBUG
  if (std::find(changed.begin(), changed.begin() + static_cast<std::ptrdiff_t>(marked_from), std::uint8_t{1}) !=
      changed.begin() + static_cast<std::ptrdiff_t>(marked_from)) {
    throw index::InternalError("refresh_inheritance: the closure's changes mark an element below the layer's");
  }
#endif
  if (std::find(changed.begin() + static_cast<std::ptrdiff_t>(marked_from), changed.end(), std::uint8_t{1}) ==
      changed.end()) {
    return std::nullopt;
  }
  const ScopeMemberTable& inheritable = final_inheritable_ ? *final_inheritable_ : record_.own_members;
  InheritanceTable& table = record_.inheritance;
  Indexed<InheritanceTable> updated = StorageError::invalid();
  if (base_) {
    updated = update_layered_inherited_member_table(elements, inheritable, frozen, after.value(), nullptr,
                                                    frontiers.get(), table, nullptr, changed);
  } else if (table.members.base() == nullptr && table.representatives.size() == t_.elements.size()) {
    updated = update_inherited_member_table(elements, inheritable, table, *final_closure_, after.value());
  } else {
    updated = build_inherited_member_table(elements, inheritable, after.value(), nullptr);
  }
  if (!updated.ok()) return updated.error();
  std::vector<RenamedRedefinition> renamed = std::move(table.renamed);
  table = std::move(updated).value();
  table.assign_renamed(std::move(renamed));
  if (record_.closures) {
    record_.closures = std::make_shared<const ResolutionClosures>(ResolutionClosures{
        record_.closures->conjugation, record_.closures->conjugation_inheritance, std::move(after).value()});
  }
  // A recursive import brings what the namespaces it walks inherit: the
  // imports are expanded again over the table until they settle.
  const std::uint32_t first_reference = base_ ? base_->references : 0;
  std::vector<std::uint32_t> listed = collect_classified_positions(
      lower::LayeredView<lower::ReferenceRow>(t_.references).subspan(first_reference), first_reference);
  if (base_) with_reexpanded_imports(*base_, listed);
  if (listed.empty()) return std::nullopt;
  // (The bound the loop found from the library's count, when it did: the
  // model is the same.)
  auto bound = inner_bound_ ? Indexed<std::uint64_t>(*inner_bound_) : resolution_inner_bound(model_);
  if (!bound.ok()) return bound.error();
  // What an import brought in the loop's last pass, or in the round
  // before, holds while the namespaces it walked keep their entries (the
  // loop's contribution cache is kept for this): only the imports that walk
  // a namespace whose inherited members changed gather again, and a round
  // whose imports all bring what they brought in the round before (the
  // first round: in the last run of the loop, whose origins made the
  // record's tables) ends the expansion without making its tables.
  ImportPassOptions options = import_pass_options();
  ImportOrigins origins;
  for (std::uint64_t round = 0;; ++round) {
    if (round == bound.value()) {
      record_.non_converged = true;
      return std::nullopt;
    }
    ScopeTables tables = scope_tables_of(record_);
    const ImportOrigins* made_from = round > 0 ? &origins : (final_origins_ ? &*final_origins_ : nullptr);
    tables.import_origins = made_from;
    import_cache_.prepare(tables, round > 0);
    options.previous = made_from;
    options.tables_from_previous = made_from != nullptr;
    auto pass = resolve_names_pass(t_, record_.membership, listed, record_.outcomes, tables, options);
    if (!pass.ok()) return pass.error();
#ifndef NDEBUG
    // In builds with checks, the round gives the tables a round without
    // anything kept gives.
    {
      ImportPassOptions plain;
      plain.base = options.base;
      plain.extra = extra_;
      auto whole = resolve_names_pass(t_, record_.membership, listed, record_.outcomes, scope_tables_of(record_), plain);
      if (!whole.ok()) return whole.error();
      bool same = whole.value() == pass.value();
      if (pass.value().unchanged) {
        auto whole_all = extend_scope_member_table(std::move(whole.value().all), extra_);
        if (!whole_all.ok()) return whole_all.error();
        same = whole_all.value() == record_.imported_members &&
               whole.value().public_members == record_.imported_public_members;
      }
      if (!same) throw index::InternalError("refresh_inheritance: the kept contributions changed what imports bring");
    }
#endif
    if (pass.value().unchanged) return std::nullopt;
    auto all = extend_scope_member_table(std::move(pass.value().all), extra_);
    if (!all.ok()) return all.error();
    if (all.value() == record_.imported_members && pass.value().public_members == record_.imported_public_members) {
      return std::nullopt;
    }
    record_.imported_members = std::move(all).value();
    record_.imported_public_members = std::move(pass.value().public_members);
    origins.contributions = std::move(pass.value().origins.contributions);
    origins.importers = std::move(pass.value().origins.importers);
  }
}

ResolutionBuilder::Error ResolutionBuilder::payload_defaults() {
  auto& flags = record_.pass_flags;
  auto& records = record_.pass_records;
  Indexed<TransitionPayloadLinks> payloads = TransitionPayloadLinks{};
  if (payloads_) {
    payloads = *payloads_;
  } else {
    payloads = imply_transition_payload_subsetting(model_, scope());
  }
  if (!payloads.ok()) return payloads.error();
  if (restricted_) {
    auto share = library_share<LibraryPayloadShares>(ShareStep::Payloads, {}, [&]() -> Indexed<LibraryPayloadShares> {
      auto made = imply_transition_payload_subsetting(model_, &library_range_);
      if (!made.ok()) return made.error();
      return LibraryPayloadShares{std::move(made.value().records), made.value().incomplete,
                                  library_beyond_seed(made.value().links)};
    });
    if (!share.ok()) return share.error();
    append_records(records.payloads, share.value()->records, std::move(payloads.value().records));
    flags.payload_incomplete = share.value()->incomplete || payloads.value().incomplete;
    merge_library(share.value()->additions);
  } else {
    if (drafts_library_shares()) {
      draft_share(ShareStep::Payloads, LibraryPayloadShares{payloads.value().records, payloads.value().incomplete, {}},
                  payloads.value().links);
    }
    records.payloads = std::move(payloads.value().records);
    flags.payload_incomplete = payloads.value().incomplete;
  }
  merge_later(std::move(payloads.value().links));
  return std::nullopt;
}

ResolutionBuilder::Error ResolutionBuilder::succession_defaults() {
  auto& flags = record_.pass_flags;
  auto& records = record_.pass_records;
  const std::span<const ReferenceOutcome> outcomes = record_.outcomes;
  auto pairs = pair_transition_successions(model_, outcomes, scope());
  if (!pairs.ok()) return pairs.error();
  if (restricted_) {
    auto share = library_share<LibrarySuccessionShares>(
        ShareStep::Successions, {}, [&]() -> Indexed<LibrarySuccessionShares> {
          return extended_share<LibrarySuccessionShares>(
              ShareStep::Successions, {}, "succession_defaults",
              [&]() -> Indexed<LibrarySuccessionShares> {
                auto made = pair_transition_successions(model_, outcomes, &library_range_);
                if (!made.ok()) return made.error();
                return LibrarySuccessionShares{std::move(made.value().pairs), made.value().mismatch};
              },
              [&](const LibrarySuccessionShares& under) -> Indexed<LibrarySuccessionShares> {
                auto later = pair_transition_successions(model_, outcomes, &later_range_);
                if (!later.ok()) return later.error();
                LibrarySuccessionShares made{under.pairs, under.mismatch || later.value().mismatch};
                made.pairs.insert(made.pairs.end(), later.value().pairs.begin(), later.value().pairs.end());
                return made;
              },
              [](const LibrarySuccessionShares& a, const LibrarySuccessionShares& b) {
                return a.pairs == b.pairs && a.mismatch == b.mismatch;
              });
        });
    if (!share.ok()) return share.error();
    append_records(records.source_pairs, share.value()->pairs, std::move(pairs.value().pairs));
    flags.source_mismatch = share.value()->mismatch || pairs.value().mismatch;
  } else {
    if (drafts_library_shares()) {
      draft_share(ShareStep::Successions, LibrarySuccessionShares{pairs.value().pairs, pairs.value().mismatch});
    }
    records.source_pairs = std::move(pairs.value().pairs);
    flags.source_mismatch = pairs.value().mismatch;
  }
  return std::nullopt;
}

ResolutionBuilder::Error ResolutionBuilder::transition_role_defaults() {
  auto& flags = record_.pass_flags;
  auto& records = record_.pass_records;
  std::shared_ptr<const LibraryRoleShares> role_share;
  if (restricted_) {
    auto share = library_share<LibraryRoleShares>(ShareStep::Roles, {}, [&]() -> Indexed<LibraryRoleShares> {
      return extended_share<LibraryRoleShares>(
          ShareStep::Roles, {}, "transition_role_defaults",
          [&]() -> Indexed<LibraryRoleShares> {
            LibraryRoleShares made;
            made.has_roles = has_transition_roles(model_, &library_range_);
            auto roles = imply_transition_role_features(model_, {.range = &library_range_, .capture = &made.candidates});
            if (!roles.ok()) return roles.error();
            made.records = std::move(roles.value().records);
            made.incomplete = roles.value().incomplete;
            made.additions = library_beyond_seed(roles.value().links);
            return made;
          },
          [&](const LibraryRoleShares& under) -> Indexed<LibraryRoleShares> {
            // (The candidates the pass leaves hold the stratum's first.)
            LibraryRoleShares made;
            made.has_roles = under.has_roles || has_transition_roles(model_, &later_range_);
            auto roles = imply_transition_role_features(
                model_, {.range = &later_range_, .library = &under.candidates, .capture = &made.candidates});
            if (!roles.ok()) return roles.error();
            append_records(made.records, under.records, std::move(roles.value().records));
            made.incomplete = under.incomplete || roles.value().incomplete;
            made.additions = merge_sorted(under.additions, library_beyond_seed(roles.value().links));
            return made;
          },
          [](const LibraryRoleShares& a, const LibraryRoleShares& b) {
            return a.has_roles == b.has_roles && a.candidates == b.candidates && a.records == b.records &&
                   a.incomplete == b.incomplete && a.additions == b.additions;
          });
    });
    if (!share.ok()) return share.error();
    role_share = std::move(share).value();
  }
  if (!(restricted_ ? role_share->has_roles || has_transition_roles(model_, scope()) : has_transition_roles(model_))) {
    return std::nullopt;
  }
  LibraryRoleShares drafted;
  auto roles =
      imply_transition_role_features(model_, {.range = scope(),
                                              .library = role_share ? &role_share->candidates : nullptr,
                                              .capture = drafts_library_shares() ? &drafted.candidates : nullptr});
  if (!roles.ok()) return roles.error();
  if (restricted_) {
    append_records(records.transition_roles, role_share->records, std::move(roles.value().records));
    flags.transition_roles_incomplete = role_share->incomplete || roles.value().incomplete;
    merge_library(role_share->additions);
  } else {
    if (drafts_library_shares()) {
      drafted.has_roles = true;
      drafted.records = roles.value().records;
      drafted.incomplete = roles.value().incomplete;
      draft_share(ShareStep::Roles, std::move(drafted), roles.value().links);
    }
    records.transition_roles = std::move(roles.value().records);
    flags.transition_roles_incomplete = roles.value().incomplete;
  }
  merge_later(std::move(roles.value().links));
  return std::nullopt;
}

ResolutionBuilder::Error ResolutionBuilder::constructor_defaults() {
  auto& flags = record_.pass_flags;
  auto& records = record_.pass_records;
  const std::span<const ReferenceOutcome> outcomes = record_.outcomes;
  auto constructors = imply_constructor_evaluations(model_, outcomes, anchors_.names, scope());
  if (!constructors.ok()) return constructors.error();
  if (restricted_) {
    auto share = constructor_share(outcomes);
    if (!share.ok()) return share.error();
    append_records(records.constructors, share.value()->records, std::move(constructors.value().records));
    flags.constructor_incomplete = share.value()->incomplete || constructors.value().incomplete;
    flags.constructor_anchor_missing = share.value()->anchor_missing || constructors.value().anchor_missing;
    merge_library(share.value()->additions);
  } else {
    if (drafts_library_shares()) {
      draft_share(ShareStep::Constructors,
                  LibraryConstructorShares{constructors.value().records, constructors.value().incomplete,
                                           constructors.value().anchor_missing, {}},
                  constructors.value().links);
    }
    records.constructors = std::move(constructors.value().records);
    flags.constructor_incomplete = constructors.value().incomplete;
    flags.constructor_anchor_missing = constructors.value().anchor_missing;
  }
  record_.constructor_evaluations_anchor = std::move(constructors.value().anchor);
  merge_later(std::move(constructors.value().links));
  return std::nullopt;
}

ResolutionBuilder::Error ResolutionBuilder::feature_chain_defaults() {
  auto& flags = record_.pass_flags;
  auto& records = record_.pass_records;
  const std::span<const ReferenceOutcome> outcomes = record_.outcomes;
  auto chains = imply_feature_chain_expressions(model_, outcomes, scope());
  if (!chains.ok()) return chains.error();
  if (restricted_) {
    auto share = library_share<LibraryChainShares>(ShareStep::Chains, {}, [&]() -> Indexed<LibraryChainShares> {
      return extended_share<LibraryChainShares>(
          ShareStep::Chains, {}, "feature_chain_defaults",
          [&]() -> Indexed<LibraryChainShares> {
            auto made = imply_feature_chain_expressions(model_, outcomes, &library_range_);
            if (!made.ok()) return made.error();
            return LibraryChainShares{std::move(made.value().records), made.value().incomplete,
                                      library_beyond_seed(made.value().links)};
          },
          [&](const LibraryChainShares& under) -> Indexed<LibraryChainShares> {
            auto later = imply_feature_chain_expressions(model_, outcomes, &later_range_);
            if (!later.ok()) return later.error();
            LibraryChainShares made;
            append_records(made.records, under.records, std::move(later.value().records));
            made.incomplete = under.incomplete || later.value().incomplete;
            made.additions = merge_sorted(under.additions, library_beyond_seed(later.value().links));
            return made;
          },
          [](const LibraryChainShares& a, const LibraryChainShares& b) {
            return a.records == b.records && a.incomplete == b.incomplete && a.additions == b.additions;
          });
    });
    if (!share.ok()) return share.error();
    append_records(records.feature_chains, share.value()->records, std::move(chains.value().records));
    flags.feature_chains_incomplete = share.value()->incomplete || chains.value().incomplete;
    merge_library(share.value()->additions);
  } else {
    if (drafts_library_shares()) {
      draft_share(ShareStep::Chains, LibraryChainShares{chains.value().records, chains.value().incomplete, {}},
                  chains.value().links);
    }
    records.feature_chains = std::move(chains.value().records);
    flags.feature_chains_incomplete = chains.value().incomplete;
  }
  merge_later(std::move(chains.value().links));
  return std::nullopt;
}

ResolutionBuilder::Error ResolutionBuilder::operand_defaults() {
  auto& flags = record_.pass_flags;
  auto& records = record_.pass_records;
  const std::span<const ReferenceOutcome> outcomes = record_.outcomes;
  auto operands = imply_operand_result_subsetting(model_, outcomes, scope());
  if (!operands.ok()) return operands.error();
  if (restricted_) {
    auto share = operand_share(outcomes);
    if (!share.ok()) return share.error();
    append_records(records.operands, share.value()->records, std::move(operands.value().records));
    flags.operands_incomplete = share.value()->incomplete || operands.value().incomplete;
    merge_library(share.value()->additions);
  } else {
    if (drafts_library_shares()) {
      draft_share(ShareStep::Operands, LibraryOperandShares{operands.value().records, operands.value().incomplete, {}},
                  operands.value().links);
    }
    records.operands = std::move(operands.value().records);
    flags.operands_incomplete = operands.value().incomplete;
  }
  merge_later(std::move(operands.value().links));
  return std::nullopt;
}

ResolutionBuilder::Error ResolutionBuilder::invocation_defaults() {
  auto& flags = record_.pass_flags;
  auto& records = record_.pass_records;
  // The typings read the list so far.
  flush_pending();
  auto computed = iteration_types(record_.outcomes, defaults_list(), library_additions_);
  if (!computed.ok()) return computed.error();
  std::shared_ptr<const LibraryInvocationShares> share;
  if (restricted_) {
    auto made = invocation_share_for(record_.outcomes, library_additions_);
    if (!made.ok()) return made.error();
    share = std::move(made).value();
  }
  auto invocations = imply_invocation_result_types(model_, record_.outcomes, computed.value().view(first_walked()),
                                                   {.range = scope(), .library = share ? &share->callees : nullptr});
  if (!invocations.ok()) return invocations.error();
  if (share) {
    append_records(records.invocations, share->records, std::move(invocations.value().records));
    flags.invocations_incomplete = share->incomplete || invocations.value().incomplete;
    merge_library(share->additions);
  } else {
    records.invocations = std::move(invocations.value().records);
    flags.invocations_incomplete = invocations.value().incomplete;
  }
  merge_later(std::move(invocations.value().links));
  return std::nullopt;
}

ResolutionBuilder::Error ResolutionBuilder::control_link_defaults() {
  auto& flags = record_.pass_flags;
  auto& records = record_.pass_records;
  auto links = imply_control_node_links(model_, record_.outcomes, anchors_.names, scope());
  if (!links.ok()) return links.error();
  if (restricted_) {
    auto share = library_share<LibraryControlShares>(
        ShareStep::ControlLinks, {}, [&]() -> Indexed<LibraryControlShares> {
          return extended_share<LibraryControlShares>(
              ShareStep::ControlLinks, {}, "control_link_defaults",
              [&]() -> Indexed<LibraryControlShares> {
                auto made = imply_control_node_links(model_, record_.outcomes, anchors_.names, &library_range_);
                if (!made.ok()) return made.error();
                return LibraryControlShares{std::move(made.value().records), std::move(made.value().attachments),
                                            made.value().decision_anchor_missing, made.value().merge_anchor_missing,
                                            library_beyond_seed(made.value().links)};
              },
              [&](const LibraryControlShares& under) -> Indexed<LibraryControlShares> {
                auto later = imply_control_node_links(model_, record_.outcomes, anchors_.names, &later_range_);
                if (!later.ok()) return later.error();
                LibraryControlShares made;
                append_records(made.records, under.records, std::move(later.value().records));
                // (Ordered by node: a later succession may attach to a
                // node of the stratum's.)
                std::merge(under.attachments.begin(), under.attachments.end(), later.value().attachments.begin(),
                           later.value().attachments.end(), std::back_inserter(made.attachments),
                           [](const ControlNodeAttachment& a, const ControlNodeAttachment& b) {
                             return std::tuple(a.node, a.direction, a.succession) <
                                    std::tuple(b.node, b.direction, b.succession);
                           });
                made.decision_anchor_missing = under.decision_anchor_missing || later.value().decision_anchor_missing;
                made.merge_anchor_missing = under.merge_anchor_missing || later.value().merge_anchor_missing;
                made.additions = merge_sorted(under.additions, library_beyond_seed(later.value().links));
                return made;
              },
              [](const LibraryControlShares& a, const LibraryControlShares& b) {
                return a.records == b.records && a.attachments == b.attachments &&
                       a.decision_anchor_missing == b.decision_anchor_missing &&
                       a.merge_anchor_missing == b.merge_anchor_missing && a.additions == b.additions;
              });
        });
    if (!share.ok()) return share.error();
    const auto& library = *share.value();
    append_records(records.control_links, library.records, std::move(links.value().records));
    // Attachments are ordered by node, and a workspace succession may
    // attach to a library node: the two runs are merged.
    records.control_attachments.clear();
    std::merge(library.attachments.begin(), library.attachments.end(), links.value().attachments.begin(),
               links.value().attachments.end(), std::back_inserter(records.control_attachments),
               [](const ControlNodeAttachment& a, const ControlNodeAttachment& b) {
                 return std::tuple(a.node, a.direction, a.succession) < std::tuple(b.node, b.direction, b.succession);
               });
    flags.decision_anchor_missing = library.decision_anchor_missing || links.value().decision_anchor_missing;
    flags.merge_anchor_missing = library.merge_anchor_missing || links.value().merge_anchor_missing;
    merge_library(library.additions);
  } else {
    if (drafts_library_shares()) {
      draft_share(ShareStep::ControlLinks,
                  LibraryControlShares{links.value().records, links.value().attachments,
                                       links.value().decision_anchor_missing, links.value().merge_anchor_missing, {}},
                  links.value().links);
    }
    records.control_links = std::move(links.value().records);
    records.control_attachments = std::move(links.value().attachments);
    flags.decision_anchor_missing = links.value().decision_anchor_missing;
    flags.merge_anchor_missing = links.value().merge_anchor_missing;
  }
  merge_later(std::move(links.value().links));
  return std::nullopt;
}

Indexed<std::shared_ptr<const LibraryConstructorShares>> ResolutionBuilder::constructor_share(
    std::span<const ReferenceOutcome> outcomes) {
  return library_share<LibraryConstructorShares>(
      ShareStep::Constructors, {}, [&]() -> Indexed<LibraryConstructorShares> {
        auto made = imply_constructor_evaluations(model_, outcomes, anchors_.names, &library_range_);
        if (!made.ok()) return made.error();
        return LibraryConstructorShares{std::move(made.value().records), made.value().incomplete,
                                        made.value().anchor_missing, library_beyond_seed(made.value().links)};
      });
}

// The own result parameter of a callee: the library's from the library's
// facts, the others found once.
Indexed<std::optional<ElementIdx>> ResolutionBuilder::callee_result(ElementIdx callee) {
  if (restricted_ && callee < library_range_.elements.end) {
    const OwnResultMembers& library = facts_->results;
    return callee < library.result.size() ? library.result[callee] : std::nullopt;
  }
  // (The parameter facts of the walked range hold them already.)
  const OwnResultMembers* kept = parameter_pass_results(parameter_facts(), walked());
  if (kept == nullptr && !callee_results_) {
    auto results = own_result_members(model_, scope());
    if (!results.ok()) return results.error();
    callee_results_ = std::move(results).value();
  }
  const OwnResultMembers& results = kept != nullptr ? *kept : *callee_results_;
  if (callee < results.first || callee - results.first >= results.result.size()) return std::optional<ElementIdx>();
  return results.result[callee - results.first];
}

// Parameters by position, then results, then constructor arguments.
ResolutionBuilder::Error ResolutionBuilder::implied_redefinitions() {
  std::shared_ptr<const LibraryRedefinitionShares> share;
  if (restricted_) {
    auto made = redefinition_share(record_.outcomes, library_additions_);
    if (!made.ok()) return made.error();
    share = std::move(made).value();
  }
  const std::vector<ImpliedRelationship>& list = defaults_list();
  // The final record's outcomes are those of the last step that ran (a
  // repeated step's equal them): its references' pairs stand.
  Indexed<SpecializationPairs> first = SpecializationPairs{};
  // (Held until the passes below are done: they read its redefinitions.)
  const std::shared_ptr<const SpecializationPairs> references = std::move(step_pairs_);
  step_pairs_.reset();
  if (references) {
    first.value().pairs = pairs_after_references(*references, list, scope());
    check_pairs_walk(model_, record_.outcomes, list, scope(), first.value().pairs, references->redefinitions,
                     "resolution build");
  } else {
    first = pairs_of(list);
  }
  if (!first.ok()) return first.error();
  const ElementPairSet& stated = references ? references->redefinitions : first.value().redefinitions;
  // The last iteration's parameter pass read the pairs of its own list,
  // which the list here extends by the defaults: where the rows it read
  // are the same, its links stand. (No call follows this one: the memo is
  // only read.)
  parameter_memo_.update = false;
  auto parameters = imply_parameter_redefinitions(
      model_, first.value().pairs, stated, parameter_facts(),
      {.library = share ? &share->parameters->parameters : nullptr, .memo = every_step_ ? nullptr : &parameter_memo_});
  if (!parameters.ok()) return parameters.error();
  std::vector<ImpliedRelationship> collected = std::move(parameters).value();
  // The list is sorted without repeats: the parameter links, put in
  // order, are merged with it (the list is not copied first). The record's
  // list becomes this one with the results' and arguments' links below.
  std::vector<ImpliedRelationship> extended;
  {
    std::vector<ImpliedRelationship> links = collected;
    normalize_implied_relationships(links);
    extended = links.empty() ? list : merge_sorted(list, links);
  }
  const std::size_t parameter_links = collected.size();
  // The pairs over the extended list: the references' pairs are the same
  // as over the list (they lead the pairs), and so are the stated
  // redefinitions (the references' alone); only the relationships' pairs
  // are taken again, from the extended list, instead of walking the
  // references a second time.
  SpecializationPairs& second = first.value();
  {
    const auto counted = [&](const ImpliedRelationship& r) {
      return lower::is_specialization_kind(r.kind) && (!restricted_ || workspace_range_.elements.holds(r.source));
    };
    const auto implied = static_cast<std::size_t>(std::count_if(list.begin(), list.end(), counted));
    second.pairs.resize(second.pairs.size() - implied);
    for (const ImpliedRelationship& r : extended) {
      if (counted(r)) second.pairs.emplace_back(r.source, r.target);
    }
  }
  // The result and constructor-argument passes read the same general sets.
  auto sets = general_sets_of(model_, second.pairs, scope());
  if (!sets.ok()) return sets.error();
  auto results = derive_result_redefinitions_from_sets(model_, sets.value(), stated,
                                                       {.range = scope(), .library = share ? &share->results : nullptr},
                                                       &parameter_facts());
  if (!results.ok()) return results.error();
  append_relationships(collected, results.value());
  const PassRange range = walked();
  // The constructors of the walked range (the records list the library's
  // first).
  std::span<const ConstructorRecord> constructors = record_.pass_records.constructors;
  if (restricted_) {
    const auto from = std::find_if(constructors.begin(), constructors.end(), [&](const ConstructorRecord& r) {
      return r.expression >= range.elements.begin;
    });
    constructors = constructors.subspan(static_cast<std::size_t>(from - constructors.begin()));
  }
  // The arguments' pass reads the stated redefinitions with those implied
  // so far (none are read without a constructor).
  std::vector<ElementPair> redefinitions;
  if (!constructors.empty()) {
    redefinitions = redefinitions_with(stated, extended, collected,
                                       [&](ElementIdx e) { return !restricted_ || range.elements.holds(e); });
  }
  auto arguments =
      imply_visitor_redefinitions_from_sets(model_, constructors, sets.value(), redefinitions,
                                            {.range = scope(), .library = share ? &share->visitor : nullptr});
  if (!arguments.ok()) return arguments.error();
  append_relationships(collected, arguments.value());
  if (!collected.empty() || (share && share->any)) {
    // The list with every link collected: the extended list (the list and
    // the parameter links) with the links after those.
    // (`list` is the record's list itself: in builds with checks the
    // list merged at once is made before it is replaced, and compared.)
    std::vector<ImpliedRelationship>& into = restricted_ ? workspace_implied_ : record_.implied_relationships;
#ifndef NDEBUG
    const std::vector<ImpliedRelationship> at_once = merge_implied_relationships(list, collected);
#endif

    into = std::move(extended);
    merge_into_sorted(into, std::vector<ImpliedRelationship>(collected.begin() + static_cast<std::ptrdiff_t>(parameter_links),
                                                             collected.end()));
#ifndef NDEBUG
    if (into != at_once) {
      throw index::InternalError("implied_redefinitions: the list merged in parts differs from the list merged at once");
    }
#endif

    if (share) merge_library(share->additions);
    record_.implied_anchors = anchors_;
  }
  return std::nullopt;
}

// The implied redefinitions of the library's elements, as the passes
// above compute them over the library's range (over a layer made on the
// library stratum, the stratum's extended by the layer's rows).
Indexed<std::shared_ptr<const LibraryRedefinitionShares>> ResolutionBuilder::redefinition_share(
    std::span<const ReferenceOutcome> outcomes, std::span<const ImpliedRelationship> key) {
  return library_share<LibraryRedefinitionShares>(
      ShareStep::Redefinitions, key, [&]() -> Indexed<LibraryRedefinitionShares> {
        if (const auto under = leading_share<LibraryRedefinitionShares>(ShareStep::Redefinitions, key)) {
          auto extended = extended_redefinition_share(outcomes, key, under);
#ifndef NDEBUG
          // In builds with checks, it is the share made over every row.
          if (extended.ok()) {
            auto whole = whole_redefinition_share(outcomes, key);
            const LibraryRedefinitionShares* a = whole.ok() ? &whole.value() : nullptr;
            const LibraryRedefinitionShares& b = extended.value();
            if (a == nullptr || a->parameters != b.parameters || a->results != b.results || a->visitor != b.visitor ||
                a->any != b.any || a->additions != b.additions) {
              throw index::InternalError(
                  "redefinition_share: the stratum's share extended differs from the share of every row");
            }
          }
#endif
          return extended;
        }
        return whole_redefinition_share(outcomes, key);
      });
}

Indexed<LibraryRedefinitionShares> ResolutionBuilder::whole_redefinition_share(
    std::span<const ReferenceOutcome> outcomes, std::span<const ImpliedRelationship> key) {
  const PassRange& lib = library_range_;
  std::vector<ImpliedRelationship> storage;
  const std::span<const ImpliedRelationship> list = library_list(key, storage);
  LibraryRedefinitionShares made;
  // The parameter pass over the library under this key is the
  // parameter share's (made by the iterations, the fill or here).
  std::optional<SpecializationPairs> listed;
  std::optional<GeneralSets> listed_sets;
  auto parameters = parameter_share(outcomes, key, &listed, &listed_sets);
  if (!parameters.ok()) return parameters.error();
  made.parameters = std::move(parameters).value();
  std::vector<ImpliedRelationship> collected = made.parameters->links;
  // The list extended by the parameter links. When the list holds
  // them all (none lies beyond the seed's list, which the key's
  // list holds), it is the list itself, and so are its pairs: those
  // the parameter share just read of it.
  std::vector<ImpliedRelationship> extended_storage;
  std::span<const ImpliedRelationship> extended = list;
  std::optional<SpecializationPairs> second;
  // The general sets of those pairs, where the parameter pass made
  // them over the same pairs and range.
  std::optional<GeneralSets> taken_sets;
  // The stated redefinitions are the references' alone: over the
  // library's own model as its last step found them.
  const SpecializationPairs* references = library_reference_pairs();
  if (listed && made.parameters->additions.empty()) {
    second = std::move(listed);
    check_listed_pairs(*second, references, outcomes, list, collected);
    taken_sets = std::move(listed_sets);
  } else {
    extended_storage =
        merge_implied_relationships(std::vector<ImpliedRelationship>(list.begin(), list.end()), collected);
    extended = extended_storage;
    auto pairs = collect_specialization_pairs(t_.references, outcomes, extended, lib);
    if (!pairs.ok()) return pairs.error();
    second = std::move(pairs).value();
  }
  const ElementPairSet& stated = references != nullptr ? references->redefinitions : second->redefinitions;
  // The result and constructor-argument passes read the same general
  // sets.
  Indexed<GeneralSets> sets = GeneralSets();
  if (taken_sets) {
    sets = std::move(*taken_sets);
    check_taken_sets(sets.value(), second->pairs);
  } else {
    sets = general_sets_of(model_, second->pairs, &lib);
    if (!sets.ok()) return sets.error();
  }
  // The own results the parameter facts of the library's own build
  // hold, where those were made over this range.
  const LibraryStepState* step = library_step();
  const ParameterPassFacts* facts = step != nullptr ? step->parameter_facts.get() : nullptr;
  auto results = derive_result_redefinitions_from_sets(model_, sets.value(), stated,
                                                       {.range = &lib, .capture = &made.results}, facts);
  if (!results.ok()) return results.error();
  append_relationships(collected, results.value());
  auto constructors = constructor_share(outcomes);
  if (!constructors.ok()) return constructors.error();
  // (The share's capture keeps them even where the library constructs
  // nothing.)
  const std::vector<ElementPair> redefinitions =
      redefinitions_with(stated, extended, collected, [&](ElementIdx e) { return lib.elements.holds(e); });
  auto arguments =
      imply_visitor_redefinitions_from_sets(model_, constructors.value()->records, sets.value(), redefinitions,
                                            {.range = &lib, .capture = &made.visitor});
  if (!arguments.ok()) return arguments.error();
  append_relationships(collected, arguments.value());
  made.any = !collected.empty();
  // Three sorted runs (the parameters', the results', the
  // arguments'): merged, not sorted again.
  finish_relationships(collected);
  made.additions = library_beyond_seed(collected);
  return made;
}

// The redefinition share of a layer's range from the stratum's (`under`):
// the three passes over the layer's later rows, as a build on the stratum
// runs them over its workspace, read the stratum's share, and what they
// leave follows it.
Indexed<LibraryRedefinitionShares> ResolutionBuilder::extended_redefinition_share(
    std::span<const ReferenceOutcome> outcomes, std::span<const ImpliedRelationship> key,
    const std::shared_ptr<const LibraryRedefinitionShares>& under_share) {
  const LibraryRedefinitionShares& under = *under_share;
  const PassRange& later = later_range_;
  const ElementIdx first = later.elements.begin;
  std::vector<ImpliedRelationship> storage;
  const std::span<const ImpliedRelationship> list = library_list(key, storage);
  LibraryRedefinitionShares made;
  auto parameters = parameter_share(outcomes, key);
  if (!parameters.ok()) return parameters.error();
  made.parameters = std::move(parameters).value();
  // The later rows' parameter links (the share's links follow the
  // stratum's, whose sources all come first).
  std::vector<ImpliedRelationship> collected;
  for (const ImpliedRelationship& r : made.parameters->links) {
    if (r.source >= first) collected.push_back(r);
  }
  // The list extended by them: the list itself where it holds them all.
  std::vector<ImpliedRelationship> extended_storage;
  std::span<const ImpliedRelationship> extended = list;
  if (!beyond_seed(collected, list).empty()) {
    extended_storage = merge_implied_relationships(std::vector<ImpliedRelationship>(list.begin(), list.end()), collected);
    extended = extended_storage;
  }
  auto pairs = later_pairs(outcomes, extended);
  if (!pairs.ok()) return pairs.error();
  const ElementPairSet& stated = pairs.value().stated();
  auto sets = general_sets_of(model_, pairs.value().pairs, &later);
  if (!sets.ok()) return sets.error();
  const auto facts = later_parameter_facts();
  InheritedWalk walked;
  auto results = derive_result_redefinitions_from_sets(
      model_, sets.value(), stated, {.range = &later, .library = &under.results, .capture = &walked}, facts.get());
  if (!results.ok()) return results.error();
  append_relationships(collected, results.value());
  auto constructors = constructor_share(outcomes);
  if (!constructors.ok()) return constructors.error();
  std::span<const ConstructorRecord> records = constructors.value()->records;
  records = records.subspan(static_cast<std::size_t>(
      std::find_if(records.begin(), records.end(), [&](const ConstructorRecord& r) { return r.expression >= first; }) -
      records.begin()));
  const std::vector<ElementPair> redefinitions =
      redefinitions_with(stated, extended, collected, [&](ElementIdx e) { return later.elements.holds(e); });
  LibraryVisitorFeatures visitor;
  auto arguments = imply_visitor_redefinitions_from_sets(model_, records, sets.value(), redefinitions,
                                                         {.range = &later, .library = &under.visitor, .capture = &visitor});
  if (!arguments.ok()) return arguments.error();
  append_relationships(collected, arguments.value());
  // The walk of every row: the stratum's results, then the later rows'.
  made.results = joined_walks(std::shared_ptr<const InheritedWalk>(under_share, &under.results), std::move(walked));
  // The features: the stratum's rows, then the later rows'; the lists and
  // visits the walk left hold the stratum's already.
  made.visitor.generals = joined_range_rows(under.visitor.generals, visitor.generals, 0);
  made.visitor.public_features = joined_range_rows(under.visitor.public_features, visitor.public_features, 0);
  made.visitor.redefinitions = under.visitor.redefinitions;
  made.visitor.redefinitions.insert(made.visitor.redefinitions.end(), visitor.redefinitions.begin(),
                                    visitor.redefinitions.end());
  made.visitor.features = std::move(visitor.features);
  made.visitor.visited = std::move(visitor.visited);
  made.any = under.any || !collected.empty();
  finish_relationships(collected);
  made.additions = merge_sorted(under.additions, library_beyond_seed(collected));
  return made;
}

// In builds with assertions, the general sets the redefinition share
// takes from the parameter pass are those of the pairs over the
// library's range.
void ResolutionBuilder::check_taken_sets([[maybe_unused]] const GeneralSets& taken,
                                         [[maybe_unused]] const GeneralizationPairs& pairs) const {
#ifndef NDEBUG
  auto made = general_sets_of(model_, pairs, &library_range_);
  if (!made.ok() || !std::ranges::equal(made.value().starts(), taken.starts()) ||
      !std::ranges::equal(made.value().values(), taken.values())) {
    throw index::InternalError("redefinition_share: the parameter pass's sets are not those of the pairs");
  }
#endif

}

// In builds with assertions, the pairs the redefinition share takes from
// the parameter share are those of the list extended by the parameter
// links.
void ResolutionBuilder::check_listed_pairs([[maybe_unused]] const SpecializationPairs& taken,
                                           [[maybe_unused]] const SpecializationPairs* references,
                                           [[maybe_unused]] std::span<const ReferenceOutcome> outcomes,
                                           [[maybe_unused]] std::span<const ImpliedRelationship> list,
                                           [[maybe_unused]] const std::vector<ImpliedRelationship>& links) const {
#ifndef NDEBUG
  const std::vector<ImpliedRelationship> extended =
      merge_implied_relationships(std::vector<ImpliedRelationship>(list.begin(), list.end()), links);
  auto pairs = collect_specialization_pairs(t_.references, outcomes, extended, library_range_);
  const ElementPairSet& stated = references != nullptr ? references->redefinitions : taken.redefinitions;
  if (pairs.ok() && (pairs.value().pairs != taken.pairs || pairs.value().redefinitions != stated)) {
    throw index::InternalError("redefinition_share: the list's pairs are not those of the extended list");
  }
#endif

}

// The connector featuring implied over the type index of `record`, the
// final record (the library's own when the shares are made from its end).
ResolutionBuilder::Error ResolutionBuilder::type_index_step(const ResolutionResults& record) {
  if (!restricted_) {
    auto candidates = index::collect_featuring_candidates(model_);
    if (!candidates.ok()) return candidates.error();
    if (candidates.value().empty()) return std::nullopt;
    auto types = index::build_type_index(model_, record);
    if (!types.ok()) return types.error();
    auto featuring = index::imply_indexed_type_featuring(model_, record, types.value(), candidates.value());
    if (!featuring.ok()) return featuring.error();
    // Nothing implied: the index is the final record's (handed on only
    // without a seed or on a given one, where the pipeline would make it
    // the same way). The
    // featuring was then made over the final record: over a library's
    // model that is the step's share (the library's connectors read only
    // the library's rows), which implies nothing either.
    if (featuring.value().empty() && (seed_ == nullptr || seed_->given)) {
      if (drafts_library_shares()) draft_share(ShareStep::ConnectorFeaturing, LibraryAdditionShares{});
      final_types_ = std::move(types).value();
      return std::nullopt;
    }
    merge(std::move(featuring).value());
    return std::nullopt;
  }
  // The record is whole by now: the type index reads it. Over a frozen
  // library it reads the library's rows in place and computes the
  // workspace's (the library's connectors read only library rows), unless
  // this build implies library relationships the library's own build did
  // not.
  std::optional<index::TypeIndex> types;
  bool over_library = false;
  const auto type_index = [&]() -> Error {
    if (types) return std::nullopt;
    if (base_ && library_additions_.empty()) {
      const index::TypeIndexBase library = index::type_index_base_of(seed_->library, model_);
      if (library && library.elements == base_->elements && library.references == base_->references) {
        // Later rows given from a build that indexed them: its index rows.
        if (given_later_ != nullptr) {
          if (auto given = index::given_type_index(model_, record, library, *given_later_)) {
            types = std::move(given);
            over_library = true;
            return std::nullopt;
          }
        }
        auto built = index::build_type_index(model_, record, library);
        if (!built.ok()) return built.error();
        types = std::move(built).value();
        over_library = true;
        return std::nullopt;
      }
    }
    auto built = index::build_type_index(model_, record);
    if (!built.ok()) return built.error();
    types = std::move(built).value();
    return std::nullopt;
  };
  const auto make_share = [&]() -> Indexed<LibraryAdditionShares> {
    auto candidates = index::package_level_connectors(model_, library_range_);
    if (!candidates.ok()) return candidates.error();
    if (candidates.value().empty()) return LibraryAdditionShares{};
    if (auto error = type_index()) return *error;
    auto featuring = index::imply_indexed_type_featuring(model_, record, *types, candidates.value());
    if (!featuring.ok()) return featuring.error();
    return LibraryAdditionShares{library_beyond_seed(featuring.value())};
  };
  // Over a layer made on the library stratum, the stratum's featuring
  // joined with that of the layer's later connectors (each connector's
  // featuring reads the index alone).
  const auto extend = [&](const LibraryAdditionShares& under) -> Indexed<LibraryAdditionShares> {
    // The layer's own build read the same connectors over the same final
    // record: where they implied nothing there, they imply nothing here.
    if (const LibraryStepState* step = later_step(); step != nullptr && step->later_featuring_none) {
      return LibraryAdditionShares{under.additions};
    }
    auto candidates = index::package_level_connectors(model_, later_range_);
    if (!candidates.ok()) return candidates.error();
    if (candidates.value().empty()) return LibraryAdditionShares{under.additions};
    if (auto error = type_index()) return *error;
    auto featuring = index::imply_indexed_type_featuring(model_, record, *types, candidates.value());
    if (!featuring.ok()) return featuring.error();
    return LibraryAdditionShares{merge_sorted(under.additions, library_beyond_seed(featuring.value()))};
  };
  auto share = library_share<LibraryAdditionShares>(
      ShareStep::ConnectorFeaturing, library_additions_, [&]() -> Indexed<LibraryAdditionShares> {
        return extended_share<LibraryAdditionShares>(
            ShareStep::ConnectorFeaturing, library_additions_, "type_index_step", make_share, extend,
            [](const LibraryAdditionShares& a, const LibraryAdditionShares& b) { return a.additions == b.additions; });
      });
  if (!share.ok()) return share.error();
#ifndef NDEBUG
  // In builds with checks, over the library's own model (where the share
  // the library's own build drafted is found) the share is the one made
  // here.
  if (library_step() != nullptr) {
    auto made = make_share();
    if (!made.ok() || made.value().additions != share.value()->additions) {
      throw index::InternalError("type_index_step: the library's connector featuring share is not the one made here");
    }
  }
#endif

  std::vector<ImpliedRelationship> featuring = share.value()->additions;
  auto candidates = index::package_level_connectors(model_, workspace_range_);
  if (!candidates.ok()) return candidates.error();
  if (!candidates.value().empty()) {
    if (auto error = type_index()) return *error;
    // The workspace's connectors' ends are read from the later references.
    const index::FrozenLayerCounts layer =
        base_ ? index::FrozenLayerCounts{base_->elements, base_->references} : index::FrozenLayerCounts{};
    auto own = index::imply_indexed_type_featuring(model_, record, *types, candidates.value(), layer);
    if (!own.ok()) return own.error();
    append_relationships(featuring, own.value());
  }
  // (Nothing implied: the record stays the one the step read.)
  if (kept_later_step_ != nullptr) kept_later_step_->later_featuring_none = featuring.empty();
  if (!featuring.empty()) {
    record_.implied_relationships =
        merge_implied_relationships(std::move(record_.implied_relationships), std::move(featuring));
  } else if (types && over_library) {
    // Made over the library as the pipeline makes it.
    final_types_ = std::move(types);
  }
  return std::nullopt;
}

}  // namespace velmar::sysml_resolution::resolve
