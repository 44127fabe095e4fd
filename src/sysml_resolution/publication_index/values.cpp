#include "publication_index/values.hpp"

#include "fold/tree_fold.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <tuple>

#include "publication_index/analysis_utils.hpp"
#include "publication_index/publication_index.hpp"
#include "velmar/sysml_resolution/core/storage.hpp"

namespace velmar::sysml_resolution::evaluate {
namespace values_impl {

using lower::ReferenceKind;
using resolve::ReferenceOutcomeTag;

// The first record of each element that was not "unsupported", sorted by
// element: where the outcome of an element's value is read from.
// On a library base the library's rows come first (its elements lie below
// every workspace element) and only the records from `first` on are sorted.
std::vector<std::pair<ElementIdx, std::uint32_t>> records_by_element(
    const lower::LayeredRows<ValueEvaluation>& values, std::span<const std::pair<ElementIdx, std::uint32_t>> base = {},
    std::size_t first = 0) {
  std::vector<std::pair<ElementIdx, std::uint32_t>> out;
  out.reserve(base.size() + (values.size() > first ? values.size() - first : 0));
  out.assign(base.begin(), base.end());
  const std::size_t start = out.size();
  for (std::size_t i = first; i < values.size(); ++i) {
    if (values[i].status != EvaluationStatus::Unsupported) {
      out.emplace_back(values[i].element, static_cast<std::uint32_t>(i));
    }
  }
  // By element, records of one element in table order: the positions are
  // distinct and rise in table order, so sorting the pairs whole orders
  // them so without a stable sort's buffer.
  std::sort(out.begin() + static_cast<std::ptrdiff_t>(start), out.end());
  if (start > 0 && start < out.size() && !(out[start - 1].first < out[start].first)) {
    throw index::InternalError("value evaluation: a workspace expression of a library element");
  }
  out.erase(std::unique(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
            out.end());
  return out;
}

// The workspace slots of the value links: the element whose expression gives
// an element's value (its first feature value, else its first result
// expression), for the elements from `first` on.
std::vector<std::optional<ElementIdx>> workspace_value_links(const lower::LoweredTables& t, std::size_t first,
                                                             std::size_t first_membership,
                                                             std::size_t first_feature_value) {
  const std::size_t n = t.elements.size();
  std::vector<std::optional<ElementIdx>> links(n - first);
  for (std::size_t m = first_membership; m < t.memberships.size(); ++m) {
    const lower::MembershipEntry& membership = t.memberships[m];
    if (membership.role != lower::membership_role::kResultExpression || membership.member >= n) continue;
    const auto owner = t.elements[membership.member].owner;
    if (!owner || *owner >= n || *owner < first || links[*owner - first]) continue;
    links[*owner - first] = membership.member;
  }
  for (std::size_t v = t.feature_values.size(); v-- > first_feature_value;) {
    const lower::FeatureValueRow& row = t.feature_values[v];
    if (row.feature < n && row.feature >= first) links[row.feature - first] = row.expression;
  }
  return links;
}

// The callee of a call, keyed by the document and the end of the callee's
// text: the form and function number of `EvalNode`.
struct Callee {
  std::uint8_t form = callee_form::kOther;
  std::uint8_t function = 0;
};

// The callees of a build's calls, sorted by (document, end), each key once
// (its first reference): one entry per call, and a search per call node.
class CalleeTable {
 public:
  struct Entry {
    DocumentIdx document = 0;
    std::uint64_t end = 0;
    Callee callee;
  };

  explicit CalleeTable(std::vector<Entry> entries) : entries_(std::move(entries)) {
    const auto before = [](const Entry& a, const Entry& b) {
      return a.document != b.document ? a.document < b.document : a.end < b.end;
    };
    // References are recorded in text order within a document: the sort
    // mostly finds nothing to do. Stable, so the first reference of a key
    // is the one kept.
    if (!std::is_sorted(entries_.begin(), entries_.end(), before)) {
      std::stable_sort(entries_.begin(), entries_.end(), before);
    }
    const auto same = [](const Entry& a, const Entry& b) { return a.document == b.document && a.end == b.end; };
    entries_.erase(std::unique(entries_.begin(), entries_.end(), same), entries_.end());
  }

  [[nodiscard]] const Callee* find(DocumentIdx document, std::uint64_t end) const noexcept {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), std::pair(document, end),
                                     [](const Entry& e, const std::pair<DocumentIdx, std::uint64_t>& key) {
                                       return e.document != key.first ? e.document < key.first : e.end < key.second;
                                     });
    if (it == entries_.end() || it->document != document || it->end != end) return nullptr;
    return &it->callee;
  }

