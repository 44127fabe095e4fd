#include "publication_index/contextual.hpp"

#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>

#include "fold/tree_fold.hpp"
#include "publication_index/values.hpp"
#include "publication_index/analysis_utils.hpp"
#include "core/pass_collection.hpp"
#include "publication_index/publication_index.hpp"

namespace velmar::sysml_resolution::evaluate {

// ---------------------------------------------------------------------------
// The table

ContextualEvaluationTable::ContextualEvaluationTable(std::shared_ptr<const ContextualEvaluationTable> base,
                                                     std::vector<ElementIdx> hidden)
    : base_(std::move(base)), hidden_(std::move(hidden)) {}

bool ContextualEvaluationTable::hidden(ElementIdx context) const noexcept {
  return std::binary_search(hidden_.begin(), hidden_.end(), context);
}

namespace {

const ContextualEvaluation* find_in(const ContextualEvaluationTable::Entries& entries,
                                    ContextualEvaluationTable::Key key) noexcept {
  const auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                   [](const auto& entry, const auto& k) { return entry.first < k; });
  return it != entries.end() && it->first == key ? &it->second : nullptr;
}

}  // namespace

const ContextualEvaluation* ContextualEvaluationTable::find(Key key) const noexcept {
  if (const ContextualEvaluation* own = find_in(own_, key)) return own;
  if (!base_ || hidden(key.first)) return nullptr;
  return find_in(base_->own_, key);
}

std::vector<std::pair<ContextualEvaluationTable::Key, const ContextualEvaluation*>> ContextualEvaluationTable::of_context(
    ElementIdx context) const {
  std::vector<std::pair<Key, const ContextualEvaluation*>> out;
  const auto collect = [&](const Entries& entries) {
    auto it = std::lower_bound(entries.begin(), entries.end(), Key{context, 0},
                               [](const auto& entry, const auto& k) { return entry.first < k; });
    for (; it != entries.end() && it->first.first == context; ++it) out.emplace_back(it->first, &it->second);
  };
  // A context's entries are all the table's own or all the base's.
  collect(own_);
  if (out.empty() && base_ && !hidden(context)) collect(base_->own_);
  return out;
}

std::size_t ContextualEvaluationTable::size() const noexcept {
  std::size_t n = 0;
  for_each([&](const Key&, const ContextualEvaluation&) { ++n; });
  return n;
}

// ---------------------------------------------------------------------------
// The pass

namespace contextual_impl {

using lower::ReferenceKind;

// Statuses and failures by number, as the records keep them.
EvaluationStatus status_of(OutcomeCode code, std::uint8_t& reason) {
  reason = 0;
  switch (code) {
    case OutcomeCode::NotRun: return EvaluationStatus::NotRun;
    case OutcomeCode::UnresolvedOperand:
      reason = static_cast<std::uint8_t>(EvaluationFailure::UnresolvedOperand);
      return EvaluationStatus::Failed;
    case OutcomeCode::NonConstant: return EvaluationStatus::NonConstant;
    case OutcomeCode::Cyclic: return EvaluationStatus::Cyclic;
    case OutcomeCode::UnsupportedUnitOperation:
      reason = static_cast<std::uint8_t>(EvaluationFailure::UnsupportedUnitOperation);
      return EvaluationStatus::Failed;
    case OutcomeCode::DivisionByZero:
      reason = static_cast<std::uint8_t>(EvaluationFailure::DivisionByZero);
      return EvaluationStatus::Failed;
    case OutcomeCode::TypeMismatch:
      reason = static_cast<std::uint8_t>(EvaluationFailure::TypeMismatch);
      return EvaluationStatus::Failed;
    default: return EvaluationStatus::Evaluated;  // a scalar
  }
}

// A value as the base outcomes hold it: "not-applicable", "non-constant"
// and "unsupported" records stand for a value that is not constant.
EvaluationOutcome base_outcome(const ValueEvaluation& record) {
  if (auto outcome = outcome_of_evaluation(record)) return std::move(*outcome);
  return EvaluationOutcome::marker(OutcomeCode::NonConstant);
}

// An operand of one entry: resolved to `target` (written as `name`), or not.
// A member access (`outside`) names a feature of whatever its base
// denotes, not of the context: it is read as the element it names.
struct OperandEntry {
  bool resolved = false;
  ElementIdx target = 0;
  std::optional<lower::TextId> name;
  bool outside = false;
  friend bool operator==(const OperandEntry&, const OperandEntry&) = default;
};
using CalleeKey = std::pair<lower::DocumentIdx, std::uint64_t>;
struct Callee {
  std::uint8_t form = callee_form::kOther;
  std::uint8_t function = 0;
  friend bool operator==(const Callee&, const Callee&) = default;
};

// A flat map: (key, value) pairs sorted by key, one per key. An entry's
// tables are small and built once, so a sorted vector costs one allocation
// where a tree costs one per entry.
template <class Key, class Value>
class FlatMap {
 public:
  using Entry = std::pair<Key, Value>;
  /// From pairs in any order; a key given several values keeps the first
  /// when they all agree, else `disagreed`.
  static FlatMap merged(std::vector<Entry> pairs, const Value& disagreed) {
    std::stable_sort(pairs.begin(), pairs.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
    FlatMap out;
    for (Entry& pair : pairs) {
      if (!out.entries_.empty() && out.entries_.back().first == pair.first) {
        if (!(out.entries_.back().second == pair.second)) out.entries_.back().second = disagreed;
        continue;
      }
      out.entries_.push_back(std::move(pair));
    }
    return out;
  }
  [[nodiscard]] const Value* find(const Key& key) const noexcept {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                     [](const Entry& entry, const Key& k) { return entry.first < k; });
    return it != entries_.end() && it->first == key ? &it->second : nullptr;
  }
  [[nodiscard]] auto begin() const noexcept { return entries_.begin(); }
  [[nodiscard]] auto end() const noexcept { return entries_.end(); }
  friend bool operator==(const FlatMap&, const FlatMap&) = default;

