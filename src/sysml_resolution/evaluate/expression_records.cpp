/*
 * Classifies lowered expressions into evaluated-expression records without evaluating them,
 * gathers the operand references at the leaves of a folded tree, and turns status codes into text.
 * The batch function runs the single-record step over a span in order on the calling thread, so
 * result i belongs to input i. No mutable state is shared between calls: the unit table and the
 * evaluation map are only read.
 */
#include "velmar/sysml_resolution/evaluate/expression_records.hpp"

#include <array>

namespace velmar::sysml_resolution::evaluate {

bool collect_reference_leaves(const EvalTree& tree, std::vector<OperandKey>& out) {
  if (tree.empty()) return true;
  std::vector<std::uint32_t> stack{tree.root()};
  while (!stack.empty()) {
    const std::uint32_t at = stack.back();
    stack.pop_back();
    // Indices come from the tree's own child list, so one past the nodes ends the walk with false
    // before it is used to read.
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
        // Added in 64 bits: a first_child of 4294967295 with one child would wrap to 0 in 32 bits
        // and pass the test.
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
    // Context 0 is the smallest, so this lands on the element's first entry: with keys (4,9),
    // (5,2) and (5,7), element 5 gets (5,2). Without an entry it lands on a later element or the
    // end, hence the test below.
    const auto it = map.lower_bound({record.element, 0});
    if (it != map.end() && it->first.first == record.element) out.map_entry.emplace(it->first, it->second);
  }
  return out;
}

std::vector<EvaluatedExpressionRecord> fold_expression_records(ParsedDocuments documents, const UnitTable& units,
                                                               const EvaluationMap& map,
                                                               std::span<const lower::LoweredExpression> records) {
  std::vector<EvaluatedExpressionRecord> out;
  out.reserve(records.size());
  for (const lower::LoweredExpression& record : records) {
    out.push_back(fold_expression_record_step(documents, units, map, record));
  }
  return out;
}

}  // namespace velmar::sysml_resolution::evaluate
