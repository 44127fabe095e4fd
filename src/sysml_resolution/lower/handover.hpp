#pragma once

// Lowering a document whose syntax tree is dropped right after: the
// expressions the lowered document keeps then take the tree's nodes instead
// of deep copies of them.
//
// While a scope is open on a thread, `share_expression` on that thread hands
// out a node that is still empty and notes where it is to come from; `finish`
// fills them all once the document is lowered (nothing reads a kept
// expression while its document is being lowered), and leaves the tree
// hollow. A scope closed without `finish` (a failed lowering, whose model
// is dropped) leaves the nodes empty. Lowering runs on the thread that
// started it, so the notes are per thread.

#include <vector>

#include "velmar/sysml_parser/ast/take_trees.hpp"

namespace velmar::sysml_resolution::lower {

class TreeHandoverScope {
 public:
  TreeHandoverScope();
  ~TreeHandoverScope();
  TreeHandoverScope(const TreeHandoverScope&) = delete;
  TreeHandoverScope& operator=(const TreeHandoverScope&) = delete;

  /// Fills the handed-out nodes and closes the scope.
  void finish();

 private:
  std::vector<sysml_parser::TreeHandover> handovers_;
  std::vector<sysml_parser::TreeHandover>* outer_ = nullptr;
  bool open_ = true;
};

}  // namespace velmar::sysml_resolution::lower