 private:
  std::vector<Entry> entries_;
};

CalleeTable invocation_callees(const lower::FrozenLoweredModel& model, const resolve::ResolutionResults& resolution,
                               std::uint32_t first_reference) {
  std::vector<CalleeTable::Entry> entries;
  const auto& references = model.tables.references;
  const auto& elements = model.tables.elements;
  for (std::size_t r = first_reference; r < references.size(); ++r) {
    const lower::ReferenceRow& row = references[r];
    if (row.kind != ReferenceKind::InvocationCallee || row.element >= elements.size()) continue;
    std::uint64_t end = 0;
    if (__builtin_add_overflow(row.span.offset, row.span.len, &end)) continue;
    Callee callee{callee_form::kUnresolved, 0};
    if (const auto target = resolution.target_of(static_cast<lower::ReferenceIdx>(r))) {
      const auto kind = index::aggregate_function_kind(model, true, *target);
      callee = kind <= index::AggregateKind::Min ? Callee{callee_form::kBuiltin, static_cast<std::uint8_t>(kind)}
                                                 : Callee{callee_form::kOther, 0};
    }
    entries.push_back(CalleeTable::Entry{elements[row.element].document, end, callee});
  }
  return CalleeTable(std::move(entries));
}

}  // namespace values_impl

UnitTable quantity_unit_table(const lower::FrozenLoweredModel& model, const resolve::ResolutionResults& resolution,
                              std::uint32_t first_reference) {
  using lower::ReferenceKind;
  using resolve::ReferenceOutcomeTag;
  // A quantity's unit is looked up by the span of its bracketed unit, while
  // the unit's name reference spans the name alone: the quantity-unit rows
  // join the two, through the (element, number) of the one name a unit
  // written as a single name holds. A unit written otherwise (`[m/s]`) has
  // no entry, so it denotes no unit element.
  const auto& references = model.tables.references;
  std::map<std::pair<ElementIdx, std::uint32_t>, std::uint32_t> numbers;
  for (std::size_t r = first_reference; r < references.size() && r < resolution.outcomes.size(); ++r) {
    const lower::ReferenceRow& row = references[r];
    if (row.kind == ReferenceKind::QuantityUnit) numbers[{row.element, row.sequence}] = static_cast<std::uint32_t>(r);
  }
  std::vector<UnitTableEntry> entries;
  if (numbers.empty()) return UnitTable(std::move(entries));
  const auto& sites = model.tables.quantity_units;
  for (std::size_t i = 0; i < sites.size(); ++i) {
    const lower::QuantityUnit& site = sites[i];
    if (site.single_name == 0) continue;
    const auto it = numbers.find({site.element, site.unit_reference_ordinal});
    if (it == numbers.end()) continue;
    const resolve::ReferenceOutcome& outcome = resolution.outcomes[it->second];
    UnitTableEntry entry{site.document, site.span.offset, site.span.len, 2, 0};
    if (outcome.is_resolved()) {
      entry.tag = 0;
      entry.element = outcome.target;
    } else if (outcome.tag == ReferenceOutcomeTag::Unresolved || outcome.tag == ReferenceOutcomeTag::Ambiguous) {
      entry.tag = 1;
    }
    entries.push_back(entry);
  }
  return UnitTable(std::move(entries));
}

