#pragma once

// The value evaluation of a build: for every value expression of the
// lowered model (its retained expressions, in table order) what its value is
// or why it has none. Values may name other features whose values are
// themselves expressions, so evaluation is a fixpoint: literal and foldable
// expressions are settled first, then the remaining ones are evaluated in
// passes until a pass settles nothing new; whatever is still open is cyclic.
//
// The operands of an expression are the references lowering recorded for
// them: an `expressionOperand` reference per name (keyed by its ordinal
// among the element's operand references) and a `memberAccessOperand`
// reference per member access (keyed by the end offset of the member's
// name). `ExpressionOperand` names one such operand; the operand
// resolutions, the expression operand table and the operand reference table
// all use it.
//
// On a library base the library's evaluations are read from its frozen
// publication, never computed again: the library never refers to a
// workspace element, so its outcomes are final, and they seed the
// workspace's evaluation.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "fold/expression_records.hpp"
#include "fold/fold.hpp"
#include "velmar/sysml_resolution/fold/outcome.hpp"
#include "lower/model.hpp"
#include "resolve/results.hpp"

namespace velmar::sysml_resolution::index {
struct LibraryBase;
}

namespace velmar::sysml_resolution::evaluate {

/// One operand of one element's expressions: the element that owns the
/// operand references, and the tree's key of the operand.
struct ExpressionOperand {
  ElementIdx element = 0;
  OperandKey operand;
  friend constexpr auto operator<=>(const ExpressionOperand&, const ExpressionOperand&) = default;
};

/// The resolution of one operand reference, by the outcome of its
/// reference: 0 resolved (to `element`), 1 unresolved, 2 ambiguous, 3
/// pending, 4 not converged, 5 a target outside the element table.
struct OperandResolution {
  ExpressionOperand key;
  std::uint8_t kind = 1;
  ElementIdx element = 0;
  friend constexpr bool operator==(const OperandResolution&, const OperandResolution&) = default;
};
namespace operand_kind {
inline constexpr std::uint8_t kResolved = 0;
inline constexpr std::uint8_t kUnresolved = 1;
inline constexpr std::uint8_t kAmbiguous = 2;
inline constexpr std::uint8_t kPending = 3;
inline constexpr std::uint8_t kNotConverged = 4;
inline constexpr std::uint8_t kOutOfRange = 5;
}  // namespace operand_kind

/// An entry of the expression operand table: class 0 a single element, 1
/// unresolved (or references that disagree), 2 not decided.
struct OperandClass {
  std::uint8_t value = 1;
  ElementIdx element = 0;
  friend constexpr bool operator==(const OperandClass&, const OperandClass&) = default;
};
using ExpressionOperandTable = std::map<ExpressionOperand, OperandClass>;

/// The operand resolutions of the references from `first_reference` on,
/// sorted by key (references of one key in table order).
[[nodiscard]] std::vector<OperandResolution> resolve_expression_operands(
    const lower::FrozenLoweredModel& model, const resolve::ResolutionResults& resolution,
    std::uint32_t first_reference = 0);
/// Merges the resolutions in order: a new key takes the record's class; a
/// key present keeps its entry when the classes agree (for class 0 also the
/// elements), else it becomes class 1 for good.
void merge_operand_resolutions(ExpressionOperandTable& table, std::span<const OperandResolution> records);

/// The unit resolutions of the quantity units from `first_reference` on:
/// resolved (tag 0), unresolved or ambiguous (tag 1), anything else unknown.
[[nodiscard]] UnitTable quantity_unit_table(const lower::FrozenLoweredModel& model,
                                            const resolve::ResolutionResults& resolution,
                                            std::uint32_t first_reference = 0);

/// The three ways of running the evaluation: disabled (the request says
/// so: every record "not-run" or "unsupported"), skipped (resolution did not
/// converge: no records) and full.
enum class EvaluationMode : std::uint8_t { Disabled = 0, Skipped = 1, Full = 2 };

/// The evaluation of one value expression.
struct ValueEvaluation {
  std::uint32_t quantity_element_present = 0;  ///< 1 for a quantity whose unit is an element
  ElementIdx quantity_element = 0;             ///< that unit element
  EvaluationStatus status = EvaluationStatus::NotRun;
  std::uint8_t reason = 0;              ///< the `EvaluationFailure` of status 7, else 0
  std::optional<EvaluatedValue> value;  ///< with statuses 2 "literal" and 3 "evaluated"
  ElementIdx element = 0;               ///< the element the expression gives the value of
  friend bool operator==(const ValueEvaluation&, const ValueEvaluation&) = default;
};

/// What the evaluation hands the publication.
struct ValueEvaluations {
  /// One record per retained expression of the model, in table order
  /// (empty in skipped mode); on a library base the library's records are
  /// its evaluation's, read in place.
  lower::LayeredRows<ValueEvaluation> values;
  /// The merged operand resolutions of the evaluated expressions.
  ExpressionOperandTable operands;
  /// Per element, the position of its first record that is not
  /// "unsupported" (sorted by element): the record its value is read from.
  std::vector<std::pair<ElementIdx, std::uint32_t>> by_element;
  EvaluationMode mode = EvaluationMode::Skipped;
  friend bool operator==(const ValueEvaluations&, const ValueEvaluations&) = default;
};

/// The record an element's value is read from; null when it has none.
[[nodiscard]] const ValueEvaluation* value_evaluation_of(const ValueEvaluations& evaluations, ElementIdx element);
/// Its position among the records; none when it has none.
[[nodiscard]] std::optional<std::uint32_t> value_record_of(const ValueEvaluations& evaluations, ElementIdx element);

/// The outcome a record stands for: the value (with its unit element) for
/// statuses 2 and 3, else the failure marker of its status; none for
/// "unsupported" and "not-applicable".
[[nodiscard]] std::optional<EvaluationOutcome> outcome_of_evaluation(const ValueEvaluation& record);

/// Evaluates the model's retained expressions in `mode`. With a library
/// base whose publication holds a full evaluation of the library's
/// expressions, those records are copied and only the workspace's are
/// evaluated. A scalar outcome without a value is a broken invariant
/// (`InternalError` "a scalar outcome always projects to a scalar value").
[[nodiscard]] ValueEvaluations evaluate_values(const lower::FrozenLoweredModel& model,
                                               const resolve::ResolutionResults& resolution,
                                               ParsedDocuments documents, EvaluationMode mode,
                                               const index::LibraryBase& library);

}  // namespace velmar::sysml_resolution::evaluate
