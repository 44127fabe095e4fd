#pragma once

// Moving expression subtrees out of a syntax tree that is about to be
// dropped, for holders that would otherwise keep deep copies of them.

#include <span>

#include "velmar/sysml_parser/ast/expressions.hpp"

namespace velmar::sysml_parser {

/// One subtree to hand over: `target` (a node of its own, not part of any
/// tree) is to become equal to the subtree at `source`.
struct TreeHandover {
  ExpressionNode* source = nullptr;
  ExpressionNode* target = nullptr;
};

/// Fills every target with its source subtree, as a deep copy would, but
/// takes the source's nodes instead of copying them wherever that is safe:
/// a source that is not below another source of the list, is not listed
/// twice, and holds no body expression anywhere in its subtree gives its
/// operands to its target (only its own node is copied). The others are
/// deep-copied, all before anything is taken. Afterwards the source trees
/// are hollow (taken operands are null) and may only be destroyed. Linear in
/// the nodes below the sources; never recurses over the depth of a tree.
void hand_over_trees(std::span<const TreeHandover> handovers);

}  // namespace velmar::sysml_parser
