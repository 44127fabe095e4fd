#include "syntax/semantic_visitor.hpp"

namespace velmar::sysml_resolution::syntax {

void SemanticSyntaxVisitor::record(const sysml_parser::ExpressionNode& bound) {
  bounds_.insert_or_assign(std::make_pair(bound.span.offset, bound.span.len), &bound);
}

std::array<const sysml_parser::ExpressionNode*, 2> multiplicity_bounds(
    const sysml_parser::MultiplicityClause& clause) noexcept {
  // The clause keeps the range form's first bound in `lower`; the single
  // bound of the one-bound form in `upper`.
  const sysml_parser::ExpressionNode* upper = clause.upper ? &*clause.upper : nullptr;
  if (clause.lower && *clause.lower) return {upper, &**clause.lower};
  return {upper, nullptr};
}

void SemanticSyntaxVisitor::visit_MultiplicityClause(const sysml_parser::Node<sysml_parser::MultiplicityClause>& node) {
  for (const sysml_parser::ExpressionNode* bound : multiplicity_bounds(node.payload)) {
    if (bound != nullptr) record(*bound);
  }
  sysml_parser::walk_MultiplicityClause(*this, node);
}

const sysml_parser::ExpressionNode* SemanticSyntaxVisitor::lookup(std::uint64_t offset, std::uint64_t length) const {
  const auto it = bounds_.find(std::make_pair(offset, length));
  return it == bounds_.end() ? nullptr : it->second;
}

}  // namespace velmar::sysml_resolution::syntax
