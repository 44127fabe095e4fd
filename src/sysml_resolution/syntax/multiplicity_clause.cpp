#include "syntax/multiplicity_clause.hpp"

namespace velmar::sysml_resolution::syntax {

std::array<const sysml_parser::ExpressionNode*, 2> multiplicity_bounds(
    const sysml_parser::MultiplicityClause& clause) noexcept {
  // The clause keeps the range form's first bound in `lower`; the single
  // bound of the one-bound form in `upper`.
  const sysml_parser::ExpressionNode* upper = clause.upper ? &*clause.upper : nullptr;
  if (clause.lower && *clause.lower) return {upper, &**clause.lower};
  return {upper, nullptr};
}

}  // namespace velmar::sysml_resolution::syntax
