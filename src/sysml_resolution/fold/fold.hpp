#pragma once

// Folding a lowered expression: its syntax becomes an evaluation tree of
// values and operators (`EvalTree`), and a tree made only of literal values
// and operators is folded into one `EvaluationOutcome`.
//
// The tree is flat: nodes in post-order, children before their parent, the
// root last; each node's children are a run of `EvalTree::children`. Copying,
// comparing and destroying a tree are therefore plain vector operations, and
// building and folding walk with explicit stacks: a 100,000-term sum goes
// through on a small thread.
//
// `evaluate_literal` reads a literal into its outcome; the unit texts of
// quantity literals are lowering's (`lower/unit_text.hpp`).

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velmar/sysml_parser/ast/expressions.hpp"
#include "velmar/sysml_parser/parse.hpp"
#include "velmar/sysml_resolution/fold/outcome.hpp"
#include "lower/model.hpp"
#include "lower/unit_text.hpp"

namespace velmar::sysml_resolution::evaluate {

using lower::DocumentIdx;

// ---------------------------------------------------------------------------
// Literals

/// The outcome of a literal node: Integer, Real (its text read as a 64-bit
/// float), String (quotes removed, escaped quotes resolved), Boolean, or a
/// quantity (a literal with a bracketed unit) whose unit reference is the
/// unit part's span. None for any other node, a text that does not read, or
/// a unit without text.
[[nodiscard]] std::optional<EvaluationOutcome> evaluate_literal(const sysml_parser::ParseOutput& source,
                                                                const sysml_parser::ExpressionNode& node);
using lower::is_unit_expression;
using lower::unit_expression_text;

// ---------------------------------------------------------------------------
// Trees

/// Names the reference an operand leaf stands for: its ordinal among the
/// element's recorded operand references, or the end offset of a member
/// access's member name.
struct OperandKey {
  enum class Form : std::uint8_t { Ordinal = 0, EndOffset = 1 };
  Form form = Form::Ordinal;
  std::uint64_t value = 0;
  friend constexpr auto operator<=>(const OperandKey&, const OperandKey&) = default;
};

enum class EvalKind : std::uint8_t {
  Literal = 0,
  Operand = 1,
  Comparison = 2,  ///< codes 0 to 7
  Arithmetic = 3,  ///< codes 8 to 14
  Logical = 4,     ///< codes 15 to 21
  Opaque = 5,      ///< a form that is not evaluated; its children are still visited
  Sequence = 6,    ///< a parenthesised list of other than one item
  Call = 7,
  Unary = 8,  ///< codes 1 (negation) and 2 ("not")
};

/// The callee of a call: 0 not classified yet, 1 a built-in numeric
/// function, 2 unresolved or ambiguous, 3 any other function.
namespace callee_form {
inline constexpr std::uint8_t kUnclassified = 0;
inline constexpr std::uint8_t kBuiltin = 1;
inline constexpr std::uint8_t kUnresolved = 2;
inline constexpr std::uint8_t kOther = 3;
}  // namespace callee_form

struct EvalNode {
  EvalKind kind = EvalKind::Opaque;
  std::uint8_t code = 0;         ///< the operator code of an operator node
  std::uint8_t callee_form = 0;  ///< Call
  std::uint8_t function = 0;     ///< Call with form 1: 0 sum, 1 max, 2 min
  std::uint32_t first_child = 0;
  std::uint32_t child_count = 0;
  std::uint32_t literal = 0;  ///< Literal: its outcome in `EvalTree::literals`
  OperandKey operand;         ///< Operand
  std::uint64_t callee_end = 0;  ///< Call: the source offset just past the callee
  friend bool operator==(const EvalNode&, const EvalNode&) = default;
};

struct EvalTree {
  std::vector<EvalNode> nodes;
  std::vector<std::uint32_t> children;
  std::vector<EvaluationOutcome> literals;