namespace values_impl {

void annotate_calls(EvalTree& tree, const CalleeTable& callees, DocumentIdx document) {
  for (EvalNode& node : tree.nodes) {
    if (node.kind != EvalKind::Call) continue;
    const Callee* found = callees.find(document, node.callee_end);
    const Callee callee = found == nullptr ? Callee{} : *found;
    node.callee_form = callee.form;
    node.function = callee.function;
  }
}

EvaluationOutcome marker(OutcomeCode code) { return EvaluationOutcome::marker(code); }

// The status and reason of an outcome.
void set_status(ValueEvaluation& record, const EvaluationOutcome& outcome, bool literal) {
  switch (outcome.code()) {
    case OutcomeCode::UnsupportedUnitOperation:
      record.status = EvaluationStatus::Failed;
      record.reason = static_cast<std::uint8_t>(EvaluationFailure::UnsupportedUnitOperation);
      return;
    case OutcomeCode::NotRun: record.status = EvaluationStatus::NotRun; return;
    case OutcomeCode::UnresolvedOperand:
      record.status = EvaluationStatus::Failed;
      record.reason = static_cast<std::uint8_t>(EvaluationFailure::UnresolvedOperand);
      return;
    case OutcomeCode::NonConstant: record.status = EvaluationStatus::NonConstant; return;
    case OutcomeCode::Cyclic: record.status = EvaluationStatus::Cyclic; return;
    case OutcomeCode::DivisionByZero:
      record.status = EvaluationStatus::Failed;
      record.reason = static_cast<std::uint8_t>(EvaluationFailure::DivisionByZero);
      return;
    case OutcomeCode::TypeMismatch:
      record.status = EvaluationStatus::Failed;
      record.reason = static_cast<std::uint8_t>(EvaluationFailure::TypeMismatch);
      return;
    default: break;
  }
  record.status = literal ? EvaluationStatus::Literal : EvaluationStatus::Evaluated;
  record.value = literal_to_value(outcome);
  if (!record.value) throw index::InternalError("a scalar outcome always projects to a scalar value");
  if (outcome.code() == OutcomeCode::Quantity && outcome.unit().reference.form == UnitReference::Form::Element) {
    record.quantity_element_present = 1;
    record.quantity_element = outcome.unit().reference.element;
  }
}

// The evaluation of the workspace's expressions (those from `first` on),
// over the library's settled records.
class Evaluator {
 public:
  Evaluator(const lower::FrozenLoweredModel& model, const ExpressionOperandTable& operands,
            const ValueEvaluations* library, std::uint32_t first_element,
            std::vector<std::optional<ElementIdx>> workspace_links)
      : model_(model),
        operands_(operands),
        library_(library),
        first_(first_element),
        links_(std::move(workspace_links)) {}

  void add_evaluable(ElementIdx element) { evaluable_.push_back(element); }
  void seal_evaluable() {
    std::sort(evaluable_.begin(), evaluable_.end());
    evaluable_.erase(std::unique(evaluable_.begin(), evaluable_.end()), evaluable_.end());
    outcomes_.assign(evaluable_.size(), std::nullopt);
  }
  static constexpr std::size_t kNoSlot = std::numeric_limits<std::size_t>::max();
  // The slot of an evaluable element among the outcomes; `kNoSlot` for an
  // element this evaluation does not compute.
  [[nodiscard]] std::size_t slot_of(ElementIdx element) const noexcept {
    const auto it = std::lower_bound(evaluable_.begin(), evaluable_.end(), element);
    return it != evaluable_.end() && *it == element ? static_cast<std::size_t>(it - evaluable_.begin()) : kNoSlot;
  }
  // Per evaluable element (by slot), its outcome once settled.
  std::vector<std::optional<EvaluationOutcome>>& outcomes() { return outcomes_; }

  // The outcome of the tree for `element`, or none while an operand is
  // still pending.
  std::optional<EvaluationOutcome> evaluate(const EvalTree& tree, ElementIdx element) {
    return tree_fold::fold_tree(tree, [&](OperandKey key) { return operand(element, key); });
  }

 private:
  std::optional<ElementIdx> link(ElementIdx element) const {
    if (element < first_) {
      const auto& slots = library_index_links();
      return element < slots.size() ? slots[element] : std::nullopt;
    }
    const std::size_t slot = element - first_;
    return slot < links_.size() ? links_[slot] : std::nullopt;
  }
  const lower::LayeredRows<std::optional<ElementIdx>>& library_index_links() const {
    static const lower::LayeredRows<std::optional<ElementIdx>> none;
    return library_links_ != nullptr ? *library_links_ : none;
  }

 public:
  void set_library_links(const lower::LayeredRows<std::optional<ElementIdx>>* links) { library_links_ = links; }

