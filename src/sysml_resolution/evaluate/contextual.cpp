#include "velmar/sysml_resolution/evaluate/contextual.hpp"

#include <algorithm>
#include <set>
#include <string_view>

#include "tree_fold.hpp"
#include "velmar/sysml_resolution/evaluate/values.hpp"
#include "velmar/sysml_resolution/index/analysis_utils.hpp"
#include "velmar/sysml_resolution/index/publication_index.hpp"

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
using OperandMap = std::map<OperandKey, OperandEntry>;
using CalleeKey = std::pair<lower::DocumentIdx, std::uint64_t>;
struct Callee {
  std::uint8_t form = callee_form::kOther;
  std::uint8_t function = 0;
  friend bool operator==(const Callee&, const Callee&) = default;
};
using CalleeMap = std::map<CalleeKey, Callee>;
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

class Pass {
 public:
  Pass(const index::PublicationIndex& index, ParsedDocuments documents, const index::LibraryBase& library,
       const ContextualEvaluationTable::Folds* library_folds)
      : index_(index), model_(index.model), documents_(documents), library_(library), library_folds_(library_folds) {}

  // The folds of the pass, for a table that keeps them.
  ContextualEvaluationTable::Folds take_folds() { return std::move(memo_); }

  // Evaluates one context's entries into `out` (keyed as the map is).
  std::optional<index::StorageError> run_group(std::span<const Work> group, ContextualEvaluationTable::Entries& out) {
    features_.clear();
    conflicts_.clear();
    results_.clear();
    // (position in `out`, evaluation key)
    std::vector<std::pair<std::size_t, ElementIdx>> items;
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
      auto record = feature_record(entry);
      if (!record.ok()) return record.error();
      const ElementIdx k = entry.overrider;
      const auto found = features_.find(k);
      if (found == features_.end()) {
        features_.emplace(k, std::move(record).value());
      } else if (found->second.value != record.value().value || found->second.operands() != record.value().operands() ||
                 !candidates_equal(found->second, record.value())) {
        auto& set = conflicts_[k];
        set.insert(found->second.listed);
        set.insert(record.value().listed);
      }
      items.emplace_back(position, k);
    }
    // B. Initial results.
    for (auto& [k, record] : features_) {
      if (conflicts_.contains(k)) {
        results_.emplace(k, Result{EvaluationOutcome::marker(OutcomeCode::UnresolvedOperand), {}});
      } else if (record.not_run) {
        results_.emplace(k, Result{EvaluationOutcome::marker(OutcomeCode::NotRun), {}});
      } else if (record.kind() == EvaluationCandidate::Kind::Literal ||
                 record.kind() == EvaluationCandidate::Kind::Folded) {
        results_.emplace(k, Result{clone_outcome(record.folded->value), {}});
      } else if (record.kind() == EvaluationCandidate::Kind::Unsupported) {
        results_.emplace(k, Result{EvaluationOutcome::marker(OutcomeCode::NonConstant), {}});
      }
    }
    // C. One sweep in key order; a result is seen by the records after it.
    std::vector<ElementIdx> pending;
    for (auto& [k, record] : features_) {
      if (results_.contains(k)) continue;
      if (!settle(k, record)) pending.push_back(k);
    }
    // D. The worklist: a feature is folded again once a feature it names
    // settles.
    std::map<ElementIdx, std::set<ElementIdx>> dependents;
    std::vector<ElementIdx> queue;  // first in, first out from `head`
    std::size_t head = 0;
    std::set<ElementIdx> queued;
    for (const ElementIdx k : pending) {
      const FeatureRecord& record = feature(k);
      bool ready = false;
      for (const auto& [key, operand] : record.operands()) {
        if (!operand.resolved || operand.outside || !features_.contains(operand.target)) continue;
        if (results_.contains(operand.target)) {
          ready = true;
        } else {
          dependents[operand.target].insert(k);
        }
      }
      if (ready && queued.insert(k).second) queue.push_back(k);
    }
    while (head < queue.size()) {
      const ElementIdx k = queue[head++];
      queued.erase(k);
      if (results_.contains(k)) continue;
      if (!settle(k, feature(k))) continue;
      if (const auto waiting = dependents.find(k); waiting != dependents.end()) {
        for (const ElementIdx d : waiting->second) {
          if (queued.insert(d).second) queue.push_back(d);
        }
      }
    }
    // E and F. Every entry takes its feature's result.
    for (const auto& [position, k] : items) {
      const FeatureRecord& record = feature(k);
      ContextualEvaluation& settled = out[position].second;
      if (const auto found = conflicts_.find(k); found != conflicts_.end()) {
        settled.conflicts.assign(found->second.begin(), found->second.end());
        settled.input = ContextualInput::Conflict;
      }
      const auto result = results_.find(k);
      const EvaluationOutcome outcome =
          result != results_.end() ? clone_outcome(result->second.outcome) : EvaluationOutcome::marker(OutcomeCode::Cyclic);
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
      if (result != results_.end()) settled.dependencies = sorted_dependencies(result->second.dependencies);
    }
    return std::nullopt;
  }

 private:
  const FeatureRecord& feature(ElementIdx k) const {
    const auto it = features_.find(k);
    if (it == features_.end()) throw index::InternalError("no entry found for key");
    return it->second;
  }

  // Folds the feature's tree in its context and keeps the result; false
  // while a feature of the context it names has none yet.
  bool settle(ElementIdx k, const FeatureRecord& record) {
    // A value that re-targets nothing and names no feature of the context
    // is the same in every context: folded once.
    const bool closed = record.plain && std::none_of(record.operands().begin(), record.operands().end(), [&](const auto& operand) {
                          return operand.second.resolved && !operand.second.outside &&
                                 features_.contains(operand.second.target);
                        });
    if (closed) {
      if (const auto it = closed_results_.find(record.value); it != closed_results_.end()) {
        results_.insert_or_assign(k, Result{clone_outcome(it->second.outcome), it->second.dependencies});
        return true;
      }
    }
    DependencySet dependencies;
    auto outcome = tree_fold::fold_tree(record.tree(),
                                        [&](OperandKey key) { return operand(record, key, dependencies); });
    if (!outcome) return false;
    if (outcome->code() != OutcomeCode::NonConstant) dependencies.clear();
    if (closed) closed_results_.emplace(record.value, Result{clone_outcome(*outcome), dependencies});
    results_.insert_or_assign(k, Result{std::move(*outcome), std::move(dependencies)});
    return true;
  }

  std::optional<EvaluationOutcome> operand(const FeatureRecord& record, OperandKey key, DependencySet& dependencies) {
    const auto found = record.operands().find(key);
    if (found == record.operands().end() || !found->second.resolved) {
      return EvaluationOutcome::marker(OutcomeCode::UnresolvedOperand);
    }
    const ElementIdx t = found->second.target;
    if (!found->second.outside && features_.contains(t)) {
      const auto result = results_.find(t);
      if (result == results_.end()) return std::nullopt;
      dependencies.insert(result->second.dependencies.begin(), result->second.dependencies.end());
      return clone_outcome(result->second.outcome);
    }
    const auto& links = index_.elements.value_expressions;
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
        index_.elements.feature_values_by_element.row(t).empty()) {
      dependencies.insert({found->second.name, t});
    }
    return EvaluationOutcome::marker(OutcomeCode::NonConstant);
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
    ElementIdx v = entry.applied;
    const auto& links = index_.elements.value_expressions;
    std::optional<std::uint32_t> at;
    if (v < links.size() && links[v] && value_evaluation_of(index_.value_evaluations, v) == nullptr) {
      // Read through the link unless the element holds its own value.
      v = *links[v];
      at = record_of(v);
    } else {
      at = record_of(v);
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
        if (const auto it = plain_parts_.find(v); it != plain_parts_.end() && it->second.first == nodes) {
          record.parts = it->second.second;
        }
      }
      if (!record.parts) {
        auto parts = operand_parts(entry, v, expression, candidate);
        if (!parts.ok()) return parts.error();
        record.parts = std::move(parts).value();
        if (record.plain) plain_parts_.insert_or_assign(v, std::make_pair(nodes, record.parts));
      }
    }

    // Not run: the build did not evaluate in full, or the value itself was
    // not run.
    if (!index_.has_evaluated_values) {
      record.not_run = true;
    } else {
      const ValueEvaluation* own = value_evaluation_of(index_.value_evaluations, entry.applied);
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
                                                                    const EvaluationCandidate& candidate) const {
    const auto& t = model_.tables;
    auto parts = std::make_shared<OperandParts>();
    // The context's targets of the names the contextual expression holds.
    std::map<lower::ReferenceIdx, std::optional<ElementIdx>> in_context;
    if (entry.expression.nodes) {
      for (const index::ResolvedReference& reference : entry.expression.nodes->references) {
        if (!reference.reference) continue;
        if (*reference.reference >= t.references.size()) return index::StorageError::invalid();
        in_context.insert_or_assign(*reference.reference, reference.target);
      }
    }
    CalleeMap callees;
    for (const std::uint32_t r : index_.elements.references_by_element.row(v)) {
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
      if (const auto it = in_context.find(r); it != in_context.end() && !member_access) {
        target = it->second;
      } else {
        target = index_.resolution.target_of(r);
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
        const auto [it, added] = callees.emplace(CalleeKey{expression.document, end}, callee);
        if (!added && !(it->second == callee)) it->second = Callee{callee_form::kUnresolved, 0};
        continue;
      }
      OperandKey key{OperandKey::Form::Ordinal, row.sequence};
      if (row.kind == ReferenceKind::MemberAccessOperand) {
        if (overflows) continue;
        key = OperandKey{OperandKey::Form::EndOffset, end};
      }
      const OperandEntry operand =
          target ? OperandEntry{true, *target, row.operand_text, member_access} : OperandEntry{};
      const auto [it, added] = parts->operands.emplace(key, operand);
      if (!added && !(it->second == operand)) it->second = OperandEntry{};
    }

    if (std::any_of(candidate.tree.nodes.begin(), candidate.tree.nodes.end(), [](const EvalNode& node) {
          return node.kind == EvalKind::Call && node.callee_form == callee_form::kUnclassified;
        })) {
      parts->annotated = candidate.tree;
      for (EvalNode& node : parts->annotated->nodes) {
        if (node.kind != EvalKind::Call || node.callee_form != callee_form::kUnclassified) continue;
        const auto it = callees.find({expression.document, node.callee_end});
        const Callee callee = it == callees.end() ? Callee{} : it->second;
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
    const auto& values = index_.value_evaluations.values;
    const auto& expressions = model_.tables.retained_expressions;
    if (values.size() == expressions.size()) {
      if (const ValueEvaluation* own = value_evaluation_of(index_.value_evaluations, e)) {
        return static_cast<std::uint32_t>(own - values.data());
      }
    }
    if (!last_records_) {
      // (element, position), the last position of each element.
      last_records_.emplace();
      last_records_->reserve(expressions.size());
      for (std::uint32_t i = 0; i < expressions.size(); ++i) last_records_->emplace_back(expressions[i].element, i);
      std::stable_sort(last_records_->begin(), last_records_->end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    const auto& rows = *last_records_;
    auto it = std::upper_bound(rows.begin(), rows.end(), e, [](ElementIdx x, const auto& row) { return x < row.first; });
    if (it == rows.begin() || std::prev(it)->first != e) return std::nullopt;
    return std::prev(it)->second;
  }

  // The element's value as the value evaluation settled it; an element whose
  // records were all unsupported is not constant; none without a record.
  std::optional<EvaluationOutcome> base_outcome_of(ElementIdx e) {
    if (const ValueEvaluation* own = value_evaluation_of(index_.value_evaluations, e)) return base_outcome(*own);
    if (!unsupported_) {
      unsupported_.emplace();
      for (const ValueEvaluation& record : index_.value_evaluations.values) {
        if (record.status == EvaluationStatus::Unsupported) unsupported_->push_back(record.element);
      }
      std::sort(unsupported_->begin(), unsupported_->end());
    }
    if (std::binary_search(unsupported_->begin(), unsupported_->end(), e)) {
      return EvaluationOutcome::marker(OutcomeCode::NonConstant);
    }
    return std::nullopt;
  }

  // The unit resolutions a value element's quantities read: the workspace's
  // on a library base, all of them for a library element.
  const UnitTable& units_for(ElementIdx v) {
    const bool library_element = library_ && v < library_.elements;
    if (library_element || !library_) {
      if (!all_units_) all_units_ = quantity_unit_table(model_, index_.resolution, 0);
      return *all_units_;
    }
    if (!workspace_units_) workspace_units_ = quantity_unit_table(model_, index_.resolution, library_.references);
    return *workspace_units_;
  }

  // By name text (byte order; no text before any text), then element.
  std::vector<ContextualDependency> sorted_dependencies(const DependencySet& set) const {
    std::vector<ContextualDependency> out;
    out.reserve(set.size());
    for (const auto& [name, element] : set) out.push_back({name, element});
    const auto text = [&](const ContextualDependency& d) -> std::optional<std::string_view> {
      return d.name ? model_.texts.text(*d.name) : std::nullopt;
    };
    std::stable_sort(out.begin(), out.end(), [&](const ContextualDependency& a, const ContextualDependency& b) {
      const auto ta = text(a);
      const auto tb = text(b);
      if (ta.has_value() != tb.has_value()) return !ta.has_value();
      if (ta && *ta != *tb) return *ta < *tb;
      return a.element < b.element;
    });
    out.shrink_to_fit();
    return out;
  }

  const index::PublicationIndex& index_;
  const lower::FrozenLoweredModel& model_;
  ParsedDocuments documents_;
  const index::LibraryBase& library_;
  const ContextualEvaluationTable::Folds* library_folds_;
  std::optional<std::vector<std::pair<ElementIdx, std::uint32_t>>> last_records_;
  std::optional<std::vector<ElementIdx>> unsupported_;
  std::map<ElementIdx, EvaluationCandidate> memo_;
  /// Per value element, the operands of the entries that re-target none of
  /// its names (with the node list they were read from).
  std::map<ElementIdx, std::pair<const index::ResolvedNodes*, std::shared_ptr<const OperandParts>>> plain_parts_;
  /// Per value element, the result of the entries that re-target nothing
  /// and name no feature of their context.
  std::map<ElementIdx, Result> closed_results_;
  std::optional<UnitTable> all_units_;
  std::optional<UnitTable> workspace_units_;
  // The group's tables.
  std::map<ElementIdx, FeatureRecord> features_;
  std::map<ElementIdx, std::set<ElementIdx>> conflicts_;
  std::map<ElementIdx, Result> results_;
};

}  // namespace contextual_impl

index::Indexed<ContextualEvaluationTable> evaluate_index(const index::PublicationIndex& index, ParsedDocuments documents,
                                                  const index::LibraryBase& library, std::span<const ElementIdx> hidden) {
  // Without values (resolution did not converge) nothing is evaluated in
  // any context either.
  if (index.value_evaluations.mode == EvaluationMode::Skipped) return ContextualEvaluationTable();
  const index::ContextualMap& contextual = index.resolved_expressions.contextual;
  // On a library base the library's entries stand: a library context's
  // entries are the library's own (read from the library's map, or copied
  // from it when the typing had to type them again) unless the build hides
  // the context. Only the workspace's contexts and the hidden ones are
  // evaluated.
  const bool on_base = library && library.index->contextual_evaluations.base() == nullptr;
  std::vector<ElementIdx> hidden_contexts(hidden.begin(), hidden.end());
  ContextualEvaluationTable table =
      on_base ? ContextualEvaluationTable(
                    std::shared_ptr<const ContextualEvaluationTable>(library.index, &library.index->contextual_evaluations),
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
  contextual_impl::Pass pass(index, documents, library, on_base ? &table.base()->folds() : nullptr);
  for (std::size_t from = 0; from < work.size();) {
    std::size_t to = from + 1;
    while (to < work.size() && work[to].key.first == work[from].key.first) ++to;
    if (auto failed = pass.run_group(std::span<const contextual_impl::Work>(work).subspan(from, to - from),
                                     table.own())) {
      return *failed;
    }
    from = to;
  }
  if (!on_base) table.folds() = pass.take_folds();
  return table;
}

}  // namespace velmar::sysml_resolution::evaluate