  [[nodiscard]] bool empty() const noexcept { return nodes.empty(); }
  [[nodiscard]] std::uint32_t root() const noexcept { return static_cast<std::uint32_t>(nodes.size() - 1); }
  [[nodiscard]] std::span<const std::uint32_t> children_of(const EvalNode& node) const noexcept {
    return std::span<const std::uint32_t>(children).subspan(node.first_child, node.child_count);
  }
  [[nodiscard]] const EvaluationOutcome& literal_of(const EvalNode& node) const { return literals[node.literal]; }
  friend bool operator==(const EvalTree&, const EvalTree&) = default;
};
/// The name the expression index and the checks use for the same tree.
using FoldTerm = EvalTree;

/// Builds the tree of an expression; `counter` gives each name operand its
/// ordinal (left to right) and advances. None when a form has no term.
[[nodiscard]] std::optional<EvalTree> build_fold_term(const sysml_parser::ParseOutput& source,
                                                      const sysml_parser::ExpressionNode& node,
                                                      std::uint32_t& counter);
/// Whether `build_fold_term` gives a tree (with the same `counter` moves),
/// without building it.
[[nodiscard]] bool fold_term_builds(const sysml_parser::ParseOutput& source, const sysml_parser::ExpressionNode& node,
                                    std::uint32_t& counter);
/// The form of the node at which `build_fold_term` gives none; none when
/// the tree builds.
[[nodiscard]] std::optional<sysml_parser::ExpressionKind> fold_term_failure(const sysml_parser::ParseOutput& source,
                                                                            const sysml_parser::ExpressionNode& node,
                                                                            std::uint32_t& counter);
/// Whether the expression is, or reaches through member-access bases,
/// type-test operands and sequence items, an invocation with a target.
[[nodiscard]] bool contains_target_invocation(const sysml_parser::ExpressionNode& node);

/// Whether the tree holds only literals, comparisons, arithmetic, logical
/// and unary nodes.
[[nodiscard]] bool eval_node_is_pure_literal(const EvalTree& tree) noexcept;
/// Folds a pure tree; meeting an operand leaf is an `InternalError`.
[[nodiscard]] std::optional<EvaluationOutcome> fold_pure_literal(const EvalTree& tree);

// ---------------------------------------------------------------------------
// Units and the folding of lowered expressions

/// The resolution of one quantity unit, keyed by its document and the span
/// of its unit part: tag 0 resolved to `element`, 1 recorded as unresolved,
/// anything else unknown.
struct UnitTableEntry {
  DocumentIdx document = 0;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::uint8_t tag = 2;
  ElementIdx element = 0;
};
/// The unit resolutions of a build, sorted by (document, offset, length).
class UnitTable {
 public:
  UnitTable() = default;
  explicit UnitTable(std::vector<UnitTableEntry> entries);
  [[nodiscard]] const UnitTableEntry* find(DocumentIdx document, std::uint64_t offset,
                                           std::uint64_t length) const noexcept;
  [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }

 private:
  std::vector<UnitTableEntry> entries_;
};

/// Looks up the outermost unit of every quantity reached through operator
/// nodes whose unit is still a source span: a resolved entry makes it the
/// element, an unresolved one turns the quantity into `UnresolvedOperand`,
/// no entry (or another tag) makes it `None`.
void resolve_quantity_units(EvalTree& tree, const UnitTable& units, DocumentIdx document);

/// The folding of one lowered expression.
struct EvaluationCandidate {
  enum class Kind : std::uint8_t {
    Literal = 0,      ///< a single literal: `value`
    Folded = 1,       ///< an operation over literals: `value`
    Pending = 2,      ///< needs the values of other elements: `tree`
    Unsupported = 3,  ///< no document, an invocation, or a form without term
  };
  Kind kind = Kind::Unsupported;
  EvaluationOutcome value;
  EvalTree tree;
};
using FoldOutcome = EvaluationCandidate;

/// The outcome of a tree whose operand leaves `operand` answers (a marker
/// such as `NonConstant` for an operand without a value); none when
/// `operand` leaves one unanswered.
[[nodiscard]] std::optional<EvaluationOutcome> fold_with_operands(
    const EvalTree& tree, const std::function<std::optional<EvaluationOutcome>(OperandKey)>& operand);

/// The parsed sources of a build's documents, by `DocumentIdx`.
using ParsedDocuments = std::span<const lower::SharedParsedSource>;

/// Folds one lowered expression of the build (see `EvaluationCandidate`).
[[nodiscard]] EvaluationCandidate fold_expression(ParsedDocuments documents,
                                                  const lower::LoweredExpression& expression,
                                                  const UnitTable& units);

}  // namespace velmar::sysml_resolution::evaluate
