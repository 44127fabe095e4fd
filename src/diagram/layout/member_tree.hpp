#pragma once

// The members of a container laid out as a tree is drawn: each owner above
// its members, the members' subtrees side by side in rows that wrap at one
// width (chosen for the page), joined to their owner by lines that share
// a trunk per kind of membership. Private to the layout stage.

#include <cstddef>
#include <optional>
#include <vector>

#include "velmar/diagram/view/draw_input.hpp"

namespace velmar::diagram {

struct MemberTreeBox {
  double width = 0.0;
  double height = 0.0;
};

// A membership between two members (indices into the boxes); a composite
// one and a referential one of an owner start at two points of its lower
// side.
struct MemberTreeLink {
  std::size_t owner = 0;
  std::size_t member = 0;
  bool composite = true;
};

struct MemberTreeLayout {
  std::vector<Point> positions;            // top left of each box, from the block's top left
  std::vector<std::vector<Point>> routes;  // per link, from the owner's lower side to the member's upper side
  double width = 0.0;
  double height = 0.0;
};

// Two members joined by another edge (a typing, a specialisation).
struct MemberTreeTie {
  std::size_t a = 0;
  std::size_t b = 0;
};

// None when the links are no forest (a member with two owners, a cycle)
// or an index is out of range. Members no link owns are the roots, laid
// out in rows as the members of one owner are, without lines: each root
// followed by the roots whose trees the ties join to its tree (breadth
// first from the first root in box order, so that a usage's tree stands
// beside its definition's), the others in box order; a member keeps the
// order of the boxes among its siblings, composite members first.
[[nodiscard]] std::optional<MemberTreeLayout> lay_out_member_tree(const std::vector<MemberTreeBox>& boxes,
                                                                  const std::vector<MemberTreeLink>& links,
                                                                  const std::vector<MemberTreeTie>& ties);

}  // namespace velmar::diagram
