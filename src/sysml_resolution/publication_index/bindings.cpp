/*
 * Builds the list of feature pairs a model binds together, from its lowered tables and the
 * outcomes of name resolution. A whole build and a build on a library share one collector, which
 * starts at given table rows; the library build then merges the collected records with the
 * library's own, so both give one order. Written bindings come from reference rows, implied ones
 * from feature values and pass records, and result bindings from a lookup of inherited result
 * members. The collector needs 32-bit table sizes, so both builders check the sizes before calling
 * it. The memo at the end runs the builder when a first reader asks and shares the result among
 * its copies.
 */
#include "publication_index/bindings.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <set>

#include "publication_index/first_use_state.hpp"
#include "publication_index/item_steps.hpp"
#include "publication_index/publication_index.hpp"
#include "resolve/type_index.hpp"
#include "resolve/anchor_lookup.hpp"
#include "resolve/default_passes.hpp"

namespace velmar::sysml_resolution::index {

namespace bindings_impl {

using lower::ReferenceKind;

// The end of a written binding from the outcome of its one reference.
BindingEnd end_of_reference(const resolve::ResolutionResults& resolution, std::optional<std::uint32_t> reference) {
  // The end starts as Absent and stays so without a reference, with a reference that has no
  // outcome row, and for a Pending outcome. Every tag not named in the switch becomes Unresolved,
  // so Absent and Unresolved must not be treated as one state.
  BindingEnd end;
  if (!reference || *reference >= resolution.outcomes.size()) return end;
  const resolve::ReferenceOutcome& outcome = resolution.outcomes[*reference];
  switch (outcome.tag) {
    case resolve::ReferenceOutcomeTag::Resolved:
      return BindingEnd::resolved(outcome.target);
    case resolve::ReferenceOutcomeTag::Ambiguous: {
      end.state = BindingEnd::State::Ambiguous;
      const auto run = candidate_run(outcome, resolution.candidates);
      end.candidates.assign(run.begin(), run.end());
      return end;
    }
    case resolve::ReferenceOutcomeTag::Pending:
      return end;
    default:
      end.state = BindingEnd::State::Unresolved;
      return end;
  }
}

// The ends of one written binding: its reference of each kind, unless it
// has two of that kind.
struct WrittenEnds {
  // Each slot holds the last reference row seen of its kind. A conflict flag, once set, makes the
  // caller leave that end Absent instead of choosing one of the rows.
  std::optional<std::uint32_t> source;
  bool source_conflict = false;
  std::optional<std::uint32_t> target;
  bool target_conflict = false;
};

// Three-way order: first by the numeric state, so Resolved sorts before Ambiguous, Unresolved and
// Absent, then by element or by candidate list. The list [3] comes before [3, 5], which comes
// before [3, 7]. Two Unresolved or two Absent ends are equal, since they carry nothing that could
// tell them apart.
int compare_ends(const BindingEnd& a, const BindingEnd& b) {
  if (a.state != b.state) return a.state < b.state ? -1 : 1;
  if (a.state == BindingEnd::State::Resolved && a.element != b.element) return a.element < b.element ? -1 : 1;
  if (a.state == BindingEnd::State::Ambiguous) {
    const bool less = std::lexicographical_compare(a.candidates.begin(), a.candidates.end(), b.candidates.begin(),
                                                   b.candidates.end());
    if (less) return -1;
    if (a.candidates != b.candidates) return 1;
  }
  return 0;
}

// Codes 0 to 2 form one group, every later code a group of its own.
std::uint32_t origin_group(std::uint32_t origin) { return origin <= binding_origin::kInitialValueWithoutAnchors ? 0 : origin; }

// Both ends of an implied binding are elements already known, so they are Resolved without a look
// at any reference outcome. The origin is copied as it is and must not be kNoOrigin, which would
// sort the record among the written ones.
BindingRecord implied_record(const BindingCandidate& c) {
  BindingRecord record;
  record.source = BindingEnd::resolved(c.source);
  record.target = BindingEnd::resolved(c.target);
  record.origin = c.origin;
  record.word1 = c.word1;
  record.word2 = c.word2;
  record.word3 = c.word3;
  record.implied = 1;
  return record;
}

// A typing, specialization, subsetting or redefinition reference (the
// kinds that give supertype edges).
bool holds_type_reference(ReferenceKind kind) { return specialization_edge_flags(kind) != 0; }

// The linear search keeps the codes distinct while preserving the order in which they were found,
// which a set would lose.
void add_category(std::vector<std::uint8_t>& categories, std::uint8_t code) {
  if (std::find(categories.begin(), categories.end(), code) == categories.end()) categories.push_back(code);
}

}  // namespace bindings_impl

bool binding_record_less(const BindingRecord& a, const BindingRecord& b) {
  using bindings_impl::compare_ends;
  using bindings_impl::origin_group;
  // Being written is read from the origin and not from the implied flag, which only serves as the
  // last tie-break.
  const bool a_written = a.origin == binding_origin::kNoOrigin;
  const bool b_written = b.origin == binding_origin::kNoOrigin;
  if (a_written != b_written) return a_written;
  if (a_written) {
    if (a.word1 != b.word1) return a.word1 < b.word1;
  } else {
    // The related feature leads, so all implied bindings of one feature stand together whatever
    // their origin. For example, an operand result (origin 3) of feature 10 comes before a feature
    // value (origin 0) of feature 11.
    if (a.word3 != b.word3) return a.word3 < b.word3;
    if (origin_group(a.origin) != origin_group(b.origin)) return origin_group(a.origin) < origin_group(b.origin);
    if (a.origin != b.origin) return a.origin < b.origin;
    // Only these two origins carry words that mean something; the collectors put 0 in word1 and
    // word2 of the other implied records, so there is nothing to compare.
    if (a.origin == binding_origin::kFeatureValue || a.origin == binding_origin::kInitialValue) {
      if (a.word1 != b.word1) return a.word1 < b.word1;
    }
    if (a.origin == binding_origin::kInitialValue && a.word2 != b.word2) return a.word2 < b.word2;
  }
  if (const int c = compare_ends(a.source, b.source); c != 0) return c < 0;
  if (const int c = compare_ends(a.target, b.target); c != 0) return c < 0;
  return a.implied < b.implied;
}

namespace bindings_impl {

// The candidates of `selector` of the elements from `first` on: the feature
// values from row `first_value` on, the pass records keyed by such an
// element.
void collect_candidates_from(const lower::FrozenLoweredModel& model, const resolve::ResolutionResults& resolution,
                             std::uint8_t selector, std::vector<BindingCandidate>& out, std::uint32_t first,
                             std::size_t first_value) {
  const auto& records = resolution.pass_records;
  switch (selector) {
    case 0: {
      // The library features an initial value binds through, looked up once.
      std::optional<std::optional<std::pair<ElementIdx, ElementIdx>>> anchors;
      for (std::size_t v = first_value; v < model.tables.feature_values.size(); ++v) {
        const lower::FeatureValueRow& row = model.tables.feature_values[v];
        // Default values give no binding. They are skipped before the range check below, so a
        // default value of a library feature does not raise the error.
        if (row.is_default) continue;
        if (row.feature < first) throw InternalError("bindings: a workspace value of a library feature");
        // A plain value binds the feature to the result of its value expression, and the feature
        // also serves as word1 and word3. With feature 12 and result 30 the candidate is {0, 12,
        // 0, 12, 30, 12}.
        if (!row.is_initial) {
          out.push_back({binding_origin::kFeatureValue, row.feature, 0, row.feature, row.result, row.feature});
          continue;
        }
        // The outer optional tells whether the lookup has run, the inner one whether both names
        // were found uniquely. A model without initial values never pays for the lookup, and a
        // failed lookup is not repeated for each row. The scratch map may back the names
        // reference, so both lookups must finish inside this block; only element numbers leave it.
        if (!anchors) {
          std::optional<resolve::QualifiedNameIndex> scratch;
          const auto& names = resolve::name_map_or_build(resolution.implied_anchors.names, model, scratch);
          const auto that = resolve::find_element_by_qualified_name(names, model, "Base::things::that").unique();
          const auto start_shot =
              resolve::find_element_by_qualified_name(names, model, "Occurrences::Occurrence::startShot").unique();
          anchors.emplace();
          if (that && start_shot) anchors->emplace(*that, *start_shot);
        }
        // An initial value is recorded even when an anchor is missing or ambiguous. It then gets
        // an origin of its own and zero words, so that element 0 is not mistaken for an anchor.
        if (*anchors) {
          out.push_back({binding_origin::kInitialValue, (*anchors)->first, (*anchors)->second, row.feature, row.result,
                         row.feature});
        } else {
          out.push_back({binding_origin::kInitialValueWithoutAnchors, 0, 0, row.feature, row.result, row.feature});
        }
      }
      return;
    }
    case 4:
      for (const resolve::OperandRecord& r : records.operands) {
        // Pass records are filtered by their key element, not by their position, since the list is
        // walked from its start even on a library base.
        if (r.expression < first) continue;
        out.push_back({binding_origin::kOperandResult, 0, 0, r.expression, r.operand, r.result});
      }
      return;
    case 5:
      for (const resolve::InvocationTypeRecord& r : records.invocations) {
        // Invocations with a callee class below 2 give no binding. For the others the invocation
        // expression itself is the source end.
        if (r.callee_class < 2 || r.expression < first) continue;
        out.push_back({binding_origin::kInvocationResult, 0, 0, r.expression, r.expression, r.result});
      }
      return;
    case 8:
      // A transition's source is bound to the source end of its succession.
      for (const resolve::TransitionSourcePair& pair : records.source_pairs) {
        // A pair with one side missing gives no record here; count_paired leaves it out too, which
        // is how the gap shows up as an incomplete transitions category.
        if (!pair.transition_source || !pair.succession_source || pair.transition < first) continue;
        out.push_back({binding_origin::kTransitionSource, 0, 0, pair.transition, *pair.transition_source,
                       *pair.succession_source});
      }
      return;
    case 9: {
      // A transition's payload parameter is bound to the payload parameter
      // of the accept action that is the transition's accepter.
      std::set<std::pair<ElementIdx, ElementIdx>> accepters;
      // All role records are read, also those of library transitions, because the emptiness test
      // below concerns the whole set.
      for (const resolve::TransitionRoleRecord& role : records.transition_roles) {
        if (role.role == 0) accepters.emplace(role.transition, role.member);
      }
      for (const resolve::TransitionPayloadRecord& r : records.payloads) {
        if (r.transition < first) continue;
        // The accepter test applies only if some role 0 record exists. With the one accepter (5,
        // 8), a payload of transition 5 with trigger 9 is dropped; with no accepters at all it is
        // kept.
        if (!accepters.empty() && accepters.count({r.transition, r.trigger}) == 0) continue;
        out.push_back({binding_origin::kTransitionPayload, 0, 0, r.transition, r.transition_payload, r.accept_payload});
      }
      return;
    }
    default:
      return;
  }
}

}  // namespace bindings_impl

Indexed<std::vector<EffectiveResultMember>> effective_result_members(const resolve::OwnResultMembers& own,
                                                                     const TypeIndex& types,
                                                                     const resolve::RedefinitionPairs& stated,
                                                                     std::span<const ElementIdx> candidates) {
  // The copy into declared members carries over the conflict marks, so an owner with several
  // result members of its own is not handed on as having one clear member. The conflict vector may
  // be shorter than the result vector, and elements past its end have no mark.
  const std::size_t n = own.result.size();
  resolve::DeclaredMembers declared(n);
  for (ElementIdx e = 0; e < n; ++e) {
    if (!own.result[e]) continue;
    if (auto recorded = declared.record(e, *own.result[e]); !recorded.ok()) return recorded.error();
    if (e < own.conflict.size() && own.conflict[e] != 0) declared.conflict[e] = 1;
  }
  auto effective = resolve::resolve_inherited_members(declared, types, stated, candidates);
  if (!effective.ok()) return effective.error();
  std::vector<EffectiveResultMember> out;
  out.reserve(candidates.size());
  // The output follows the order of the candidates, and result_binding_derivation searches it by
  // bisection, so candidates meant for it must be passed in ascending order. A candidate past the
  // end of the resolved table gets a default member.
  for (const ElementIdx c : candidates) {
    out.push_back({c, c < effective.value().size() ? effective.value()[c] : resolve::InheritedMember{}});
  }
  return out;
}

Indexed<std::vector<ResultBindingRecord>> result_binding_derivation(
    const std::map<std::uint32_t, std::vector<std::uint32_t>>& result_expressions,
    std::span<const EffectiveResultMember> effective, std::span<const std::uint8_t> incomplete) {
  std::vector<ResultBindingRecord> out;
  out.reserve(result_expressions.size());
  for (const auto& [owner, sources] : result_expressions) {
    // This needs `effective` sorted by element. An owner that is not found is no error: its record
    // just stays unbound.
    const auto it = std::lower_bound(effective.begin(), effective.end(), owner,
                                     [](const EffectiveResultMember& m, std::uint32_t e) { return m.element < e; });
    ResultBindingRecord record;
    record.sources = sources;
    record.origin = owner;
    record.category = binding_category::kResultBindings;
    // An owner past the end of `incomplete` counts as known. If incomplete[12] is 1, owner 12
    // keeps bound 0 and target 0 even with a unique member, so target may be read only when bound
    // is set.
    const bool known = owner >= incomplete.size() || incomplete[owner] == 0;
    if (known && it != effective.end() && it->element == owner &&
        it->member.tag == resolve::InheritedMember::Tag::Unique) {
      record.bound = 1;
      record.target = it->member.member;
    }
    out.push_back(std::move(record));
  }
  return out;
}

namespace bindings_impl {

// Where the workspace part of a model starts (all zero for a whole build).
struct BindingRange {
  // Each field is the first row to read in its table. The scheme relies on library rows coming
  // first in every table, with workspace rows after them.
  std::uint32_t first = 0;
  std::uint32_t first_reference = 0;
  std::size_t first_membership = 0;
  std::size_t first_value = 0;
};

// The records of the elements from `range.first` on, unsorted: written
// bindings, implied ones (result bindings last), and the result-binding
// records (in owner order).
std::optional<StorageError> bindings_from(const lower::FrozenLoweredModel& model,
                                          const resolve::ResolutionResults& resolution, const TypeIndex& types,
                                          const BindingRange& range, BindingIndex& index) {
  const auto& t = model.tables;
  const auto n = static_cast<ElementIdx>(t.elements.size());

  // Written bindings and their two ends.
  std::map<ElementIdx, WrittenEnds> written;
  for (ElementIdx e = range.first; e < n; ++e) {
    const auto kind = t.elements[e].kind;
    if (kind == lower::ElementKind::Bind || kind == lower::ElementKind::KermlBinding) written.emplace(e, WrittenEnds{});
  }
  // Without written bindings the walk over all references is skipped.
  if (!written.empty()) {
    for (std::uint32_t r = range.first_reference; r < t.references.size(); ++r) {
      const lower::ReferenceRow& row = t.references[r];
      if (row.kind != ReferenceKind::BindSource && row.kind != ReferenceKind::BindTarget) continue;
      const auto it = written.find(row.element);
      if (it == written.end()) continue;
      const bool source = row.kind == ReferenceKind::BindSource;
      // The conflict flag must be updated before the slot is overwritten. With source references
      // in rows 7 and 9, row 7 fills the slot, row 9 finds it filled and sets the flag, and the
      // source end is left Absent.
      auto& slot = source ? it->second.source : it->second.target;
      (source ? it->second.source_conflict : it->second.target_conflict) |= slot.has_value();
      slot = r;
    }
  }
  // The map walks its keys in ascending order and holds each binding element once, so two written
  // records of one build never share word1.
  for (const auto& [element, ends] : written) {
    BindingRecord record;
    if (!ends.source_conflict) record.source = end_of_reference(resolution, ends.source);
    if (!ends.target_conflict) record.target = end_of_reference(resolution, ends.target);
    record.word1 = element;
    index.records.push_back(std::move(record));
  }

  // Implied bindings.
  std::vector<BindingCandidate> candidates;
  for (const std::uint8_t selector : {0, 4, 5, 8, 9}) {
    collect_candidates_from(model, resolution, selector, candidates, range.first, range.first_value);
  }
  for (const BindingCandidate& c : candidates) index.records.push_back(implied_record(c));

  // Result expressions of functions and expressions.
  std::map<std::uint32_t, std::vector<std::uint32_t>> result_expressions;
  for (std::size_t m = range.first_membership; m < t.memberships.size(); ++m) {
    const lower::MembershipEntry& entry = t.memberships[m];
    // The member is checked against the element count before it is used as an index. A member
    // beyond the table is passed over, whereas a member without a result feature fails the whole
    // build below.
    if (entry.role != lower::membership_role::kResultExpression || entry.member >= n) continue;
    const auto& owner = t.elements[entry.member].owner;
    if (!owner) continue;
    if (*owner < range.first) throw InternalError("bindings: a workspace result expression of a library element");
    if (entry.member >= t.details.size() || !t.details[entry.member].result_feature) return StorageError::invalid();
    // Features are added in membership order. That order matters, because a bound owner takes the
    // first one as the source of its implied binding.
    result_expressions[*owner].push_back(*t.details[entry.member].result_feature);
  }
  resolve::retain_callable_entries(result_expressions, t.elements);
  // Tested after the filter above, so when no owner is left the result member tables and the
  // second walk over the references are skipped.
  if (!result_expressions.empty()) {
    auto own = resolve::own_result_members(model);
    if (!own.ok()) return own.error();
    std::vector<std::uint8_t> incomplete(n, 0);
    std::vector<std::uint8_t> in_candidates(n, 0);
    std::vector<ElementIdx> keys;
    for (const auto& [owner, sources] : result_expressions) {
      // Owners come out of the map in ascending order, which gives the sorted keys that the
      // bisection in result_binding_derivation depends on.
      keys.push_back(owner);
      if (owner < n) in_candidates[owner] = 1;
      // An owner's own result member is marked as well, so that redefinitions stated on that
      // member are gathered along with those on the owner.
      if (owner < own.value().result.size() && own.value().result[owner] && *own.value().result[owner] < n) {
        in_candidates[*own.value().result[owner]] = 1;
      }
    }
    // Only the owners' own references are read: those of later elements.
    resolve::RedefinitionPairs stated;
    // The shorter of the two lengths bounds the walk, so each row read has both a reference and an
    // outcome.
    const std::size_t walked = std::min(t.references.size(), resolution.outcomes.size());
    for (std::size_t r = range.first_reference; r < walked; ++r) {
      const lower::ReferenceRow& row = t.references[r];
      if (!holds_type_reference(row.kind) || row.element >= n) continue;
      const auto& outcome = resolution.outcomes[r];
      // One type reference that is not resolved is enough to mark its element incomplete: a
      // general type may be unknown, so the inherited result member cannot be relied on. If that
      // element is an owner, its record stays unbound and the result bindings category is listed
      // as incomplete.
      if (!outcome.is_resolved()) {
        incomplete[row.element] = 1;
      } else if (row.kind == ReferenceKind::Redefinition && in_candidates[row.element] != 0) {
        stated.emplace(row.element, outcome.target);
      }
    }
    auto effective = effective_result_members(own.value(), types, stated, keys);
    if (!effective.ok()) return effective.error();
    auto derived = result_binding_derivation(result_expressions, effective.value(), incomplete);
    if (!derived.ok()) return derived.error();
    index.result_bindings = std::move(derived).value();
    for (const ResultBindingRecord& r : index.result_bindings) {
      // Only bound records yield a binding, from the first result expression to the result member.
      // Unbound ones stay in result_bindings, where has_unbound finds them.
      if (r.bound != 0 && !r.sources.empty()) {
        index.records.push_back(implied_record(
            {binding_origin::kResultBinding, 0, 0, r.origin, r.sources.front(), r.target}));
      }
    }
  }
  return std::nullopt;
}

// The transition elements among elements `first` .. n - 1.
std::uint64_t count_transitions(const lower::FrozenLoweredModel& model, ElementIdx first) {
  const auto& elements = model.tables.elements;
  std::uint64_t transitions = 0;
  for (std::size_t e = first; e < elements.size(); ++e) {
    transitions += elements[e].kind == lower::ElementKind::Transition ? 1 : 0;
  }
  return transitions;
}

// The source pairs that pair both sources.
std::uint64_t count_paired(const resolve::ResolutionResults& resolution) {
  std::uint64_t paired = 0;
  for (const auto& pair : resolution.pass_records.source_pairs) {
    paired += pair.transition_source && pair.succession_source ? 1 : 0;
  }
  return paired;
}

// The model's transition elements on a library base. A library whose
// transitions were all paired (its categories lack transitions) holds as
// many as its index has pairs, so only the workspace's elements are
// counted; else every element is.
std::uint64_t count_transitions(const lower::FrozenLoweredModel& model, const LibraryBase& library) {
  // Example: a library with 40 paired transitions and a workspace with 3 transition elements give
  // 43 without a walk over the library's elements. The shortcut holds only while a missing
  // transitions category means that the library's counts agreed; incomplete_categories_of keeps
  // that rule.
  const BindingIndex& base = library.index->bindings();
  if (std::find(base.incomplete_categories.begin(), base.incomplete_categories.end(),
                binding_category::kTransitions) != base.incomplete_categories.end()) {
    return count_transitions(model, 0);
  }
  return count_paired(library.index->resolution) + count_transitions(model, library.elements);
}

// The categories collected only in part, in the order they are found:
// operand results, invocation results, transitions, then result bindings.
// `transitions` is the model's count of transition elements.
std::vector<std::uint8_t> incomplete_categories_of(const lower::FrozenLoweredModel& model,
                                                   const resolve::ResolutionResults& resolution,
                                                   bool unbound_results, std::uint64_t transitions) {
  const auto& t = model.tables;
  std::vector<std::uint8_t> categories;
  const auto& flags = resolution.pass_flags;
  // An incomplete flag counts only if the model has rows of that sort; with an empty table nothing
  // can have been missed.
  if (!t.name_expressions.empty() && flags.operands_incomplete) add_category(categories, binding_category::kOperandResults);
  if (!t.invocations.empty() && flags.invocations_incomplete) {
    add_category(categories, binding_category::kInvocationResults);
  }
  const std::uint64_t paired = count_paired(resolution);
  // The pairs are counted over the whole resolution, so `transitions` must cover library and
  // workspace together. With 5 transitions and 4 full pairs the category is listed; with 5 and 5
  // it is listed only on a source mismatch.
  if (transitions != paired || flags.source_mismatch) add_category(categories, binding_category::kTransitions);
  if (unbound_results) add_category(categories, binding_category::kResultBindings);
  return categories;
}

bool has_unbound(const std::vector<ResultBindingRecord>& records) {
  return std::any_of(records.begin(), records.end(), [](const ResultBindingRecord& r) { return r.bound == 0; });
}

}  // namespace bindings_impl

Indexed<BindingIndex> index_bindings(const lower::FrozenLoweredModel& model,
                                     const resolve::ResolutionResults& resolution, const TypeIndex& types) {
  using namespace bindings_impl;
  const auto& t = model.tables;
  // This must come before the collector, which narrows the element count to 32 bits and counts
  // references in a 32-bit variable.
  if (t.elements.size() > UINT32_MAX || t.references.size() > UINT32_MAX) return StorageError::capacity();
  BindingIndex index;
  if (auto error = bindings_from(model, resolution, types, BindingRange{}, index)) return *error;
  index.incomplete_categories =
      incomplete_categories_of(model, resolution, has_unbound(index.result_bindings), count_transitions(model, 0));
  // Only the records are sorted. The result bindings already stand in owner order, and the
  // categories keep the order in which they were found.
  std::stable_sort(index.records.begin(), index.records.end(), binding_record_less);
  index.records.shrink_to_fit();
  index.incomplete_categories.shrink_to_fit();
  index.result_bindings.shrink_to_fit();
  return index;
}

Indexed<BindingIndex> index_bindings(const lower::FrozenLoweredModel& model,
                                     const resolve::ResolutionResults& resolution, const TypeIndex& types,
                                     const LibraryBase& library) {
  using namespace bindings_impl;
  // An empty library base means a whole build, with every range starting at 0.
  if (!library) return index_bindings(model, resolution, types);
  const auto& t = model.tables;
  if (t.elements.size() > UINT32_MAX || t.references.size() > UINT32_MAX) return StorageError::capacity();
  // The library's own index, made now if no build asked for it before.
  if (auto failed = library.index->binding_memo.error(*library.index)) return *failed;
  const BindingIndex& base = library.index->bindings();
  const lower::LoweredTables& lt = library.index->model.tables;
  BindingIndex later;
  // Element and reference starts come from the library base, the other two from the sizes of the
  // library's own tables. With 500 library memberships, row 500 is the first one read.
  const BindingRange range{library.elements, library.references, lt.memberships.size(), lt.feature_values.size()};
  if (auto error = bindings_from(model, resolution, types, range, later)) return *error;
  std::stable_sort(later.records.begin(), later.records.end(), binding_record_less);
  // The library's records and the workspace's, merged in record order. A
  // workspace record never ties with a library one (its binding element or
  // related feature is a workspace element), so the merge is the order a
  // sort of all of them gives.
  BindingIndex index;
  index.records.reserve(base.records.size() + later.records.size());
  std::size_t i = 0;
  std::size_t j = 0;
  // Appending would not do, because written records precede implied ones: a workspace `bind` has
  // to go between the library's written and implied records. Library records are copied, since
  // other readers share that index, while workspace records are moved.
  while (i < base.records.size() || j < later.records.size()) {
    if (j == later.records.size() ||
        (i < base.records.size() && binding_record_less(base.records[i], later.records[j]))) {
      index.records.push_back(base.records[i++]);
      continue;
    }
    // Here the library record is known not to be less than the workspace one. If the reverse is
    // not less either, the two tie and their order would be arbitrary, so the build stops with an
    // exception.
    if (i < base.records.size() && !binding_record_less(later.records[j], base.records[i])) {
      throw InternalError("bindings: a workspace record ties with a library record");
    }
    index.records.push_back(std::move(later.records[j++]));
  }
  index.result_bindings.reserve(base.result_bindings.size() + later.result_bindings.size());
  index.result_bindings.assign(base.result_bindings.begin(), base.result_bindings.end());
  // Appending keeps owner order without a merge: library owners have numbers below the library's
  // element count, and the collector throws for a result expression whose owner lies below it.
  index.result_bindings.insert(index.result_bindings.end(), std::make_move_iterator(later.result_bindings.begin()),
                               std::make_move_iterator(later.result_bindings.end()));
  // The workspace's vector has been moved from, but only its elements were moved, and the `bound`
  // number of each is still readable after that.
  const bool unbound = has_unbound(base.result_bindings) || has_unbound(later.result_bindings);
  // The categories are worked out anew from the whole model's tables and flags instead of being
  // joined from two lists, so their order is that of a whole build.
  index.incomplete_categories = incomplete_categories_of(model, resolution, unbound, count_transitions(model, library));
  return index;
}

// Defined here so that the header needs only a declaration; a shared_ptr member can be held and
// copied while its type is still incomplete.
struct BindingMemo::State : FirstUseState<BindingIndex> {};

BindingMemo BindingMemo::on_first_use() {
  BindingMemo memo;
  // Nothing is computed yet. The allocated state is what tells this memo from an empty one, and
  // copies taken from now on point to the same state.
  memo.state_ = std::make_shared<State>();
  return memo;
}

const BindingIndex& BindingMemo::get(const PublicationIndex& index) const {
  // Empty memos share this one static index, so the returned reference stays valid. Otherwise the
  // reference points into the state, which lives as long as some copy of the memo does.
  static const BindingIndex kNone;
  if (!state_) return kNone;
  // The builder reads `index` by reference, and the arguments only matter to the call that makes
  // the result. Later calls get the stored one, so a memo must not be asked with an unrelated
  // index. Making it may first make the index of the library it stands on.
  return state_->get(
      [&] { return index_bindings(index.model, *index.resolution, *index.type_index, library_base_built_on(index)); });
}

std::optional<StorageError> BindingMemo::error(const PublicationIndex& index) const {
  if (!state_) return std::nullopt;
  (void)get(index);
  // The call is for its effect alone: the error field is read only once the making has been tried.
  return state_->error;
}

// This only looks and never starts the making. The acquire order lets a caller that sees true also
// see the writes made before the matching release store.
bool BindingMemo::made() const noexcept { return state_ && state_->made.load(std::memory_order_acquire); }

}  // namespace velmar::sysml_resolution::index