 private:
  std::vector<Entry> entries_;
};
using OperandMap = FlatMap<OperandKey, OperandEntry>;
using CalleeMap = FlatMap<CalleeKey, Callee>;
using DependencySet = std::set<std::pair<std::optional<lower::TextId>, ElementIdx>>;

// What an entry reads of its value element in its context: the operands,
// and the tree with its calls classified by the callees (none when the tree
// holds no call). Entries that re-target nothing share their value
// element's.
struct OperandParts {
  OperandMap operands;
  std::optional<EvalTree> annotated;
};

struct FeatureRecord {
  /// The value element's folded expression (the pass's or the library's).
  const EvaluationCandidate* folded = nullptr;
  std::shared_ptr<const OperandParts> parts;
  /// The entry reads its value element as the element itself does (its
  /// context re-targets none of its names).
  bool plain = false;
  [[nodiscard]] EvaluationCandidate::Kind kind() const noexcept { return folded->kind; }
  [[nodiscard]] const EvalTree& tree() const noexcept {
    return parts->annotated ? *parts->annotated : folded->tree;
  }
  [[nodiscard]] const OperandMap& operands() const noexcept { return parts->operands; }
  ElementIdx listed = 0;  ///< the entry's value element
  ElementIdx value = 0;   ///< the element whose expression record was folded
  bool not_run = false;
};
struct Result {
  EvaluationOutcome outcome;
  DependencySet dependencies;
};

bool candidates_equal(const FeatureRecord& a, const FeatureRecord& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case EvaluationCandidate::Kind::Literal:
    case EvaluationCandidate::Kind::Folded: return outcome_equals(a.folded->value, b.folded->value);
    case EvaluationCandidate::Kind::Pending: return a.tree() == b.tree();
    default: return true;
  }
}

// One entry of the contextual map to evaluate.
struct Work {
  index::ContextualMap::Key key;
  const index::ContextualExpression* entry = nullptr;
};

// The whole-model tables a pass reads only for some entries, built on first
// use and shared by the passes of one evaluation (which may run on several
// threads): each is built once, by whichever pass asks first, and is the same
// whoever builds it.
class SharedTables {
 public:
  SharedTables(const index::PublicationIndex& index, const index::LibraryBase& library)
      : index_(index), library_(library) {}

  // (element, position) of every retained expression, the last position of
  // an element last among its own.
  const std::vector<std::pair<ElementIdx, std::uint32_t>>& last_records() {
    std::call_once(last_records_once_, [&] {
      const auto& expressions = index_.model.tables.retained_expressions;
      last_records_.reserve(expressions.size());
      for (std::uint32_t i = 0; i < expressions.size(); ++i) last_records_.emplace_back(expressions[i].element, i);
      std::stable_sort(last_records_.begin(), last_records_.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
    });
    return last_records_;
  }
  // The elements with an unsupported value record, ascending.
  const std::vector<ElementIdx>& unsupported() {
    std::call_once(unsupported_once_, [&] {
      for (const ValueEvaluation& record : index_.value_evaluations->values) {
        if (record.status == EvaluationStatus::Unsupported) unsupported_.push_back(record.element);
      }
      std::sort(unsupported_.begin(), unsupported_.end());
    });
    return unsupported_;
  }
  // The unit resolutions of every reference, and of the workspace's.
  const UnitTable& all_units() {
    std::call_once(all_units_once_, [&] { all_units_ = quantity_unit_table(index_.model, index_.resolution, 0); });
    return all_units_;
  }
  const UnitTable& workspace_units() {
    std::call_once(workspace_units_once_, [&] {
      workspace_units_ = quantity_unit_table(index_.model, index_.resolution, library_.references);
    });
    return workspace_units_;
  }

 private:
  const index::PublicationIndex& index_;
  const index::LibraryBase& library_;
  std::once_flag last_records_once_;
  std::vector<std::pair<ElementIdx, std::uint32_t>> last_records_;
  std::once_flag unsupported_once_;
  std::vector<ElementIdx> unsupported_;
  std::once_flag all_units_once_;
  UnitTable all_units_;
  std::once_flag workspace_units_once_;
  UnitTable workspace_units_;
};

class Pass {
 public:
  Pass(const index::PublicationIndex& index, ParsedDocuments documents, const index::LibraryBase& library,
       const ContextualEvaluationTable::Folds* library_folds, SharedTables& shared)
      : index_(index),
        model_(index.model),
        documents_(documents),
        library_(library),
        library_folds_(library_folds),
        shared_(shared) {}

  // The folds of the pass, for a table that keeps them.
  ContextualEvaluationTable::Folds take_folds() { return std::move(memo_); }

  // Evaluates one context's entries into `out` (keyed as the map is).
  std::optional<index::StorageError> run_group(std::span<const Work> group, ContextualEvaluationTable::Entries& out) {
    // The entries read nothing of their context but themselves: a context
    // whose entries are those of an earlier context of the pass (contexts
    // that share one member row mostly have the same entries, down to the
    // node lists) takes that context's evaluations under its own keys.
    std::vector<EvaluatedGroup>& alike = groups_[group_hash(group)];
    for (const EvaluatedGroup& earlier : alike) {
      if (!same_entries(earlier.group, group)) continue;
      for (std::size_t i = 0; i < group.size(); ++i) {
        // Copied before `out` may grow.
        ContextualEvaluation settled = out[earlier.position + i].second;
        out.emplace_back(group[i].key, std::move(settled));
      }
      return std::nullopt;
    }
    const std::size_t first_position = out.size();
    if (auto error = evaluate_group(group, out)) return error;
    alike.push_back(EvaluatedGroup{group, first_position});
    return std::nullopt;
  }