 private:
  std::optional<EvaluationOutcome> operand(ElementIdx element, OperandKey key) {
    const auto it = operands_.find(ExpressionOperand{element, key});
    if (it == operands_.end() || it->second.value != 0) return marker(OutcomeCode::UnresolvedOperand);
    ElementIdx target = it->second.element;
    if (target >= model_.tables.elements.size()) return marker(OutcomeCode::UnresolvedOperand);
    if (const auto linked = link(target); linked && *linked < model_.tables.elements.size()) target = *linked;
    if (target < first_ && library_ != nullptr) {
      if (const ValueEvaluation* record = value_evaluation_of(*library_, target)) {
        if (auto outcome = outcome_of_evaluation(*record)) return outcome;
      }
      return marker(OutcomeCode::NonConstant);
    }
    // An element this evaluation computes is pending until its outcome is
    // settled; any other has no constant value.
    const std::size_t slot = slot_of(target);
    if (slot == kNoSlot) return marker(OutcomeCode::NonConstant);
    if (outcomes_[slot]) return clone_outcome(*outcomes_[slot]);
    return std::nullopt;
  }

  const lower::FrozenLoweredModel& model_;
  const ExpressionOperandTable& operands_;
  const ValueEvaluations* library_;
  std::uint32_t first_;
  std::vector<std::optional<ElementIdx>> links_;
  const lower::LayeredRows<std::optional<ElementIdx>>* library_links_ = nullptr;
  std::vector<ElementIdx> evaluable_;
  std::vector<std::optional<EvaluationOutcome>> outcomes_;
};

}  // namespace values_impl

std::optional<std::uint32_t> value_record_of(const ValueEvaluations& evaluations, ElementIdx element) {
  const auto& rows = evaluations.by_element;
  const auto it = std::lower_bound(rows.begin(), rows.end(), element,
                                   [](const auto& row, ElementIdx e) { return row.first < e; });
  if (it == rows.end() || it->first != element || it->second >= evaluations.values.size()) return std::nullopt;
  return it->second;
}

const ValueEvaluation* value_evaluation_of(const ValueEvaluations& evaluations, ElementIdx element) {
  const auto record = value_record_of(evaluations, element);
  return record ? &evaluations.values[*record] : nullptr;
}


std::vector<OperandResolution> resolve_expression_operands(const lower::FrozenLoweredModel& model,
                                                           const resolve::ResolutionResults& resolution,
                                                           std::uint32_t first_reference) {
  using lower::ReferenceKind;
  using resolve::ReferenceOutcomeTag;
  std::vector<OperandResolution> records;
  const auto& references = model.tables.references;
  const std::size_t n = model.tables.elements.size();
  for (std::size_t r = first_reference; r < references.size(); ++r) {
    const lower::ReferenceRow& row = references[r];
    OperandResolution record;
    if (row.kind == ReferenceKind::ExpressionOperand) {
      record.key = {row.element, OperandKey{OperandKey::Form::Ordinal, row.sequence}};
    } else if (row.kind == ReferenceKind::MemberAccessOperand) {
      std::uint64_t end = 0;
      if (__builtin_add_overflow(row.span.offset, row.span.len, &end)) continue;
      record.key = {row.element, OperandKey{OperandKey::Form::EndOffset, end}};
    } else {
      continue;
    }
    const resolve::ReferenceOutcome outcome =
        r < resolution.outcomes.size() ? resolution.outcomes[r] : resolve::ReferenceOutcome::unresolved();
    switch (outcome.tag) {
      case ReferenceOutcomeTag::Resolved:
        record.kind = outcome.target < n ? operand_kind::kResolved : operand_kind::kOutOfRange;
        record.element = outcome.target < n ? outcome.target : 0;
        break;
      case ReferenceOutcomeTag::Ambiguous: record.kind = operand_kind::kAmbiguous; break;
      case ReferenceOutcomeTag::Pending: record.kind = operand_kind::kPending; break;
      case ReferenceOutcomeTag::NotConverged: record.kind = operand_kind::kNotConverged; break;
      default: record.kind = operand_kind::kUnresolved; break;
    }
    records.push_back(record);
  }
  std::stable_sort(records.begin(), records.end(),
                   [](const OperandResolution& a, const OperandResolution& b) { return a.key < b.key; });
  return records;
}

