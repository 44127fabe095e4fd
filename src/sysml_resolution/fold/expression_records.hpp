#pragma once

// What the analysis stage derives from each lowered expression of a build
// before (or instead of) evaluating it: the references at the leaves of its
// folded tree, and its evaluated-expression record with the status the
// model export writes. Trees are flat, and every walk keeps its own stack,
// so expression depth never deepens the call stack.

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "fold/fold.hpp"
#include "lower/model.hpp"

namespace velmar::sysml_resolution::evaluate {

/// Keyed by (element, context).
using EvaluationMap = std::map<std::pair<std::uint32_t, std::uint32_t>, std::optional<EvaluatedValue>>;

/// Appends the operand references of the tree, left to right. Literals add
/// nothing; comparison, arithmetic and logical nodes walk their operands in
/// order, unary nodes their operand; any other node (calls, sequences,
/// opaque forms) fails the walk: false, with the leaves met before it left
/// in `out` for the caller to drop.
[[nodiscard]] bool collect_reference_leaves(const EvalTree& tree, std::vector<OperandKey>& out);

/// The evaluation status of an expression record.
enum class EvaluationStatus : std::uint8_t {
  NotApplicable = 0,
  NotRun = 1,
  Literal = 2,
  Evaluated = 3,
  NonConstant = 4,
  Cyclic = 5,
  Unsupported = 6,
  Failed = 7,
};
/// Why a status-7 record failed.
enum class EvaluationFailure : std::uint8_t {
  DivisionByZero = 0,
  TypeMismatch = 1,
  UnresolvedOperand = 2,
  UnsupportedUnitOperation = 3,
};
/// "not-applicable", "not-run", ...; for code 7 the failure's text
/// ("division-by-zero", "type-mismatch", "unresolved-operand",
/// "unsupported-unit-operation").
[[nodiscard]] std::string_view evaluation_status_text(EvaluationStatus status,
                                                      EvaluationFailure failure = EvaluationFailure::DivisionByZero) noexcept;

struct EvaluatedExpressionRecord {
  /// The lowered record, copied (its tree is shared, never mutated).
  lower::LoweredExpression record;
  EvaluationCandidate folded;
  EvaluationStatus status = EvaluationStatus::NotRun;
  EvaluationFailure failure = EvaluationFailure::DivisionByZero;
  std::optional<EvaluatedValue> value;  ///< with statuses 2 and 3
  /// The evaluation-map entry of the record's element, when the fold gave a
  /// value or a remainder.
  std::optional<std::pair<std::pair<std::uint32_t, std::uint32_t>, std::optional<EvaluatedValue>>> map_entry;
  /// The boolean shape of a filter condition's record, copied (flat).
  std::optional<lower::BooleanFormula> condition;
};

/// The light form: folds the record without evaluating it; status 6
/// "unsupported" when there is nothing to fold, else 1 "not-run".
[[nodiscard]] EvaluatedExpressionRecord fold_expression_record_step(ParsedDocuments documents, const UnitTable& units,
                                                                    const EvaluationMap& map,
                                                                    const lower::LoweredExpression& record);

/// The light step for a filter condition: its expression record, with a
/// copy of its boolean shape.
[[nodiscard]] EvaluatedExpressionRecord fold_filter_condition_step(ParsedDocuments documents, const UnitTable& units,
                                                                   const EvaluationMap& map,
                                                                   const lower::FilterCondition& condition);

/// The light step over every record of the model, in chunks on the
/// data-parallel pool (or on this thread), each result in its record's
/// slot: one thread and all cores give the same list.
[[nodiscard]] std::vector<EvaluatedExpressionRecord> fold_expression_records(
    ParsedDocuments documents, const UnitTable& units, const EvaluationMap& map,
    lower::LayeredView<lower::LoweredExpression> records, bool parallel = true);
/// The same over the filter conditions of the model.
[[nodiscard]] std::vector<EvaluatedExpressionRecord> fold_filter_conditions(
    ParsedDocuments documents, const UnitTable& units, const EvaluationMap& map,
    lower::LayeredView<lower::FilterCondition> conditions, bool parallel = true);

}  // namespace velmar::sysml_resolution::evaluate