 private:
  // A context's entries and where their evaluations start in `out`.
  struct EvaluatedGroup {
    std::span<const Work> group;
    std::size_t position = 0;
  };
  // What an entry's evaluation reads of it.
  static bool same_entry(const Work& a, const Work& b) noexcept {
    const index::ContextualExpression& x = *a.entry;
    const index::ContextualExpression& y = *b.entry;
    return a.key.second == b.key.second && x.outcome == y.outcome && x.applied == y.applied &&
           x.overrider == y.overrider && x.expression.nodes == y.expression.nodes &&
           x.expression.document == y.expression.document && x.candidates == y.candidates;
  }
  static bool same_entries(std::span<const Work> a, std::span<const Work> b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same_entry(a[i], b[i])) return false;
    }
    return true;
  }
  static std::uint64_t group_hash(std::span<const Work> group) noexcept {
    std::uint64_t h = group.size();
    const auto mix = [&](std::uint64_t v) { h = (h ^ v) * 0x100000001B3ull + (h >> 29); };
    for (const Work& work : group) {
      const index::ContextualExpression& entry = *work.entry;
      mix(work.key.second);
      mix((std::uint64_t{entry.applied} << 32) | entry.overrider);
      mix(reinterpret_cast<std::uintptr_t>(entry.expression.nodes.get()));
      mix(static_cast<std::uint64_t>(entry.outcome));
    }
    return h;
  }

  std::optional<index::StorageError> evaluate_group(std::span<const Work> group,
                                                    ContextualEvaluationTable::Entries& out) {
    // (position in `out`, evaluation key, record); the group's tables are
    // flat and kept between groups.
    staged_.clear();
    // A. The entries' feature records.
    for (const Work& work : group) {
      const index::ContextualExpression& entry = *work.entry;
      ContextualEvaluation settled;
      settled.value_element = entry.applied;
      settled.evaluation_key = entry.overrider;
      settled.document = entry.expression.document;
      if (entry.outcome == index::ContextualExpression::Outcome::Candidates) {
        settled.input = ContextualInput::Conflict;
        settled.conflicts = entry.candidates;
        out.emplace_back(work.key, std::move(settled));
        continue;
      }
      if (entry.outcome == index::ContextualExpression::Outcome::NotResolvable) {
        settled.input = ContextualInput::NotResolvable;
        out.emplace_back(work.key, std::move(settled));
        continue;
      }
      const std::size_t position = out.size();
      out.emplace_back(work.key, std::move(settled));
      auto record = cached_feature_record(entry);
      if (!record.ok()) return record.error();
      staged_.push_back({position, entry.overrider, std::move(record).value()});
    }
    // One feature per evaluation key, in key order: the first entry's
    // record; an entry that reads the feature otherwise is a conflict.
    // The entries of a context mostly come in key order already.
    // Otherwise they are taken by key, ties in entry order (as a stable sort
    // gives): the records are large, so (key, position) numbers are sorted.
    const auto by_key = [](const Staged& a, const Staged& b) { return a.key < b.key; };
    const bool in_order = std::is_sorted(staged_.begin(), staged_.end(), by_key);
    order_.clear();
    if (!in_order) {
      for (std::size_t j = 0; j < staged_.size(); ++j) order_.push_back((std::uint64_t{staged_[j].key} << 32) | j);
      std::sort(order_.begin(), order_.end());
    }
    keys_.clear();
    features_.clear();
    conflicts_.clear();
    items_.clear();
    for (std::size_t j = 0; j < staged_.size(); ++j) {
      Staged& staged = staged_[in_order ? j : static_cast<std::size_t>(order_[j] & 0xffffffffu)];
      if (keys_.empty() || keys_.back() != staged.key) {
        keys_.push_back(staged.key);
        features_.push_back(std::move(staged.record));
      } else {
        const FeatureRecord& first = features_.back();
        if (first.value != staged.record.value || first.operands() != staged.record.operands() ||
            !candidates_equal(first, staged.record)) {
          const auto at = static_cast<std::uint32_t>(features_.size() - 1);
          conflicts_.emplace_back(at, first.listed);
          conflicts_.emplace_back(at, staged.record.listed);
        }
      }
      items_.emplace_back(staged.position, static_cast<std::uint32_t>(keys_.size() - 1));
    }
    std::sort(conflicts_.begin(), conflicts_.end());
    conflicts_.erase(std::unique(conflicts_.begin(), conflicts_.end()), conflicts_.end());
    const auto conflicted = [&](std::uint32_t i) {
      const auto it = std::lower_bound(conflicts_.begin(), conflicts_.end(), std::pair<std::uint32_t, ElementIdx>{i, 0});
      return it != conflicts_.end() && it->first == i;
    };
    const std::size_t n = features_.size();
    results_.clear();
    results_.resize(n);
    // B. Initial results.
    for (std::uint32_t i = 0; i < n; ++i) {
      const FeatureRecord& record = features_[i];
      if (conflicted(i)) {
        results_[i] = Result{EvaluationOutcome::marker(OutcomeCode::UnresolvedOperand), {}};
      } else if (record.not_run) {
        results_[i] = Result{EvaluationOutcome::marker(OutcomeCode::NotRun), {}};
      } else if (record.kind() == EvaluationCandidate::Kind::Literal ||
                 record.kind() == EvaluationCandidate::Kind::Folded) {
        results_[i] = Result{clone_outcome(record.folded->value), {}};
      } else if (record.kind() == EvaluationCandidate::Kind::Unsupported) {
        results_[i] = Result{EvaluationOutcome::marker(OutcomeCode::NonConstant), {}};
      }
    }
    // C. One sweep in key order; a result is seen by the records after it.
    pending_.clear();
    for (std::uint32_t i = 0; i < n; ++i) {
      if (results_[i]) continue;
      if (!settle(i)) pending_.push_back(i);
    }
    // D. The worklist: a feature is folded again once a feature it names
    // settles. (named, waiting) pairs, by the named feature.
    waiting_.clear();
    queue_.clear();  // first in, first out from `head`
    std::size_t head = 0;
    queued_.assign(n, 0);
    for (const std::uint32_t i : pending_) {
      bool ready = false;
      for (const auto& [key, operand] : features_[i].operands()) {
        if (!operand.resolved || operand.outside) continue;
        const auto named = feature_index(operand.target);
        if (!named) continue;
        if (results_[*named]) {
          ready = true;
        } else {
          waiting_.emplace_back(*named, i);
        }
      }
      if (ready && queued_[i] == 0) {
        queued_[i] = 1;
        queue_.push_back(i);
      }
    }
    std::sort(waiting_.begin(), waiting_.end());
    waiting_.erase(std::unique(waiting_.begin(), waiting_.end()), waiting_.end());
    while (head < queue_.size()) {
      const std::uint32_t i = queue_[head++];
      queued_[i] = 0;
      if (results_[i]) continue;
      if (!settle(i)) continue;
      auto it = std::lower_bound(waiting_.begin(), waiting_.end(), std::pair<std::uint32_t, std::uint32_t>{i, 0});
      for (; it != waiting_.end() && it->first == i; ++it) {
        if (queued_[it->second] == 0) {
          queued_[it->second] = 1;
          queue_.push_back(it->second);
        }
      }
    }
    // E and F. Every entry takes its feature's result.
    for (const auto& [position, i] : items_) {
      if (i >= features_.size()) throw index::InternalError("no entry found for key");
      const FeatureRecord& record = features_[i];
      ContextualEvaluation& settled = out[position].second;
      auto conflict = std::lower_bound(conflicts_.begin(), conflicts_.end(), std::pair<std::uint32_t, ElementIdx>{i, 0});
      if (conflict != conflicts_.end() && conflict->first == i) {
        settled.conflicts.clear();
        for (; conflict != conflicts_.end() && conflict->first == i; ++conflict) {
          settled.conflicts.push_back(conflict->second);
        }
        settled.input = ContextualInput::Conflict;
      }
      const std::optional<Result>& result = results_[i];
      // Read in place: the entry keeps only the status and the value.
      const EvaluationOutcome& outcome = result ? result->outcome : cyclic_;
      if (record.not_run) {
        settled.status = EvaluationStatus::NotRun;
      } else if (!settled.conflicts.empty()) {
        settled.status = EvaluationStatus::Failed;
        settled.reason = static_cast<std::uint8_t>(EvaluationFailure::UnresolvedOperand);
      } else if (record.kind() == EvaluationCandidate::Kind::Unsupported) {
        settled.status = EvaluationStatus::Unsupported;
      } else {
        settled.status = status_of(outcome.code(), settled.reason);
        if (settled.status == EvaluationStatus::Evaluated) {
          if (record.kind() == EvaluationCandidate::Kind::Literal) settled.status = EvaluationStatus::Literal;
          settled.value = literal_to_value(outcome);
          if (!settled.value) throw index::InternalError("a scalar outcome always projects to a scalar value");
        }
      }
      if (result && !result->dependencies.empty()) settled.dependencies = sorted_dependencies(result->dependencies);
    }
    return std::nullopt;
  }

  // The position of the group's feature of evaluation key `k`.
  std::optional<std::uint32_t> feature_index(ElementIdx k) const noexcept {
    const auto it = std::lower_bound(keys_.begin(), keys_.end(), k);
    if (it == keys_.end() || *it != k) return std::nullopt;
    return static_cast<std::uint32_t>(it - keys_.begin());
  }

  // Folds feature `i`'s tree in its context and keeps the result; false
  // while a feature of the context it names has none yet.
  bool settle(std::uint32_t i) {
    const FeatureRecord& record = features_[i];
    // A value that re-targets nothing and names no feature of the context
    // is the same in every context: folded once.
    const bool closed = record.plain && std::none_of(record.operands().begin(), record.operands().end(), [&](const auto& operand) {
                          return operand.second.resolved && !operand.second.outside &&
                                 feature_index(operand.second.target).has_value();
                        });
    // Kept with the operands they were folded with: entries of one value
    // element read through different node lists may name different targets,
    // and a result must not depend on which of them a pass met first (runs
    // on the pool meet them in other orders).
    std::vector<ClosedResult>* closed_bucket = nullptr;
    if (closed) {
      closed_bucket = &closed_results_[record.value];
      for (const ClosedResult& known : *closed_bucket) {
        if (!same_parts(*known.parts, *record.parts)) continue;
        results_[i] = Result{clone_outcome(known.result.outcome), known.result.dependencies};
        return true;
      }
    }
    DependencySet dependencies;
    auto outcome = tree_fold::fold_tree(record.tree(),
                                        [&](OperandKey key) { return operand(record, key, dependencies); });
    if (!outcome) return false;
    if (outcome->code() != OutcomeCode::NonConstant) dependencies.clear();
    if (closed_bucket != nullptr) {
      closed_bucket->push_back(ClosedResult{record.parts, Result{clone_outcome(*outcome), dependencies}});
    }
    results_[i] = Result{std::move(*outcome), std::move(dependencies)};
    return true;
  }

  std::optional<EvaluationOutcome> operand(const FeatureRecord& record, OperandKey key, DependencySet& dependencies) {
    const OperandEntry* found = record.operands().find(key);
    if (found == nullptr || !found->resolved) {
      return EvaluationOutcome::marker(OutcomeCode::UnresolvedOperand);
    }
    const ElementIdx t = found->target;
    if (const auto named = found->outside ? std::nullopt : feature_index(t)) {
      const std::optional<Result>& result = results_[*named];
      if (!result) return std::nullopt;
      dependencies.insert(result->dependencies.begin(), result->dependencies.end());
      return clone_outcome(result->outcome);
    }
    const auto& links = index_.resolved_expressions.value_expressions;
    if (t < links.size()) {
      const bool linked = links[t].has_value();
      const ElementIdx e = linked ? *links[t] : t;
      if (auto base = base_outcome_of(e)) return base;
      if (linked) return EvaluationOutcome::marker(OutcomeCode::NonConstant);
    } else if (auto base = base_outcome_of(t)) {
      return base;
    }
    const auto& elements = model_.tables.elements;
    if (t < elements.size() && elements[t].kind == lower::ElementKind::Attribute &&
        index_.elements->feature_values_by_element.row(t).empty()) {
      dependencies.insert({found->name, t});
    }
    return EvaluationOutcome::marker(OutcomeCode::NonConstant);
  }

  // The feature record of an entry, through `plain_records_`: a record
  // depends on nothing but the applied element and the node list the entry
  // holds (a re-targeted list included: the index shares one copy between
  // the contexts that re-target it alike), and an inherited member's entry
  // recurs in the context of every subtype.
  index::Indexed<FeatureRecord> cached_feature_record(const index::ContextualExpression& entry) {
    const PlainRecordKey key{entry.applied, entry.expression.nodes.get()};
    if (const auto it = plain_records_.find(key); it != plain_records_.end()) {
      check_cached_record(entry, it->second);
      return it->second;
    }
    auto record = feature_record(entry);
    if (record.ok()) plain_records_.emplace(key, record.value());
    return record;
  }

  // In builds with assertions, a record taken from the cache is compared
  // with the one the entry gives when read afresh.
  void check_cached_record([[maybe_unused]] const index::ContextualExpression& entry,
                           [[maybe_unused]] const FeatureRecord& cached) {
#ifndef NDEBUG
    auto fresh = feature_record(entry);
    if (!fresh.ok() || fresh.value().folded != cached.folded || !same_parts(*fresh.value().parts, *cached.parts) ||
        fresh.value().plain != cached.plain || fresh.value().listed != cached.listed ||
        fresh.value().value != cached.value || fresh.value().not_run != cached.not_run) {
      throw index::InternalError("a cached feature record differs from the entry's own");
    }
#endif
  }

  // The feature record of an entry: its value element's candidate with the
  // calls classified by the entry's callees, and the operands as the
  // context reads them.
  index::Indexed<FeatureRecord> feature_record(const index::ContextualExpression& entry) {
    const auto& t = model_.tables;
    FeatureRecord record;
    record.listed = entry.applied;
    // The value element: the applied element's own expression record, else
    // that of the element that gives its value.
    // The applied element's value record is looked up once: the link, the
    // record and the not-run test below all read it.
    ElementIdx v = entry.applied;
    const ValueEvaluation* const applied_own = value_evaluation_of(index_.value_evaluations, v);
    const auto& links = index_.resolved_expressions.value_expressions;
    std::optional<std::uint32_t> at;
    if (v < links.size() && links[v] && applied_own == nullptr) {
      // Read through the link unless the element holds its own value.
      v = *links[v];
      at = record_of(v);
    } else {
      at = record_of(v, applied_own);
      if (!at) {
        if (v >= links.size() || !links[v]) return index::StorageError::invalid();
        v = *links[v];
        at = record_of(v);
      }
    }
    if (!at) return index::StorageError::invalid();
    record.value = v;
    const lower::LoweredExpression& expression = t.retained_expressions[*at];

    // The candidate, folded once per value element; a library element's
    // from the library's folds.
    const EvaluationCandidate* folded = nullptr;
    if (library_folds_ != nullptr && library_ && v < library_.elements) {
      if (const auto it = library_folds_->find(v); it != library_folds_->end()) folded = &it->second;
    }
    if (folded == nullptr) {
      auto memo = memo_.find(v);
      if (memo == memo_.end()) memo = memo_.emplace(v, fold_expression(documents_, expression, units_for(v))).first;
      folded = &memo->second;
    }
    const EvaluationCandidate& candidate = *folded;

    record.folded = &candidate;
    // Only a tree reads operands: a literal, folded or unsupported value has
    // none that count.
    if (candidate.kind != EvaluationCandidate::Kind::Pending) {
      if (entry.expression.nodes) {
        for (const index::ResolvedReference& reference : entry.expression.nodes->references) {
          if (reference.reference && *reference.reference >= t.references.size()) return index::StorageError::invalid();
        }
      }
      static const auto none = std::make_shared<const OperandParts>();
      record.parts = none;
      record.plain = true;
    } else {
      const auto slot_nodes = [&](ElementIdx e) -> const index::ResolvedNodes* {
        const auto& slots = index_.resolved_expressions.expressions;
        return e < slots.size() && slots[e] ? slots[e]->nodes.get() : nullptr;
      };
      const index::ResolvedNodes* nodes = entry.expression.nodes.get();
      record.plain = nodes != nullptr && (nodes == slot_nodes(entry.applied) || nodes == slot_nodes(v));
      if (record.plain) {
        if (const auto it = plain_parts_.find({v, nodes}); it != plain_parts_.end()) record.parts = it->second;
      }
      if (!record.parts) {
        auto parts = operand_parts(entry, v, expression, candidate);
        if (!parts.ok()) return parts.error();
        record.parts = std::move(parts).value();
        if (record.plain) plain_parts_.emplace(std::make_pair(v, nodes), record.parts);
      }
    }

    // Not run: the build did not evaluate in full, or the value itself was
    // not run.
    if (!index_.has_evaluated_values) {
      record.not_run = true;
    } else {
      const ValueEvaluation* own = applied_own;
      if (own == nullptr && v != entry.applied) own = value_evaluation_of(index_.value_evaluations, v);
      record.not_run = own != nullptr && own->status == EvaluationStatus::NotRun;
    }
    return record;
  }


  // The operands and the call-classified tree of an entry whose value
  // element `v` folds to a tree.
  index::Indexed<std::shared_ptr<const OperandParts>> operand_parts(const index::ContextualExpression& entry,
                                                                    ElementIdx v,
                                                                    const lower::LoweredExpression& expression,
                                                                    const EvaluationCandidate& candidate) {
    const auto& t = model_.tables;
    auto parts = std::make_shared<OperandParts>();
    // The context's targets of the names the contextual expression holds
    // (a name met twice: its last target), by reference.
    std::vector<std::pair<lower::ReferenceIdx, std::optional<ElementIdx>>>& in_context = in_context_;
    in_context.clear();
    if (entry.expression.nodes) {
      for (const index::ResolvedReference& reference : entry.expression.nodes->references) {
        if (!reference.reference) continue;
        if (*reference.reference >= t.references.size()) return index::StorageError::invalid();
        in_context.emplace_back(*reference.reference, reference.target);
      }
    }
    std::stable_sort(in_context.begin(), in_context.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto context_target = [&](lower::ReferenceIdx r) -> const std::optional<ElementIdx>* {
      const auto it = std::upper_bound(in_context.begin(), in_context.end(), r,
                                       [](lower::ReferenceIdx x, const auto& pair) { return x < pair.first; });
      return it != in_context.begin() && std::prev(it)->first == r ? &std::prev(it)->second : nullptr;
    };
    std::vector<CalleeMap::Entry> callee_pairs;
    std::vector<OperandMap::Entry> operand_pairs;
    for (const std::uint32_t r : index_.elements->references_by_element.row(v)) {
      if (r >= t.references.size()) return index::StorageError::invalid();
      const lower::ReferenceRow& row = t.references[r];
      if (row.kind != ReferenceKind::ExpressionOperand && row.kind != ReferenceKind::MemberAccessOperand &&
          row.kind != ReferenceKind::InvocationCallee) {
        continue;
      }
      // A member access keeps the element it names: `(that as T).x` is the
      // containing occurrence's x, not the context's own redefinition of it.
      const bool member_access = row.kind == ReferenceKind::MemberAccessOperand;
      std::optional<ElementIdx> target;
      if (const auto* in = context_target(r); in != nullptr && !member_access) {
        target = *in;
      } else {
        target = index_.resolution->target_of(r);
      }
      if (target && *target >= t.elements.size()) target.reset();
      std::uint64_t end = 0;
      const bool overflows = __builtin_add_overflow(row.span.offset, row.span.len, &end);
      if (row.kind == ReferenceKind::InvocationCallee) {
        if (overflows) return index::StorageError::invalid();
        Callee callee{callee_form::kUnresolved, 0};
        if (target) {
          const auto kind = index::aggregate_function_kind(model_, true, *target);
          callee = kind <= index::AggregateKind::Min ? Callee{callee_form::kBuiltin, static_cast<std::uint8_t>(kind)}
                                                     : Callee{callee_form::kOther, 0};
        }
        callee_pairs.emplace_back(CalleeKey{expression.document, end}, callee);
        continue;
      }
      OperandKey key{OperandKey::Form::Ordinal, row.sequence};
      if (row.kind == ReferenceKind::MemberAccessOperand) {
        if (overflows) continue;
        key = OperandKey{OperandKey::Form::EndOffset, end};
      }
      const OperandEntry operand =
          target ? OperandEntry{true, *target, row.operand_text, member_access} : OperandEntry{};
      operand_pairs.emplace_back(key, operand);
    }
    // A key met twice with different answers is not resolved.
    parts->operands = OperandMap::merged(std::move(operand_pairs), OperandEntry{});
    const CalleeMap callees = CalleeMap::merged(std::move(callee_pairs), Callee{callee_form::kUnresolved, 0});

    if (std::any_of(candidate.tree.nodes.begin(), candidate.tree.nodes.end(), [](const EvalNode& node) {
          return node.kind == EvalKind::Call && node.callee_form == callee_form::kUnclassified;
        })) {
      parts->annotated = candidate.tree;
      for (EvalNode& node : parts->annotated->nodes) {
        if (node.kind != EvalKind::Call || node.callee_form != callee_form::kUnclassified) continue;
        const Callee* found = callees.find({expression.document, node.callee_end});
        const Callee callee = found == nullptr ? Callee{} : *found;
        node.callee_form = callee.form;
        node.function = callee.function;
      }
    }
    return std::shared_ptr<const OperandParts>(std::move(parts));
  }

  // The position of the element's expression record: the record its own
  // value is read from (the value evaluation has one record per retained
  // expression, in table order), else, for an element whose every record
  // is unsupported, its last one.
  std::optional<std::uint32_t> record_of(ElementIdx e) {
    return record_of(e, value_evaluation_of(index_.value_evaluations, e));
  }
  // The same, given the element's value record (`value_evaluation_of`).
  std::optional<std::uint32_t> record_of(ElementIdx e, const ValueEvaluation* own) {
    const auto& values = index_.value_evaluations->values;
    const auto& expressions = model_.tables.retained_expressions;
    if (values.size() == expressions.size() && own != nullptr) return value_record_of(index_.value_evaluations, e);
    const auto& rows = shared_.last_records();
    auto it = std::upper_bound(rows.begin(), rows.end(), e, [](ElementIdx x, const auto& row) { return x < row.first; });
    if (it == rows.begin() || std::prev(it)->first != e) return std::nullopt;
    return std::prev(it)->second;
  }

  // The element's value as the value evaluation settled it; an element whose
  // records were all unsupported is not constant; none without a record.
  std::optional<EvaluationOutcome> base_outcome_of(ElementIdx e) {
    if (const ValueEvaluation* own = value_evaluation_of(index_.value_evaluations, e)) return base_outcome(*own);
    const std::vector<ElementIdx>& unsupported = shared_.unsupported();
    if (std::binary_search(unsupported.begin(), unsupported.end(), e)) {
      return EvaluationOutcome::marker(OutcomeCode::NonConstant);
    }
    return std::nullopt;
  }

  // The unit resolutions a value element's quantities read: the workspace's
  // on a library base, all of them for a library element.
  const UnitTable& units_for(ElementIdx v) {
    const bool library_element = library_ && v < library_.elements;
    if (library_element || !library_) return shared_.all_units();
    return shared_.workspace_units();
  }

  // By name text (byte order; no text before any text), then element.
  std::vector<ContextualDependency> sorted_dependencies(const DependencySet& set) const {
    std::vector<ContextualDependency> out;
    out.reserve(set.size());
    for (const auto& [name, element] : set) out.push_back({name, element});
    const auto text = [&](const ContextualDependency& d) -> std::optional<std::string_view> {
      return d.name ? model_.texts.text(*d.name) : std::nullopt;
    };
    const auto before = [&](const ContextualDependency& a, const ContextualDependency& b) {
      const auto ta = text(a);
      const auto tb = text(b);
      if (ta.has_value() != tb.has_value()) return !ta.has_value();
      if (ta && *ta != *tb) return *ta < *tb;
      return a.element < b.element;
    };
    // Most values depend on a name or two: those are put in order in place
    // (stably, as the sort of a longer list), without a sort's buffer.
    constexpr std::size_t kInPlace = 8;
    if (out.size() <= kInPlace) {
      for (std::size_t i = 1; i < out.size(); ++i) {
        for (std::size_t j = i; j > 0 && before(out[j], out[j - 1]); --j) std::swap(out[j], out[j - 1]);
      }
    } else {
      std::stable_sort(out.begin(), out.end(), before);
    }
    out.shrink_to_fit();
    return out;
  }

  const index::PublicationIndex& index_;
  const lower::FrozenLoweredModel& model_;
  /// The outcome of a feature that never settles.
  const EvaluationOutcome cyclic_ = EvaluationOutcome::marker(OutcomeCode::Cyclic);
  ParsedDocuments documents_;
  const index::LibraryBase& library_;
  const ContextualEvaluationTable::Folds* library_folds_;
  SharedTables& shared_;
  std::map<ElementIdx, EvaluationCandidate> memo_;
  /// Per value element and node list read (the index's, alive for the
  /// pass), the operands of the entries that re-target none of its names:
  /// entries that alternate between two lists of one element share each
  /// list's operands, and so their closed results.
  std::map<std::pair<ElementIdx, const index::ResolvedNodes*>, std::shared_ptr<const OperandParts>> plain_parts_;
  /// Per value element, the results of the entries that re-target nothing
  /// and name no feature of their context, one per distinct operands.
  struct ClosedResult {
    std::shared_ptr<const OperandParts> parts;
    Result result;
  };
  static bool same_parts(const OperandParts& a, const OperandParts& b) {
    return &a == &b || (a.operands == b.operands && a.annotated == b.annotated);
  }
  std::unordered_map<ElementIdx, std::vector<ClosedResult>> closed_results_;
  /// The feature records met so far, by (applied element, node list).
  using PlainRecordKey = std::pair<ElementIdx, const index::ResolvedNodes*>;
  struct PlainRecordHash {
    std::size_t operator()(const PlainRecordKey& key) const noexcept {
      return std::hash<const void*>()(key.second) * 31 + key.first;
    }
  };
  std::unordered_map<PlainRecordKey, FeatureRecord, PlainRecordHash> plain_records_;
  /// The working list of `operand_parts`, kept between entries.
  std::vector<std::pair<lower::ReferenceIdx, std::optional<ElementIdx>>> in_context_;
  // The group's tables, kept between groups: the features by evaluation
  // key (`keys_` ascending, `features_` and `results_` alongside), the
  // conflicting value elements of each conflicted feature, each entry's
  // feature, and the worklist.
  struct Staged {
    std::size_t position = 0;
    ElementIdx key = 0;
    FeatureRecord record;
  };
  std::vector<Staged> staged_;
  std::vector<std::uint64_t> order_;
  std::vector<ElementIdx> keys_;
  std::vector<FeatureRecord> features_;
  std::vector<std::optional<Result>> results_;
  std::vector<std::pair<std::uint32_t, ElementIdx>> conflicts_;
  std::vector<std::pair<std::size_t, std::uint32_t>> items_;
  std::vector<std::uint32_t> pending_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> waiting_;
  std::vector<std::uint32_t> queue_;
  std::vector<std::uint8_t> queued_;
  /// The contexts evaluated so far, by a hash of their entries.
  std::unordered_map<std::uint64_t, std::vector<EvaluatedGroup>> groups_;
};

}  // namespace contextual_impl