void merge_operand_resolutions(ExpressionOperandTable& table, std::span<const OperandResolution> records) {
  for (const OperandResolution& record : records) {
    OperandClass entry;
    if (record.kind == operand_kind::kResolved) {
      entry = {0, record.element};
    } else if (record.kind <= operand_kind::kPending) {
      entry = {1, 0};
    } else {
      entry = {2, 0};
    }
    // Records come sorted by key, so a new key mostly goes after the last
    // one: placed there without a search from the root.
    auto it = table.end();
    bool added = false;
    if (table.empty() || std::prev(table.end())->first < record.key) {
      it = table.emplace_hint(table.end(), record.key, entry);
      added = true;
    } else if (std::prev(table.end())->first == record.key) {
      it = std::prev(table.end());
    } else {
      std::tie(it, added) = table.emplace(record.key, entry);
    }
    if (added) continue;
    if (it->second.value == entry.value && (entry.value != 0 || it->second.element == entry.element)) continue;
    it->second = {1, 0};
  }
}

std::optional<EvaluationOutcome> outcome_of_evaluation(const ValueEvaluation& record) {
  switch (record.status) {
    case EvaluationStatus::Literal:
    case EvaluationStatus::Evaluated: {
      if (!record.value) return std::nullopt;
      return evaluated_value_to_outcome(*record.value, record.quantity_element_present != 0
                                                           ? std::optional<ElementIdx>(record.quantity_element)
                                                           : std::nullopt);
    }
    case EvaluationStatus::NotRun: return EvaluationOutcome::marker(OutcomeCode::NotRun);
    case EvaluationStatus::NonConstant: return EvaluationOutcome::marker(OutcomeCode::NonConstant);
    case EvaluationStatus::Cyclic: return EvaluationOutcome::marker(OutcomeCode::Cyclic);
    case EvaluationStatus::Failed:
      switch (static_cast<EvaluationFailure>(record.reason)) {
        case EvaluationFailure::DivisionByZero: return EvaluationOutcome::marker(OutcomeCode::DivisionByZero);
        case EvaluationFailure::TypeMismatch: return EvaluationOutcome::marker(OutcomeCode::TypeMismatch);
        case EvaluationFailure::UnresolvedOperand: return EvaluationOutcome::marker(OutcomeCode::UnresolvedOperand);
        case EvaluationFailure::UnsupportedUnitOperation:
          return EvaluationOutcome::marker(OutcomeCode::UnsupportedUnitOperation);
      }
      return std::nullopt;
    default: return std::nullopt;
  }
}

