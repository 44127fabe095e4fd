#pragma once

// Operations on syntax expressions that lowering and the later stages
// share: independent copies, member-access chains, the single-name `->` call,
// the boolean shape of filter conditions, and the lowering of multiplicity
// ranges. None recurses over the depth of an expression: each walks with an
// explicit stack, so a 100,000-term expression is handled on a small thread.
//
// Chain forms by parser code: 5 and 20 names; 6 a member access (base then
// member); 7 a target with an argument list, 11 an invocation and 19 an
// instantiation (chain bases); 14 a type test
// or cast (operator 2 `as` adds a cast step); 18 a parenthesised sequence of
// one item is looked through; 21 a `->` call with a parenthesised argument
// list is a chain base.

#include <cstdint>
#include <optional>
#include <vector>

#include "velmar/sysml_parser/ast/clauses.hpp"
#include "velmar/sysml_parser/ast/expressions.hpp"
#include "lower/model.hpp"

namespace velmar::sysml_resolution::lower {

/// An owned copy of an expression subtree (span included) that shares no
/// storage with the syntax tree.
[[nodiscard]] sysml_parser::ExprBox copy_expression(const sysml_parser::ExpressionNode& node);
/// The same copy, held for sharing between tables.
[[nodiscard]] SharedExpression share_expression(const sysml_parser::ExpressionNode& node);

/// A cast step of a chain: the number of chain ids before it and the cast's
/// type reference.
struct ChainCast {
  std::uint64_t position = 0;
  std::uint32_t type_reference = 0;
  friend constexpr bool operator==(const ChainCast&, const ChainCast&) = default;
};

/// Appends the qualified-reference ids of a member-access chain (innermost
/// first) and its cast steps; sets `terminal` to a chain base that is not a
/// name. False when the expression is not a chain (the lists may then hold a
/// partial result).
bool collect_member_access_chain(const sysml_parser::ExpressionNode& node, std::vector<std::uint32_t>& ids,
                                 std::vector<ChainCast>& casts, const sysml_parser::ExpressionNode*& terminal);
/// The same walk under the name the reference lowering uses.
inline bool flatten_reference_chain(const sysml_parser::ExpressionNode& node, std::vector<std::uint32_t>& ids,
                                    std::vector<ChainCast>& casts, const sysml_parser::ExpressionNode*& base) {
  return collect_member_access_chain(node, ids, casts, base);
}

/// Whether a `->` call is written with a parenthesised argument list (not a
/// body form and not a bare function reference).
[[nodiscard]] bool is_arrow_call(const sysml_parser::ExpressionNode& node) noexcept;
/// The reference id of the only argument of a `->` call when it is a bare
/// name written last, positional, with no body.
[[nodiscard]] std::optional<std::uint32_t> is_single_name_argument_call(const sysml_parser::ExpressionNode& node);

/// The boolean shape of a filter condition: literals, metadata tests (atoms
/// numbered from `atom_counter`, which saturates), `and`/`&`, `or`/`|`,
/// `not` and one-item parentheses; `Other` for anything else.
[[nodiscard]] BooleanFormula filter_formula(const sysml_parser::ExpressionNode& node, std::uint32_t& atom_counter);

/// The literal class of a multiplicity bound.
enum class BoundLiteral : std::uint8_t { Integer = 0, Other = 1, NotLiteral = 2 };
struct BoundLiteralClass {
  BoundLiteral literal = BoundLiteral::NotLiteral;
  std::int64_t value = 0;
  friend constexpr bool operator==(const BoundLiteralClass&, const BoundLiteralClass&) = default;
};
/// Integer literals (through unary plus and minus and one-item groups), other
/// literals, or not a literal.
[[nodiscard]] BoundLiteralClass classify_bound_literal(const sysml_parser::ExpressionNode& node);
/// The reference shape of a bound; appends the ids of the feature references
/// it meets, left before right.
std::uint8_t collect_bound_references(const sysml_parser::ExpressionNode& node, std::vector<std::uint32_t>& ids);
/// Appends the feature references along binary operators and groups.
void collect_expression_references(const sysml_parser::ExpressionNode& node, std::vector<std::uint32_t>& ids);

/// The lowered form of a written multiplicity; none for none.
[[nodiscard]] std::optional<LoweredMultiplicityRange> lower_multiplicity_range(
    const std::optional<sysml_parser::Node<sysml_parser::MultiplicityClause>>& range);
[[nodiscard]] LoweredMultiplicityRange lower_multiplicity_range(
    const sysml_parser::Node<sysml_parser::MultiplicityClause>& range);
/// The two end multiplicities in one box; empty when both are absent.
[[nodiscard]] ValueBox<MultiplicityPair> box_optional_pair(std::optional<LoweredMultiplicityRange> first,
                                                           std::optional<LoweredMultiplicityRange> second);

}  // namespace velmar::sysml_resolution::lower