index::Indexed<ContextualEvaluationTable> evaluate_index(const index::PublicationIndex& index, ParsedDocuments documents,
                                                  const index::LibraryBase& library, std::span<const ElementIdx> hidden) {
  // Without values (resolution did not converge) nothing is evaluated in
  // any context either.
  if (index.value_evaluations->mode == EvaluationMode::Skipped) return ContextualEvaluationTable();
  const index::ContextualMap& contextual = index.contextual_map();
  if (auto failed = index.contextual_memo.map_error(index)) return *failed;
  // On a library base the library's entries stand: a library context's
  // entries are the library's own (read from the library's map, or copied
  // from it when the typing had to type them again) unless the build hides
  // the context. Only the workspace's contexts and the hidden ones are
  // evaluated.
  const ContextualEvaluationTable* library_table = library ? &library.index->contextual_evaluations() : nullptr;
  const bool on_base = library_table != nullptr && library_table->base() == nullptr;
  std::vector<ElementIdx> hidden_contexts(hidden.begin(), hidden.end());
  ContextualEvaluationTable table =
      on_base ? ContextualEvaluationTable(std::shared_ptr<const ContextualEvaluationTable>(library.index, library_table),
                                          hidden_contexts)
              : ContextualEvaluationTable();
  std::vector<contextual_impl::Work> work;
  if (on_base && contextual.base() != nullptr) {
    for (const auto& run : contextual.own_runs()) {
      for (const auto& [key, entry] : run) work.push_back({key, &entry});
    }
  } else {
    contextual.for_each([&](const index::ContextualMap::Entry& entry) {
      const ElementIdx c = entry.first.first;
      if (on_base && c < library.elements && !std::binary_search(hidden_contexts.begin(), hidden_contexts.end(), c)) {
        return;
      }
      work.push_back({entry.first, &entry.second});
    });
  }
  if (work.empty()) return table;
  // Each context's entries are evaluated on their own. With more than one
  // thread, runs of whole contexts (of about kChunk entries) go to the pool,
  // each with a pass of its own, and their entries join in run order; every
  // pass reads the same model, so the entries are those one pass gives. The
  // failure reported is that of the lowest failing run, whose runs before
  // it gave none: the first failing context, as on one thread.
  constexpr std::size_t kChunk = 512;
  std::vector<std::size_t> starts{0};
  if (tbb::this_task_arena::max_concurrency() > 1) {
    for (std::size_t i = kChunk; i < work.size(); ++i) {
      if (i - starts.back() >= kChunk && work[i].key.first != work[i - 1].key.first) starts.push_back(i);
    }
  }
  starts.push_back(work.size());
  const std::size_t runs = starts.size() - 1;
  contextual_impl::SharedTables shared(index, library);
  const ContextualEvaluationTable::Folds* library_folds = on_base ? &table.base()->folds() : nullptr;
  std::vector<ContextualEvaluationTable::Entries> outs(runs);
  std::vector<ContextualEvaluationTable::Folds> folds(runs);
  std::vector<std::optional<index::StorageError>> errors(runs);
  const auto evaluate_run = [&](std::size_t k, ContextualEvaluationTable::Entries& out) {
    contextual_impl::Pass pass(index, documents, library, library_folds, shared);
    for (std::size_t from = starts[k]; from < starts[k + 1];) {
      std::size_t to = from + 1;
      while (to < starts[k + 1] && work[to].key.first == work[from].key.first) ++to;
      if (auto failed = pass.run_group(std::span<const contextual_impl::Work>(work).subspan(from, to - from), out)) {
        errors[k] = failed;
        return false;
      }
      from = to;
    }
    if (!on_base) folds[k] = pass.take_folds();
    return true;
  };
  if (runs == 1) {
    // One entry per work item: the table's room is taken once.
    table.own().reserve(table.own().size() + work.size());
    if (!evaluate_run(0, table.own())) return *errors[0];
  } else {
    // A broken invariant met by a run ends that run like a failure, so the
    // one rethrown is the lowest run's, as on one thread.
    std::vector<std::exception_ptr> thrown(runs);
    const auto lowest = index::run_pass_jobs(runs, true, [&](std::size_t k) {
      try {
        outs[k].reserve(starts[k + 1] - starts[k]);
        return evaluate_run(k, outs[k]);
      } catch (...) {
        thrown[k] = std::current_exception();
        return false;
      }
    });
    if (lowest) {
      if (thrown[*lowest]) std::rethrow_exception(thrown[*lowest]);
      return *errors[*lowest];
    }
    table.own().reserve(table.own().size() + work.size());
    for (auto& out : outs) {
      table.own().insert(table.own().end(), std::make_move_iterator(out.begin()), std::make_move_iterator(out.end()));
      ContextualEvaluationTable::Entries().swap(out);
    }
  }
  if (!on_base) {
    // A value element read by several runs was folded by each, to the same
    // candidate: the first run's stands.
    table.folds() = std::move(folds[0]);
    for (std::size_t k = 1; k < runs; ++k) table.folds().merge(folds[k]);
  }
  return table;
}