ValueEvaluations evaluate_values(const lower::FrozenLoweredModel& model, const resolve::ResolutionResults& resolution,
                                 ParsedDocuments documents, EvaluationMode mode, const index::LibraryBase& library) {
  namespace impl = values_impl;
  ValueEvaluations out;
  out.mode = mode;
  if (mode == EvaluationMode::Skipped) return out;
  const auto& expressions = model.tables.retained_expressions;

  // The library's records stand when its publication holds one per library
  // expression from a full evaluation.
  const ValueEvaluations* base = nullptr;
  std::size_t first_expression = 0;
  std::uint32_t first_element = 0;
  std::uint32_t first_reference = 0;
  if (library) {
    const ValueEvaluations& held = library.index->value_evaluations;
    const std::size_t count = library.index->model.tables.retained_expressions.size();
    if (held.mode == EvaluationMode::Full && held.values.size() == count && count <= expressions.size()) {
      base = &held;
      first_expression = count;
      first_element = library.elements;
      first_reference = library.references;
    }
  }

  // The library's records are its table's, shared.
  if (base != nullptr) out.values = lower::LayeredRows<ValueEvaluation>::over(base->values);
  out.values.reserve(expressions.size());
  const auto operand_records = resolve_expression_operands(model, resolution, first_reference);
  merge_operand_resolutions(out.operands, operand_records);

  if (mode == EvaluationMode::Disabled) {
    // No value is computed: a library record keeps only whether it was
    // supported.
    for (ValueEvaluation& record : out.values.flatten()) {
      if (record.status != EvaluationStatus::Unsupported) {
        record = ValueEvaluation{0, 0, EvaluationStatus::NotRun, 0, std::nullopt, record.element};
      }
    }
    const UnitTable none;
    for (std::size_t i = first_expression; i < expressions.size(); ++i) {
      const auto candidate = fold_expression(documents, expressions[i], none);
      ValueEvaluation record;
      record.status = candidate.kind == EvaluationCandidate::Kind::Unsupported ? EvaluationStatus::Unsupported
                                                                               : EvaluationStatus::NotRun;
      record.element = expressions[i].element;
      out.values.push_back(std::move(record));
    }
    out.by_element = base != nullptr ? impl::records_by_element(out.values, base->by_element, first_expression)
                                     : impl::records_by_element(out.values);
    out.values.freeze();
    return out;
  }

  // Full mode, over the expressions from `first_expression` on.
  const auto callees = impl::invocation_callees(model, resolution, first_reference);
  const UnitTable units = quantity_unit_table(model, resolution, first_reference);
  std::vector<EvaluationCandidate> candidates;
  candidates.reserve(expressions.size() - first_expression);
  for (std::size_t i = first_expression; i < expressions.size(); ++i) {
    EvaluationCandidate candidate = fold_expression(documents, expressions[i], units);
    if (candidate.kind == EvaluationCandidate::Kind::Pending) {
      impl::annotate_calls(candidate.tree, callees, expressions[i].document);
    }
    candidates.push_back(std::move(candidate));
  }
  const auto& t = model.tables;
  std::size_t first_membership = 0;
  std::size_t first_feature_value = 0;
  if (base != nullptr) {
    first_membership = library.index->model.tables.memberships.size();
    first_feature_value = library.index->model.tables.feature_values.size();
  }
  impl::Evaluator evaluator(model, out.operands, base, first_element,
                            impl::workspace_value_links(t, first_element, first_membership, first_feature_value));
  if (base != nullptr) evaluator.set_library_links(&library.index->resolved_expressions.value_expressions);
  const auto element_of = [&](std::size_t c) { return expressions[first_expression + c].element; };
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    if (candidates[c].kind != EvaluationCandidate::Kind::Unsupported) evaluator.add_evaluable(element_of(c));
  }
  evaluator.seal_evaluable();
  auto& outcomes = evaluator.outcomes();
  // Each candidate's slot among the outcomes (every supported candidate's
  // element is evaluable), and the pending candidates in table order.
  std::vector<std::size_t> slots(candidates.size(), impl::Evaluator::kNoSlot);
  std::vector<std::size_t> pending;
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    const auto kind = candidates[c].kind;
    if (kind == EvaluationCandidate::Kind::Unsupported) continue;
    slots[c] = evaluator.slot_of(element_of(c));
    if (kind == EvaluationCandidate::Kind::Literal || kind == EvaluationCandidate::Kind::Folded) {
      outcomes[slots[c]] = std::move(candidates[c].value);
    } else {
      pending.push_back(c);
    }
  }
  // Passes over the candidates still pending, in table order, until one
  // settles none: a settled candidate (or one whose element another
  // settled) leaves the list, so a pass visits only those a later pass may
  // still settle.
  const std::size_t limit =
      candidates.size() == std::numeric_limits<std::size_t>::max() ? candidates.size() : candidates.size() + 1;
  for (std::size_t pass = 1; pass <= limit && !pending.empty(); ++pass) {
    bool changed = false;
    std::size_t kept = 0;
    for (const std::size_t c : pending) {
      std::optional<EvaluationOutcome>& settled = outcomes[slots[c]];
      if (settled) continue;
      if (auto outcome = evaluator.evaluate(candidates[c].tree, element_of(c))) {
        settled = std::move(*outcome);
        changed = true;
        continue;
      }
      pending[kept++] = c;
    }
    pending.resize(kept);
    if (!changed) break;
  }
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    ValueEvaluation record;
    record.element = element_of(c);
    if (candidates[c].kind == EvaluationCandidate::Kind::Unsupported) {
      record.status = EvaluationStatus::Unsupported;
    } else {
      // What no pass settled waits on itself.
      std::optional<EvaluationOutcome>& outcome = outcomes[slots[c]];
      if (!outcome) outcome = EvaluationOutcome::marker(OutcomeCode::Cyclic);
      impl::set_status(record, *outcome, candidates[c].kind == EvaluationCandidate::Kind::Literal);
    }
    out.values.push_back(std::move(record));
  }
  if (base != nullptr) {
    out.by_element = impl::records_by_element(out.values, base->by_element, first_expression);
  } else {
    out.by_element = impl::records_by_element(out.values);
  }
  // A table of its own records becomes a base a build on this one shares.
  out.values.freeze();
  return out;
}

}  // namespace velmar::sysml_resolution::evaluate
