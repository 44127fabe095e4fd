/*
 * Turns the bracketed unit of a quantity into text by one of two routes. A lone name is rebuilt
 * from its parsed segments; a larger expression must first pass a structural check and is then
 * copied from the source as written. Names are tried first, and a name that cannot be resolved to
 * text ends the attempt instead of falling back to the source.
 */
#include "lower/unit_text.hpp"

#include <vector>

#include "velmar/sysml_parser/qualified_reference.hpp"
#include "velmar/sysml_parser/source_access.hpp"

namespace velmar::sysml_resolution::lower {
namespace unit_text_impl {

namespace sp = sysml_parser;
namespace ex = sysml_parser::expr;

bool is_name_node(const sp::ExpressionNode& node) noexcept {
  const sp::ExpressionKind kind = node.payload.kind();
  return kind == sp::ExpressionKind::NameReference || kind == sp::ExpressionKind::FeatureChainReference;
}

// Handles the same two node kinds as the test above; the two must be kept in step, or a name
// accepted inside a product would not be accepted alone.
std::optional<std::uint32_t> name_record(const sp::ExpressionNode& node) noexcept {
  if (const auto* name = node.payload.as<ex::NameReference>()) return name->name.record;
  if (const auto* chain = node.payload.as<ex::FeatureChainReference>()) return chain->name.record;
  return std::nullopt;
}

}  // namespace unit_text_impl

using unit_text_impl::is_name_node;
using unit_text_impl::name_record;

bool is_unit_expression(const sysml_parser::ExpressionNode& node) {
  namespace sp = sysml_parser;
  namespace ex = sysml_parser::expr;
  // An explicit stack replaces recursion, so deep nesting does not use up the call stack. Visiting
  // order is irrelevant, because one unsuitable node rejects the whole expression.
  std::vector<const sp::ExpressionNode*> pending{&node};
  while (!pending.empty()) {
    const sp::ExpressionNode* current = pending.back();
    pending.pop_back();
    // Operands are pushed unchecked, so a missing one is caught here.
    if (current == nullptr) return false;
    if (is_name_node(*current)) continue;
    if (const auto* binary = current->payload.as<ex::Binary>()) {
      switch (binary->op) {
        case sp::BinaryOperator::Multiply:
        case sp::BinaryOperator::Divide:
          pending.push_back(binary->left.get());
          pending.push_back(binary->right.get());
          continue;
        case sp::BinaryOperator::StarStar:
        case sp::BinaryOperator::Caret:
          // The exponent is checked on the spot and not pushed, since the walk refuses a bare
          // literal. In kg*m/s^2 the names kg, m and s are visited, while 2 is accepted here; s^n
          // is refused.
          if (!binary->right || binary->right->payload.kind() != sp::ExpressionKind::IntegerLiteral) return false;
          pending.push_back(binary->left.get());
          continue;
        default:
          return false;
      }
    }
    if (const auto* sequence = current->payload.as<ex::Sequence>()) {
      // Parentheses may only group: (m*s) passes, (m, s) does not.
      if (sequence->arguments->elements.size() != 1) return false;
      pending.push_back(sequence->arguments->elements.front().value.get());
      continue;
    }
    return false;
  }
  return true;
}

std::optional<std::string> unit_expression_text(const sysml_parser::ParseOutput& source,
                                                const sysml_parser::BracketedArguments& unit) {
  namespace sp = sysml_parser;
  if (unit.elements.size() != 1 || !unit.elements.front().value) return std::nullopt;
  const sp::ExpressionNode& item = *unit.elements.front().value;
  if (const auto record = name_record(item)) {
    const auto view = sp::qualified_reference_at(source, *record);
    if (!view) return std::nullopt;
    std::string text;
    // Segments SI and m give "SI::m"; one unreadable segment discards the whole name rather than
    // returning part of it.
    for (std::size_t i = 0; i < view->segments.size(); ++i) {
      const auto segment = sp::name_token_text_at(*view, i);
      if (!segment) return std::nullopt;
      if (i > 0) text += "::";
      text += segment->view();
    }
    return text;
  }
  // Keeps other bracketed content out of the result: a plain number such as [3] gives none.
  if (!is_unit_expression(item)) return std::nullopt;
  const auto written = sp::span_text(source, item.span);
  if (!written) return std::nullopt;
  return std::string(*written);
}

}  // namespace velmar::sysml_resolution::lower