struct ContextualEvaluationMemo::State {
  std::vector<lower::SharedParsedSource> documents;
  index::LibraryBase library;
  std::vector<ElementIdx> hidden;
  bool entries = true;
  bool copy_library_entries = false;
  std::once_flag map_once;
  index::ContextualMap map;
  std::optional<index::StorageError> map_error;
  std::atomic<bool> map_made{false};
  std::once_flag once;
  ContextualEvaluationTable table;
  std::optional<index::StorageError> error;
  std::atomic<bool> made{false};
};

ContextualEvaluationMemo::ContextualEvaluationMemo(std::vector<lower::SharedParsedSource> documents,
                                                   const index::LibraryBase& library, std::vector<ElementIdx> hidden,
                                                   bool entries, bool copy_library_entries)
    : state_(std::make_shared<State>()) {
  if (entries) state_->documents = std::move(documents);
  state_->library = library;
  state_->hidden = std::move(hidden);
  state_->entries = entries;
  state_->copy_library_entries = copy_library_entries;
}

ContextualEvaluationMemo ContextualEvaluationMemo::over_documents(
    std::vector<lower::SharedParsedSource> documents) const {
  if (!state_) return {};
  return ContextualEvaluationMemo(std::move(documents), state_->library, state_->hidden, state_->entries,
                                  state_->copy_library_entries);
}

