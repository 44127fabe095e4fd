#pragma once

// The fold of an evaluation tree whose operand leaves the caller answers:
// the value evaluation (operands through the build's operand table) and the
// contextual pass (operands through one context's features) share it, so a
// value read in a context that changes none of its names folds exactly as
// the value itself. Private to the evaluate module.

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "fold/fold.hpp"
#include "velmar/sysml_resolution/fold/outcome.hpp"
#include "velmar/sysml_resolution/core/storage.hpp"

namespace velmar::sysml_resolution::evaluate::tree_fold {

// A call by its callee's form; none while an argument is pending. `sum`
// takes the items of sequence arguments, however nested, in order; `max`
// and `min` take every argument as it is.
inline std::optional<EvaluationOutcome> fold_call(const EvalTree& tree, const EvalNode& node,
                                                  const std::vector<std::optional<EvaluationOutcome>>& at) {
  if (node.callee_form == callee_form::kUnresolved) return EvaluationOutcome::marker(OutcomeCode::UnresolvedOperand);
  if (node.callee_form != callee_form::kBuiltin) return EvaluationOutcome::marker(OutcomeCode::NonConstant);
  std::vector<EvaluationOutcome> arguments;
  std::vector<std::uint32_t> stack;
  const auto children = tree.children_of(node);
  for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  while (!stack.empty()) {
    const std::uint32_t child = stack.back();
    stack.pop_back();
    const EvalNode& argument = tree.nodes[child];
    if (node.function == 0 && argument.kind == EvalKind::Sequence) {
      const auto items = tree.children_of(argument);
      for (auto it = items.rbegin(); it != items.rend(); ++it) stack.push_back(*it);
      continue;
    }
    if (!at[child]) return std::nullopt;
    arguments.push_back(*at[child]);
  }
  return fold_numeric_call(node.function, std::move(arguments));
}

// The outcome of the tree, or none while an operand is still pending.
// `operand(key)` answers a leaf (none: not known yet). Nodes are in
// post-order, so one walk in node order sees every child before its parent.
template <class Operand>
std::optional<EvaluationOutcome> fold_tree(const EvalTree& tree, Operand&& operand) {
  using Marker = OutcomeCode;
  if (tree.nodes.empty()) return EvaluationOutcome::marker(Marker::NonConstant);
  // A lone operand or literal (most values) is its own outcome: no table
  // of node outcomes is needed.
  if (const EvalNode& lone = tree.nodes.front(); tree.nodes.size() == 1 && lone.child_count == 0 &&
                                                 lone.first_child <= tree.children.size()) {
    if (lone.kind == EvalKind::Operand) return operand(lone.operand);
    if (lone.kind == EvalKind::Literal) {
      if (lone.literal >= tree.literals.size()) throw index::InternalError("evaluation: a literal outside its tree");
      return clone_outcome(tree.literal_of(lone));
    }
  }
  std::vector<std::optional<EvaluationOutcome>> at(tree.nodes.size());
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    const EvalNode& node = tree.nodes[i];
    if (std::uint64_t{node.first_child} + node.child_count > tree.children.size()) {
      throw index::InternalError("evaluation: a node's children lie outside its tree");
    }
    const auto children = tree.children_of(node);
    for (const std::uint32_t child : children) {
      if (child >= i) throw index::InternalError("evaluation: a child after its parent");
    }
    const auto take = [&](std::size_t k) { return std::move(*at[children[k]]); };
    const auto pending = [&] {
      return std::any_of(children.begin(), children.end(), [&](std::uint32_t c) { return !at[c]; });
    };
    switch (node.kind) {
      case EvalKind::Literal:
        if (node.literal >= tree.literals.size()) throw index::InternalError("evaluation: a literal outside its tree");
        at[i] = clone_outcome(tree.literal_of(node));
        break;
      case EvalKind::Operand:
        at[i] = operand(node.operand);
        break;
      case EvalKind::Comparison: {
        if (children.size() != 2) throw index::InternalError("evaluation: a comparison without two operands");
        if (pending()) break;
        const EvaluationOutcome& l = *at[children[0]];
        const EvaluationOutcome& r = *at[children[1]];
        const auto either = [&](OutcomeCode code) { return l.code() == code || r.code() == code; };
        if (either(Marker::Cyclic)) {
          at[i] = EvaluationOutcome::marker(Marker::Cyclic);
        } else if (either(Marker::UnresolvedOperand)) {
          at[i] = EvaluationOutcome::marker(Marker::UnresolvedOperand);
        } else if (either(Marker::NonConstant)) {
          at[i] = EvaluationOutcome::marker(Marker::NonConstant);
        } else {
          at[i] = compare_outcomes(node.code, take(0), take(1));
        }
        break;
      }
      case EvalKind::Arithmetic:
      case EvalKind::Logical:
        if (children.size() != 2) throw index::InternalError("evaluation: an operation without two operands");
        if (pending()) break;
        at[i] = node.kind == EvalKind::Arithmetic ? apply_arithmetic(node.code, take(0), take(1))
                                                  : apply_logical(node.code, take(0), take(1));
        break;
      case EvalKind::Unary:
        if (children.size() != 1) throw index::InternalError("evaluation: a unary operation without its operand");
        if (pending()) break;
        at[i] = apply_unary(node.code, take(0));
        break;
      case EvalKind::Call:
        at[i] = fold_call(tree, node, at);
        break;
      default:
        // A sequence keeps its items for a `sum` around it; as a value it
        // is not constant, and neither is an opaque form.
        at[i] = EvaluationOutcome::marker(Marker::NonConstant);
        break;
    }
  }
  return std::move(at.back());
}

}  // namespace velmar::sysml_resolution::evaluate::tree_fold
