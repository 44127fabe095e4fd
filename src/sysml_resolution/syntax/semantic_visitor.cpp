#include "velmar/sysml_resolution/syntax/semantic_visitor.hpp"

namespace velmar::sysml_resolution::syntax {

void SemanticSyntaxVisitor::record(const sysml_parser::ExpressionNode& bound) {
  bounds_.insert_or_assign(std::make_pair(bound.span.offset, bound.span.len), &bound);
}

void SemanticSyntaxVisitor::visit_MultiplicityClause(const sysml_parser::Node<sysml_parser::MultiplicityClause>& node) {
  const sysml_parser::MultiplicityClause& clause = node.payload;
  // The clause keeps the range form's first bound in `lower`; the single
  // bound of the one-bound form in `upper`.
  if (clause.upper && clause.lower && *clause.lower) record(*clause.upper);
  if (clause.lower && *clause.lower) {
    record(**clause.lower);
  } else if (clause.upper) {
    record(*clause.upper);
  }
  sysml_parser::walk_MultiplicityClause(*this, node);
}

const sysml_parser::ExpressionNode* SemanticSyntaxVisitor::lookup(std::uint64_t offset, std::uint64_t length) const {
  const auto it = bounds_.find(std::make_pair(offset, length));
  return it == bounds_.end() ? nullptr : it->second;
}

}  // namespace velmar::sysml_resolution::syntax