const index::ContextualMap& ContextualEvaluationMemo::map(const index::PublicationIndex& index) const {
  static const index::ContextualMap empty;
  if (!state_) return empty;
  State& state = *state_;
  // A reader that throws leaves the map unmade: the next one tries again.
  std::call_once(state.map_once, [&] {
    const index::LibraryRowChanges changes{state.hidden};
    const index::ResolvedExpressionInputs inputs{index.model,      {},
                                                 index.resolution, index.type_index,
                                                 index.member_rows, {},
                                                 state.library,    state.library ? &changes : nullptr,
                                                 state.entries};
    auto made = index::build_contextual_map(inputs, index.resolved_expressions, state.copy_library_entries);
    if (made.ok()) {
      state.map = std::move(made).value();
    } else {
      state.map_error = made.error();
    }
    state.map_made.store(true, std::memory_order_release);
  });
  return state.map;
}

std::optional<index::StorageError> ContextualEvaluationMemo::map_error(const index::PublicationIndex& index) const {
  (void)map(index);
  return state_ ? state_->map_error : std::nullopt;
}

const ContextualEvaluationTable& ContextualEvaluationMemo::table(const index::PublicationIndex& index) const {
  static const ContextualEvaluationTable empty;
  if (!state_) return empty;
  State& state = *state_;
  // A reader that throws leaves the table unmade: the next one tries again.
  std::call_once(state.once, [&] {
    if (auto made = evaluate_index(index, state.documents, state.library, state.hidden); made.ok()) {
      state.table = std::move(made).value();
    } else {
      state.error = made.error();
    }
    // The documents served the evaluation alone.
    std::vector<lower::SharedParsedSource>().swap(state.documents);
    state.made.store(true, std::memory_order_release);
  });
  return state.table;
}

std::optional<index::StorageError> ContextualEvaluationMemo::error(const index::PublicationIndex& index) const {
  (void)table(index);
  return state_ ? state_->error : std::nullopt;
}

bool ContextualEvaluationMemo::map_made() const noexcept {
  return !state_ || state_->map_made.load(std::memory_order_acquire);
}

bool ContextualEvaluationMemo::made() const noexcept {
  return !state_ || state_->made.load(std::memory_order_acquire);
}

bool ContextualEvaluationMemo::reads_library_map() const noexcept {
  return state_ && state_->library && state_->entries && !state_->copy_library_entries;
}

}  // namespace velmar::sysml_resolution::evaluate
