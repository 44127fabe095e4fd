/*
 * Builds evaluated-expression records for lowered expressions and filter conditions, and offers
 * the leaf walk and status text that go with them. Each record passes through a step function that
 * folds it, sets its status and attaches the element's entry of the evaluation map; the filter
 * step wraps the expression step and adds the condition's formula. The two batch functions hand
 * their step to one chunking template, which writes every result into the slot of its input. Steps
 * may run at the same time, so the documents, units and map must not change during a batch.
 */
#include "fold/expression_records.hpp"

#include <algorithm>
#include <array>

#include "core/pass_collection.hpp"

namespace velmar::sysml_resolution::evaluate {

bool collect_reference_leaves(const EvalTree& tree, std::vector<OperandKey>& out) {
  if (tree.empty()) return true;
  std::vector<std::uint32_t> stack{tree.root()};
  while (!stack.empty()) {
    const std::uint32_t at = stack.back();
    stack.pop_back();
    if (at >= tree.nodes.size()) return false;
    const EvalNode& node = tree.nodes[at];
    switch (node.kind) {
      case EvalKind::Literal:
        break;
      case EvalKind::Operand:
        out.push_back(node.operand);
        break;
      case EvalKind::Comparison:
      case EvalKind::Arithmetic:
      case EvalKind::Logical:
      case EvalKind::Unary: {
        // Bounds the child range before children_of() reads it. The sum is 64-bit so that a large
        // first_child cannot wrap round to a small, passing value.
        if (std::uint64_t{node.first_child} + node.child_count > tree.children.size()) return false;
        const auto children = tree.children_of(node);
        // Pushed last to first, so the leftmost operand is walked first.
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

std::string_view evaluation_status_text(EvaluationStatus status, EvaluationFailure failure) noexcept {
  static constexpr std::array<std::string_view, 7> statuses{"not-applicable", "not-run",  "literal",    "evaluated",
                                                            "non-constant",   "cyclic",   "unsupported"};
  static constexpr std::array<std::string_view, 4> failures{"division-by-zero", "type-mismatch", "unresolved-operand",
                                                            "unsupported-unit-operation"};
  const auto s = static_cast<std::size_t>(status);
  // Statuses 0 to 6 index the table directly, so its order must follow the enum. Status 7 falls
  // through to the failure table, and a value outside both gives an empty view.
  if (s < statuses.size()) return statuses[s];
  const auto f = static_cast<std::size_t>(failure);
  return status == EvaluationStatus::Failed && f < failures.size() ? failures[f] : std::string_view();
}

EvaluatedExpressionRecord fold_expression_record_step(ParsedDocuments documents, const UnitTable& units,
                                                      const EvaluationMap& map, const lower::LoweredExpression& record) {
  EvaluatedExpressionRecord out;
  out.record = record;
  out.folded = fold_expression(documents, record, units);
  const bool nothing = out.folded.kind == EvaluationCandidate::Kind::Unsupported;
  out.status = nothing ? EvaluationStatus::Unsupported : EvaluationStatus::NotRun;
  if (!nothing) {
    const auto it = map.lower_bound({record.element, 0});
    // lower_bound may stop at a later element when this one has no entry, so the element is
    // compared before the entry is copied.
    if (it != map.end() && it->first.first == record.element) out.map_entry.emplace(it->first, it->second);
  }
  return out;
}

EvaluatedExpressionRecord fold_filter_condition_step(ParsedDocuments documents, const UnitTable& units,
                                                     const EvaluationMap& map, const lower::FilterCondition& condition) {
  EvaluatedExpressionRecord out = fold_expression_record_step(documents, units, map, condition.expression);
  out.condition = condition.formula;
  return out;
}

namespace expression_records_impl {

// Records per job of the pool.
constexpr std::size_t kRecordsPerChunk = 256;

template <class Record, class Step>
std::vector<EvaluatedExpressionRecord> fold_in_chunks(lower::LayeredView<Record> records, bool parallel, Step step) {
  // Sized before any job starts: each chunk assigns only its own index range, so jobs need no lock
  // and the vector never reallocates under them.
  std::vector<EvaluatedExpressionRecord> out(records.size());
  // Rounds up, so a partial chunk still gets a job: 600 records give (600 + 255) / 256 = 3 chunks,
  // and no records give none.
  const std::size_t chunks = (records.size() + kRecordsPerChunk - 1) / kRecordsPerChunk;
  (void)index::run_pass_jobs(chunks, parallel, [&](std::size_t chunk) {
    // Cuts the last chunk at the end of the records: for 600 of them, chunk 2 covers 512 up to
    // min(600, 768) = 600.
    const std::size_t end = std::min(records.size(), (chunk + 1) * kRecordsPerChunk);
    for (std::size_t i = chunk * kRecordsPerChunk; i < end; ++i) out[i] = step(records[i]);
    return true;
  });
  return out;
}

}  // namespace expression_records_impl

std::vector<EvaluatedExpressionRecord> fold_expression_records(ParsedDocuments documents, const UnitTable& units,
                                                               const EvaluationMap& map,
                                                               lower::LayeredView<lower::LoweredExpression> records,
                                                               bool parallel) {
  // The step captures the arguments by reference, which holds only because the jobs are done by
  // the time fold_in_chunks returns its vector.
  return expression_records_impl::fold_in_chunks(records, parallel, [&](const lower::LoweredExpression& record) {
    return fold_expression_record_step(documents, units, map, record);
  });
}

std::vector<EvaluatedExpressionRecord> fold_filter_conditions(ParsedDocuments documents, const UnitTable& units,
                                                              const EvaluationMap& map,
                                                              lower::LayeredView<lower::FilterCondition> conditions,
                                                              bool parallel) {
  return expression_records_impl::fold_in_chunks(conditions, parallel, [&](const lower::FilterCondition& condition) {
    return fold_filter_condition_step(documents, units, map, condition);
  });
}

}  // namespace velmar::sysml_resolution::evaluate
