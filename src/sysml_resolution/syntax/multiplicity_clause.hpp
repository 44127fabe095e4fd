#pragma once

// The walk of a parsed document for the semantic stages: the parser's one
// traversal (every node, members in source order, recovered members not
// entered), with one step of its own that records the bound expressions of
// every multiplicity it reaches, keyed by the bound's byte offset and
// length.

#include <array>
#include <cstdint>
#include <map>
#include <utility>

#include "velmar/sysml_parser/walk.hpp"

namespace velmar::sysml_resolution::syntax {

/// The bound expressions of a multiplicity clause in the order they are
/// recorded: the second bound first (as written after ".."), then the
/// first; the one-bound form's single bound alone. Null where none is.
[[nodiscard]] std::array<const sysml_parser::ExpressionNode*, 2> multiplicity_bounds(
    const sysml_parser::MultiplicityClause& clause) noexcept;

class SemanticSyntaxVisitor final : public sysml_parser::SyntaxVisitor {
 public:
  /// Walks one root element and everything below it.
  void visit_root_element(const sysml_parser::Node<sysml_parser::RootElement>& root) { visit_RootElement(root); }

  /// Records both bounds (the second first, as written after ".."), then
  /// walks them.
  void visit_MultiplicityClause(const sysml_parser::Node<sysml_parser::MultiplicityClause>& node) override;

  /// The bound recorded with exactly this offset and length; null when none.
  /// The expression belongs to the walked tree: it lives as long as the
  /// parse.
  [[nodiscard]] const sysml_parser::ExpressionNode* lookup(std::uint64_t offset, std::uint64_t length) const;
  [[nodiscard]] std::size_t size() const noexcept { return bounds_.size(); }

 private:
  void record(const sysml_parser::ExpressionNode& bound);

  // One key holds one value: a later bound with the same range replaces an
  // earlier one.
  std::map<std::pair<std::uint64_t, std::uint64_t>, const sysml_parser::ExpressionNode*> bounds_;
};

}  // namespace velmar::sysml_resolution::syntax
