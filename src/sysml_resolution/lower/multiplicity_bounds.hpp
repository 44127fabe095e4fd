#pragma once

// The bound expressions of the multiplicities lowered in one document.
//
// Every element multiplicity is lowered through `set_multiplicity`, which
// hands its clause to `note_multiplicity_bounds`. While a scope is open on a
// thread, the clause's bound expressions are noted there, keyed by their
// byte offset and length, so that the document's range elements find the
// expression of each bound without another walk over the whole tree. The
// clauses noted belong to the document's syntax tree, which outlives the
// scope. Lowering runs on the thread that started it, so the notes are per
// thread.

#include <cstdint>
#include <vector>

#include "velmar/sysml_parser/ast/clauses.hpp"

namespace velmar::sysml_resolution::lower {

class MultiplicityBoundScope {
 public:
  MultiplicityBoundScope();
  ~MultiplicityBoundScope();
  MultiplicityBoundScope(const MultiplicityBoundScope&) = delete;
  MultiplicityBoundScope& operator=(const MultiplicityBoundScope&) = delete;

  /// Notes both bounds of `clause` (the second first, as written after "..").
  void note(const sysml_parser::Node<sysml_parser::MultiplicityClause>& clause);

  /// The bound noted with exactly this offset and length (the last one when
  /// several were); null when none.
  [[nodiscard]] const sysml_parser::ExpressionNode* lookup(std::uint64_t offset, std::uint64_t length);

 private:
  struct Bound {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    const sysml_parser::ExpressionNode* expression = nullptr;
  };
  void record(const sysml_parser::ExpressionNode& bound);

  std::vector<Bound> bounds_;
  bool sorted_ = true;
  MultiplicityBoundScope* outer_ = nullptr;
};

/// Notes the bounds of `clause` in the scope open on this thread, if any.
void note_multiplicity_bounds(const sysml_parser::Node<sysml_parser::MultiplicityClause>& clause);

}  // namespace velmar::sysml_resolution::lower
